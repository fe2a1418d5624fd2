import type { ServerResponse } from 'node:http';
import { ServiceError, badRequest, notFound } from '../errors.ts';
import { isPlainObject, json, type Reply, type RouteRequest } from '../http.ts';
import { route } from '../router.ts';
import { scenarioValue } from '../scenario.ts';
import type { RouteModule } from '../service.ts';
import { defineStore, type ServiceState } from '../state.ts';
import { jobs } from './jobs.ts';
import { readySourceIds, setRecordingContextSource } from './sources.ts';
import { completedJob } from './tasks.ts';
import type { StoredJob } from './uploads.ts';

// What the user tells the service about a recording (who spoke, anything else), and rewriting a
// finished Note:
//   GET    /jobs/{id}/recording-context           → RecordingContextStatus (audio Notes)
//   PUT    /jobs/{id}/recording-context           {expectedGenerationCost: 0|1, people?, additionalContext?} → {data: Job}
//   DELETE /jobs/{id}/recording-context           → {data: Job}
//   POST   /jobs/{id}/recording-context/dismiss   → {dismissed: true}
//   POST   /jobs/{id}/refresh                     {sourceIds?, guidance?} → {data: Job}
// Each accepted change starts the Note's processing again (the job walks its stages anew).
// The saved context is also kept as the Note's hidden source (purpose "recording_context").
//
// Scenario switch (POST /__test/scenario):
//   recordingContext: {"refreshFailure": "saved", "includedUpdateAvailable": true}
//     as if a saved context had not reached the Note: the status reports it, and an update
//     with expectedGenerationCost 0 is accepted

const PEOPLE_MAX = 10_000;
const ADDITIONAL_MAX = 1_200;
const GUIDANCE_MAX = 1_200;

interface Context {
  people: string;
  additionalContext: string;
}

const contextStore = defineStore('recordingContext.notes', () => new Map<string, { context: Context | null; dismissed: boolean }>());

function entryOf(state: ServiceState, jobId: string) {
  const store = state.get(contextStore);
  let entry = store.get(jobId);
  if (!entry) {
    entry = { context: null, dismissed: false };
    store.set(jobId, entry);
  }
  return entry;
}

function failureShape(state: ServiceState): { refreshFailure: string | null; includedUpdateAvailable: boolean } {
  const shape = scenarioValue(state, 'recordingContext');
  const options = isPlainObject(shape) ? shape : {};
  return {
    refreshFailure: typeof options.refreshFailure === 'string' ? options.refreshFailure : null,
    includedUpdateAvailable: options.includedUpdateAvailable === true,
  };
}

async function audioJob(req: RouteRequest): Promise<StoredJob> {
  const { stored } = await completedJob(req);
  if (stored.job.inputType !== 'audio') throw notFound('Recording context is only kept for recordings.');
  return stored;
}

function contextText(context: Context): string {
  return [context.people && `People: ${context.people}`, context.additionalContext].filter(Boolean).join('\n\n');
}

const processRoute = jobs.routes.find((r) => r.method === 'POST' && r.path === '/jobs/:id/process')!;

/** Starts the Note's processing again through the jobs area, so it advances as any new job does. */
async function restart(req: RouteRequest, res: ServerResponse, stored: StoredJob): Promise<Reply> {
  const before = stored.job.status;
  stored.job.status = 'uploaded';
  try {
    return (await processRoute.handler(req, res)) as Reply;
  } catch (error) {
    stored.job.status = before;
    throw error;
  }
}

function text(value: unknown, field: string, max: number): string {
  if (value === undefined || value === null) return '';
  if (typeof value !== 'string') throw badRequest(`${field} must be text.`, { field });
  const trimmed = value.trim();
  if (trimmed.length > max) throw badRequest(`${field} can be up to ${max.toLocaleString('en-US')} characters.`, { field });
  return trimmed;
}

async function getStatus(req: RouteRequest) {
  const stored = await audioJob(req);
  const entry = entryOf(req.state, stored.job.id);
  const failure = failureShape(req.state);
  return json({
    recordingContext: entry.context ? { ...entry.context } : null,
    includedUpdateAvailable: failure.includedUpdateAvailable,
    refreshFailure: failure.refreshFailure,
    prompt: { shouldShow: entry.context === null && !entry.dismissed },
  });
}

async function saveContext(req: RouteRequest, res: ServerResponse) {
  const stored = await audioJob(req);
  const body = await req.jsonObject();
  const cost = body.expectedGenerationCost;
  if (cost !== 0 && cost !== 1) throw badRequest('expectedGenerationCost must be 0 or 1.', { field: 'expectedGenerationCost' });
  if (cost === 0 && !failureShape(req.state).includedUpdateAvailable) {
    throw new ServiceError(409, 'GENERATION_COST_CHANGED', 'This update now uses 1 Note generation.', { expectedGenerationCost: 1 });
  }
  const context = {
    people: text(body.people, 'people', PEOPLE_MAX),
    additionalContext: text(body.additionalContext, 'additionalContext', ADDITIONAL_MAX),
  };
  if (context.people === '' && context.additionalContext === '') {
    throw badRequest('Add the people in the recording or anything else that might help.', { field: 'people' });
  }
  const reply = await restart(req, res, stored);
  const entry = entryOf(req.state, stored.job.id);
  entry.context = context;
  setRecordingContextSource(req.state, stored.job.id, contextText(context));
  return reply;
}

async function removeContext(req: RouteRequest, res: ServerResponse) {
  const stored = await audioJob(req);
  const entry = entryOf(req.state, stored.job.id);
  if (!entry.context) throw notFound('This Note has no saved recording context.');
  const reply = await restart(req, res, stored);
  entry.context = null;
  entry.dismissed = true;
  setRecordingContextSource(req.state, stored.job.id, null);
  return reply;
}

async function dismiss(req: RouteRequest) {
  const stored = await audioJob(req);
  entryOf(req.state, stored.job.id).dismissed = true;
  return json({ dismissed: true });
}

async function refresh(req: RouteRequest, res: ServerResponse) {
  const { stored } = await completedJob(req);
  const body = await req.jsonObject();
  if (body.sourceIds !== undefined) {
    if (!Array.isArray(body.sourceIds) || !body.sourceIds.every((id) => typeof id === 'string')) {
      throw badRequest('sourceIds must be a list of source ids.', { field: 'sourceIds' });
    }
    const ready = new Set(readySourceIds(req.state, stored.job.id));
    const unknown = body.sourceIds.filter((id) => !ready.has(id));
    if (unknown.length > 0) throw badRequest('Some chosen sources are not ready.', { field: 'sourceIds', unknown });
  }
  text(body.guidance, 'guidance', GUIDANCE_MAX);
  return restart(req, res, stored);
}

export const recordingContext: RouteModule = {
  routes: [
    route('GET', '/jobs/:id/recording-context', getStatus),
    route('PUT', '/jobs/:id/recording-context', saveContext),
    route('DELETE', '/jobs/:id/recording-context', removeContext),
    route('POST', '/jobs/:id/recording-context/dismiss', dismiss),
    route('POST', '/jobs/:id/refresh', refresh),
  ],
};
