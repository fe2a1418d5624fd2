import { TEST_USERS } from './auth.ts';
import type { ServerResponse } from 'node:http';
import { requireUser } from '../auth.ts';
import { ServiceError, notFound } from '../errors.ts';
import { json, type RouteRequest } from '../http.ts';
import { route } from '../router.ts';
import type { RouteModule } from '../service.ts';
import type { ServiceState } from '../state.ts';
import { resultForJob } from '../fixtures/results/index.ts';
import { advanceJob } from './jobs.ts';
import { sharedNoteByToken } from './library.ts';
import { sharedJob } from './sharing.ts';
import { noteOriginal, sendDocument, sourceRecord, sourcesOf } from './sources.ts';
import { noteTasksOf } from './tasks.ts';
import { jobStore, type StoredJob } from './uploads.ts';

// Notes read through a share token (43 characters of base64url), signed in or not:
//   GET /shared-notes/{token}                       → {result, sources, recording, reading, originalPdf}
//   GET /shared-notes/{token}/document              the Note's own original (PDF)
//   GET /shared-notes/{token}/sources/{sid}         → {source} with its extracted text
//   GET /shared-notes/{token}/sources/{sid}/document the source's file
// A token is either the owner's share link (sharing.ts: "anyone" opens it for everybody,
// "restricted" asks for sign-in) or a Note shared into someone's library (only for those people
// and the owner). A bearer token, when sent, must be valid. Guests who must sign in get
// 401 SHARED_NOTE_SIGN_IN_REQUIRED; signed-in readers it is not shared with get 403 with that code.

const TOKEN_SHAPE = /^[A-Za-z0-9_-]{43}$/;
const SIGN_IN = 'Sign in with the invited email to view this Note.';

async function reader(req: RouteRequest): Promise<string | null> {
  if (req.headers.authorization === undefined) return null;
  return (await requireUser(req)).userId;
}

/** The Note a reader may open with this token, or the refusal the service gives. */
function emailOf(userId: string): string | null {
  return TEST_USERS.find((u) => u.id === userId)?.email?.toLowerCase() ?? null;
}

export function readableSharedJob(state: ServiceState, token: string, userId: string | null): StoredJob {
  if (!TOKEN_SHAPE.test(token)) throw notFound('This shared Note is not available.');
  let stored: StoredJob | undefined;
  let open = false;
  let readers: string[] = [];
  const link = sharedJob(state, token);
  if (link) {
    stored = link.stored;
    open = link.share.mode === 'anyone';
  } else {
    const entry = sharedNoteByToken(state, token);
    if (entry) {
      stored = state.get(jobStore).jobs.get(entry.jobId);
      readers = entry.userIds;
    }
  }
  if (!stored) throw notFound('This shared Note is not available.');
  advanceJob(state, stored);
  // A restricted link opens only for its owner and the people invited by e-mail.
  const invited = link !== undefined && userId !== null && link.share.emails.includes(emailOf(userId) ?? '');
  const allowed = open || (userId !== null && (invited || readers.includes(userId) || stored.owner === userId));
  if (!allowed) {
    throw userId === null
      ? new ServiceError(401, 'SHARED_NOTE_SIGN_IN_REQUIRED', SIGN_IN)
      : new ServiceError(403, 'SHARED_NOTE_SIGN_IN_REQUIRED', 'This Note is shared with invited people only. Sign in with the invited email to view it.');
  }
  if (stored.job.status !== 'completed') throw notFound('This shared Note is not ready yet.');
  return stored;
}

function sharedSources(state: ServiceState, stored: StoredJob) {
  return sourcesOf(state, stored.job.id)
    .filter((s) => s.purpose !== 'recording_context')
    .map((s) => sourceRecord(state, s, false))
    .filter((s) => s.status === 'ready');
}

async function getShared(req: RouteRequest) {
  const stored = readableSharedJob(req.state, req.params.token!, await reader(req));
  const result = resultForJob(stored.job, noteTasksOf(req.state, stored.job));
  let originalPdf = false;
  if (stored.job.inputType === 'document') {
    originalPdf = noteOriginal(stored).type.startsWith('application/pdf');
  }
  return json({
    result,
    sources: sharedSources(req.state, stored).map((s) => ({ id: s.id, title: s.title, mimeType: s.mimeType })),
    recording: stored.job.inputType === 'audio' && stored.audio ? { durationMs: recordingLength(stored) } : null,
    reading: null,
    originalPdf,
  });
}

function recordingLength(stored: StoredJob): number {
  const audio = stored.audio as { durationMs?: unknown } | null;
  return audio && typeof audio.durationMs === 'number' ? audio.durationMs : 0;
}

function sharedSource(req: RouteRequest, stored: StoredJob) {
  const source = sourcesOf(req.state, stored.job.id).find(
    (s) => s.id === req.params.sid && s.purpose !== 'recording_context',
  );
  if (!source) throw notFound('This source is not available.');
  return source;
}

async function getSharedSource(req: RouteRequest) {
  const stored = readableSharedJob(req.state, req.params.token!, await reader(req));
  return json({ source: sourceRecord(req.state, sharedSource(req, stored), true) });
}

async function sharedSourceDocument(req: RouteRequest, res: ServerResponse) {
  const stored = readableSharedJob(req.state, req.params.token!, await reader(req));
  const source = sharedSource(req, stored);
  if (!source.bytes) throw notFound('This source has no original file.');
  sendDocument(res, source.bytes, source.mimeType, source.filename ?? 'document');
}

async function sharedDocument(req: RouteRequest, res: ServerResponse) {
  const stored = readableSharedJob(req.state, req.params.token!, await reader(req));
  const file = noteOriginal(stored);
  sendDocument(res, file.bytes, file.type, file.filename);
}

export const sharedNotes: RouteModule = {
  routes: [
    route('GET', '/shared-notes/:token', getShared),
    route('GET', '/shared-notes/:token/document', sharedDocument),
    route('GET', '/shared-notes/:token/sources/:sid', getSharedSource),
    route('GET', '/shared-notes/:token/sources/:sid/document', sharedSourceDocument),
  ],
};
