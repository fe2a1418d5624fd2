import { ServiceError, badRequest, notFound } from '../errors.ts';
import { isPlainObject, json, type RouteRequest } from '../http.ts';
import { route } from '../router.ts';
import { scenarioValue } from '../scenario.ts';
import { registerSeeder } from '../seed.ts';
import type { RouteModule } from '../service.ts';
import { defineStore, type ServiceState } from '../state.ts';
import { SEED_COLLEAGUE } from './librarySeed.ts';
import { ownJob } from './tasks.ts';
import { createJob, jobStore, type StoredAudio, type StoredJob } from './uploads.ts';

// The stored recording of an audio Note and how long it is kept:
//   GET   /jobs/{id}/recording               → {recording: NoteRecording}
//   PATCH /notes/{id}/audio-retention {kept} → {recording}; keeping beyond the plan's number of
//                                              kept recordings is 402 PLAN_LIMIT_REACHED
// A recording is kept 30 days from the Note's creation unless the user keeps it. Its
// `playbackUrl` points at GET /jobs/{id}/audio and stops working at `expiresAt`.
// Demo Notes get a synthetic recording: a WAV that is computed window by window, never held in
// memory, so even a two-hour recording costs nothing until it is played.
//
// Scenario switch (POST /__test/scenario):
//   recording: {"expiresInMs": N}   playback addresses expire N ms after they are given (default 6 h)
//              {"keptLimit": N}     how many recordings may be kept (default 5)
//              {"fail": true}       GET /jobs/{id}/recording answers 503
// Test control:
//   POST /__test/recording {userId, durationMs?, mode?, retentionState?} makes a completed audio Note
//   of that user with a synthetic recording of that length (default 2 h) → {jobId}

export const RETENTION_MS = 30 * 86_400_000;
const DEFAULT_EXPIRES_MS = 6 * 3_600_000;
const DEFAULT_KEPT_LIMIT = 5;
export const TWO_HOURS_MS = 2 * 3_600_000;

// ---- synthetic recordings ---------------------------------------------------------------------

const RATE = 8_000;
const HEADER = 44;

/** Audio whose bytes are made on demand for the window asked for. */
export interface RangedAudio extends StoredAudio {
  readonly size: number;
  readonly durationMs: number;
  read(start: number, end: number): Buffer;
}

function wavHeader(dataBytes: number): Buffer {
  const header = Buffer.alloc(HEADER);
  header.write('RIFF', 0, 'latin1');
  header.writeUInt32LE(36 + dataBytes, 4);
  header.write('WAVEfmt ', 8, 'latin1');
  header.writeUInt32LE(16, 16);
  header.writeUInt16LE(1, 20);
  header.writeUInt16LE(1, 22);
  header.writeUInt32LE(RATE, 24);
  header.writeUInt32LE(RATE * 2, 28);
  header.writeUInt16LE(2, 32);
  header.writeUInt16LE(16, 34);
  header.write('data', 36, 'latin1');
  header.writeUInt32LE(dataBytes, 40);
  return header;
}

// A soft chime every two seconds whose pitch steps up each minute, so a seek is audible.
function sample(index: number): number {
  const t = index / RATE;
  const inPeriod = t % 2;
  if (inPeriod > 0.35) return 0;
  const pitch = 392 + 49 * (Math.floor(t / 60) % 8);
  const envelope = Math.sin((Math.PI * inPeriod) / 0.35);
  return Math.round(3_000 * envelope * Math.sin(2 * Math.PI * pitch * t));
}

export function syntheticRecording(durationMs: number): RangedAudio {
  const samples = Math.round((durationMs / 1000) * RATE);
  const dataBytes = samples * 2;
  const header = wavHeader(dataBytes);
  const size = HEADER + dataBytes;
  return {
    contentType: 'audio/wav',
    size,
    durationMs,
    get bytes(): Buffer {
      throw new Error('A synthetic recording is read by range.');
    },
    read(start: number, end: number): Buffer {
      const out = Buffer.alloc(end - start + 1);
      for (let at = start; at <= end; at += 1) {
        if (at < HEADER) {
          out[at - start] = header[at]!;
          continue;
        }
        const offset = at - HEADER;
        if (offset % 2 === 0 && at + 1 <= end) {
          out.writeInt16LE(sample(offset / 2), at - start);
          at += 1;
        } else {
          const value = sample(Math.floor(offset / 2)) & 0xffff;
          out[at - start] = offset % 2 === 0 ? value & 0xff : value >> 8;
        }
      }
      return out;
    },
  };
}

export function isRangedAudio(audio: StoredAudio): audio is RangedAudio {
  return typeof (audio as Partial<RangedAudio>).read === 'function';
}

/** The length of an uploaded WAV from its header; null for anything else. */
function wavDurationMs(audio: StoredAudio): number | null {
  if (isRangedAudio(audio)) return audio.durationMs;
  if (!audio.contentType.includes('wav')) return null;
  try {
    const bytes = audio.bytes;
    if (bytes.length < HEADER || bytes.toString('latin1', 0, 4) !== 'RIFF') return null;
    const byteRate = bytes.readUInt32LE(28);
    return byteRate > 0 ? Math.round(((bytes.length - HEADER) / byteRate) * 1000) : null;
  } catch {
    return null;
  }
}

/** The measured length of a WAV, else the length the upload declared; null when neither is known. */
function recordingLength(audio: StoredAudio): number | null {
  const declared = audio.declaredDurationMs;
  return wavDurationMs(audio) ?? (typeof declared === 'number' && declared > 0 ? declared : null);
}

// ---- retention ---------------------------------------------------------------------------------

const retentionStore = defineStore('recording.retention', () => new Map<string, 'temporary' | 'kept' | 'grandfathered'>());

function options(state: ServiceState): Record<string, unknown> {
  const shape = scenarioValue(state, 'recording');
  return isPlainObject(shape) ? shape : {};
}

function keptLimit(state: ServiceState): number {
  const value = options(state).keptLimit;
  return typeof value === 'number' && Number.isInteger(value) && value >= 0 ? value : DEFAULT_KEPT_LIMIT;
}

function keptCount(state: ServiceState, owner: string): number {
  const retention = state.get(retentionStore);
  let count = 0;
  for (const stored of state.get(jobStore).jobs.values()) {
    if (stored.owner === owner && retention.get(stored.job.id) === 'kept') count += 1;
  }
  return count;
}

function retentionOf(state: ServiceState, jobId: string) {
  return state.get(retentionStore).get(jobId) ?? 'temporary';
}

function origin(req: RouteRequest): string {
  const host = typeof req.headers.host === 'string' ? req.headers.host : '127.0.0.1';
  return `http://${host}`;
}

function recordFor(req: RouteRequest, stored: StoredJob) {
  const state = req.state;
  const audio = stored.audio;
  const retentionState = retentionOf(state, stored.job.id);
  const kept = retentionState !== 'temporary';
  const expiresIn = options(state).expiresInMs;
  const lifetime = typeof expiresIn === 'number' && expiresIn >= 0 ? expiresIn : DEFAULT_EXPIRES_MS;
  const expiresAt = new Date(Date.now() + lifetime).toISOString();
  const limit = keptLimit(state);
  return {
    available: audio !== null,
    playbackUrl: audio ? `${origin(req)}/jobs/${stored.job.id}/audio?expires=${Date.parse(expiresAt)}` : null,
    durationMs: audio ? recordingLength(audio) : null,
    expiresAt: audio ? expiresAt : null,
    retentionState,
    retentionExpiresAt: kept ? null : new Date(Date.parse(stored.job.createdAt) + RETENTION_MS).toISOString(),
    canKeep: kept || keptCount(state, stored.owner) < limit,
    keptRecordingLimit: limit,
  };
}

async function audioNote(req: RouteRequest): Promise<StoredJob> {
  const { stored } = await ownJob(req);
  if (stored.job.inputType !== 'audio') throw notFound('This Note has no recording.');
  return stored;
}

async function getRecording(req: RouteRequest) {
  if (options(req.state).fail === true) {
    throw new ServiceError(503, 'SERVICE_UNAVAILABLE', 'The recording is unavailable right now.');
  }
  return json({ recording: recordFor(req, await audioNote(req)) });
}

async function setRetention(req: RouteRequest) {
  const stored = await audioNote(req);
  const body = await req.jsonObject();
  if (typeof body.kept !== 'boolean') throw badRequest('kept must be true or false.', { field: 'kept' });
  const retention = req.state.get(retentionStore);
  const current = retentionOf(req.state, stored.job.id);
  if (body.kept && current === 'temporary') {
    const limit = keptLimit(req.state);
    const used = keptCount(req.state, stored.owner);
    if (used >= limit) {
      throw new ServiceError(402, 'PLAN_LIMIT_REACHED', 'You’ve kept as many recordings as your plan allows.', {
        resource: 'keptRecordings',
        used,
        limit,
      });
    }
    retention.set(stored.job.id, 'kept');
  } else if (!body.kept) {
    retention.set(stored.job.id, 'temporary');
  }
  return json({ recording: recordFor(req, stored) });
}

async function makeRecording(req: RouteRequest) {
  const body = await req.jsonObject();
  if (typeof body.userId !== 'string' || body.userId === '') throw badRequest('userId must be a non-empty string.', { field: 'userId' });
  const durationMs =
    typeof body.durationMs === 'number' && Number.isInteger(body.durationMs) && body.durationMs > 0 && body.durationMs <= 6 * 3_600_000
      ? body.durationMs
      : TWO_HOURS_MS;
  const mode = body.mode === 'meeting' || body.mode === 'study' ? body.mode : 'general';
  const stored = createJob(req.state, body.userId, mode, syntheticRecording(durationMs));
  stored.job.status = 'completed';
  stored.job.title = typeof body.title === 'string' ? body.title : 'Two-hour planning session';
  if (body.retentionState === 'kept' || body.retentionState === 'grandfathered') {
    req.state.get(retentionStore).set(stored.job.id, body.retentionState);
  }
  return json({ jobId: stored.job.id }, 201);
}

// ---- demo data ------------------------------------------------------------------------------

function lengthFor(jobId: string): number {
  let hash = 0;
  for (const ch of jobId) hash = (Math.imul(hash, 31) + ch.charCodeAt(0)) >>> 0;
  return (12 + (hash % 84)) * 60_000 + (hash % 60) * 1000;
}

// Seeded audio Notes (the user's and the colleague's shared ones) get synthetic recordings; the
// newest is two hours long, two are kept and one is kept from before the retention rules.
registerSeeder('recordings', 40, (state, userId) => {
  if (userId === SEED_COLLEAGUE) return;
  const audioJobs = [...state.get(jobStore).jobs.values()]
    .filter((s) => (s.owner === userId || s.owner === SEED_COLLEAGUE) && s.job.inputType === 'audio' && s.audio === null)
    .sort((a, b) => b.job.createdAt.localeCompare(a.job.createdAt));
  const retention = state.get(retentionStore);
  let ownSeen = 0;
  for (const stored of audioJobs) {
    const own = stored.owner === userId;
    stored.audio = syntheticRecording(own && ownSeen === 0 ? TWO_HOURS_MS : lengthFor(stored.job.id));
    if (!own) continue;
    if (ownSeen === 1 || ownSeen === 3) retention.set(stored.job.id, 'kept');
    if (ownSeen === 5) retention.set(stored.job.id, 'grandfathered');
    ownSeen += 1;
  }
});

export const recording: RouteModule = {
  routes: [
    route('GET', '/jobs/:id/recording', getRecording),
    route('PATCH', '/notes/:id/audio-retention', setRetention),
    route('POST', '/__test/recording', makeRecording),
  ],
};
