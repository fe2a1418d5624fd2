import type { ServerResponse } from 'node:http';
import { ServiceError, badRequest, notFound } from '../errors.ts';
import type { Reply, RouteRequest } from '../http.ts';
import { route } from '../router.ts';
import type { RouteModule } from '../service.ts';
import { jobs } from './jobs.ts';
import { notePage, setRecordingContextState } from './notePage.ts';
import { readySourceIds, setRecordingContextSource } from './sources.ts';
import { completedJob } from './tasks.ts';
import type { StoredJob } from './uploads.ts';

// Changing what the user told the service about a recording, and rewriting a finished Note:
//   PUT    /jobs/{id}/recording-context  {expectedGenerationCost: 0|1, people?, additionalContext?} → {data: Job}
//   DELETE /jobs/{id}/recording-context  → {data: Job}
//   POST   /jobs/{id}/refresh            {sourceIds?, guidance?} → {data: Job}
// Each accepted change starts the Note's processing again (the job walks its stages anew). The
// status itself (GET …/recording-context, POST …/dismiss) is the Note page area's (notePage.ts);
// a saved context is written there and kept as the Note's hidden source (purpose
// "recording_context"). An update with expectedGenerationCost 0 is accepted only while the
// status offers an included update.

const PEOPLE_MAX = 10_000;
const ADDITIONAL_MAX = 1_200;
const GUIDANCE_MAX = 1_200;

async function audioJob(req: RouteRequest): Promise<StoredJob> {
  const { stored } = await completedJob(req);
  if (stored.job.inputType !== 'audio') throw notFound('Recording context is only kept for recordings.');
  return stored;
}

function contextText(context: { people: string; additionalContext: string }): string {
  return [context.people && `People: ${context.people}`, context.additionalContext].filter(Boolean).join('\n\n');
}

const statusRoute = notePage.routes.find((r) => r.method === 'GET' && r.path === '/jobs/:id/recording-context')!;

async function currentStatus(req: RouteRequest, res: ServerResponse) {
  const reply = (await statusRoute.handler(req, res)) as Reply;
  return reply.body as { recordingContext: unknown; includedUpdateAvailable: boolean };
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

async function saveContext(req: RouteRequest, res: ServerResponse) {
  const stored = await audioJob(req);
  const body = await req.jsonObject();
  const cost = body.expectedGenerationCost;
  if (cost !== 0 && cost !== 1) throw badRequest('expectedGenerationCost must be 0 or 1.', { field: 'expectedGenerationCost' });
  if (cost === 0 && !(await currentStatus(req, res)).includedUpdateAvailable) {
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
  setRecordingContextState(req.state, stored.job.id, {
    context: { people: context.people || null, additionalContext: context.additionalContext || null },
    refreshFailure: null,
    includedUpdateAvailable: false,
  });
  setRecordingContextSource(req.state, stored.job.id, contextText(context));
  return reply;
}

async function removeContext(req: RouteRequest, res: ServerResponse) {
  const stored = await audioJob(req);
  if (!(await currentStatus(req, res)).recordingContext) throw notFound('This Note has no saved recording context.');
  const reply = await restart(req, res, stored);
  setRecordingContextState(req.state, stored.job.id, { context: null, dismissed: true, refreshFailure: null });
  setRecordingContextSource(req.state, stored.job.id, null);
  return reply;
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
    route('PUT', '/jobs/:id/recording-context', saveContext),
    route('DELETE', '/jobs/:id/recording-context', removeContext),
    route('POST', '/jobs/:id/refresh', refresh),
  ],
};
