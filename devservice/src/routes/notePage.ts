import { randomBytes } from 'node:crypto';
import { requireAiConsent } from '../consent.ts';
import { ServiceError, badRequest, notFound } from '../errors.ts';
import { isPlainObject, json, type RouteRequest } from '../http.ts';
import { route } from '../router.ts';
import { scenarioValue } from '../scenario.ts';
import { registerSeeder } from '../seed.ts';
import type { RouteModule } from '../service.ts';
import { defineStore, type ServiceState } from '../state.ts';
import { fixtureFor, newTaskId, resultForJob, type TaskRecord } from '../fixtures/results/index.ts';
import { completedJob, noteTasksOf, ownJob } from './tasks.ts';
import { jobStore, type StoredJob } from './uploads.ts';

// What the Note page reads besides the results record (GET /jobs/{id}/results, results.ts) and
// the job itself (GET /jobs/{id}, jobs.ts):
//
//   GET  /jobs/{id}/recording-context            {recordingContext, includedUpdateAvailable,
//                                                 refreshFailure, prompt: {shouldShow}}
//   POST /jobs/{id}/recording-context/dismiss    {dismissed: true}; the prompt stops asking
//   GET  /jobs/{id}/full-notes                   the full-notes record
//   POST /jobs/{id}/full-notes/estimate          {sourceIds, guidance} → {quoteId, credits}
//   POST /jobs/{id}/full-notes/generate          {quoteId} → 202 {accepted: true}; the run is
//                                                 "queued", then "running", then the reading
//   POST /jobs/{id}/full-notes/task-suggestions/accept
//                                                {readingId, suggestionId} → {task}
//
// A run is worked out from the clock whenever the record is read, like the jobs' stages.
// Credits: 10 a month per user, spent when a run starts.
//
// Scenario switch (POST /__test/scenario):
//   fullNotes: {"stepMs": N}            each of "queued" and "running" lasts N ms (default 2,000)
//              {"canGenerate": false}   the plan has no full notes
//              {"remaining": N | null}  the credits left (null: none known)
//              {"sources": [{id, title, included}]}  sources offered for a reading
//              {"notReady": true}       GET answers 409 FULL_NOTES_NOT_READY
//              {"failRun": "message"}   a run ends with this error instead of a reading

const MONTHLY_CREDITS = 10;
const DEFAULT_STEP_MS = 2_000;
const GUIDANCE_MAX = 8_000;

// ---- Recording context --------------------------------------------------------------------------

interface ContextState {
  dismissed: boolean;
  context: { people: string | null; additionalContext: string | null } | null;
  refreshFailure: string | null;
  includedUpdateAvailable: boolean;
}

const contextStore = defineStore('notePage.recordingContext', () => new Map<string, ContextState>());

function contextOf(state: ServiceState, jobId: string): ContextState {
  const store = state.get(contextStore);
  let entry = store.get(jobId);
  if (!entry) {
    entry = { dismissed: false, context: null, refreshFailure: null, includedUpdateAvailable: false };
    store.set(jobId, entry);
  }
  return entry;
}

/** For other areas and tests: shape what the context status of a Note says. */
export function setRecordingContextState(state: ServiceState, jobId: string, patch: Partial<ContextState>): void {
  Object.assign(contextOf(state, jobId), patch);
}

function contextStatus(stored: StoredJob, entry: ContextState) {
  return {
    recordingContext: entry.context,
    includedUpdateAvailable: entry.includedUpdateAvailable,
    refreshFailure: entry.refreshFailure,
    prompt: { shouldShow: stored.job.inputType === 'audio' && !entry.dismissed && entry.context === null },
  };
}

async function getRecordingContext(req: RouteRequest) {
  const { stored } = await completedJob(req);
  return json(contextStatus(stored, contextOf(req.state, stored.job.id)));
}

async function dismissRecordingContext(req: RouteRequest) {
  const { stored } = await completedJob(req);
  contextOf(req.state, stored.job.id).dismissed = true;
  return json({ dismissed: true });
}

// ---- Full notes -----------------------------------------------------------------------------------

interface Passage {
  id: string;
  sourceId: string | null;
  label: string;
  text: string;
}

interface Suggestion {
  id: string;
  title: string;
  owner: string | null;
  dueDate: string | null;
  markdown: string;
  sourceIds: string[];
  acceptedTaskId: string | null;
}

interface Reading {
  id: string;
  title: string;
  createdAt: string;
  sourceIds: string[];
  guidance: string;
  freshness: string | null;
  markdownExport: string;
  chapters: { title: string; markdownExport: string; blocks: Record<string, unknown>[] }[];
  taskContexts: { taskId: string; markdown: string; sourceIds: string[] }[];
  taskSuggestions: Suggestion[];
  sources: Passage[];
}

interface Run {
  startedAt: number;
  selection: { sourceIds: string[]; guidance: string };
  finished: boolean;
  errorMessage: string | null;
}

interface FullNotesState {
  reading: Reading | null;
  run: Run | null;
  quotes: Map<string, { sourceIds: string[]; guidance: string; credits: number }>;
}

const fullNotesStore = defineStore('notePage.fullNotes', () => ({
  notes: new Map<string, FullNotesState>(),
  spent: new Map<string, number>(),
}));

function notesOf(state: ServiceState, jobId: string): FullNotesState {
  const store = state.get(fullNotesStore).notes;
  let entry = store.get(jobId);
  if (!entry) {
    entry = { reading: null, run: null, quotes: new Map() };
    store.set(jobId, entry);
  }
  return entry;
}

function options(state: ServiceState): Record<string, unknown> {
  const shape = scenarioValue(state, 'fullNotes');
  return isPlainObject(shape) ? shape : {};
}

function stepMs(state: ServiceState): number {
  const value = options(state).stepMs;
  return typeof value === 'number' && Number.isFinite(value) && value >= 0 ? Math.min(value, 600_000) : DEFAULT_STEP_MS;
}

function remainingCredits(state: ServiceState, userId: string): number | null {
  const shaped = options(state);
  if ('remaining' in shaped) return typeof shaped.remaining === 'number' ? shaped.remaining : null;
  return Math.max(0, MONTHLY_CREDITS - (state.get(fullNotesStore).spent.get(userId) ?? 0));
}

function offeredSources(state: ServiceState): { id: string; title: string; included: boolean }[] {
  const shaped = options(state).sources;
  if (!Array.isArray(shaped)) return [];
  return shaped.filter(
    (s): s is { id: string; title: string; included: boolean } =>
      isPlainObject(s) && typeof s.id === 'string' && typeof s.title === 'string',
  ).map((s) => ({ id: s.id, title: s.title, included: s.included === true }));
}

const id = (prefix: string) => `${prefix}_${randomBytes(9).toString('base64url')}`;

function isoDay(days: number): string {
  return new Date(Date.now() + days * 86_400_000).toISOString().slice(0, 10);
}

/** A chaptered reading of the Note, quoting its own transcript. */
export function buildReading(state: ServiceState, stored: StoredJob, selection: { sourceIds: string[]; guidance: string }): Reading {
  const job = stored.job;
  const fixture = fixtureFor(job.mode);
  const record = resultForJob(job) as { transcript: { fullText: string }; summary: { title: string; summary: string; bulletNotes: string[]; keyTopics: string[] } };
  const lines = record.transcript.fullText.split('\n').filter((line) => line.trim() !== '' && !line.startsWith('#'));
  const passage = (i: number): Passage => ({ id: `p${i}`, sourceId: null, label: 'Note transcript', text: lines[i % lines.length]! });
  const passages = lines.slice(0, 8).map((_, i) => passage(i));
  const tasks = noteTasksOf(state, job);
  const summary = record.summary;
  const bullets = summary.bulletNotes;
  const sections = fixture.summary.sections ?? [];

  const chapters: Reading['chapters'] = [];
  chapters.push({
    title: 'The short version',
    markdownExport: '',
    blocks: [
      { placement: 'main', markdown: summary.summary, sourceIds: ['p0', 'p1'] },
      {
        placement: 'main',
        reading: {
          layout: 'points',
          title: 'What stands out',
          markdown: '',
          items: bullets.slice(0, 3).map((text, i) => ({ icon: ['idea', 'check', 'calendar'][i], title: summary.keyTopics[i] ?? `Point ${i + 1}`, markdown: text })),
        },
        sourceIds: ['p2'],
      },
    ],
  });
  const parts = sections.length > 0 ? sections.slice(0, 3) : [{ title: 'The main thread', summary: bullets.slice(0, 2).join(' '), takeaways: bullets.slice(2, 5) }];
  parts.forEach((section, i) => {
    chapters.push({
      title: section.title,
      markdownExport: '',
      blocks: [
        {
          placement: i === 0 ? 'aside' : 'main',
          markdown: `${section.summary}\n\n${section.takeaways.map((t) => `- ${t}`).join('\n')}`,
          sourceIds: [`p${(i * 2 + 2) % passages.length}`, `p${(i * 2 + 3) % passages.length}`],
          ...(i === 0
            ? {
                interactive: {
                  layout: 'checklist',
                  title: `${section.title}: check your understanding`,
                  items: section.takeaways.slice(0, 3).map((t, k) => ({ label: `Point ${k + 1}`, markdown: t })),
                },
              }
            : {}),
        },
      ],
    });
  });
  chapters.push({
    title: 'Putting it to work',
    markdownExport: '',
    blocks: [
      {
        placement: 'main',
        markdown: selection.guidance.trim() ? `You asked: *${selection.guidance.trim()}*` : 'The tasks below follow from the discussion.',
        reading: { layout: 'task_suggestions', title: 'Suggested tasks', markdown: '', items: [] },
        sourceIds: ['p4'],
        taskContexts: tasks.slice(0, 2).map(() => ({ sourceIds: ['p5'] })),
      },
    ],
  });
  for (const chapter of chapters) {
    chapter.markdownExport = [`## ${chapter.title}`, ...chapter.blocks.map((b) => (typeof b.markdown === 'string' ? b.markdown : ''))]
      .filter((s) => s !== '')
      .join('\n\n');
  }
  const title = `${fixture.title}: the full reading`;
  return {
    id: id('reading'),
    title,
    createdAt: new Date().toISOString(),
    sourceIds: selection.sourceIds,
    guidance: selection.guidance,
    freshness: null,
    markdownExport: `# ${title}\n\n${chapters.map((c) => c.markdownExport).join('\n\n')}\n`,
    chapters,
    taskContexts: tasks.slice(0, 2).map((task, i) => ({
      taskId: task.id,
      markdown: `This came up when the group discussed *${chapters[Math.min(i + 1, chapters.length - 1)]!.title.toLowerCase()}*.`,
      sourceIds: [`p${5 + i}`],
    })),
    taskSuggestions: [
      {
        id: id('suggestion'),
        title: 'Share a one-paragraph recap with everyone involved',
        owner: null,
        dueDate: isoDay(2),
        markdown: 'A short recap keeps the people who missed the session on the same page.',
        sourceIds: ['p0'],
        acceptedTaskId: null,
      },
      {
        id: id('suggestion'),
        title: 'Book a follow-up to review progress',
        owner: null,
        dueDate: isoDay(7),
        markdown: 'Several points depend on work that lands this week.',
        sourceIds: ['p3', 'p4'],
        acceptedTaskId: null,
      },
    ],
    sources: passages,
  };
}

/** The run brought up to date with the clock: queued, running, then the reading. */
function advanceRun(state: ServiceState, stored: StoredJob, entry: FullNotesState): void {
  const run = entry.run;
  if (!run || run.finished) return;
  if (Date.now() - run.startedAt < 2 * stepMs(state)) return;
  run.finished = true;
  const failure = options(state).failRun;
  if (typeof failure === 'string' && failure !== '') {
    run.errorMessage = failure;
    return;
  }
  entry.reading = buildReading(state, stored, run.selection);
}

function runView(state: ServiceState, run: Run | null) {
  if (!run) return null;
  if (run.finished) return { status: run.errorMessage ? 'failed' : 'completed', errorMessage: run.errorMessage };
  return { status: Date.now() - run.startedAt < stepMs(state) ? 'queued' : 'running', errorMessage: null };
}

function fullNotesRecord(state: ServiceState, userId: string, stored: StoredJob) {
  const entry = notesOf(state, stored.job.id);
  advanceRun(state, stored, entry);
  const canGenerate = options(state).canGenerate !== false;
  return {
    run: runView(state, entry.run),
    reading: entry.reading,
    readingUnavailableReason: null,
    canGenerate,
    sources: offeredSources(state),
    credits: { remaining: remainingCredits(state, userId) },
  };
}

async function getFullNotes(req: RouteRequest) {
  const { userId, stored } = await completedJob(req);
  if (options(req.state).notReady === true) {
    throw new ServiceError(409, 'FULL_NOTES_NOT_READY', 'Full notes are not ready for this Note yet.');
  }
  return json(fullNotesRecord(req.state, userId, stored));
}

function selectionOf(body: Record<string, unknown>, offered: Set<string>) {
  const { sourceIds, guidance } = body;
  if (!Array.isArray(sourceIds) || !sourceIds.every((s) => typeof s === 'string')) {
    throw badRequest('sourceIds must be a list of source ids.', { field: 'sourceIds' });
  }
  if (typeof guidance !== 'string') throw badRequest('guidance must be a text.', { field: 'guidance' });
  if (guidance.length > GUIDANCE_MAX) {
    throw badRequest(`guidance can be up to ${GUIDANCE_MAX} characters.`, { field: 'guidance' });
  }
  const unknown = sourceIds.find((s) => !offered.has(s));
  if (unknown !== undefined) throw badRequest('One of the chosen sources is not part of this Note.', { field: 'sourceIds' });
  return { sourceIds: [...new Set(sourceIds as string[])], guidance };
}

async function estimate(req: RouteRequest) {
  const { userId, stored } = await completedJob(req);
  requireAiConsent(req.state, userId);
  const body = await req.jsonObject();
  const selection = selectionOf(body, new Set(offeredSources(req.state).map((s) => s.id)));
  const credits = 1 + selection.sourceIds.length + (selection.guidance.length > 2_000 ? 1 : 0);
  const quoteId = id('quote');
  notesOf(req.state, stored.job.id).quotes.set(quoteId, { ...selection, credits });
  return json({ quoteId, credits });
}

async function generate(req: RouteRequest) {
  const { userId, stored } = await completedJob(req);
  requireAiConsent(req.state, userId);
  if (options(req.state).canGenerate === false) {
    throw new ServiceError(403, 'PLAN_LIMIT_REACHED', 'Full notes are part of a paid plan.');
  }
  const body = await req.jsonObject();
  if (typeof body.quoteId !== 'string' || body.quoteId === '') throw badRequest('quoteId is required.', { field: 'quoteId' });
  const entry = notesOf(req.state, stored.job.id);
  advanceRun(req.state, stored, entry);
  if (entry.run && !entry.run.finished) {
    throw new ServiceError(409, 'FULL_NOTES_RUNNING', 'Full notes are already being written for this Note.');
  }
  const quote = entry.quotes.get(body.quoteId);
  if (!quote) throw new ServiceError(409, 'QUOTE_EXPIRED', 'This credit estimate expired. Check credits again.');
  const remaining = remainingCredits(req.state, userId) ?? 0;
  if (remaining < quote.credits) {
    throw new ServiceError(402, 'PLAN_LIMIT_REACHED', 'You don’t have enough credits left this month for these full notes.', {
      resource: 'fullNotesCredits',
      used: MONTHLY_CREDITS - remaining,
      limit: MONTHLY_CREDITS,
    });
  }
  const spent = req.state.get(fullNotesStore).spent;
  spent.set(userId, (spent.get(userId) ?? 0) + quote.credits);
  entry.quotes.clear();
  entry.run = { startedAt: Date.now(), selection: { sourceIds: quote.sourceIds, guidance: quote.guidance }, finished: false, errorMessage: null };
  return json({ accepted: true }, 202);
}

async function acceptSuggestion(req: RouteRequest) {
  const { stored } = await ownJob(req);
  const body = await req.jsonObject();
  if (typeof body.readingId !== 'string') throw badRequest('readingId is required.', { field: 'readingId' });
  if (typeof body.suggestionId !== 'string') throw badRequest('suggestionId is required.', { field: 'suggestionId' });
  const entry = notesOf(req.state, stored.job.id);
  if (!entry.reading || entry.reading.id !== body.readingId) {
    throw new ServiceError(409, 'READING_CHANGED', 'The material changed. Try again with the current reading.');
  }
  const suggestion = entry.reading.taskSuggestions.find((s) => s.id === body.suggestionId);
  if (!suggestion) throw notFound('This suggestion no longer exists.');
  const tasks = noteTasksOf(req.state, stored.job);
  if (suggestion.acceptedTaskId) {
    const existing = tasks.find((t) => t.id === suggestion.acceptedTaskId);
    if (existing) return json({ task: existing });
  }
  const now = new Date().toISOString();
  const task: TaskRecord = {
    id: newTaskId(),
    title: suggestion.title,
    owner: suggestion.owner,
    dueDate: suggestion.dueDate,
    status: 'todo',
    origin: 'full_notes',
    sourceNotes: [],
    sourceLabel: null,
    createdAt: now,
    updatedAt: now,
    completedAt: null,
    section: tasks[0]?.section ?? 'general_next_step',
  };
  tasks.push(task);
  suggestion.acceptedTaskId = task.id;
  return json({ task });
}

// ---- Demo data ----------------------------------------------------------------------------------

// The newest completed Note of each mode gets a finished reading, so the tab has something to show.
function seedFullNotes(state: ServiceState, userId: string): void {
  const seen = new Set<string>();
  const own = [...state.get(jobStore).jobs.values()]
    .filter((s) => s.owner === userId && s.job.status === 'completed')
    .sort((a, b) => Date.parse(b.job.createdAt) - Date.parse(a.job.createdAt));
  for (const stored of own) {
    if (seen.has(stored.job.mode)) continue;
    seen.add(stored.job.mode);
    notesOf(state, stored.job.id).reading = buildReading(state, stored, { sourceIds: [], guidance: '' });
  }
}

registerSeeder('full-notes', 25, seedFullNotes);

export const notePage: RouteModule = {
  routes: [
    route('GET', '/jobs/:id/recording-context', getRecordingContext),
    route('POST', '/jobs/:id/recording-context/dismiss', dismissRecordingContext),
    route('GET', '/jobs/:id/full-notes', getFullNotes),
    route('POST', '/jobs/:id/full-notes/estimate', estimate),
    route('POST', '/jobs/:id/full-notes/generate', generate),
    route('POST', '/jobs/:id/full-notes/task-suggestions/accept', acceptSuggestion),
  ],
};
