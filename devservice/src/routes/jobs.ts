import { requireUser } from '../auth.ts';
import { requireAiConsent } from '../consent.ts';
import { ServiceError, notFound } from '../errors.ts';
import { isPlainObject, json, type RouteRequest } from '../http.ts';
import { route } from '../router.ts';
import { resultTitle } from '../fixtures/results/index.ts';
import { scenarioValue } from '../scenario.ts';
import type { RouteModule } from '../service.ts';
import { defineStore, type ServiceState } from '../state.ts';
import { jobStore, type StoredJob } from './uploads.ts';

// Jobs of the signed-in user: GET /jobs/{id} → {job}; POST /jobs/{id}/process → {data: job}.
// Another user's job is as unknown as a missing one (404 NOT_FOUND).
//
// Processing starts only from "uploaded" or "failed"; a job that is already under way or
// completed is answered unchanged. A started job then walks its stages over time, one stage per
// step, and ends "completed":
//   audio     "queued" → "transcribing" → "processing"
//   text      "queued" → "processing"
//   document  "queued" → "processing" ("Reading document.") → "processing" ("Writing structured note.")
// The status is worked out whenever the job is read, so it moves on by itself; `advanceJob` does the
// same for any other area that lists jobs.
//
// Scenario switch (POST /__test/scenario), read at every request, so it also moves jobs that
// are already running:
//   jobs: {"stepMs": 0}           each stage lasts this long (0 to 600,000; default 1,500);
//                                 0 takes a started job to its end at once
//         {"outcome": "failed"}   the job ends "failed" (with "errorMessage" when given, else
//                                 "Analysis needs another try.") instead of "completed"
//         {"failAfter": "queued"} with outcome "failed": fail once that stage is over, mid-way,
//                                 instead of after the last one
//         {"refuseStart": true}   refuse every start with 402 PLAN_LIMIT_REACHED; or an object
//                                 {status?, code?, message?, details?, times?}: that error instead,
//                                 and only for the first `times` starts (counted until a reset)

export const DEFAULT_STEP_MS = 1_500;
const MAX_STEP_MS = 600_000;
const DEFAULT_FAILURE = 'Analysis needs another try.';
const READING = 'Reading document.';
const WRITING = 'Writing structured note.';

interface Run {
  startedAt: number;
}

const runStore = defineStore('jobs.runs', () => ({ runs: new Map<string, Run>(), refusals: 0 }));

interface Timeline {
  stepMs: number;
  failed: boolean;
  failAfter: string | null;
  errorMessage: string;
}

function options(state: ServiceState): Record<string, unknown> {
  const shape = scenarioValue(state, 'jobs');
  return isPlainObject(shape) ? shape : {};
}

function timeline(state: ServiceState): Timeline {
  const shape = options(state);
  const step = shape.stepMs;
  const stepMs =
    typeof step === 'number' && Number.isInteger(step) && step >= 0 && step <= MAX_STEP_MS ? step : DEFAULT_STEP_MS;
  return {
    stepMs,
    failed: shape.outcome === 'failed',
    failAfter: typeof shape.failAfter === 'string' ? shape.failAfter : null,
    errorMessage:
      typeof shape.errorMessage === 'string' && shape.errorMessage !== '' ? shape.errorMessage : DEFAULT_FAILURE,
  };
}

interface Stage {
  status: string;
  message?: string;
}

function stagesOf(stored: StoredJob): Stage[] {
  switch (stored.job.inputType) {
    case 'audio':
      return [{ status: 'queued' }, { status: 'transcribing' }, { status: 'processing' }];
    case 'document':
      return [{ status: 'queued' }, { status: 'processing', message: READING }, { status: 'processing', message: WRITING }];
    default:
      return [{ status: 'queued' }, { status: 'processing' }];
  }
}

// A finished text or document Note is named after what it was made from; a recording by its
// results, so the library and the sidebar name it as its own page does.
function titleOf(stored: StoredJob): string | null {
  if (stored.job.title) return stored.job.title;
  if (stored.document) return stored.document.filename.replace(/\.[A-Za-z]+$/, '') || null;
  if (stored.text) {
    const line = stored.text.trim().split('\n')[0]!.trim();
    return line.length > 80 ? `${line.slice(0, 79).trimEnd()}…` : line || null;
  }
  return resultTitle(stored.job.mode);
}

// Brings a running job's status up to the present.
export function advanceJob(state: ServiceState, stored: StoredJob): void {
  const runs = state.get(runStore).runs;
  const run = runs.get(stored.job.id);
  if (!run) return;
  const { stepMs, failed, failAfter, errorMessage } = timeline(state);
  const stages = stagesOf(stored);
  // With a failure mid-way the run ends after the named stage.
  const failIndex = failed && failAfter !== null ? stages.findIndex((s) => s.status === failAfter) : -1;
  const length = failIndex >= 0 ? failIndex + 1 : stages.length;
  const elapsed = Date.now() - run.startedAt;
  const index = stepMs === 0 ? length : Math.floor(elapsed / stepMs);
  let status: string;
  let message: string | undefined;
  if (index < length) {
    ({ status, message } = stages[index]!);
  } else {
    status = failed ? 'failed' : 'completed';
    runs.delete(stored.job.id);
    stored.job.errorMessage = failed ? errorMessage : null;
    if (!failed) stored.job.title = titleOf(stored);
  }
  const changed = status !== stored.job.status || message !== stored.job.processingProgress?.message;
  if (message === undefined) delete stored.job.processingProgress;
  else stored.job.processingProgress = { message };
  if (changed) {
    stored.job.status = status;
    stored.job.updatedAt = new Date().toISOString();
  }
}

async function ownJob(req: RouteRequest): Promise<StoredJob> {
  const { userId } = await requireUser(req);
  const stored = req.state.get(jobStore).jobs.get(req.params.id!);
  if (!stored || stored.owner !== userId) throw notFound('This Note no longer exists.');
  advanceJob(req.state, stored);
  return stored;
}

async function getJob(req: RouteRequest) {
  const stored = await ownJob(req);
  return json({ job: stored.job });
}

// The refusal a start meets, or null.
function startRefusal(state: ServiceState): ServiceError | null {
  const refuse = options(state).refuseStart;
  if (refuse === undefined || refuse === false) return null;
  const shape = isPlainObject(refuse) ? refuse : {};
  const store = state.get(runStore);
  if (typeof shape.times === 'number' && store.refusals >= shape.times) return null;
  store.refusals += 1;
  const status = typeof shape.status === 'number' && shape.status >= 400 && shape.status <= 599 ? shape.status : 402;
  return new ServiceError(
    status,
    typeof shape.code === 'string' ? shape.code : 'PLAN_LIMIT_REACHED',
    typeof shape.message === 'string' ? shape.message : 'You’ve used all the Notes in your plan this month.',
    'details' in shape ? shape.details : { resource: 'notes', used: 30, limit: 30 },
  );
}

async function processJob(req: RouteRequest) {
  const stored = await ownJob(req);
  if (stored.job.status === 'uploaded' || stored.job.status === 'failed') {
    requireAiConsent(req.state, stored.owner);
    const refusal = startRefusal(req.state);
    if (refusal) throw refusal;
    req.state.get(runStore).runs.set(stored.job.id, { startedAt: Date.now() });
    stored.job.errorMessage = null;
    advanceJob(req.state, stored);
  }
  return json({ data: stored.job });
}

export const jobs: RouteModule = {
  routes: [route('GET', '/jobs/:id', getJob), route('POST', '/jobs/:id/process', processJob)],
};
