import { randomBytes } from 'node:crypto';
import { requireUser } from '../auth.ts';
import { ServiceError, badRequest, notFound } from '../errors.ts';
import { isPlainObject, json, type RouteRequest } from '../http.ts';
import { route } from '../router.ts';
import { scenarioValue } from '../scenario.ts';
import type { RouteModule } from '../service.ts';
import { defineStore, type ServiceState } from '../state.ts';
import { jobStore, type StoredJob } from './uploads.ts';

// Sharing of one Note by its owner: GET /jobs/{id}/sharing → ShareSettings;
// PATCH /jobs/{id}/sharing with exactly one of {mode: "restricted" | "anyone"}, {inviteEmail},
// {removeEmail} → the new ShareSettings. The share token is made once per Note and kept, so
// turning link access off and on again revives old copies of the link.
//
// A plan without sharing (canShare false) keeps what was shared before, can turn link access off
// and remove people, but cannot invite or open the link to anyone (402 PLAN_LIMIT_REACHED).
//
// Scenario switch (POST /__test/scenario):
//   sharing: {"canShare": false}   the plan does not include sharing

export interface Share {
  token: string;
  mode: 'restricted' | 'anyone';
  emails: string[];
}

const shareStore = defineStore('sharing.notes', () => ({
  byJob: new Map<string, Share>(),
  byToken: new Map<string, string>(),
}));

export const EMAIL_MAX = 254;
const EMAIL_SHAPE = /^[^\s@<>()[\]\\,;:"]+@[^\s@<>()[\]\\,;:"]+\.[^\s@<>()[\]\\,;:"]+$/;

function canShare(state: ServiceState): boolean {
  const shape = scenarioValue(state, 'sharing');
  return !(isPlainObject(shape) && shape.canShare === false);
}

/** The Note's share record, made on first use. */
export function shareOf(state: ServiceState, jobId: string): Share {
  const store = state.get(shareStore);
  let share = store.byJob.get(jobId);
  if (!share) {
    share = { token: randomBytes(32).toString('base64url'), mode: 'restricted', emails: [] };
    store.byJob.set(jobId, share);
    store.byToken.set(share.token, jobId);
  }
  return share;
}

/** The job a share token opens, with its share record; undefined for an unknown token. */
export function sharedJob(state: ServiceState, token: string): { stored: StoredJob; share: Share } | undefined {
  const jobId = state.get(shareStore).byToken.get(token);
  const stored = jobId === undefined ? undefined : state.get(jobStore).jobs.get(jobId);
  return stored ? { stored, share: shareOf(state, stored.job.id) } : undefined;
}

function settings(state: ServiceState, share: Share) {
  return { token: share.token, canShare: canShare(state), mode: share.mode, emails: [...share.emails] };
}

async function ownJobId(req: RouteRequest): Promise<string> {
  const { userId } = await requireUser(req);
  const stored = req.state.get(jobStore).jobs.get(req.params.id!);
  if (!stored || stored.owner !== userId) throw notFound('This Note no longer exists.');
  return stored.job.id;
}

function notIncluded(): ServiceError {
  return new ServiceError(402, 'PLAN_LIMIT_REACHED', 'Sharing isn’t included in your plan.', {
    resource: 'sharing',
  });
}

async function getSharing(req: RouteRequest) {
  const jobId = await ownJobId(req);
  return json(settings(req.state, shareOf(req.state, jobId)));
}

async function updateSharing(req: RouteRequest) {
  const jobId = await ownJobId(req);
  const body = await req.jsonObject();
  const keys = ['mode', 'inviteEmail', 'removeEmail'].filter((key) => key in body);
  if (keys.length !== 1) {
    throw badRequest('Send exactly one of mode, inviteEmail or removeEmail.', { fields: keys });
  }
  const share = shareOf(req.state, jobId);
  const allowed = canShare(req.state);
  if ('mode' in body) {
    if (body.mode !== 'restricted' && body.mode !== 'anyone') {
      throw badRequest('mode must be restricted or anyone.', { field: 'mode' });
    }
    if (body.mode === 'anyone' && share.mode !== 'anyone' && !allowed) throw notIncluded();
    share.mode = body.mode;
  } else {
    const field = keys[0]!;
    const value = body[field];
    if (typeof value !== 'string' || value.trim() === '') {
      throw badRequest('Enter an email address.', { field });
    }
    const email = value.trim().toLowerCase();
    if (field === 'inviteEmail') {
      if (email.length > EMAIL_MAX || !EMAIL_SHAPE.test(email)) {
        throw badRequest('Enter a valid email address.', { field });
      }
      if (!allowed) throw notIncluded();
      if (!share.emails.includes(email)) share.emails.push(email);
    } else {
      share.emails = share.emails.filter((known) => known !== email);
    }
  }
  return json(settings(req.state, share));
}

export const sharing: RouteModule = {
  routes: [route('GET', '/jobs/:id/sharing', getSharing), route('PATCH', '/jobs/:id/sharing', updateSharing)],
};
