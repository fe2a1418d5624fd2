import { randomUUID } from 'node:crypto';
import type { ServerResponse } from 'node:http';
import { requireUser } from '../auth.ts';
import { ServiceError, badRequest, notFound } from '../errors.ts';
import { intParam, isPlainObject, json, openEventStream, sleep, sseFrame, type RouteRequest } from '../http.ts';
import type { Handler, Route } from '../router.ts';
import { scenarioValue } from '../scenario.ts';
import type { RouteModule } from '../service.ts';
import { registerSeeder } from '../seed.ts';
import { defineStore, type ServiceState } from '../state.ts';
import { aiConsentAllowed } from './billing.ts';
import { liveSources, newMemory, ownProject, projectsOf, type StoredProject } from './workstreamStore.ts';

// Chat about a Workstream or one of its threads. The assistant's conversation routes answer the
// other scopes; these answer the Workstream ones, whose answers stream in segments with their
// citations:
//
//   accepted {conversationId, turnId, title}, status {activity}, reasoning {text}, ready {citations: []},
//   block-start {index, citationIds}, block-delta {index, text}, citation {citation}, block-end {index},
//   complete {final answer} | error {message}
//
// The turn is stored as it goes ("pending", then "completed" or "failed" when its stream would have
// ended), so a client whose stream broke reads the outcome by polling. A question that asks Chat
// to remember something adds a project memory when the answer is done.
//
// Scenario `assistant` is shared with the other scopes: deltaMs, outcome "failed", fault
// "drop-after-accepted" | "unavailable".

const DEFAULT_DELTA_MS = 60;
const MAX_QUESTION = 4_000;
const LIST_PAGE = 20;
const FAILURE = 'The assistant couldn’t finish this answer.';

interface Step {
  at: number;
  event: string;
  data: Record<string, unknown>;
}

interface Turn {
  id: string;
  ordinal: number;
  status: 'pending' | 'completed' | 'failed';
  userContent: string;
  reasoningMode: string;
  createdAt: string;
  completedAt: string | null;
  answer: string | null;
  grounding: string | null;
  sourceKinds: string[];
  answerSegments: { markdown: string; citationIds: string[] }[];
  citations: Record<string, unknown>[];
  matchedNotes: unknown[];
  errorMessage: string | null;
  retryCount: number;
  startedAt: number;
  endsAt: number;
  steps: Step[];
  failed: boolean;
  pending: { answer: string; segments: { markdown: string; citationIds: string[] }[]; citations: Record<string, unknown>[] };
  remember: string | null;
}

interface ChatConversation {
  id: string;
  owner: string;
  projectId: string;
  threadId: string | null;
  title: string;
  createdAt: string;
  lastMessageAt: string;
  turns: Turn[];
}

const chatStore = defineStore('workstreams.chat', () => new Map<string, ChatConversation>());

function settings(state: ServiceState) {
  const o = scenarioValue(state, 'assistant');
  const shape = isPlainObject(o) ? o : {};
  return {
    deltaMs: typeof shape.deltaMs === 'number' && shape.deltaMs >= 0 && shape.deltaMs <= 10_000 ? shape.deltaMs : DEFAULT_DELTA_MS,
    failed: shape.outcome === 'failed',
    fault: typeof shape.fault === 'string' ? shape.fault : null,
  };
}

function compose(state: ServiceState, project: StoredProject, threadName: string | null, question: string) {
  const sources = liveSources(state, project).slice(0, 3);
  const citations: Record<string, unknown>[] = sources.map((s, i) =>
    s.kind === 'file'
      ? { id: `wc${i + 1}`, kind: 'file', file: { title: s.title, location: 'Page 1' }, excerpt: `${s.title}: the checklist names an owner for each item.` }
      : {
          id: `wc${i + 1}`,
          kind: 'meeting',
          note: { title: s.title, mode: 'meeting', createdAt: s.createdAt },
          source: { title: 'Summary', type: 'summary' },
          excerpt: `${s.title}: the team agreed to ship the smaller release first.`,
        },
  );
  const where = threadName ? `In the thread **${threadName}**` : `Across **${project.name}**`;
  const segments = [
    {
      markdown: `${where}, here is what matters for “${question.slice(0, 100)}”: the team keeps coming back to a smaller first release, and each follow-up has an owner.`,
      citationIds: citations.slice(0, 2).map((c) => c.id as string),
    },
    {
      markdown: '- **Next step:** confirm the release date and share the upgrade notes.\n- **Still open:** whether the budget covers the second phase.',
      citationIds: citations.slice(2).map((c) => c.id as string),
    },
  ];
  return { answer: segments.map((s) => s.markdown).join('\n\n'), segments, citations };
}

function pieces(text: string): string[] {
  const words = text.split(/(?<=\s)/);
  const out: string[] = [];
  for (let i = 0; i < words.length; i += 3) out.push(words.slice(i, i + 3).join(''));
  return out;
}

function plan(content: Turn['pending'], deltaMs: number): Step[] {
  const steps: Step[] = [
    { at: 0, event: 'status', data: { activity: 'understanding' } },
    { at: 200, event: 'status', data: { activity: 'choosing_context' } },
    { at: 350, event: 'reasoning', data: { text: 'Looking for decisions and owners in this workstream. ' } },
    { at: 500, event: 'status', data: { activity: 'searching' } },
    { at: 700, event: 'ready', data: { citations: [] } },
    { at: 800, event: 'status', data: { activity: 'checking_sources' } },
    { at: 950, event: 'status', data: { activity: 'writing' } },
  ];
  let at = 1_100;
  const sent = new Set<string>();
  content.segments.forEach((segment, index) => {
    steps.push({ at, event: 'block-start', data: { index, citationIds: segment.citationIds } });
    for (const id of segment.citationIds) {
      const citation = content.citations.find((c) => c.id === id);
      if (citation && !sent.has(id)) {
        sent.add(id);
        steps.push({ at, event: 'citation', data: { citation } });
      }
    }
    for (const text of pieces(segment.markdown)) {
      at += deltaMs;
      steps.push({ at, event: 'block-delta', data: { index, text } });
    }
    steps.push({ at, event: 'block-end', data: { index } });
  });
  return steps;
}

function start(state: ServiceState, conversation: ChatConversation, turn: Turn, project: StoredProject): void {
  const s = settings(state);
  const thread = conversation.threadId ? project.threads.find((t) => t.id === conversation.threadId) : undefined;
  const content = compose(state, project, thread?.name ?? null, turn.userContent);
  const c = { answer: content.answer, segments: content.segments, citations: content.citations };
  turn.steps = plan(c, s.deltaMs);
  turn.pending = c;
  turn.startedAt = Date.now();
  turn.endsAt = (turn.steps.at(-1)?.at ?? 0) + Math.max(s.deltaMs, 50);
  turn.failed = s.failed;
  turn.status = 'pending';
  turn.completedAt = null;
  turn.errorMessage = null;
}

function settle(state: ServiceState, conversation: ChatConversation, turn: Turn): void {
  if (turn.status !== 'pending' || Date.now() - turn.startedAt < turn.endsAt) return;
  const done = new Date(turn.startedAt + turn.endsAt).toISOString();
  turn.completedAt = done;
  conversation.lastMessageAt = done;
  if (turn.failed) {
    turn.status = 'failed';
    turn.errorMessage = FAILURE;
    return;
  }
  Object.assign(turn, {
    status: 'completed',
    answer: turn.pending.answer,
    grounding: 'workstream',
    sourceKinds: ['note'],
    answerSegments: turn.pending.segments,
    citations: turn.pending.citations,
  });
  if (turn.remember) {
    const project = state.get(chatProjects).get(conversation.projectId);
    project?.memories.unshift(newMemory(state, 'preference', turn.remember, conversation.title));
    turn.remember = null;
  }
}

// The project a conversation belongs to, kept so a settled turn can write its memory.
const chatProjects = defineStore('workstreams.chat.projects', () => new Map<string, StoredProject>());

function rememberOf(question: string): string | null {
  const match = /\bremember(?: that)?\s+(.+)/i.exec(question);
  return match ? match[1]!.replace(/[.?!]+$/, '').trim() || null : null;
}

function newTurn(conversation: ChatConversation, question: string, reasoningMode: string): Turn {
  const now = new Date().toISOString();
  const turn = {
    id: `turn_${randomUUID()}`,
    ordinal: (conversation.turns.at(-1)?.ordinal ?? 0) + 1,
    status: 'pending',
    userContent: question,
    reasoningMode,
    createdAt: now,
    completedAt: null,
    answer: null,
    grounding: null,
    sourceKinds: [],
    answerSegments: [],
    citations: [],
    matchedNotes: [],
    errorMessage: null,
    retryCount: 0,
    startedAt: Date.now(),
    endsAt: 0,
    steps: [],
    failed: false,
    pending: { answer: '', segments: [], citations: [] },
    remember: rememberOf(question),
  } satisfies Turn;
  conversation.turns.push(turn);
  conversation.lastMessageAt = now;
  return turn;
}

function finalOf(conversation: ChatConversation, turn: Turn) {
  return {
    conversationId: conversation.id,
    turnId: turn.id,
    answer: turn.answer,
    grounding: turn.grounding,
    sourceKinds: turn.sourceKinds,
    answerSegments: turn.answerSegments,
    citations: turn.citations,
    matchedNotes: [],
  };
}

async function write(req: RouteRequest, res: ServerResponse, conversation: ChatConversation, turn: Turn): Promise<void> {
  openEventStream(res);
  res.write(sseFrame('accepted', { conversationId: conversation.id, turnId: turn.id, title: conversation.title }));
  if (settings(req.state).fault === 'drop-after-accepted') {
    await new Promise<void>((resolve) => res.write('', () => resolve()));
    await new Promise((resolve) => setTimeout(resolve, 30));
    res.socket?.destroy();
    return;
  }
  try {
    for (const step of turn.steps) {
      const wait = turn.startedAt + step.at - Date.now();
      if (wait > 0) await sleep(wait, req.signal);
      res.write(sseFrame(step.event, step.data));
    }
    const rest = turn.startedAt + turn.endsAt - Date.now();
    if (rest > 0) await sleep(rest, req.signal);
    settle(req.state, conversation, turn);
    res.write(turn.status === 'failed' ? sseFrame('error', { message: turn.errorMessage }) : sseFrame('complete', finalOf(conversation, turn)));
    res.end();
  } catch {
    // The client left; the turn is answered without it.
  }
}

async function chatUser(req: RouteRequest): Promise<string> {
  const { userId } = await requireUser(req);
  if (!aiConsentAllowed(req.state, userId)) {
    throw new ServiceError(403, 'AI_CONSENT_REQUIRED', 'Allow AI processing on the Account page to ask the assistant.');
  }
  if (settings(req.state).fault === 'unavailable') throw new ServiceError(503, 'SERVICE_UNAVAILABLE', 'The assistant is unavailable right now.');
  return userId;
}

function question(body: Record<string, unknown>): { text: string; mode: string } {
  const text = body.question;
  if (typeof text !== 'string' || text.trim() === '' || text.length > MAX_QUESTION) {
    throw badRequest(`question must be 1 to ${MAX_QUESTION} characters.`, { field: 'question' });
  }
  if (typeof body.clientMessageId !== 'string' || body.clientMessageId === '') throw badRequest('clientMessageId is required.', { field: 'clientMessageId' });
  const mode = body.reasoningMode === undefined ? 'standard' : body.reasoningMode;
  if (mode !== 'standard' && mode !== 'deep') throw badRequest('reasoningMode must be "standard" or "deep".', { field: 'reasoningMode' });
  return { text: text.trim(), mode };
}

function mine(req: RouteRequest, userId: string): ChatConversation | null {
  const conversation = req.state.get(chatStore).get(req.params.id ?? '');
  if (!conversation) return null;
  if (conversation.owner !== userId) throw notFound('This conversation no longer exists.');
  for (const turn of conversation.turns) settle(req.state, conversation, turn);
  return conversation;
}

function titleOf(text: string): string {
  const line = text.split('\n')[0]!.trim();
  return line.length > 60 ? `${line.slice(0, 57).trimEnd()}…` : line;
}

function turnRecord(turn: Turn) {
  const { steps: _s, pending: _p, startedAt: _a, endsAt: _e, failed: _f, remember: _r, ...record } = turn;
  return record;
}

// ---- the handlers that take over for Workstream scopes -------------------------------------------

function askNew(fallback: Handler): Handler {
  return async (req, res) => {
    const body = await req.jsonObject();
    const scope = isPlainObject(body.scope) ? body.scope : null;
    if (!scope || (scope.type !== 'workstream' && scope.type !== 'thread')) return fallback(req, res);
    const userId = await chatUser(req);
    const { text, mode } = question(body);
    if (typeof scope.projectId !== 'string') throw badRequest('scope.projectId is required.', { field: 'scope.projectId' });
    const project = ownProject(req.state, userId, scope.projectId);
    const threadId = scope.type === 'thread' ? scope.threadId : null;
    if (scope.type === 'thread' && (typeof threadId !== 'string' || !project.threads.some((t) => t.id === threadId))) {
      throw notFound('This thread no longer exists.');
    }
    const now = new Date().toISOString();
    const conversation: ChatConversation = {
      id: `conv_${randomUUID()}`,
      owner: userId,
      projectId: project.id,
      threadId: threadId as string | null,
      title: titleOf(text),
      createdAt: now,
      lastMessageAt: now,
      turns: [],
    };
    req.state.get(chatStore).set(conversation.id, conversation);
    req.state.get(chatProjects).set(project.id, project);
    const turn = newTurn(conversation, text, mode);
    start(req.state, conversation, turn, project);
    await write(req, res, conversation, turn);
  };
}

function askFollowUp(fallback: Handler): Handler {
  return async (req, res) => {
    const { userId } = await requireUser(req);
    const conversation = mine(req, userId);
    if (!conversation) return fallback(req, res);
    await chatUser(req);
    const { text, mode } = question(await req.jsonObject());
    if (conversation.turns.some((t) => t.status === 'pending')) {
      throw new ServiceError(409, 'ASSISTANT_TURN_ACTIVE', 'The assistant is still answering the last question.');
    }
    const project = ownProject(req.state, userId, conversation.projectId);
    const turn = newTurn(conversation, text, mode);
    start(req.state, conversation, turn, project);
    await write(req, res, conversation, turn);
  };
}

function retry(fallback: Handler): Handler {
  return async (req, res) => {
    const { userId } = await requireUser(req);
    const conversation = mine(req, userId);
    if (!conversation) return fallback(req, res);
    await chatUser(req);
    const turn = conversation.turns.find((t) => t.id === req.params.turnId);
    if (!turn) throw notFound('This question no longer exists.');
    if (turn.status === 'pending') throw new ServiceError(409, 'ASSISTANT_TURN_ACTIVE', 'The assistant is still answering this question.');
    if (turn.status !== 'failed') throw new ServiceError(409, 'ASSISTANT_TURN_NOT_RETRYABLE', 'Only a failed answer can be retried.');
    turn.retryCount += 1;
    start(req.state, conversation, turn, ownProject(req.state, userId, conversation.projectId));
    await write(req, res, conversation, turn);
  };
}

function list(fallback: Handler): Handler {
  return async (req, res) => {
    const scope = req.query.get('scope');
    if (scope !== 'workstream' && scope !== 'thread') return fallback(req, res);
    const { userId } = await requireUser(req);
    const projectId = req.query.get('projectId');
    const threadId = req.query.get('threadId');
    const offset = Number(req.query.get('cursor') ?? '0');
    if (!Number.isSafeInteger(offset) || offset < 0) throw badRequest('cursor is not valid.', { parameter: 'cursor' });
    const matching = [...req.state.get(chatStore).values()].filter(
      (c) =>
        c.owner === userId &&
        (!projectId || c.projectId === projectId) &&
        (scope === 'workstream' ? c.threadId === null : !threadId || c.threadId === threadId),
    );
    for (const c of matching) for (const t of c.turns) settle(req.state, c, t);
    matching.sort((a, b) => b.lastMessageAt.localeCompare(a.lastMessageAt));
    const page = matching.slice(offset, offset + LIST_PAGE);
    return json({
      conversations: page.map((c) => ({ id: c.id, title: c.title, lastMessageAt: c.lastMessageAt })),
      nextCursor: offset + LIST_PAGE < matching.length ? String(offset + LIST_PAGE) : null,
    });
  };
}

function read(fallback: Handler): Handler {
  return async (req, res) => {
    const { userId } = await requireUser(req);
    const conversation = mine(req, userId);
    if (!conversation) return fallback(req, res);
    const limit = intParam(req.query, 'turnLimit', { min: 1, max: 100, fallback: 50 });
    const cursor = req.query.get('turnCursor');
    const before = cursor ? Number(/^before:(\d+)$/.exec(cursor)?.[1] ?? Number.NaN) : Number.POSITIVE_INFINITY;
    if (Number.isNaN(before)) throw badRequest('turnCursor is not valid.', { parameter: 'turnCursor' });
    const older = conversation.turns.filter((t) => t.ordinal < before);
    const page = older.slice(Math.max(0, older.length - limit));
    const record: Record<string, unknown> = {
      id: conversation.id,
      title: conversation.title,
      scope: conversation.threadId ? 'thread' : 'workstream',
      projectId: conversation.projectId,
      threadId: conversation.threadId,
      createdAt: conversation.createdAt,
      lastMessageAt: conversation.lastMessageAt,
      turns: page.map(turnRecord),
    };
    if (older.length > page.length) record.nextTurnCursor = `before:${page[0]!.ordinal}`;
    return json({ conversation: record });
  };
}

function remove(fallback: Handler): Handler {
  return async (req, res) => {
    const { userId } = await requireUser(req);
    const conversation = mine(req, userId);
    if (!conversation) return fallback(req, res);
    req.state.get(chatStore).delete(conversation.id);
    return json({ deleted: true });
  };
}

// ---- demo data: a saved chat of the seeded launch Workstream (order 80) ------------------------------

function seedChat(state: ServiceState, userId: string): void {
  const project = projectsOf(state, userId).find((p) => p.name === 'Product launch');
  if (!project) return;
  const at = Date.now() - 26 * 3_600_000;
  const conversation: ChatConversation = {
    id: `conv_${randomUUID()}`,
    owner: userId,
    projectId: project.id,
    threadId: null,
    title: 'What is left before the release?',
    createdAt: new Date(at).toISOString(),
    lastMessageAt: new Date(at + 60_000).toISOString(),
    turns: [],
  };
  const turn = newTurn(conversation, 'What is left before the release?', 'standard');
  const content = compose(state, project, null, turn.userContent);
  Object.assign(turn, {
    status: 'completed',
    createdAt: conversation.createdAt,
    completedAt: conversation.lastMessageAt,
    answer: content.answer,
    grounding: 'workstream',
    sourceKinds: ['note'],
    answerSegments: content.segments,
    citations: content.citations,
    remember: null,
  });
  conversation.lastMessageAt = new Date(at + 60_000).toISOString();
  state.get(chatStore).set(conversation.id, conversation);
  state.get(chatProjects).set(project.id, project);
}

registerSeeder('workstream-chat', 80, seedChat);

const TAKEOVERS: Record<string, (fallback: Handler) => Handler> = {
  'POST /assistant/conversations/stream': askNew,
  'POST /assistant/conversations/:id/stream': askFollowUp,
  'POST /assistant/conversations/:id/turns/:turnId/retry/stream': retry,
  'GET /assistant/conversations': list,
  'GET /assistant/conversations/:id': read,
  'DELETE /assistant/conversations/:id': remove,
};

/** The assistant's routes, with the Workstream and thread scopes answered here. */
export function withWorkstreamChat(assistant: RouteModule): RouteModule {
  const routes: Route[] = assistant.routes.map((r) => {
    const takeover = TAKEOVERS[`${r.method} ${r.path}`];
    return takeover ? { ...r, handler: takeover(r.handler) } : r;
  });
  return { ...assistant, routes };
}
