import { registerConversationSource, type ExternalTurn } from './assistant.ts';
import type { ServerResponse } from 'node:http';
import { badRequest, notFound, ServiceError } from '../errors.ts';
import { isPlainObject, json, openEventStream, sleep, sseFrame, type RouteRequest } from '../http.ts';
import { route, type Route } from '../router.ts';
import type { ServiceState } from '../state.ts';
import { defineStore } from '../state.ts';
import { liveSources, newRandomId, nextId, options, type StoredProject } from './workstreamStore.ts';

// Investigations: questions about a Workstream answered in the background. Each attempt has an
// event log whose events carry increasing sequence numbers and appear over time; the stream
// replays what is logged after `after=` and then follows the log until the attempt ends, with a
// final `complete` event.
//
//   GET  …/investigations/active                 → {investigation | null}
//   POST …/investigations                        {question, clientMessageId, questionId?, briefId?, angleId?,
//                                                  refresh?, conversationId?, investigationId?, reasoningMode?}
//                                                 → 201 {investigation}; the same clientMessageId answers the same one
//   POST …/investigations/retry                  {turnId, attempt} → 201 {investigation} (attempt + 1)
//   GET  …/investigations/:investigationId       → {investigation, response, evidenceEligible, freshness,
//                                                   workerAvailability, origin}
//   POST …/investigations/:investigationId/cancel {} → the record, stopped
//   GET  …/investigations/:investigationId/events?after=N → text/event-stream
//
// Events: status {activity}, reasoning {text}, delta {text}, reset {} (the writer starts over),
// each with `sequence`; then complete {investigationId, status}.
//
// Scenario `workstreams.investigation`:
//   queueMs      time spent queued (default 800)   stepMs  time between answer pieces (default 120)
//   outcome      "failed": the attempt ends failed with `error`
//   fault        "drop"        the first stream of an attempt breaks after `faultAfter` events (default 3)
//                "duplicates"  as "drop", and the reconnection replays the last 3 events again
//                "not-found"   as "drop", and from then on the events answer 404
//                "reset"       the writer sends `reset` halfway and writes the answer again
//   evidenceEligible false, freshness "new_context", workerAvailability: shape the record

interface LogEvent {
  sequence: number;
  event: string;
  data: Record<string, unknown>;
  at: number;
}

type Status = 'queued' | 'running' | 'completed' | 'failed' | 'stopped';

interface StoredInvestigation {
  id: string;
  projectId: string;
  owner: string;
  status: Status;
  attempt: number;
  conversationId: string;
  turnId: string;
  question: string;
  reasoningMode: string;
  clientMessageId: string;
  scope: Record<string, unknown>;
  origin: Record<string, unknown> | null;
  createdAt: number;
  startsAt: number;
  endsAt: number;
  stoppedAt: number | null;
  plan: LogEvent[];
  outcome: 'completed' | 'failed';
  response: Record<string, unknown>;
  streamsOpened: number;
  gone: boolean;
}

const investigationStore = defineStore('workstreams.investigations', () => new Map<string, StoredInvestigation>());

const MAX_QUESTION = 4_000;
const DEFAULT_QUEUE_MS = 800;
const DEFAULT_STEP_MS = 120;
const FAILURE = 'The investigation could not finish. Try again.';

function settings(state: ServiceState) {
  const o = isPlainObject(options(state).investigation) ? (options(state).investigation as Record<string, unknown>) : {};
  const num = (v: unknown, d: number, max = 60_000) => (typeof v === 'number' && v >= 0 && v <= max ? v : d);
  return {
    queueMs: num(o.queueMs, DEFAULT_QUEUE_MS),
    stepMs: num(o.stepMs, DEFAULT_STEP_MS, 10_000),
    failed: o.outcome === 'failed',
    fault: typeof o.fault === 'string' ? o.fault : null,
    faultAfter: Math.floor(num(o.faultAfter, 3, 10_000)),
    evidenceEligible: o.evidenceEligible !== false,
    freshness: o.freshness === 'new_context' ? 'new_context' : 'current',
    workerAvailability: typeof o.workerAvailability === 'string' ? o.workerAvailability : 'available',
  };
}

function answerFor(state: ServiceState, project: StoredProject, question: string) {
  const sources = liveSources(state, project).slice(0, 3);
  const citations: Record<string, unknown>[] = sources.map((s, i) =>
    s.kind === 'file'
      ? { id: `ic${i + 1}`, kind: 'file', file: { title: s.title, location: 'Page 1' }, excerpt: `${s.title}: the plan names an owner for each follow-up.` }
      : {
          id: `ic${i + 1}`,
          kind: 'meeting',
          note: { title: s.title, mode: 'meeting', createdAt: s.createdAt },
          source: { title: 'Summary', type: 'summary' },
          excerpt: `${s.title}: the team agreed to ship the smaller release first.`,
        },
  );
  citations.push({ id: 'iweb', kind: 'web', title: 'Release planning checklist', url: 'https://example.com/release-checklist' });
  const ids = citations.map((c) => c.id as string);
  const paragraphs = [
    `**Short answer:** the sources point the same way on “${question.slice(0, 100)}”.`,
    `The earliest Note sets the direction: ship a smaller first release and review the numbers a week later. Later Notes confirm it and name an owner for each follow-up.`,
    `- **Still open:** whether the budget covers the second phase.\n- **Next check:** the review after the first release.`,
  ];
  return {
    answer: paragraphs.join('\n\n'),
    answerSegments: [
      { markdown: `${paragraphs[0]}\n\n${paragraphs[1]}`, citationIds: ids.slice(0, 2) },
      { markdown: paragraphs[2], citationIds: ids.slice(2) },
    ],
    citations,
  };
}

function pieces(text: string): string[] {
  const words = text.split(/(?<=\s)/);
  const out: string[] = [];
  for (let i = 0; i < words.length; i += 3) out.push(words.slice(i, i + 3).join(''));
  return out;
}

function planFor(answer: string, startsAt: number, stepMs: number, withReset: boolean): { plan: LogEvent[]; endsAt: number } {
  const steps: { at: number; event: string; data: Record<string, unknown> }[] = [
    { at: 0, event: 'status', data: { activity: 'understanding' } },
    { at: 250, event: 'reasoning', data: { text: 'Looking for the decisions and owners ' } },
    { at: 450, event: 'status', data: { activity: 'choosing_context' } },
    { at: 700, event: 'status', data: { activity: 'searching' } },
    { at: 900, event: 'reasoning', data: { text: 'in the Notes that discuss the release.' } },
    { at: 1_200, event: 'status', data: { activity: 'checking_sources' } },
    { at: 1_400, event: 'status', data: { activity: 'writing' } },
  ];
  let at = 1_500;
  const texts = pieces(answer);
  const write = (list: string[]) => {
    for (const text of list) {
      steps.push({ at, event: 'delta', data: { text } });
      at += stepMs;
    }
  };
  if (withReset) {
    write(texts.slice(0, Math.ceil(texts.length / 2)));
    steps.push({ at, event: 'reset', data: {} });
    at += stepMs;
  }
  write(texts);
  const plan = steps.map((step, i) => ({ sequence: i + 1, event: step.event, data: { ...step.data, sequence: i + 1 }, at: startsAt + step.at }));
  return { plan, endsAt: startsAt + at + 200 };
}

function settle(inv: StoredInvestigation, now = Date.now()): void {
  if (inv.status === 'stopped' || inv.status === 'completed' || inv.status === 'failed') return;
  if (now >= inv.endsAt) inv.status = inv.outcome;
  else if (now >= inv.startsAt) inv.status = 'running';
}

function terminal(inv: StoredInvestigation): boolean {
  return inv.status === 'completed' || inv.status === 'failed' || inv.status === 'stopped';
}

/** What is in the log now: planned events that have happened, up to a stop. */
function logged(inv: StoredInvestigation, now = Date.now()): LogEvent[] {
  const until = inv.stoppedAt ?? now;
  return inv.plan.filter((e) => e.at <= until && e.at <= now);
}

// An investigation's conversation is read like any other: one turn per question, its latest
// attempt deciding the answer.
registerConversationSource((state, userId, id) => {
  const attempts = [...state.get(investigationStore).values()].filter((i) => i.conversationId === id && i.owner === userId);
  if (attempts.length === 0) return null;
  attempts.forEach((i) => settle(i));
  const latest = new Map<string, StoredInvestigation>();
  for (const i of attempts.sort((a, b) => a.createdAt - b.createdAt)) {
    const seen = latest.get(i.turnId);
    if (!seen || i.attempt > seen.attempt) latest.set(i.turnId, i);
  }
  const turns = [...latest.values()].sort((a, b) => a.createdAt - b.createdAt);
  const first = turns[0]!;
  const threadId = typeof first.scope.threadId === 'string' ? first.scope.threadId : null;
  return {
    scope: threadId ? 'thread' : 'workstream',
    projectId: first.projectId,
    threadId,
    title: first.question.split('\n')[0]!.slice(0, 60),
    createdAt: new Date(first.createdAt).toISOString(),
    turns: turns.map((i) => {
      const done = i.status === 'completed';
      const failed = i.status === 'failed' || i.status === 'stopped';
      const response = i.response as { answer?: string; answerSegments?: ExternalTurn['answerSegments']; citations?: Record<string, unknown>[] };
      return {
        id: i.turnId,
        question: i.question,
        clientMessageId: i.clientMessageId,
        reasoningMode: i.reasoningMode,
        createdAt: new Date(i.createdAt).toISOString(),
        completedAt: done || failed ? new Date(i.stoppedAt ?? i.endsAt).toISOString() : null,
        status: done ? 'completed' : failed ? 'failed' : 'pending',
        answer: done ? (response.answer ?? '') : null,
        answerSegments: done ? (response.answerSegments ?? []) : [],
        citations: done ? (response.citations ?? []) : [],
        errorMessage: failed ? FAILURE : null,
      };
    }),
  };
});

function investigationRecord(inv: StoredInvestigation) {
  return {
    id: inv.id,
    status: inv.status,
    attempt: inv.attempt,
    conversationId: inv.conversationId,
    turnId: inv.turnId,
    question: inv.question,
    reasoningMode: inv.reasoningMode,
    error: inv.status === 'failed' ? FAILURE : null,
    scope: inv.scope,
    createdAt: new Date(inv.createdAt).toISOString(),
  };
}

function fullRecord(state: ServiceState, inv: StoredInvestigation) {
  settle(inv);
  const s = settings(state);
  return {
    investigation: investigationRecord(inv),
    response: inv.status === 'completed' ? inv.response : null,
    evidenceEligible: s.evidenceEligible,
    freshness: s.freshness,
    workerAvailability: s.workerAvailability,
    origin: inv.origin,
  };
}

async function breakOff(res: ServerResponse): Promise<void> {
  await new Promise<void>((resolve) => res.write('', () => resolve()));
  await new Promise((resolve) => setTimeout(resolve, 30));
  res.socket?.destroy();
}

type ProjectOf = (req: RouteRequest) => Promise<{ userId: string; project: StoredProject }>;

function optionalString(value: unknown, field: string): string | null {
  if (value === undefined || value === null) return null;
  if (typeof value !== 'string' || value === '' || value.length > 200) throw badRequest(`${field} must be an id.`, { field });
  return value;
}

export function investigationRoutes(base: string, projectOf: ProjectOf): Route[] {
  const inv = (req: RouteRequest, project: StoredProject) => {
    const found = req.state.get(investigationStore).get(req.params.investigationId!);
    if (!found || found.projectId !== project.id) throw notFound('This investigation no longer exists.');
    settle(found);
    return found;
  };

  const begin = (
    state: ServiceState,
    project: StoredProject,
    owner: string,
    fields: Pick<StoredInvestigation, 'question' | 'reasoningMode' | 'clientMessageId' | 'conversationId' | 'turnId' | 'attempt' | 'scope' | 'origin'>,
  ): StoredInvestigation => {
    const s = settings(state);
    const now = Date.now();
    const response = answerFor(state, project, fields.question);
    const startsAt = now + s.queueMs;
    const { plan, endsAt } = planFor(response.answer, startsAt, s.stepMs, s.fault === 'reset');
    const created: StoredInvestigation = {
      id: nextId(state, 'inv'),
      projectId: project.id,
      owner,
      status: 'queued',
      ...fields,
      createdAt: now,
      startsAt,
      endsAt,
      stoppedAt: null,
      plan,
      outcome: s.failed ? 'failed' : 'completed',
      response,
      streamsOpened: 0,
      gone: false,
    };
    state.get(investigationStore).set(created.id, created);
    return created;
  };

  return [
    route('GET', `${base}/investigations/active`, async (req) => {
      const { project } = await projectOf(req);
      const all = [...req.state.get(investigationStore).values()].filter((i) => i.projectId === project.id);
      all.forEach((i) => settle(i));
      const active = all.filter((i) => !terminal(i)).sort((a, b) => b.createdAt - a.createdAt)[0];
      return json({ investigation: active ? investigationRecord(active) : null });
    }),
    route('POST', `${base}/investigations`, async (req) => {
      const { userId, project } = await projectOf(req);
      const body = await req.jsonObject();
      if (typeof body.question !== 'string' || body.question.trim() === '' || body.question.length > MAX_QUESTION) {
        throw badRequest(`question must be 1 to ${MAX_QUESTION} characters.`, { field: 'question' });
      }
      const clientMessageId = optionalString(body.clientMessageId, 'clientMessageId');
      if (!clientMessageId) throw badRequest('clientMessageId is required.', { field: 'clientMessageId' });
      const reasoningMode = body.reasoningMode === undefined ? 'standard' : body.reasoningMode;
      if (reasoningMode !== 'standard' && reasoningMode !== 'deep') {
        throw badRequest('reasoningMode must be "standard" or "deep".', { field: 'reasoningMode' });
      }
      const existing = [...req.state.get(investigationStore).values()].find(
        (i) => i.projectId === project.id && i.clientMessageId === clientMessageId,
      );
      if (existing) return json({ investigation: investigationRecord(existing) }, 201);
      const briefId = optionalString(body.briefId, 'briefId');
      const angleId = optionalString(body.angleId, 'angleId');
      const threadId = optionalString(body.threadId, 'threadId');
      // A follow-up asked from a conversation stays in it; a new question starts one.
      const conversationId = optionalString(body.conversationId, 'conversationId');
      const brief = briefId ? project.briefs.find((b) => b.id === briefId) : undefined;
      const angles = brief && Array.isArray(brief.body.angles) ? (brief.body.angles as { id: string; label: string }[]) : [];
      const created = begin(req.state, project, userId, {
        question: body.question.trim(),
        reasoningMode,
        clientMessageId,
        conversationId: conversationId ?? newRandomId('conv'),
        turnId: newRandomId('turn'),
        attempt: 1,
        scope: threadId ? { type: 'thread', threadId } : { type: 'workstream' },
        origin: briefId ? { briefId, angleId, label: angles.find((a) => a.id === angleId)?.label ?? 'Overview' } : null,
      });
      return json({ investigation: investigationRecord(created) }, 201);
    }),
    route('POST', `${base}/investigations/retry`, async (req) => {
      const { userId, project } = await projectOf(req);
      const body = await req.jsonObject();
      const turnId = optionalString(body.turnId, 'turnId');
      if (!turnId || typeof body.attempt !== 'number') throw badRequest('turnId and attempt are required.', { field: 'turnId' });
      const previous = [...req.state.get(investigationStore).values()].find(
        (i) => i.projectId === project.id && i.turnId === turnId && i.attempt === body.attempt,
      );
      if (!previous) throw notFound('This investigation no longer exists.');
      settle(previous);
      if (!terminal(previous)) throw new ServiceError(409, 'INVESTIGATION_ACTIVE', 'This investigation is still running.');
      const next = begin(req.state, project, userId, {
        question: previous.question,
        reasoningMode: previous.reasoningMode,
        clientMessageId: newRandomId('retry'),
        conversationId: previous.conversationId,
        turnId: previous.turnId,
        attempt: previous.attempt + 1,
        scope: previous.scope,
        origin: previous.origin,
      });
      return json({ investigation: investigationRecord(next) }, 201);
    }),
    route('GET', `${base}/investigations/:investigationId`, async (req) => {
      const { project } = await projectOf(req);
      return json(fullRecord(req.state, inv(req, project)));
    }),
    route('POST', `${base}/investigations/:investigationId/cancel`, async (req) => {
      const { project } = await projectOf(req);
      const found = inv(req, project);
      if (!terminal(found)) {
        found.status = 'stopped';
        found.stoppedAt = Date.now();
      }
      return json(fullRecord(req.state, found));
    }),
    route('GET', `${base}/investigations/:investigationId/events`, async (req, res) => {
      const { project } = await projectOf(req);
      const found = inv(req, project);
      const afterText = req.query.get('after');
      const after = afterText === null || afterText === '' ? 0 : Number(afterText);
      if (!Number.isSafeInteger(after) || after < 0) throw badRequest('after must be a whole number of 0 or more.', { parameter: 'after' });
      if (found.gone) throw notFound('This investigation no longer exists.');
      const s = settings(req.state);
      found.streamsOpened += 1;
      const first = found.streamsOpened === 1;
      const breakAfter = first && (s.fault === 'drop' || s.fault === 'duplicates' || s.fault === 'not-found') ? s.faultAfter : null;
      if (first && s.fault === 'not-found') found.gone = true;
      // The replay after a reconnection repeats what the client already has.
      let from = !first && s.fault === 'duplicates' ? Math.max(0, after - 3) : after;

      openEventStream(res);
      let written = 0;
      try {
        for (;;) {
          settle(found);
          for (const event of logged(found).filter((e) => e.sequence > from)) {
            res.write(sseFrame(event.event, event.data));
            from = event.sequence;
            written += 1;
            if (breakAfter !== null && written >= breakAfter) {
              await breakOff(res);
              return;
            }
          }
          if (terminal(found) && !logged(found).some((e) => e.sequence > from)) break;
          const next = found.plan.find((e) => e.sequence > from);
          const wait = next ? Math.min(200, Math.max(0, next.at - Date.now())) : 200;
          await sleep(Math.max(10, wait), req.signal);
        }
        res.write(sseFrame('complete', { investigationId: found.id, status: found.status }));
        res.end();
      } catch {
        // The client left; the investigation goes on without it.
      }
    }),
  ];
}
