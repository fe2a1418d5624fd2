import type { StreamEvent } from '../../api';
import { withActivity } from '../../assistant/chatMessages';
import type { ActivityKey, AssistantChatMessage, FinalAnswer, MessageAnswer } from '../../assistant/types';
import type { AnswerCitation, AnswerSegment } from '../../assistant/markdown';
import { modeLabel } from '../../notes/library/cardText';
import { cleanDisplayText } from '../../notes/results/text';
import type { WorkingMemoryEntry, WorkstreamCitation } from '../types';

export const CHAT_ACTIVITIES: readonly ActivityKey[] = [
  'understanding',
  'choosing_context',
  'searching',
  'searching_web',
  'checking_sources',
  'writing',
  'streaming',
];

export const ENDED_EARLY = 'The assistant response ended before it was complete.';
export const CHOOSE_WORKSTREAM = 'Choose a workstream first.';

export const WORKSTREAM_PROMPTS = [
  'Help me plan the next step for this workstream.',
  'Synthesize the main themes and open questions.',
  'Draft a clear update I can share with the team.',
  'Catch me up on what matters most here.',
];
export const THREAD_PROMPTS = [
  'Help me understand this thread in plain language.',
  'What should we decide or clarify next?',
  'Draft a concise update from this thread.',
];

function objectOf(value: unknown): Record<string, unknown> {
  return typeof value === 'object' && value !== null && !Array.isArray(value) ? (value as Record<string, unknown>) : {};
}

function textOf(value: unknown): string | undefined {
  return typeof value === 'string' ? value : undefined;
}

function answerObject(message: AssistantChatMessage): MessageAnswer {
  const answer = message.answer;
  if (typeof answer === 'object' && answer !== null) return answer;
  return { answer: typeof answer === 'string' ? answer : '', grounding: 'workstream', answerSegments: [], citations: [] };
}

function withAnswer(message: AssistantChatMessage, change: (answer: MessageAnswer) => MessageAnswer, streaming = false): AssistantChatMessage {
  const next = { ...message, answer: change(answerObject(message)) };
  return streaming ? { ...next, status: 'streaming' } : next;
}

function segmentsOf(answer: MessageAnswer): AnswerSegment[] {
  return [...(answer.answerSegments ?? [])];
}

/** What one stream event asks of the chat. */
export type ChatEventEffect =
  | { kind: 'change'; change: (message: AssistantChatMessage) => AssistantChatMessage; yieldAfter?: boolean }
  | { kind: 'accepted'; conversationId: string; turnId: string }
  | { kind: 'complete'; final: FinalAnswer }
  | { kind: 'ignore' };

/**
 * Reads one event of a Workstream chat stream. An event this client does not
 * know is passed over: the service may add events, and a newer one must not
 * end an answer that is still being written.
 */
export function readChatEvent(event: StreamEvent): ChatEventEffect {
  const data = objectOf(event.data);
  switch (event.event) {
    case 'accepted': {
      const conversationId = textOf(data.conversationId);
      const turnId = textOf(data.turnId);
      return conversationId && turnId ? { kind: 'accepted', conversationId, turnId } : { kind: 'ignore' };
    }
    case 'ready': {
      const citations = Array.isArray(data.citations) ? (data.citations as FinalAnswer['citations']) : [];
      return {
        kind: 'change',
        change: (m) =>
          m.status === 'working' ? { ...m, answer: { answer: '', grounding: 'workstream', answerSegments: [], citations } } : m,
      };
    }
    case 'status': {
      const activity = textOf(data.activity) as ActivityKey | undefined;
      if (!activity || !CHAT_ACTIVITIES.includes(activity)) return { kind: 'ignore' };
      return {
        kind: 'change',
        yieldAfter: true,
        change: (m) => {
          const next = withActivity(m, activity);
          return activity === 'streaming' ? withAnswer(next, (a) => a, true) : next;
        },
      };
    }
    case 'reasoning': {
      const piece = textOf(data.text);
      if (piece === undefined) return { kind: 'ignore' };
      return { kind: 'change', change: (m) => ({ ...m, reasoningSummary: (m.reasoningSummary ?? '') + piece }) };
    }
    case 'block':
      return {
        kind: 'change',
        change: (m) => withAnswer(m, (a) => ({ ...a, answerSegments: [...segmentsOf(a), { markdown: '', citationIds: [] }] })),
      };
    case 'block-start': {
      const index = typeof data.index === 'number' ? data.index : -1;
      if (!Number.isInteger(index) || index < 0) return { kind: 'ignore' };
      const citationIds = Array.isArray(data.citationIds) ? data.citationIds.filter((id): id is string => typeof id === 'string') : [];
      return {
        kind: 'change',
        change: (m) =>
          withAnswer(m, (a) => {
            const segments = segmentsOf(a);
            while (segments.length < index) segments.push({ markdown: '', citationIds: [] });
            segments[index] = { markdown: '', citationIds };
            return { ...a, answerSegments: segments };
          }),
      };
    }
    case 'block-delta': {
      const index = typeof data.index === 'number' ? data.index : -1;
      const piece = textOf(data.text);
      if (piece === undefined) return { kind: 'ignore' };
      return {
        kind: 'change',
        change: (m) => {
          const current = answerObject(m);
          const segments = segmentsOf(current);
          const segment = segments[index];
          if (!segment) return m;
          segments[index] = { ...segment, markdown: segment.markdown + piece };
          return withAnswer(m, (a) => ({ ...a, answer: a.answer + piece, answerSegments: segments }), true);
        },
      };
    }
    case 'block-end':
      return { kind: 'ignore' };
    case 'delta': {
      const piece = textOf(data.text);
      if (!piece) return { kind: 'ignore' };
      return { kind: 'change', change: (m) => withActivity(withAnswer(m, (a) => ({ ...a, answer: a.answer + piece }), true), 'streaming') };
    }
    case 'citation': {
      const citation = objectOf(data.citation ?? data);
      const id = textOf(citation.id);
      if (!id) return { kind: 'ignore' };
      return {
        kind: 'change',
        change: (m) =>
          withAnswer(
            m,
            (a) => ((a.citations ?? []).some((c) => c.id === id) ? a : { ...a, citations: [...(a.citations ?? []), { ...citation, id }] }),
            true,
          ),
      };
    }
    case 'complete':
      return { kind: 'complete', final: data as unknown as FinalAnswer };
    default:
      return { kind: 'ignore' };
  }
}

// ---- citations --------------------------------------------------------------------------------

function shortDate(value: string | undefined): string {
  const time = value ? Date.parse(value) : Number.NaN;
  return Number.isNaN(time) ? '' : new Intl.DateTimeFormat(undefined, { month: 'short', day: 'numeric', year: 'numeric' }).format(time);
}

/** A chat answer's source as the answer lists it. */
export function chatCitation(citation: WorkstreamCitation): AnswerCitation {
  const excerpt = citation.excerpt ?? '';
  switch (citation.kind) {
    case 'web':
      return { id: citation.id, kind: 'web', noteTitle: citation.title ?? '', noteMeta: 'Web', sourceTitle: citation.title ?? '', sourceTypeLabel: 'Web source', excerpt: citation.url ?? '' };
    case 'file': {
      const location = citation.file?.location || 'Document';
      return { id: citation.id, kind: 'file', noteTitle: citation.file?.title ?? '', noteMeta: 'Uploaded file', sourceTitle: location, sourceTypeLabel: location, excerpt };
    }
    case 'chat':
      return {
        id: citation.id,
        kind: 'chat',
        noteTitle: citation.conversationTitle ?? '',
        noteMeta: `Earlier chat · Turn ${citation.turnOrdinal ?? ''}`.trim(),
        sourceTitle: 'Earlier chat',
        sourceTypeLabel: 'Earlier chat',
        excerpt,
      };
    default: {
      const sourceTitle = citation.source?.title?.trim() || 'Source';
      const mode = citation.note?.mode ?? '';
      const date = shortDate(citation.note?.createdAt);
      return {
        id: citation.id,
        kind: citation.kind,
        noteTitle: cleanDisplayText(citation.note?.title ?? '', 'Untitled note'),
        noteMeta: [modeLabel(mode), date].filter(Boolean).join(' · '),
        sourceTitle,
        sourceTypeLabel: citation.source?.type === 'source' ? 'Attached source' : sourceTitle,
        excerpt,
      };
    }
  }
}

export function chatCitations(citations: unknown[] | undefined): AnswerCitation[] {
  return (citations ?? []).map((c, i) => {
    const record = objectOf(c) as unknown as WorkstreamCitation;
    return chatCitation({ ...record, id: textOf(record.id) || `citation-${i + 1}` });
  });
}

// ---- project memory ------------------------------------------------------------------------------

export const MEMORY_POLL_WAITS_MS = [0, 500, 1_000, 2_000, 4_000, 8_000] as const;

export function memorySignature(memories: readonly WorkingMemoryEntry[] | undefined): string {
  return JSON.stringify((memories ?? []).map((m) => [m.id, m.updatedAt, m.content]));
}

export interface MemoryPoll {
  fetch: () => Promise<readonly WorkingMemoryEntry[] | undefined>;
  /** The list as it stood when the question was sent. */
  baseline: string;
  isCurrent: () => boolean;
  wait?: (ms: number) => Promise<void>;
}

const sleep = (ms: number) => new Promise<void>((resolve) => setTimeout(resolve, ms));

/** Refetches the memory after each wait until it differs from the baseline or a newer poll began. */
export async function pollMemory({ fetch, baseline, isCurrent, wait = sleep }: MemoryPoll): Promise<boolean> {
  for (const ms of MEMORY_POLL_WAITS_MS) {
    await wait(ms);
    if (!isCurrent()) return false;
    let list: readonly WorkingMemoryEntry[] | undefined;
    try {
      list = await fetch();
    } catch {
      continue;
    }
    if (!isCurrent()) return false;
    if (memorySignature(list) !== baseline) return true;
  }
  return false;
}

export function memoryKindLabel(kind: string): string {
  return kind.replace('_', ' ');
}

export function memoryOrigin(entry: WorkingMemoryEntry): string {
  const source = entry.sources?.[0];
  if (!source) return '';
  if (source.origin === 'direct_edit') return 'Edited by you';
  const base = source.origin === 'user_confirmation' ? 'Confirmed in chat' : 'From earlier chat';
  return source.conversationTitle ? `${base} · ${source.conversationTitle}` : base;
}

// ---- following the bottom ---------------------------------------------------------------------

export const FOLLOW_SCROLL_PX = 4;
export const FOLLOW_END_PX = 96;

/** Scrolling up by more than 4 px stops following; down by more than 4 px to within 96 px of the end resumes it. */
export function nextFollow(following: boolean, previousTop: number, top: number, distanceFromEnd: number): boolean {
  const moved = top - previousTop;
  if (moved < -FOLLOW_SCROLL_PX) return false;
  if (moved > FOLLOW_SCROLL_PX && distanceFromEnd <= FOLLOW_END_PX) return true;
  return following;
}

// ---- saved conversations ----------------------------------------------------------------------

/** What a shown conversation looks like: a poll that brings nothing new rebuilds nothing. */
export function conversationSignature(conversation: { id: string; turns: { id: string; status: string; answer?: unknown; errorMessage?: unknown }[] }): string {
  return JSON.stringify([conversation.id, conversation.turns.map((t) => [t.id, t.status, t.answer ?? null, t.errorMessage ?? null])]);
}
