import { createHash, randomBytes } from 'node:crypto';
import { requireUser } from '../auth.ts';
import { requireAiConsent } from '../consent.ts';
import { ServiceError, badRequest } from '../errors.ts';
import { isPlainObject, json, type RouteRequest } from '../http.ts';
import { route } from '../router.ts';
import { mergeInto, scenarioValue } from '../scenario.ts';
import type { RouteModule } from '../service.ts';
import { defineStore, type ServiceState } from '../state.ts';

// Audio uploads: POST /uploads (multipart "mode", "audioDurationMs", "audio"), idempotent per user
// and Idempotency-Key; GET /uploads/attempt (was an upload with this key made?); GET /uploads/config.
// Every upload makes a job in the "uploaded" state whose audio GET /jobs/{id}/audio serves.
//
// Scenario switches (POST /__test/scenario):
//   uploadConfig:  merged over the default configuration, e.g. {"limits": {"audioMaxBytes": 300000}}
//   uploadAttempt: {"state": "cleaning"} makes every attempt lookup answer that state
// Test controls:
//   GET /__test/uploads: what each POST /uploads carried, in arrival order (never the audio itself
//   or the Authorization value)

export const NOTE_MODES = ['general', 'meeting', 'study'] as const;
export type NoteMode = (typeof NOTE_MODES)[number];

export interface Job {
  id: string;
  mode: NoteMode;
  status: string;
  inputType: 'audio' | 'text' | 'document';
  title: string | null;
  createdAt: string;
  updatedAt: string;
  errorMessage: string | null;
}

export interface StoredJob {
  job: Job;
  owner: string;
  audio: { bytes: Buffer; contentType: string } | null;
}

// Jobs by id, and the job of each (owner, idempotency key).
export const jobStore = defineStore('uploads.jobs', () => ({
  jobs: new Map<string, StoredJob>(),
  byKey: new Map<string, string>(),
}));

export interface ReceivedUpload {
  userId: string;
  idempotencyKey: string | null;
  // Part names in the order they arrived.
  parts: string[];
  mode: string | null;
  audioDurationMs: string | null;
  filename: string | null;
  contentType: string | null;
  size: number;
  sha256: string | null;
  // Request framing: the declared length, and the headers a stalled or chunked upload shows.
  contentLength: string | null;
  transferEncoding: string | null;
  expect: string | null;
  // An answer for an earlier upload with the same key was given again.
  replayed: boolean;
  status: number;
  jobId: string | null;
}

const receivedStore = defineStore('uploads.received', () => ({ entries: [] as ReceivedUpload[] }));

function defaultConfig(): Record<string, unknown> {
  return {
    limits: {
      audioMaxBytes: 25 * 1024 * 1024,
      documentMaxBytes: 25 * 1024 * 1024,
      textMaxCharacters: 200_000,
    },
  };
}

export function uploadConfig(state: ServiceState): Record<string, unknown> {
  const shape = scenarioValue(state, 'uploadConfig');
  return isPlainObject(shape) ? mergeInto(defaultConfig(), shape) : defaultConfig();
}

function audioMaxBytes(state: ServiceState): number | null {
  const limits = uploadConfig(state).limits;
  const value = isPlainObject(limits) ? limits.audioMaxBytes : undefined;
  return typeof value === 'number' ? value : null;
}

export function newJobId(): string {
  return `job_${randomBytes(12).toString('base64url')}`;
}

export function createJob(
  state: ServiceState,
  owner: string,
  mode: NoteMode,
  audio: StoredJob['audio'],
): StoredJob {
  const now = new Date().toISOString();
  const stored: StoredJob = {
    job: {
      id: newJobId(),
      mode,
      status: 'uploaded',
      inputType: 'audio',
      title: null,
      createdAt: now,
      updatedAt: now,
      errorMessage: null,
    },
    owner,
    audio,
  };
  state.get(jobStore).jobs.set(stored.job.id, stored);
  return stored;
}

// ---- multipart/form-data ----------------------------------------------------------------------

export interface FormPart {
  name: string;
  filename: string | null;
  contentType: string | null;
  data: Buffer;
}

function boundaryOf(contentType: string | undefined): string | null {
  if (!contentType) return null;
  const [type, ...params] = contentType.split(';');
  if (type!.trim().toLowerCase() !== 'multipart/form-data') return null;
  for (const param of params) {
    const eq = param.indexOf('=');
    if (eq < 0) continue;
    if (param.slice(0, eq).trim().toLowerCase() !== 'boundary') continue;
    let value = param.slice(eq + 1).trim();
    if (value.startsWith('"') && value.endsWith('"') && value.length >= 2) value = value.slice(1, -1);
    return value.length >= 1 && value.length <= 70 ? value : null;
  }
  return null;
}

function dispositionParam(disposition: string, name: string): string | null {
  // name="value" with the quotes; values here never hold a quote of their own.
  const match = new RegExp(`(?:^|;)\\s*${name}="([^"]*)"`, 'i').exec(disposition);
  return match ? match[1]! : null;
}

const CRLF = Buffer.from('\r\n');
const HEADER_END = Buffer.from('\r\n\r\n');

// Parts of a multipart body, or null when the body is not well formed.
export function parseMultipart(body: Buffer, contentType: string | undefined): FormPart[] | null {
  const boundary = boundaryOf(contentType);
  if (!boundary) return null;
  const delimiter = Buffer.from(`--${boundary}`);
  const parts: FormPart[] = [];
  let pos = body.indexOf(delimiter);
  if (pos < 0) return null;
  for (;;) {
    pos += delimiter.length;
    if (body.subarray(pos, pos + 2).toString('latin1') === '--') return parts;
    if (!body.subarray(pos, pos + 2).equals(CRLF)) return null;
    pos += 2;
    const headerEnd = body.indexOf(HEADER_END, pos);
    if (headerEnd < 0) return null;
    const headers = new Map<string, string>();
    for (const line of body.subarray(pos, headerEnd).toString('utf8').split('\r\n')) {
      const colon = line.indexOf(':');
      if (colon <= 0) return null;
      headers.set(line.slice(0, colon).trim().toLowerCase(), line.slice(colon + 1).trim());
    }
    const dataStart = headerEnd + HEADER_END.length;
    const next = body.indexOf(Buffer.concat([CRLF, delimiter]), dataStart);
    if (next < 0) return null;
    const disposition = headers.get('content-disposition') ?? '';
    const name = dispositionParam(disposition, 'name');
    if (!/^form-data\s*(;|$)/i.test(disposition) || name === null) return null;
    parts.push({
      name,
      filename: dispositionParam(disposition, 'filename'),
      contentType: headers.get('content-type') ?? null,
      data: body.subarray(dataStart, next),
    });
    pos = next + CRLF.length;
  }
}

// ---- routes -------------------------------------------------------------------------------------

function headerText(req: RouteRequest, name: string): string | null {
  const value = req.headers[name];
  return typeof value === 'string' ? value : null;
}

function keyOf(owner: string, key: string): string {
  return `${owner}\n${key}`;
}

function idempotencyKey(req: RouteRequest): string | null {
  const key = headerText(req, 'idempotency-key');
  if (key === null) return null;
  if (key.length < 1 || key.length > 255) {
    throw badRequest('Idempotency-Key must be 1 to 255 characters.', { header: 'Idempotency-Key' });
  }
  return key;
}

async function upload(req: RouteRequest) {
  const { userId } = await requireUser(req);
  const key = idempotencyKey(req);
  const body = await req.body();
  const parts = parseMultipart(body, headerText(req, 'content-type') ?? undefined);
  const text = (name: string) => {
    const part = parts?.find((p) => p.name === name && p.filename === null);
    return part ? part.data.toString('utf8') : null;
  };
  const audio = parts?.find((p) => p.name === 'audio' && p.filename !== null) ?? null;
  const received: ReceivedUpload = {
    userId,
    idempotencyKey: key,
    parts: parts ? parts.map((p) => p.name) : [],
    mode: text('mode'),
    audioDurationMs: text('audioDurationMs'),
    filename: audio?.filename ?? null,
    contentType: audio?.contentType ?? null,
    size: audio ? audio.data.length : 0,
    sha256: audio ? createHash('sha256').update(audio.data).digest('hex') : null,
    contentLength: headerText(req, 'content-length'),
    transferEncoding: headerText(req, 'transfer-encoding'),
    expect: headerText(req, 'expect'),
    replayed: false,
    status: 0,
    jobId: null,
  };
  req.state.get(receivedStore).entries.push(received);
  const refuse = (error: ServiceError) => {
    received.status = error.status;
    return error;
  };
  requireAiConsent(req.state, userId, refuse);

  const store = req.state.get(jobStore);
  const earlier = key === null ? undefined : store.byKey.get(keyOf(userId, key));
  if (earlier !== undefined) {
    // The same upload again (a retry after a lost answer): the job it made, nothing new.
    received.replayed = true;
    received.status = 200;
    received.jobId = earlier;
    return json({ job: store.jobs.get(earlier)!.job }, 200);
  }

  if (!parts) throw refuse(badRequest('The upload must be multipart form data.'));
  const mode = received.mode;
  if (mode === null || !(NOTE_MODES as readonly string[]).includes(mode)) {
    throw refuse(badRequest('mode must be general, meeting or study.', { field: 'mode' }));
  }
  if (received.audioDurationMs !== null && !/^\d{1,15}$/.test(received.audioDurationMs)) {
    throw refuse(badRequest('audioDurationMs must be a whole number of milliseconds.', { field: 'audioDurationMs' }));
  }
  if (!audio || audio.data.length === 0) {
    throw refuse(badRequest('Add an audio file to upload.', { field: 'audio' }));
  }
  const contentType = (audio.contentType ?? '').toLowerCase();
  if (!contentType.startsWith('audio/')) {
    throw refuse(new ServiceError(415, 'UNSUPPORTED_MEDIA_TYPE', 'This file type isn’t supported.', { field: 'audio' }));
  }
  const limit = audioMaxBytes(req.state);
  if (limit !== null && audio.data.length > limit) {
    throw refuse(
      new ServiceError(413, 'AUDIO_TOO_LARGE', 'This recording is larger than the upload limit.', {
        limitBytes: limit,
      }),
    );
  }

  const stored = createJob(req.state, userId, mode as NoteMode, {
    bytes: Buffer.from(audio.data),
    contentType: audio.contentType!,
  });
  if (key !== null) store.byKey.set(keyOf(userId, key), stored.job.id);
  received.status = 201;
  received.jobId = stored.job.id;
  return json({ job: stored.job }, 201);
}

async function attempt(req: RouteRequest) {
  const { userId } = await requireUser(req);
  const key = idempotencyKey(req);
  if (key === null) throw badRequest('Idempotency-Key is required.', { header: 'Idempotency-Key' });
  const shape = scenarioValue(req.state, 'uploadAttempt');
  if (isPlainObject(shape) && typeof shape.state === 'string') {
    return json({ state: shape.state, status: null, jobId: null });
  }
  const store = req.state.get(jobStore);
  const jobId = store.byKey.get(keyOf(userId, key));
  const stored = jobId === undefined ? undefined : store.jobs.get(jobId);
  if (!stored) return json({ state: 'absent', status: null, jobId: null });
  return json({ state: 'present', status: stored.job.status, jobId: stored.job.id });
}

export const uploads: RouteModule = {
  routes: [
    route('POST', '/uploads', upload),
    route('GET', '/uploads/attempt', attempt),
    route('GET', '/uploads/config', (req) => json(uploadConfig(req.state))),
    route('GET', '/__test/uploads', (req) => json({ uploads: req.state.get(receivedStore).entries })),
  ],
};
