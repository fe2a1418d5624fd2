import { randomUUID } from 'node:crypto';
import type { ServerResponse } from 'node:http';
import { requireUser } from '../auth.ts';
import { ServiceError, badRequest, notFound } from '../errors.ts';
import { intParam, isPlainObject, json, openEventStream, sleep, sseFrame, type RouteRequest } from '../http.ts';
import { route } from '../router.ts';
import { scenarioValue } from '../scenario.ts';
import { registerSeeder } from '../seed.ts';
import type { RouteModule } from '../service.ts';
import { defineStore, type ServiceState } from '../state.ts';
import { aiConsentAllowed } from './billing.ts';
import { sharedNoteByToken } from './library.ts';
import { jobStore, type Job } from './uploads.ts';

// Assistant conversations: questions about one Note, the library or a Workstream, answered over
// server-sent events while the service "writes", and stored so that a client whose stream broke
// can read the outcome by polling.
//
//   POST   /assistant/conversations/stream                          {scope, question, clientMessageId, reasoningMode}
//   POST   /assistant/conversations/:id/stream                      {question, clientMessageId, reasoningMode, scopeSnapshot?}
//   POST   /assistant/conversations/:id/turns/:turnId/retry/stream  (no body; only a failed turn)
//   GET    /assistant/conversations?scope&jobId&projectId&threadId&cursor&sharedNoteToken
//                                                                   → {conversations: [{id, title, lastMessageAt}], nextCursor}
//   GET    /assistant/conversations/:id?turnCursor&turnLimit        → {conversation}; newest turns first page,
//                                                                     nextTurnCursor leads to older ones
//   DELETE /assistant/conversations/:id                             → {deleted: true}
//
// Events: accepted {conversationId, turnId, title}, status {activity}, reasoning {text},
// delta {text}, complete {final answer}, error {message}. A turn is worked on by the service
// whether or not anyone listens: its stored status moves from "pending" to "completed" (or
// "failed") at the time its stream would have finished.
//
// The user must have allowed AI processing (403 AI_CONSENT_REQUIRED otherwise).
//
// Scenario switch `assistant` (POST /__test/scenario):
//   deltaMs      time between two answer deltas (0 to 10,000; default 250, a few a second)
//   answerChars  stretch the answer to about this many characters (0 to 200,000)
//   outcome      "failed": the turn ends failed with `errorMessage` (default "The assistant couldn’t finish this answer.")
//   fault        "drop-after-accepted"  the stream breaks right after `accepted`; the turn goes on
//                "error-then-drop"      `accepted`, an `error` event, then the stream breaks; the turn goes on
//                "unavailable"          503 before the stream (a retry restarts the turn first)
//                "consent"              403 AI_CONSENT_REQUIRED
//                "turn-active"          a retry restarts the turn but answers 409 ASSISTANT_TURN_ACTIVE
//                "silent"               `accepted`, then nothing at all, the connection held open
//                "silent-before-accepted"  the answer head, then nothing at all
// Test control: GET /__test/assistant/writes → {writes: [{turnId, event, at}]}, when (epoch ms)
// the first delta and the end of each streamed turn were written, for timing the client.

const LIST_PAGE = 20;
const DEFAULT_TURN_LIMIT = 50;
const MAX_TURN_LIMIT = 100;
const DEFAULT_DELTA_MS = 250;
const MAX_QUESTION = 4_000;
const DEFAULT_FAILURE = 'The assistant couldn’t finish this answer.';

type ScopeType = 'note' | 'library' | 'workstream' | 'thread';

interface PlanStep {
  at: number;
  event: string;
  data: Record<string, unknown>;
}

interface Run {
  startedAt: number;
  steps: PlanStep[];
  endsAt: number;
  failed: boolean;
  errorMessage: string;
}

interface StoredTurn {
  id: string;
  ordinal: number;
  status: 'pending' | 'completed' | 'failed';
  userContent: string;
  clientMessageId: string;
  reasoningMode: string;
  createdAt: string;
  completedAt: string | null;
  answer: string | null;
  grounding: string | null;
  sourceKinds: string[];
  answerSegments: Array<{ markdown: string; citationIds: string[] }>;
  citations: Record<string, unknown>[];
  matchedNotes: Record<string, unknown>[];
  errorMessage: string | null;
  scopeSnapshot: Record<string, unknown> | null;
  retryCount: number;
  run: Run | null;
  // What the answer will be once the run ends.
  pendingAnswer: FinalContent | null;
}

interface StoredConversation {
  id: string;
  owner: string;
  scope: ScopeType;
  jobId: string | null;
  projectId: string | null;
  threadId: string | null;
  sharedNoteToken: string | null;
  title: string;
  createdAt: string;
  lastMessageAt: string;
  turns: StoredTurn[];
}

interface FinalContent {
  answer: string;
  grounding: string;
  sourceKinds: string[];
  answerSegments: Array<{ markdown: string; citationIds: string[] }>;
  citations: Record<string, unknown>[];
  matchedNotes: Record<string, unknown>[];
}

const writeStore = defineStore('assistant.writes', () => ({ writes: [] as { turnId: string; event: string; at: number }[] }));

function noteWrite(state: ServiceState, turnId: string, event: string): void {
  const { writes } = state.get(writeStore);
  writes.push({ turnId, event, at: Date.now() });
  if (writes.length > 1_000) writes.splice(0, writes.length - 1_000);
}

const conversationStore = defineStore('assistant.conversations', () => ({
  byId: new Map<string, StoredConversation>(),
  // Creation order keeps the list stable for equal times.
  order: [] as string[],
}));

interface Options {
  deltaMs: number;
  answerChars: number;
  failed: boolean;
  errorMessage: string;
  fault: string | null;
}

function options(state: ServiceState): Options {
  const shape = scenarioValue(state, 'assistant');
  const o = isPlainObject(shape) ? shape : {};
  const deltaMs = typeof o.deltaMs === 'number' && o.deltaMs >= 0 && o.deltaMs <= 10_000 ? o.deltaMs : DEFAULT_DELTA_MS;
  const answerChars =
    typeof o.answerChars === 'number' && o.answerChars >= 0 && o.answerChars <= 200_000 ? Math.floor(o.answerChars) : 0;
  return {
    deltaMs,
    answerChars,
    failed: o.outcome === 'failed',
    errorMessage: typeof o.errorMessage === 'string' && o.errorMessage !== '' ? o.errorMessage : DEFAULT_FAILURE,
    fault: typeof o.fault === 'string' ? o.fault : null,
  };
}

// ---------------------------------------------------------------------------------------------
// Answers

function userJobs(state: ServiceState, userId: string): Job[] {
  const jobs: Job[] = [];
  for (const stored of state.get(jobStore).jobs.values()) {
    if (stored.owner === userId && stored.job.status === 'completed') jobs.push(stored.job);
  }
  return jobs.sort((a, b) => b.createdAt.localeCompare(a.createdAt));
}

function jobTitle(job: Job): string {
  return job.title ?? `${job.mode[0]!.toUpperCase()}${job.mode.slice(1)} ${job.inputType} analysis`;
}

function noteCitation(job: Job, n: number, kind: string): Record<string, unknown> {
  const kindTitles: Record<string, string> = { summary: 'Summary', transcript: 'Transcript', actions: 'Action items' };
  return {
    id: `cite-${job.id}-${n}`,
    kind: 'note',
    jobId: job.id,
    note: { id: job.id, title: jobTitle(job), mode: job.mode, createdAt: job.createdAt },
    source: { kind, type: kind, title: kindTitles[kind] ?? 'Summary', label: kind },
    excerpt: `${jobTitle(job)}: the team agreed on the next steps, named an owner for each and set a date to check progress.`,
  };
}

const FILLER =
  'Across the discussion the same themes came back: keep the scope small, check the numbers before the next review, and write down who owns each follow-up. ';

function stretch(text: string, chars: number): string {
  if (chars <= text.length) return text;
  let out = text;
  let paragraph = 1;
  while (out.length < chars) {
    out += `\n\n**Point ${paragraph}.** ${FILLER}${FILLER}`;
    paragraph += 1;
  }
  return out.slice(0, chars);
}

function composeAnswer(
  state: ServiceState,
  conversation: StoredConversation,
  question: string,
  snapshot: Record<string, unknown> | null,
  answerChars: number,
): FinalContent {
  let jobs: Job[] = [];
  if (conversation.scope === 'note' && conversation.jobId) {
    const stored = state.get(jobStore).jobs.get(conversation.jobId);
    if (stored) jobs = [stored.job];
  } else if (conversation.scope === 'library') {
    const selection = isPlainObject(snapshot?.scope) ? snapshot.scope : {};
    const all = userJobs(state, conversation.owner);
    const ids = Array.isArray(selection.jobIds) ? selection.jobIds.filter((id): id is string => typeof id === 'string') : [];
    jobs = selection.type === 'selected_notes' ? all.filter((job) => ids.includes(job.id)) : all.slice(0, 3);
  }
  const citations = jobs.slice(0, 3).flatMap((job, i) => [noteCitation(job, i * 2 + 1, 'summary'), ...(i === 0 ? [noteCitation(job, 2, 'transcript')] : [])]);
  const where =
    conversation.scope === 'note'
      ? `In **${jobs[0] ? jobTitle(jobs[0]) : 'this note'}**`
      : jobs.length > 0
        ? `Across ${jobs.length === 1 ? 'one note' : `${jobs.length} notes`}`
        : 'From what I can see';
  const lines = [
    `${where}, here is what stands out for “${question.slice(0, 120)}”:`,
    '',
    '- **Decision:** ship the smaller release first and review the numbers a week later.',
    '- **Owner:** each follow-up has a named person and a date.',
    '- **Open question:** whether the budget covers the second phase.',
    '',
    'The next check-in is where the team expects to confirm the second phase.',
  ];
  const answer = stretch(lines.join('\n'), answerChars);
  const citationIds = citations.map((c) => c.id as string);
  return {
    answer,
    grounding: jobs.length > 0 ? 'note' : 'general',
    sourceKinds: jobs.length > 0 ? ['note'] : [],
    answerSegments: [{ markdown: answer, citationIds }],
    citations,
    matchedNotes: jobs.slice(0, 3).map((job) => ({ jobId: job.id, title: jobTitle(job) })),
  };
}

// Cuts the answer into pieces of a few words, the way a model writes.
function pieces(text: string): string[] {
  const out: string[] = [];
  const words = text.split(/(?<=\s)/);
  for (let i = 0; i < words.length; i += 4) out.push(words.slice(i, i + 4).join(''));
  return out;
}

function plan(content: FinalContent, deltaMs: number, scope: ScopeType): PlanStep[] {
  const searching = scope === 'note' ? 'Checking this note' : scope === 'library' ? 'Checking your notes' : 'Checking this workstream';
  const steps: PlanStep[] = [
    { at: 0, event: 'status', data: { activity: 'understanding' } },
    { at: 300, event: 'status', data: { activity: 'choosing_context' } },
    { at: 600, event: 'reasoning', data: { text: 'Looking for decisions and owners ' } },
    { at: 750, event: 'status', data: { activity: searching } },
    { at: 900, event: 'reasoning', data: { text: 'in the passages that match the question.' } },
    { at: 1_100, event: 'status', data: { activity: 'checking_sources' } },
    { at: 1_300, event: 'status', data: { activity: 'writing' } },
  ];
  let at = 1_500;
  for (const text of pieces(content.answer)) {
    steps.push({ at, event: 'delta', data: { text } });
    at += deltaMs;
  }
  return steps;
}

// ---------------------------------------------------------------------------------------------
// Turns over time

function startRun(state: ServiceState, conversation: StoredConversation, turn: StoredTurn): void {
  const o = options(state);
  const content = composeAnswer(state, conversation, turn.userContent, turn.scopeSnapshot, o.answerChars);
  const steps = plan(content, o.deltaMs, conversation.scope);
  const endsAt = (steps.at(-1)?.at ?? 0) + Math.max(o.deltaMs, 50);
  turn.status = 'pending';
  turn.completedAt = null;
  turn.answer = null;
  turn.errorMessage = null;
  turn.pendingAnswer = content;
  turn.run = { startedAt: Date.now(), steps, endsAt, failed: o.failed, errorMessage: o.errorMessage };
}

// Brings a turn's stored status up to the present.
function settle(turn: StoredTurn, conversation: StoredConversation): void {
  const run = turn.run;
  if (!run || Date.now() - run.startedAt < run.endsAt) return;
  turn.run = null;
  const doneAt = new Date(run.startedAt + run.endsAt).toISOString();
  turn.completedAt = doneAt;
  conversation.lastMessageAt = doneAt;
  if (run.failed) {
    turn.status = 'failed';
    turn.errorMessage = run.errorMessage;
    return;
  }
  const content = turn.pendingAnswer!;
  turn.status = 'completed';
  turn.answer = content.answer;
  turn.grounding = content.grounding;
  turn.sourceKinds = content.sourceKinds;
  turn.answerSegments = content.answerSegments;
  turn.citations = content.citations;
  turn.matchedNotes = content.matchedNotes;
  turn.pendingAnswer = null;
}

function settleAll(conversation: StoredConversation): void {
  for (const turn of conversation.turns) settle(turn, conversation);
}

function finalAnswer(conversation: StoredConversation, turn: StoredTurn): Record<string, unknown> {
  return {
    conversationId: conversation.id,
    turnId: turn.id,
    answer: turn.answer,
    grounding: turn.grounding,
    sourceKinds: turn.sourceKinds,
    answerSegments: turn.answerSegments,
    citations: turn.citations,
    matchedNotes: turn.matchedNotes,
  };
}

function newTurn(
  conversation: StoredConversation,
  question: string,
  clientMessageId: string,
  reasoningMode: string,
  scopeSnapshot: Record<string, unknown> | null,
): StoredTurn {
  const now = new Date().toISOString();
  const turn: StoredTurn = {
    id: `turn_${randomUUID()}`,
    ordinal: (conversation.turns.at(-1)?.ordinal ?? 0) + 1,
    status: 'pending',
    userContent: question,
    clientMessageId,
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
    scopeSnapshot,
    retryCount: 0,
    run: null,
    pendingAnswer: null,
  };
  conversation.turns.push(turn);
  conversation.lastMessageAt = now;
  return turn;
}

// ---------------------------------------------------------------------------------------------
// Streams

async function writeTurn(
  req: RouteRequest,
  res: ServerResponse,
  conversation: StoredConversation,
  turn: StoredTurn,
  fault: string | null,
): Promise<void> {
  if (fault === 'silent-before-accepted') {
    openEventStream(res);
    await holdOpen(req);
    return;
  }
  openEventStream(res);
  res.write(sseFrame('accepted', { conversationId: conversation.id, turnId: turn.id, title: conversation.title }));
  if (fault === 'drop-after-accepted') {
    await breakOff(res);
    return;
  }
  if (fault === 'error-then-drop') {
    res.write(sseFrame('error', { message: 'The answer stream was interrupted.' }));
    await breakOff(res);
    return;
  }
  if (fault === 'silent') {
    await holdOpen(req);
    return;
  }
  const run = turn.run!;
  let firstDelta = true;
  try {
    for (const step of run.steps) {
      const wait = run.startedAt + step.at - Date.now();
      if (wait > 0) await sleep(wait, req.signal);
      res.write(sseFrame(step.event, step.data));
      if (step.event === 'delta' && firstDelta) {
        firstDelta = false;
        noteWrite(req.state, turn.id, 'delta');
      }
    }
    const rest = run.startedAt + run.endsAt - Date.now();
    if (rest > 0) await sleep(rest, req.signal);
    settle(turn, conversation);
    if (turn.status === 'failed') res.write(sseFrame('error', { message: turn.errorMessage }));
    else res.write(sseFrame('complete', finalAnswer(conversation, turn)));
    noteWrite(req.state, turn.id, 'end');
    res.end();
  } catch {
    // The client left; the turn goes on being answered without it.
  }
}

// Lets what was written reach the client, then cuts the connection without ending the body.
async function breakOff(res: ServerResponse): Promise<void> {
  await new Promise<void>((resolve) => res.write('', () => resolve()));
  await new Promise((resolve) => setTimeout(resolve, 30));
  res.socket?.destroy();
}

function holdOpen(req: RouteRequest): Promise<void> {
  return new Promise((resolve) => {
    if (req.signal.aborted) resolve();
    else req.signal.addEventListener('abort', () => resolve(), { once: true });
  });
}

// ---------------------------------------------------------------------------------------------
// Handlers

async function assistantUser(req: RouteRequest): Promise<string> {
  const { userId } = await requireUser(req);
  if (options(req.state).fault === 'consent' || !aiConsentAllowed(req.state, userId)) {
    throw new ServiceError(403, 'AI_CONSENT_REQUIRED', 'Allow AI processing on the Account page to ask the assistant.');
  }
  return userId;
}

function text(value: unknown, field: string, max: number): string {
  if (typeof value !== 'string' || value.trim() === '') throw badRequest(`${field} must be a non-empty string.`, { field });
  if (value.length > max) throw badRequest(`${field} must be at most ${max} characters.`, { field });
  return value.trim();
}

function optionalId(value: unknown, field: string): string | null {
  if (value === undefined || value === null) return null;
  if (typeof value !== 'string' || value === '' || value.length > 200) throw badRequest(`${field} must be an id.`, { field });
  return value;
}

function reasoningModeOf(value: unknown): string {
  if (value === undefined) return 'standard';
  if (value !== 'standard' && value !== 'deep') throw badRequest('reasoningMode must be "standard" or "deep".', { field: 'reasoningMode' });
  return value;
}

/** One turn of a conversation that another area keeps (a Workstream investigation's). */
export interface ExternalTurn {
  id: string;
  question: string;
  clientMessageId: string;
  reasoningMode: string;
  createdAt: string;
  completedAt: string | null;
  status: 'pending' | 'completed' | 'failed';
  answer: string | null;
  answerSegments: Array<{ markdown: string; citationIds: string[] }>;
  citations: Record<string, unknown>[];
  errorMessage: string | null;
}

export interface ExternalConversation {
  scope: 'workstream' | 'thread';
  projectId: string;
  threadId: string | null;
  title: string;
  createdAt: string;
  turns: ExternalTurn[];
}

type ConversationSource = (state: ServiceState, userId: string, id: string) => ExternalConversation | null;
const conversationSources: ConversationSource[] = [];

/** Lets another area answer conversation reads for conversations it keeps itself. */
export function registerConversationSource(source: ConversationSource): void {
  conversationSources.push(source);
}

function externalConversation(state: ServiceState, userId: string, id: string): StoredConversation | null {
  for (const source of conversationSources) {
    const found = source(state, userId, id);
    if (!found) continue;
    const turns: StoredTurn[] = found.turns.map((t, i) => ({
      id: t.id,
      ordinal: i + 1,
      status: t.status,
      userContent: t.question,
      clientMessageId: t.clientMessageId,
      reasoningMode: t.reasoningMode,
      createdAt: t.createdAt,
      completedAt: t.completedAt,
      answer: t.answer,
      grounding: t.answer === null ? null : 'workstream',
      sourceKinds: [],
      answerSegments: t.answerSegments,
      citations: t.citations,
      matchedNotes: [],
      errorMessage: t.errorMessage,
      scopeSnapshot: null,
      retryCount: 0,
      run: null,
      pendingAnswer: null,
    }));
    return {
      id,
      owner: userId,
      scope: found.scope,
      jobId: null,
      projectId: found.projectId,
      threadId: found.threadId,
      sharedNoteToken: null,
      title: found.title,
      createdAt: found.createdAt,
      lastMessageAt: turns.at(-1)?.createdAt ?? found.createdAt,
      turns,
    };
  }
  return null;
}

function ownConversation(req: RouteRequest, userId: string): StoredConversation {
  const stored = req.state.get(conversationStore).byId.get(req.params.id!);
  const conversation = stored ?? externalConversation(req.state, userId, req.params.id!);
  if (!conversation || conversation.owner !== userId) throw notFound('This conversation no longer exists.');
  settleAll(conversation);
  return conversation;
}

function titleOf(question: string): string {
  const line = question.split('\n')[0]!.trim();
  return line.length > 60 ? `${line.slice(0, 57).trimEnd()}…` : line;
}

function checkNoteScope(req: RouteRequest, userId: string, jobId: string, shareToken: string | null): void {
  if (shareToken) {
    const shared = sharedNoteByToken(req.state, shareToken);
    if (!shared || shared.jobId !== jobId || !shared.userIds.includes(userId)) {
      throw notFound('This shared Note is not available.');
    }
    return;
  }
  const stored = req.state.get(jobStore).jobs.get(jobId);
  if (!stored || stored.owner !== userId) throw notFound('This Note no longer exists.');
  if (stored.job.status !== 'completed') {
    throw new ServiceError(409, 'JOB_NOT_COMPLETED', 'This Note is still being prepared.');
  }
}

async function askNew(req: RouteRequest, res: ServerResponse) {
  const userId = await assistantUser(req);
  const body = await req.jsonObject();
  const question = text(body.question, 'question', MAX_QUESTION);
  const clientMessageId = text(body.clientMessageId, 'clientMessageId', 200);
  const reasoningMode = reasoningModeOf(body.reasoningMode);
  const scope = body.scope;
  if (!isPlainObject(scope)) throw badRequest('scope must be an object.', { field: 'scope' });
  const type = scope.type;
  if (type !== 'note' && type !== 'library' && type !== 'workstream' && type !== 'thread') {
    throw badRequest('scope.type must be "note", "library", "workstream" or "thread".', { field: 'scope.type' });
  }
  const jobId = type === 'note' ? text(scope.jobId, 'scope.jobId', 200) : null;
  const sharedNoteToken = type === 'note' ? optionalId(scope.sharedNoteToken, 'scope.sharedNoteToken') : null;
  if (jobId) checkNoteScope(req, userId, jobId, sharedNoteToken);
  const projectId = type === 'workstream' || type === 'thread' ? text(scope.projectId, 'scope.projectId', 200) : null;
  const threadId = type === 'thread' ? text(scope.threadId, 'scope.threadId', 200) : null;
  let snapshot: Record<string, unknown> | null = null;
  if (type === 'library') {
    if (!isPlainObject(scope.scope)) throw badRequest('scope.scope must be the library selection.', { field: 'scope.scope' });
    snapshot = { scope: scope.scope };
  }
  const fault = options(req.state).fault;
  if (fault === 'unavailable') throw new ServiceError(503, 'SERVICE_UNAVAILABLE', 'The assistant is unavailable right now.');

  const now = new Date().toISOString();
  const conversation: StoredConversation = {
    id: `conv_${randomUUID()}`,
    owner: userId,
    scope: type,
    jobId,
    projectId,
    threadId,
    sharedNoteToken,
    title: titleOf(question),
    createdAt: now,
    lastMessageAt: now,
    turns: [],
  };
  const store = req.state.get(conversationStore);
  store.byId.set(conversation.id, conversation);
  store.order.push(conversation.id);
  const turn = newTurn(conversation, question, clientMessageId, reasoningMode, snapshot);
  startRun(req.state, conversation, turn);
  await writeTurn(req, res, conversation, turn, fault);
}

async function askFollowUp(req: RouteRequest, res: ServerResponse) {
  const userId = await assistantUser(req);
  const conversation = ownConversation(req, userId);
  const body = await req.jsonObject();
  const question = text(body.question, 'question', MAX_QUESTION);
  const clientMessageId = text(body.clientMessageId, 'clientMessageId', 200);
  const reasoningMode = reasoningModeOf(body.reasoningMode);
  const snapshot = isPlainObject(body.scopeSnapshot) ? body.scopeSnapshot : (conversation.turns.at(-1)?.scopeSnapshot ?? null);
  if (conversation.turns.some((turn) => turn.status === 'pending')) {
    throw new ServiceError(409, 'ASSISTANT_TURN_ACTIVE', 'The assistant is still answering the last question.');
  }
  const fault = options(req.state).fault;
  if (fault === 'unavailable') throw new ServiceError(503, 'SERVICE_UNAVAILABLE', 'The assistant is unavailable right now.');
  const turn = newTurn(conversation, question, clientMessageId, reasoningMode, snapshot);
  startRun(req.state, conversation, turn);
  await writeTurn(req, res, conversation, turn, fault);
}

async function retry(req: RouteRequest, res: ServerResponse) {
  const userId = await assistantUser(req);
  const conversation = ownConversation(req, userId);
  const turn = conversation.turns.find((t) => t.id === req.params.turnId);
  if (!turn) throw notFound('This question no longer exists.');
  if (turn.status === 'pending') {
    throw new ServiceError(409, 'ASSISTANT_TURN_ACTIVE', 'The assistant is still answering this question.');
  }
  if (turn.status !== 'failed') {
    throw new ServiceError(409, 'ASSISTANT_TURN_NOT_RETRYABLE', 'Only a failed answer can be retried.');
  }
  turn.retryCount += 1;
  startRun(req.state, conversation, turn);
  const fault = options(req.state).fault;
  if (fault === 'unavailable') throw new ServiceError(503, 'SERVICE_UNAVAILABLE', 'The assistant is unavailable right now.');
  if (fault === 'turn-active') {
    throw new ServiceError(409, 'ASSISTANT_TURN_ACTIVE', 'The assistant is still answering this question.');
  }
  await writeTurn(req, res, conversation, turn, fault);
}

function summary(conversation: StoredConversation) {
  return { id: conversation.id, title: conversation.title, lastMessageAt: conversation.lastMessageAt };
}

async function list(req: RouteRequest) {
  const { userId } = await requireUser(req);
  const scope = req.query.get('scope');
  if (!scope) throw badRequest('The query parameter scope is required.', { parameter: 'scope' });
  const filters = {
    jobId: req.query.get('jobId'),
    projectId: req.query.get('projectId'),
    threadId: req.query.get('threadId'),
    sharedNoteToken: req.query.get('sharedNoteToken'),
  };
  const cursor = req.query.get('cursor');
  const offset = cursor ? Number(cursor) : 0;
  if (!Number.isSafeInteger(offset) || offset < 0) throw badRequest('cursor is not valid.', { parameter: 'cursor' });
  const store = req.state.get(conversationStore);
  const matching = store.order
    .map((id) => store.byId.get(id)!)
    .filter(
      (c) =>
        c.owner === userId &&
        c.scope === scope &&
        (!filters.jobId || c.jobId === filters.jobId) &&
        (!filters.projectId || c.projectId === filters.projectId) &&
        (scope !== 'thread' || !filters.threadId || c.threadId === filters.threadId) &&
        (filters.sharedNoteToken ?? null) === c.sharedNoteToken,
    );
  for (const c of matching) settleAll(c);
  matching.sort((a, b) => b.lastMessageAt.localeCompare(a.lastMessageAt));
  const page = matching.slice(offset, offset + LIST_PAGE);
  const next = offset + LIST_PAGE < matching.length ? String(offset + LIST_PAGE) : null;
  return json({ conversations: page.map(summary), nextCursor: next });
}

function turnRecord(turn: StoredTurn) {
  const { run: _run, pendingAnswer: _pending, clientMessageId: _client, ...record } = turn;
  return record;
}

async function read(req: RouteRequest) {
  const { userId } = await requireUser(req);
  const conversation = ownConversation(req, userId);
  const limit = intParam(req.query, 'turnLimit', { min: 1, max: MAX_TURN_LIMIT, fallback: DEFAULT_TURN_LIMIT });
  const cursorText = req.query.get('turnCursor');
  // A cursor names the ordinal below which the next (older) page starts.
  let before = Number.POSITIVE_INFINITY;
  if (cursorText) {
    const match = /^before:(\d+)$/.exec(cursorText);
    if (!match) throw badRequest('turnCursor is not valid.', { parameter: 'turnCursor' });
    before = Number(match[1]);
  }
  const older = conversation.turns.filter((t) => t.ordinal < before);
  const page = older.slice(Math.max(0, older.length - limit));
  const more = older.length > page.length;
  const record: Record<string, unknown> = {
    id: conversation.id,
    title: conversation.title,
    scope: conversation.scope,
    jobId: conversation.jobId,
    projectId: conversation.projectId,
    threadId: conversation.threadId,
    createdAt: conversation.createdAt,
    lastMessageAt: conversation.lastMessageAt,
    turns: page.map(turnRecord),
  };
  if (more) record.nextTurnCursor = `before:${page[0]!.ordinal}`;
  return json({ conversation: record });
}

async function remove(req: RouteRequest) {
  const { userId } = await requireUser(req);
  const conversation = ownConversation(req, userId);
  const store = req.state.get(conversationStore);
  store.byId.delete(conversation.id);
  store.order = store.order.filter((id) => id !== conversation.id);
  return json({ deleted: true });
}

// ---------------------------------------------------------------------------------------------
// Demo data: saved chats for the first seeded Notes and for the library.

const SEED_QUESTIONS = [
  'What did we decide?',
  'Who owns the follow-ups?',
  'What should I prepare for the next meeting?',
];

function seedConversation(
  state: ServiceState,
  userId: string,
  scope: ScopeType,
  jobId: string | null,
  questions: string[],
  lastAt: number,
  snapshot: Record<string, unknown> | null,
): void {
  const at = (i: number) => new Date(lastAt - (questions.length - i) * 90_000).toISOString();
  const conversation: StoredConversation = {
    id: `conv_${randomUUID()}`,
    owner: userId,
    scope,
    jobId,
    projectId: null,
    threadId: null,
    sharedNoteToken: null,
    title: titleOf(questions[0]!),
    createdAt: at(0),
    lastMessageAt: at(questions.length - 1),
    turns: [],
  };
  questions.forEach((question, i) => {
    const turn = newTurn(conversation, question, `seed-${i}`, 'standard', snapshot);
    const content = composeAnswer(state, conversation, question, snapshot, 0);
    Object.assign(turn, {
      status: 'completed',
      createdAt: at(i),
      completedAt: at(i),
      answer: content.answer,
      grounding: content.grounding,
      sourceKinds: content.sourceKinds,
      answerSegments: content.answerSegments,
      citations: content.citations,
      matchedNotes: content.matchedNotes,
    });
  });
  conversation.lastMessageAt = at(questions.length - 1);
  const store = state.get(conversationStore);
  store.byId.set(conversation.id, conversation);
  store.order.push(conversation.id);
}

export function seedAssistant(state: ServiceState, userId: string): void {
  const jobs = userJobs(state, userId);
  const now = Date.now();
  jobs.slice(0, 4).forEach((job, i) => {
    seedConversation(state, userId, 'note', job.id, SEED_QUESTIONS.slice(0, 3 - (i % 3)), now - (i + 1) * 86_400_000, null);
  });
  if (jobs.length === 0) return;
  const all = { scope: { type: 'all_notes', jobIds: [], mode: null, dateFrom: null, dateTo: null, titleQuery: null } };
  const picked = {
    scope: { type: 'selected_notes', jobIds: jobs.slice(0, 2).map((j) => j.id), mode: null, dateFrom: null, dateTo: null, titleQuery: null },
  };
  seedConversation(state, userId, 'library', null, ['What changed across my notes this month?', 'Which risks keep coming back?'], now - 3_600_000, all);
  seedConversation(state, userId, 'library', null, ['Compare the two launch reviews.'], now - 2 * 86_400_000, picked);
  // A long chat, so older turns load page by page.
  const long = Array.from({ length: 120 }, (_, i) => `Question ${i + 1}: what is the status of item ${i + 1}?`);
  seedConversation(state, userId, 'library', null, long, now - 5 * 86_400_000, all);
}

registerSeeder('assistant', 50, seedAssistant);

export const assistant: RouteModule = {
  routes: [
    route('POST', '/assistant/conversations/stream', askNew),
    route('POST', '/assistant/conversations/:id/stream', askFollowUp),
    route('POST', '/assistant/conversations/:id/turns/:turnId/retry/stream', retry),
    route('GET', '/assistant/conversations', list),
    route('GET', '/assistant/conversations/:id', read),
    route('DELETE', '/assistant/conversations/:id', remove),
    route('GET', '/__test/assistant/writes', (req) => json({ writes: req.state.get(writeStore).writes })),
  ],
};
