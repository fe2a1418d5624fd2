import { createHash, randomBytes } from 'node:crypto';
import { mkdtempSync, readFileSync, rmSync } from 'node:fs';
import { open, unlink, type FileHandle } from 'node:fs/promises';
import type { IncomingMessage } from 'node:http';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { requireUser } from '../auth.ts';
import { requireAiConsent } from '../consent.ts';
import { ServiceError, badRequest } from '../errors.ts';
import { isPlainObject, json, type RouteRequest } from '../http.ts';
import { route } from '../router.ts';
import { mergeInto, scenarioValue } from '../scenario.ts';
import type { RouteModule } from '../service.ts';
import { defineStore, type ServiceState } from '../state.ts';

// New Notes from what the user sends.
//   POST /uploads           multipart "mode", "audioDurationMs"?, "audio": an audio job. Idempotent per
//                           user and Idempotency-Key. The audio streams to a file on disk, so an upload
//                           of any size passes without being held in memory.
//   POST /uploads/text      JSON {text, mode}: a text job
//   POST /uploads/document  multipart "document", "mode", "title"?: a document job
//   POST /uploads/text/credits      JSON {text} → {credits}
//   POST /uploads/document/credits  multipart "document" → {credits}
//   GET  /uploads/attempt   was an upload with this Idempotency-Key made?
//   GET  /uploads/config    the upload limits (public)
// Every upload makes a job in the "uploaded" state; jobs.ts moves it on once it is started.
//
// Credits: a PDF costs the plan's credits per page; any other document and pasted text cost one
// credit per started block of the plan's text tokens (a token is taken as four characters).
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
  processingProgress?: { message: string };
}

export interface StoredAudio {
  // Read from disk on demand for an upload that was streamed there.
  readonly bytes: Buffer;
  contentType: string;
  // The length the sender measured ("audioDurationMs"): a compressed file's own is not read here.
  declaredDurationMs?: number | null;
}

export interface StoredDocument {
  bytes: Buffer;
  filename: string;
  contentType: string;
  credits: number;
}

export interface StoredJob {
  job: Job;
  owner: string;
  audio: StoredAudio | null;
  // What a text or document job was made from.
  text?: string;
  document?: StoredDocument;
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

function limitOf(state: ServiceState, name: string): number | null {
  const limits = uploadConfig(state).limits;
  const value = isPlainObject(limits) ? limits[name] : undefined;
  return typeof value === 'number' ? value : null;
}

export function newJobId(): string {
  return `job_${randomBytes(12).toString('base64url')}`;
}

export function createJob(
  state: ServiceState,
  owner: string,
  mode: NoteMode,
  audio: StoredAudio | null,
  inputType: Job['inputType'] = 'audio',
): StoredJob {
  const now = new Date().toISOString();
  const stored: StoredJob = {
    job: {
      id: newJobId(),
      mode,
      status: 'uploaded',
      inputType,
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

// ---- audio on disk ----------------------------------------------------------------------------

let audioDir: string | null = null;

function uploadsDir(): string {
  if (audioDir === null) {
    audioDir = mkdtempSync(join(tmpdir(), 'quorvi-devservice-'));
    const dir = audioDir;
    process.once('exit', () => rmSync(dir, { recursive: true, force: true }));
  }
  return audioDir;
}

// Range requests come in quick series, so the last file read is kept for a few seconds.
function audioOnDisk(path: string, contentType: string, declaredDurationMs: number | null): StoredAudio {
  let cached: Buffer | null = null;
  let timer: ReturnType<typeof setTimeout> | undefined;
  return {
    contentType,
    declaredDurationMs,
    get bytes() {
      if (cached === null) cached = readFileSync(path);
      clearTimeout(timer);
      timer = setTimeout(() => (cached = null), 5_000);
      timer.unref();
      return cached;
    },
  };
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
const MAX_PART_HEADERS = 16 * 1024;

interface PartHead {
  name: string;
  filename: string | null;
  contentType: string | null;
}

function parsePartHead(block: Buffer): PartHead | null {
  const headers = new Map<string, string>();
  for (const line of block.toString('utf8').split('\r\n')) {
    const colon = line.indexOf(':');
    if (colon <= 0) return null;
    headers.set(line.slice(0, colon).trim().toLowerCase(), line.slice(colon + 1).trim());
  }
  const disposition = headers.get('content-disposition') ?? '';
  const name = dispositionParam(disposition, 'name');
  if (!/^form-data\s*(;|$)/i.test(disposition) || name === null) return null;
  return { name, filename: dispositionParam(disposition, 'filename'), contentType: headers.get('content-type') ?? null };
}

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
    const head = parsePartHead(body.subarray(pos, headerEnd));
    if (!head) return null;
    const dataStart = headerEnd + HEADER_END.length;
    const next = body.indexOf(Buffer.concat([CRLF, delimiter]), dataStart);
    if (next < 0) return null;
    parts.push({ ...head, data: body.subarray(dataStart, next) });
    pos = next + CRLF.length;
  }
}

// A part received from a stream: small parts in memory, the named file part on disk.
export interface ReceivedPart extends PartHead {
  size: number;
  sha256: string;
  data: Buffer | null;
  path: string | null;
}

interface StreamOptions {
  // The file part with this name goes to disk, and only its first `diskLimit` bytes are kept
  // (the size still counts everything, so the refusal can say how large it was).
  diskPart?: string;
  diskLimit?: number;
  // Every other part is kept in memory up to this many bytes; a larger one refuses the upload.
  memoryLimit: number;
}

class PartTooLarge extends Error {}

// Reads a multipart body as it arrives; null when it is not well formed. Temporary files of a
// refused or broken body are removed here; the caller owns the file of a good one.
export async function receiveMultipart(
  raw: IncomingMessage,
  contentType: string | undefined,
  options: StreamOptions,
): Promise<ReceivedPart[] | null> {
  const boundary = boundaryOf(contentType);
  if (!boundary) {
    raw.resume();
    return null;
  }
  const first = Buffer.from(`--${boundary}`);
  const delimiter = Buffer.from(`\r\n--${boundary}`);
  const parts: ReceivedPart[] = [];
  type Stage = 'start' | 'after' | 'head' | 'data' | 'done' | 'bad';
  let buf: Buffer = Buffer.alloc(0);
  let stage = 'start' as Stage;
  let part: ReceivedPart | null = null;
  let hash = createHash('sha256');
  let chunks: Buffer[] = [];
  let file: FileHandle | null = null;
  let written = 0;

  const write = async (bytes: Buffer) => {
    if (!part || bytes.length === 0) return;
    part.size += bytes.length;
    hash.update(bytes);
    if (part.path !== null) {
      const room = (options.diskLimit ?? Infinity) - written;
      if (room <= 0) return;
      const kept = bytes.length > room ? bytes.subarray(0, room) : bytes;
      written += kept.length;
      await file!.write(kept);
    } else {
      if (part.size > options.memoryLimit) throw new PartTooLarge();
      chunks.push(Buffer.from(bytes));
    }
  };
  const finishPart = async () => {
    if (!part) return;
    part.sha256 = hash.digest('hex');
    if (part.path === null) part.data = Buffer.concat(chunks);
    if (file) await file.close();
    file = null;
    parts.push(part);
    part = null;
  };

  // Moves through as much of the buffer as can be decided now.
  const step = async (): Promise<boolean> => {
    switch (stage) {
      case 'start': {
        const at = buf.indexOf(first);
        if (at < 0) {
          if (buf.length > MAX_PART_HEADERS) stage = 'bad';
          return false;
        }
        buf = buf.subarray(at + first.length);
        stage = 'after';
        return true;
      }
      case 'after': {
        if (buf.length < 2) return false;
        const mark = buf.subarray(0, 2).toString('latin1');
        if (mark === '--') stage = 'done';
        else if (mark === '\r\n') {
          buf = buf.subarray(2);
          stage = 'head';
        } else stage = 'bad';
        return stage !== 'done' && stage !== 'bad';
      }
      case 'head': {
        const end = buf.indexOf(HEADER_END);
        if (end < 0) {
          if (buf.length > MAX_PART_HEADERS) stage = 'bad';
          return false;
        }
        const head = parsePartHead(buf.subarray(0, end));
        if (!head) {
          stage = 'bad';
          return false;
        }
        buf = buf.subarray(end + HEADER_END.length);
        hash = createHash('sha256');
        chunks = [];
        const toDisk = head.filename !== null && head.name === options.diskPart;
        part = { ...head, size: 0, sha256: '', data: null, path: null };
        if (toDisk) {
          part.path = join(uploadsDir(), `${randomBytes(12).toString('hex')}.part`);
          file = await open(part.path, 'wx', 0o600);
          written = 0;
        }
        stage = 'data';
        return true;
      }
      case 'data': {
        const at = buf.indexOf(delimiter);
        if (at >= 0) {
          await write(buf.subarray(0, at));
          buf = buf.subarray(at + delimiter.length);
          await finishPart();
          stage = 'after';
          return true;
        }
        // Keep a tail that may be the start of the delimiter.
        const safe = buf.length - (delimiter.length - 1);
        if (safe > 0) {
          await write(buf.subarray(0, safe));
          buf = Buffer.from(buf.subarray(safe));
        }
        return false;
      }
      default:
        return false;
    }
  };

  const discard = async () => {
    if (file) await file.close().catch(() => {});
    file = null;
    const paths = [...parts.map((p) => p.path), part?.path ?? null].filter((p): p is string => p !== null);
    await Promise.all(paths.map((p) => unlink(p).catch(() => {})));
  };

  try {
    for await (const chunk of raw) {
      if (stage === 'done' || stage === 'bad') continue; // drain the rest so the answer is seen
      buf = buf.length === 0 ? (chunk as Buffer) : Buffer.concat([buf, chunk as Buffer]);
      while (await step());
    }
  } catch (error) {
    await discard();
    if (error instanceof PartTooLarge) {
      raw.resume();
      throw new ServiceError(413, 'PAYLOAD_TOO_LARGE', 'The request body is too large.', {
        limitBytes: options.memoryLimit,
      });
    }
    throw error;
  }
  if (stage !== 'done') {
    await discard();
    return null;
  }
  return parts;
}

// ---- credits ------------------------------------------------------------------------------------

const CHARACTERS_PER_TOKEN = 4;

function capability(state: ServiceState, name: string, fallback: number): number {
  const billing = scenarioValue(state, 'billing');
  const capabilities = isPlainObject(billing) ? billing.capabilities : undefined;
  const value = isPlainObject(capabilities) ? capabilities[name] : undefined;
  return typeof value === 'number' && value > 0 ? value : fallback;
}

function textCredits(state: ServiceState, characters: number): number {
  const tokens = Math.ceil(characters / CHARACTERS_PER_TOKEN);
  return Math.max(1, Math.ceil(tokens / capability(state, 'documentTextTokensPerCredit', 4000)));
}

export function pdfPageCount(bytes: Buffer): number {
  const text = bytes.toString('latin1');
  return Math.max(1, (text.match(/\/Type\s*\/Page(?![a-zA-Z])/g) ?? []).length);
}

const DOCUMENT_KINDS: Record<string, string> = {
  txt: 'text/plain',
  md: 'text/markdown',
  markdown: 'text/markdown',
  pdf: 'application/pdf',
  docx: 'application/vnd.openxmlformats-officedocument.wordprocessingml.document',
  pptx: 'application/vnd.openxmlformats-officedocument.presentationml.presentation',
};

function documentKind(filename: string | null, contentType: string | null): string | null {
  const extension = /\.([A-Za-z]+)$/.exec(filename ?? '')?.[1]?.toLowerCase();
  if (extension && extension in DOCUMENT_KINDS) return extension;
  const type = (contentType ?? '').split(';')[0]!.trim().toLowerCase();
  const found = Object.entries(DOCUMENT_KINDS).find(([, value]) => value === type);
  return found ? found[0] : null;
}

interface CheckedDocument {
  kind: string;
  credits: number;
  part: ReceivedPart & { data: Buffer };
}

function checkDocument(state: ServiceState, part: ReceivedPart | undefined): CheckedDocument {
  if (!part || part.filename === null || part.data === null || part.size === 0) {
    throw badRequest('Add a document to upload.', { field: 'document' });
  }
  const kind = documentKind(part.filename, part.contentType);
  if (kind === null) {
    throw new ServiceError(
      415,
      'UNSUPPORTED_MEDIA_TYPE',
      'This file type isn’t supported. Upload a TXT, Markdown, PDF, Word or PowerPoint file.',
      { field: 'document' },
    );
  }
  const limit = limitOf(state, 'documentMaxBytes');
  if (limit !== null && part.size > limit) {
    throw new ServiceError(413, 'DOCUMENT_TOO_LARGE', 'This document is larger than the upload limit.', {
      limitBytes: limit,
    });
  }
  let credits: number;
  if (kind === 'pdf') {
    const pages = pdfPageCount(part.data);
    const maxPages = capability(state, 'maxPdfPages', 200);
    if (pages > maxPages) {
      throw new ServiceError(422, 'PDF_TOO_LONG', `PDFs can have up to ${maxPages} pages.`, { pages, maxPages });
    }
    credits = pages * capability(state, 'documentCreditsPerPdfPage', 1);
  } else if (kind === 'docx' || kind === 'pptx') {
    // Packed XML: about a quarter of the file is readable text.
    credits = textCredits(state, Math.ceil(part.size / 4));
  } else {
    credits = textCredits(state, part.data.toString('utf8').trim().length);
  }
  return { kind, credits, part: part as CheckedDocument['part'] };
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

function modeOf(value: unknown): NoteMode {
  if (typeof value !== 'string' || !(NOTE_MODES as readonly string[]).includes(value)) {
    throw badRequest('mode must be general, meeting or study.', { field: 'mode' });
  }
  return value as NoteMode;
}

function textPart(parts: ReceivedPart[] | null, name: string): string | null {
  const part = parts?.find((p) => p.name === name && p.filename === null);
  return part?.data ? part.data.toString('utf8') : null;
}

const FIELD_LIMIT = 1024 * 1024;
const DOCUMENT_MEMORY_LIMIT = 128 * 1024 * 1024;

async function upload(req: RouteRequest) {
  const { userId } = await requireUser(req);
  const key = idempotencyKey(req);
  const audioLimit = limitOf(req.state, 'audioMaxBytes');
  const parts = await receiveMultipart(req.raw, headerText(req, 'content-type') ?? undefined, {
    diskPart: 'audio',
    // One byte past the limit is enough to know the file is too large.
    diskLimit: audioLimit === null ? undefined : audioLimit + 1,
    memoryLimit: FIELD_LIMIT,
  });
  const audio = parts?.find((p) => p.name === 'audio' && p.filename !== null) ?? null;
  const received: ReceivedUpload = {
    userId,
    idempotencyKey: key,
    parts: parts ? parts.map((p) => p.name) : [],
    mode: textPart(parts, 'mode'),
    audioDurationMs: textPart(parts, 'audioDurationMs'),
    filename: audio?.filename ?? null,
    contentType: audio?.contentType ?? null,
    size: audio ? audio.size : 0,
    sha256: audio ? audio.sha256 : null,
    contentLength: headerText(req, 'content-length'),
    transferEncoding: headerText(req, 'transfer-encoding'),
    expect: headerText(req, 'expect'),
    replayed: false,
    status: 0,
    jobId: null,
  };
  req.state.get(receivedStore).entries.push(received);
  let kept = false;
  try {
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
    let mode: NoteMode;
    try {
      mode = modeOf(received.mode);
    } catch (error) {
      throw refuse(error as ServiceError);
    }
    if (received.audioDurationMs !== null && !/^\d{1,15}$/.test(received.audioDurationMs)) {
      throw refuse(badRequest('audioDurationMs must be a whole number of milliseconds.', { field: 'audioDurationMs' }));
    }
    if (!audio || audio.size === 0) {
      throw refuse(badRequest('Add an audio file to upload.', { field: 'audio' }));
    }
    const contentType = (audio.contentType ?? '').toLowerCase();
    if (!contentType.startsWith('audio/')) {
      throw refuse(new ServiceError(415, 'UNSUPPORTED_MEDIA_TYPE', 'This file type isn’t supported.', { field: 'audio' }));
    }
    if (audioLimit !== null && audio.size > audioLimit) {
      throw refuse(
        new ServiceError(413, 'AUDIO_TOO_LARGE', 'This recording is larger than the upload limit.', {
          limitBytes: audioLimit,
        }),
      );
    }

    const declared = received.audioDurationMs === null ? null : Number(received.audioDurationMs);
    const stored = createJob(req.state, userId, mode, audioOnDisk(audio.path!, audio.contentType!, declared));
    kept = true;
    if (key !== null) store.byKey.set(keyOf(userId, key), stored.job.id);
    received.status = 201;
    received.jobId = stored.job.id;
    return json({ job: stored.job }, 201);
  } finally {
    if (!kept && audio?.path) await unlink(audio.path).catch(() => {});
  }
}

function checkText(state: ServiceState, value: unknown): string {
  if (typeof value !== 'string' || value.trim() === '') {
    throw badRequest('Add some text to create a Note.', { field: 'text' });
  }
  const max = limitOf(state, 'textMaxCharacters');
  if (max !== null && value.trim().length > max) {
    throw new ServiceError(413, 'TEXT_TOO_LONG', `Pasted text can be up to ${max.toLocaleString('en-US')} characters.`, {
      field: 'text',
      limitCharacters: max,
    });
  }
  return value;
}

async function uploadText(req: RouteRequest) {
  const { userId } = await requireUser(req);
  requireAiConsent(req.state, userId);
  const body = await req.jsonObject(8 * 1024 * 1024);
  const text = checkText(req.state, body.text);
  const mode = modeOf(body.mode);
  const stored = createJob(req.state, userId, mode, null, 'text');
  stored.text = text;
  return json({ job: stored.job }, 201);
}

async function documentParts(req: RouteRequest): Promise<ReceivedPart[]> {
  const parts = await receiveMultipart(req.raw, headerText(req, 'content-type') ?? undefined, {
    memoryLimit: DOCUMENT_MEMORY_LIMIT,
  });
  if (!parts) throw badRequest('The upload must be multipart form data.');
  return parts;
}

async function uploadDocument(req: RouteRequest) {
  const { userId } = await requireUser(req);
  requireAiConsent(req.state, userId);
  const parts = await documentParts(req);
  const mode = modeOf(textPart(parts, 'mode'));
  const checked = checkDocument(req.state, parts.find((p) => p.name === 'document'));
  const title = textPart(parts, 'title')?.trim() || null;
  const stored = createJob(req.state, userId, mode, null, 'document');
  stored.job.title = title;
  stored.document = {
    bytes: checked.part.data,
    filename: checked.part.filename!,
    contentType: checked.part.contentType ?? DOCUMENT_KINDS[checked.kind]!,
    credits: checked.credits,
  };
  return json({ job: stored.job }, 201);
}

async function textEstimate(req: RouteRequest) {
  await requireUser(req);
  const body = await req.jsonObject(8 * 1024 * 1024);
  const text = checkText(req.state, body.text);
  return json({ credits: textCredits(req.state, text.trim().length) });
}

async function documentEstimate(req: RouteRequest) {
  await requireUser(req);
  const parts = await documentParts(req);
  return json({ credits: checkDocument(req.state, parts.find((p) => p.name === 'document')).credits });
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
    route('POST', '/uploads/text', uploadText),
    route('POST', '/uploads/document', uploadDocument),
    route('POST', '/uploads/text/credits', textEstimate),
    route('POST', '/uploads/document/credits', documentEstimate),
    route('GET', '/uploads/attempt', attempt),
    route('GET', '/uploads/config', (req) => json(uploadConfig(req.state))),
    route('GET', '/__test/uploads', (req) => json({ uploads: req.state.get(receivedStore).entries })),
  ],
};
