import { randomBytes } from 'node:crypto';
import type { ServerResponse } from 'node:http';
import { requireUser } from '../auth.ts';
import { ServiceError, badRequest, notFound } from '../errors.ts';
import { intParam, isPlainObject, json, type RouteRequest } from '../http.ts';
import { pseudoRandomChunks } from '../pseudoRandom.ts';
import { route } from '../router.ts';
import { scenarioValue } from '../scenario.ts';
import type { RouteModule } from '../service.ts';
import { defineStore } from '../state.ts';
import { NOTE_MODES, createJob, jobStore, type NoteMode, type StoredJob } from './uploads.ts';
import { isRangedAudio } from './recording.ts';
import { readableSharedJob } from './sharedNotes.ts';

// A Note's stored recording, one byte range at a time: GET /jobs/{id}/audio (the owner only) and
// GET /shared-notes/{token}/audio (anyone with the token; a bearer token, when sent, must be valid).
// One answer holds at most 2 MiB: a single range "bytes=a-b", "bytes=a-" or "bytes=-n" is answered
// 206 with its window cut to 2 MiB, no Range header with the first window; several ranges, another
// unit or a malformed value, and a range past the end, get 416 with "bytes */<size>".
//
// Scenario switch (POST /__test/scenario), for testing the client's relay:
//   audio: {"answer": "full"}      200 with the whole recording, the Range ignored
//          {"answer": "chunked"}   206 with the window but no content-length (chunked framing)
//          {"answer": "unbounded"} 206 with the whole recording, whatever was asked
// Test control:
//   POST /__test/audio {userId, size?, seed?, contentType?, mode?, shared?} makes a job of that user
//   whose recording is `size` deterministic bytes (GET /__test/bytes's), shared when `shared` is
//   true; answers {jobId, shareToken}.

export const AUDIO_WINDOW = 2 * 1024 * 1024;

const shareStore = defineStore('audio.shares', () => new Map<string, string>());

type Window = { start: number; end: number } | null;

// Digits only; anything else (a sign, spaces, an empty text) is no number.
function decimal(text: string): number | null {
  if (!/^\d{1,16}$/.test(text)) return null;
  const value = Number(text);
  return Number.isSafeInteger(value) ? value : null;
}

// The window to send, or null when the range cannot be satisfied.
export function chooseWindow(size: number, range: string | undefined): Window {
  if (size === 0) return null;
  const cap = (start: number, end: number) => Math.min(end, start + AUDIO_WINDOW - 1);
  if (range === undefined) return { start: 0, end: cap(0, size - 1) };
  const match = /^bytes=(\d*)-(\d*)$/.exec(range);
  if (!match) return null;
  const first = match[1]!;
  const second = match[2]!;
  if (first === '' && second === '') return null;
  if (first === '') {
    const suffix = decimal(second);
    if (suffix === null || suffix === 0) return null;
    return { start: Math.max(0, size - Math.min(suffix, AUDIO_WINDOW)), end: size - 1 };
  }
  const start = decimal(first);
  if (start === null || start > size - 1) return null;
  let end = size - 1;
  if (second !== '') {
    const last = decimal(second);
    if (last === null || last < start) return null;
    end = Math.min(end, last);
  }
  return { start, end: cap(start, end) };
}

function answerMode(req: RouteRequest): string {
  const shape = scenarioValue(req.state, 'audio');
  return isPlainObject(shape) && typeof shape.answer === 'string' ? shape.answer : 'ranges';
}

function sendAudio(req: RouteRequest, res: ServerResponse, stored: StoredJob): void {
  const audio = stored.audio;
  if (!audio) throw notFound('This Note has no recording.');
  // A synthetic recording is made window by window; anything else is held whole.
  const ranged = isRangedAudio(audio) ? audio : null;
  const size = ranged ? ranged.size : audio.bytes.length;
  const slice = (start: number, end: number) => (ranged ? ranged.read(start, end) : audio.bytes.subarray(start, end + 1));
  const type = audio.contentType;
  const mode = answerMode(req);
  if (mode === 'full') {
    res.writeHead(200, { 'content-type': type, 'content-length': String(size), 'cache-control': 'no-store' });
    res.end(size > 0 ? slice(0, size - 1) : Buffer.alloc(0));
    return;
  }
  const range = typeof req.headers.range === 'string' ? req.headers.range : undefined;
  const window = mode === 'unbounded' && size > 0 ? { start: 0, end: size - 1 } : chooseWindow(size, range);
  if (!window) {
    throw new ServiceError(416, 'RANGE_NOT_SATISFIABLE', 'The requested range is not available.', { size }, {
      'content-range': `bytes */${size}`,
    });
  }
  const body = slice(window.start, window.end);
  const headers: Record<string, string> = {
    'content-type': type,
    'content-range': `bytes ${window.start}-${window.end}/${size}`,
    'accept-ranges': 'bytes',
    'cache-control': 'no-store',
  };
  if (mode !== 'chunked') headers['content-length'] = String(body.length);
  res.writeHead(206, headers);
  if (mode === 'chunked') {
    // Two writes without a length: Node frames them as chunks.
    const half = Math.floor(body.length / 2);
    res.write(body.subarray(0, half));
    res.end(body.subarray(half));
    return;
  }
  res.end(body);
}

async function ownedAudio(req: RouteRequest, res: ServerResponse): Promise<void> {
  const { userId } = await requireUser(req);
  const stored = req.state.get(jobStore).jobs.get(req.params.id!);
  // Another user's job is as unknown as a missing one.
  if (!stored || stored.owner !== userId) throw notFound('Recording not found.');
  sendAudio(req, res, stored);
}

async function sharedAudio(req: RouteRequest, res: ServerResponse): Promise<void> {
  const userId = req.headers.authorization !== undefined ? (await requireUser(req)).userId : null;
  const jobId = req.state.get(shareStore).get(req.params.token!);
  // Tokens of shared Notes (share links and Notes shared into a library) play for their readers.
  const stored =
    jobId === undefined ? readableSharedJob(req.state, req.params.token!, userId) : req.state.get(jobStore).jobs.get(jobId);
  if (!stored) throw notFound('Recording not found.');
  sendAudio(req, res, stored);
}

async function seedAudio(req: RouteRequest) {
  const body = await req.jsonObject();
  const userId = body.userId;
  if (typeof userId !== 'string' || userId === '') {
    throw badRequest('userId must be a non-empty string.', { field: 'userId' });
  }
  const numbers = new URLSearchParams();
  for (const name of ['size', 'seed']) if (body[name] !== undefined) numbers.set(name, String(body[name]));
  const size = intParam(numbers, 'size', { min: 0, max: 128 * 1024 * 1024, fallback: 1000 });
  const seed = intParam(numbers, 'seed', { min: 0, max: 0xffffffff, fallback: 0 });
  const contentType = typeof body.contentType === 'string' ? body.contentType : 'audio/mp4';
  const mode = typeof body.mode === 'string' && (NOTE_MODES as readonly string[]).includes(body.mode) ? body.mode : 'general';
  const bytes = Buffer.concat([...pseudoRandomChunks(size, seed)], size);
  const stored = createJob(req.state, userId, mode as NoteMode, { bytes, contentType });
  let shareToken: string | null = null;
  if (body.shared === true) {
    // 32 random bytes are 43 characters of base64url, the length of a share token.
    shareToken = randomBytes(32).toString('base64url');
    req.state.get(shareStore).set(shareToken, stored.job.id);
  }
  return json({ jobId: stored.job.id, shareToken }, 201);
}

export const audio: RouteModule = {
  routes: [
    route('GET', '/jobs/:id/audio', ownedAudio),
    route('GET', '/shared-notes/:token/audio', sharedAudio),
    route('POST', '/__test/audio', seedAudio),
  ],
};
