import { requireUser } from '../auth.ts';
import { requireAiConsent } from '../consent.ts';
import { notFound } from '../errors.ts';
import { isPlainObject, json, type RouteRequest } from '../http.ts';
import { route } from '../router.ts';
import { scenarioValue } from '../scenario.ts';
import type { RouteModule } from '../service.ts';
import { defineStore, type ServiceState } from '../state.ts';
import { jobStore, type StoredJob } from './uploads.ts';

// Jobs of the signed-in user: GET /jobs/{id} → {job}; POST /jobs/{id}/process → {data: job}.
// Another user's job is as unknown as a missing one (404 NOT_FOUND).
//
// Processing starts only from "uploaded" or "failed"; a job that is already under way or
// completed is answered unchanged. A started job then walks its stages over time, one stage per
// step: audio "queued" → "transcribing" → "processing" → "completed"; text and documents skip
// "transcribing". The status is worked out whenever the job is read, so it moves on by itself.
//
// Scenario switch (POST /__test/scenario), read at every request, so it also moves jobs that
// are already running:
//   jobs: {"stepMs": 0}         each stage lasts this long (0 to 600,000; default 1,500);
//                               0 takes a started job to its end at once
//         {"outcome": "failed"} the last stage ends "failed" (with "errorMessage" when given,
//                               else "Analysis needs another try.") instead of "completed"

export const DEFAULT_STEP_MS = 1_500;
const MAX_STEP_MS = 600_000;
const DEFAULT_FAILURE = 'Analysis needs another try.';

interface Run {
  startedAt: number;
}

const runStore = defineStore('jobs.runs', () => new Map<string, Run>());

interface Timeline {
  stepMs: number;
  failed: boolean;
  errorMessage: string;
}

function timeline(state: ServiceState): Timeline {
  const shape = scenarioValue(state, 'jobs');
  const options = isPlainObject(shape) ? shape : {};
  const step = options.stepMs;
  const stepMs =
    typeof step === 'number' && Number.isInteger(step) && step >= 0 && step <= MAX_STEP_MS ? step : DEFAULT_STEP_MS;
  return {
    stepMs,
    failed: options.outcome === 'failed',
    errorMessage: typeof options.errorMessage === 'string' && options.errorMessage !== '' ? options.errorMessage : DEFAULT_FAILURE,
  };
}

function stagesOf(stored: StoredJob): string[] {
  return stored.job.inputType === 'audio' ? ['queued', 'transcribing', 'processing'] : ['queued', 'processing'];
}

// Brings a running job's status up to the present.
function advance(state: ServiceState, stored: StoredJob): void {
  const run = state.get(runStore).get(stored.job.id);
  if (!run) return;
  const { stepMs, failed, errorMessage } = timeline(state);
  const stages = stagesOf(stored);
  const elapsed = Date.now() - run.startedAt;
  const index = stepMs === 0 ? stages.length : Math.floor(elapsed / stepMs);
  let status: string;
  if (index < stages.length) {
    status = stages[index]!;
  } else {
    status = failed ? 'failed' : 'completed';
    state.get(runStore).delete(stored.job.id);
    stored.job.errorMessage = failed ? errorMessage : null;
  }
  if (status !== stored.job.status) {
    stored.job.status = status;
    stored.job.updatedAt = new Date().toISOString();
  }
}

async function ownJob(req: RouteRequest): Promise<StoredJob> {
  const { userId } = await requireUser(req);
  const stored = req.state.get(jobStore).jobs.get(req.params.id!);
  if (!stored || stored.owner !== userId) throw notFound('This Note no longer exists.');
  advance(req.state, stored);
  return stored;
}

async function getJob(req: RouteRequest) {
  const stored = await ownJob(req);
  return json({ job: stored.job });
}

async function processJob(req: RouteRequest) {
  const stored = await ownJob(req);
  if (stored.job.status === 'uploaded' || stored.job.status === 'failed') {
    requireAiConsent(req.state, stored.owner);
    req.state.get(runStore).set(stored.job.id, { startedAt: Date.now() });
    stored.job.errorMessage = null;
    advance(req.state, stored);
  }
  return json({ data: stored.job });
}

export const jobs: RouteModule = {
  routes: [route('GET', '/jobs/:id', getJob), route('POST', '/jobs/:id/process', processJob)],
};
