import { randomBytes } from 'node:crypto';
import { readFileSync } from 'node:fs';
import type { ServerResponse } from 'node:http';
import { ServiceError, badRequest, notFound } from '../errors.ts';
import { isPlainObject, json, type RouteRequest } from '../http.ts';
import { route } from '../router.ts';
import { scenarioValue } from '../scenario.ts';
import { registerSeeder } from '../seed.ts';
import type { RouteModule } from '../service.ts';
import { defineStore, type ServiceState } from '../state.ts';
import { SEED_COLLEAGUE } from './librarySeed.ts';
import { ownJob } from './tasks.ts';
import { jobStore, parseMultipart, pdfPageCount, type StoredJob } from './uploads.ts';

// The extra material attached to a finished Note, and the Note's own original document.
//   GET    /jobs/{id}/sources                  → {sources}   (no text; newest last)
//   GET    /jobs/{id}/sources/{sid}            → {source}    (with its extracted text)
//   POST   /jobs/{id}/sources/text             JSON {title?, text} → 201 {source}
//   POST   /jobs/{id}/sources/document         multipart "document", "title"?; Idempotency-Key:
//                                              the same key answers the source it made (200), once
//   POST   /jobs/{id}/sources/{sid}/retry      a document whose reading failed is read again
//   DELETE /jobs/{id}/sources/{sid}            → {deleted: true}
//   GET    /jobs/{id}/sources/{sid}/original   the document's bytes
//   GET    /jobs/{id}/document/original        a document Note's own original
// A new source is read over time: "uploaded" for one step, then "extracting" one PDF page per
// step (readingProgress {current, total}), then "ready", or "failed" when the scenario says so.
// The source that holds a Note's recording context has purpose "recording_context".
//
// Scenario switches (POST /__test/scenario):
//   sources: {"stepMs": N}                  each reading step lasts N ms (default 800; 0: at once)
//            {"failUploads": ["b.txt"]}     uploads of files of these names answer 503
//            {"failReading": ["c.pdf"]}     reading documents of these names ends "failed"

export const FIXTURE_PDF = readFileSync(new URL('../fixtures/sources/project-brief.pdf', import.meta.url));
export const FIXTURE_PDF_TEXT =
  '# Project brief\n\nGoal: ship the new onboarding flow by the end of the quarter.\n\n' +
  'Owners: Alex (design), Sam (launch checklist), Taylor (support).\n\n' +
  'Risks: translation review and the pricing page copy.\n\n## Timeline\n\n' +
  '- Week 1: research interviews and scope.\n- Week 3: prototype review.\n' +
  '- Week 6: beta with ten customers.\n- Week 8: general availability.';

const DEFAULT_STEP_MS = 800;
const TEXT_MAX = 200_000;
const TITLE_MAX = 120;
const READ_FAILURE = 'We couldn’t read this document. It may be scanned or protected.';
const PDF = 'application/pdf';
const KINDS: Record<string, string> = {
  txt: 'text/plain',
  md: 'text/markdown',
  markdown: 'text/markdown',
  pdf: PDF,
  docx: 'application/vnd.openxmlformats-officedocument.wordprocessingml.document',
  pptx: 'application/vnd.openxmlformats-officedocument.presentationml.presentation',
};

export interface StoredSource {
  id: string;
  title: string;
  type: 'text' | 'document';
  purpose: string | null;
  mimeType: string;
  size: number | null;
  createdAt: string;
  text: string;
  filename: string | null;
  bytes: Buffer | null;
  pages: number;
  // Reading runs from this moment; null once it has settled.
  readingSince: number | null;
  settled: 'ready' | 'failed' | null;
}

const sourceStore = defineStore('sources.notes', () => ({
  byJob: new Map<string, StoredSource[]>(),
  byKey: new Map<string, string>(),
}));

function options(state: ServiceState): Record<string, unknown> {
  const shape = scenarioValue(state, 'sources');
  return isPlainObject(shape) ? shape : {};
}

function stepMs(state: ServiceState): number {
  const step = options(state).stepMs;
  return typeof step === 'number' && Number.isInteger(step) && step >= 0 && step <= 600_000 ? step : DEFAULT_STEP_MS;
}

function listed(state: ServiceState, name: string, file: string | null): boolean {
  const names = options(state)[name];
  return Array.isArray(names) && file !== null && names.includes(file);
}

export function sourcesOf(state: ServiceState, jobId: string): StoredSource[] {
  const store = state.get(sourceStore);
  let list = store.byJob.get(jobId);
  if (!list) {
    list = [];
    store.byJob.set(jobId, list);
  }
  return list;
}

function newSourceId(): string {
  return `src_${randomBytes(9).toString('base64url')}`;
}

// Where the reading of a source stands now.
function reading(state: ServiceState, source: StoredSource) {
  if (source.readingSince === null) return { status: source.settled ?? 'ready', current: source.pages };
  const step = stepMs(state);
  const steps = step === 0 ? Number.POSITIVE_INFINITY : Math.floor((Date.now() - source.readingSince) / step);
  const total = source.type === 'document' ? Math.max(1, source.pages) : 1;
  if (steps < 1) return { status: 'uploaded', current: 0 };
  if (steps < 1 + total) return { status: 'extracting', current: steps - 1 };
  source.readingSince = null;
  source.settled = source.type === 'document' && listed(state, 'failReading', source.filename) ? 'failed' : 'ready';
  return { status: source.settled, current: total };
}

function report(source: StoredSource) {
  if (source.type !== 'document' || source.mimeType !== PDF) return null;
  return {
    unit: 'page',
    totalUnits: source.pages,
    coverage: 'full',
    pages: Array.from({ length: source.pages }, (_, i) => ({ page: i + 1, status: 'readable', warnings: [] })),
    warnings: [],
  };
}

function preview(text: string): string {
  const flat = text.replace(/\s+/g, ' ').trim();
  return flat.length > 240 ? `${flat.slice(0, 239).trimEnd()}…` : flat;
}

export function sourceRecord(state: ServiceState, source: StoredSource, withText: boolean) {
  const { status, current } = reading(state, source);
  const ready = status === 'ready';
  return {
    id: source.id,
    title: source.title,
    type: source.type,
    purpose: source.purpose,
    status,
    mimeType: source.mimeType,
    size: source.size,
    createdAt: source.createdAt,
    previewText: ready ? preview(source.text) : null,
    errorMessage: status === 'failed' ? READ_FAILURE : null,
    readingProgress: status === 'extracting' ? { current, total: Math.max(1, source.pages) } : null,
    extractionReport: ready ? report(source) : null,
    ...(withText ? { text: ready ? source.text : null } : {}),
  };
}

export function addSource(
  state: ServiceState,
  jobId: string,
  fields: Partial<StoredSource> & Pick<StoredSource, 'title' | 'type' | 'text'>,
): StoredSource {
  const source: StoredSource = {
    id: newSourceId(),
    purpose: null,
    mimeType: fields.type === 'text' ? 'text/plain' : PDF,
    size: fields.type === 'text' ? Buffer.byteLength(fields.text) : null,
    createdAt: new Date().toISOString(),
    filename: null,
    bytes: null,
    pages: 1,
    readingSince: Date.now(),
    settled: null,
    ...fields,
  };
  sourcesOf(state, jobId).push(source);
  return source;
}

/** The hidden source that carries a Note's recording context; null text removes it. */
export function setRecordingContextSource(state: ServiceState, jobId: string, text: string | null): void {
  const list = sourcesOf(state, jobId);
  const at = list.findIndex((s) => s.purpose === 'recording_context');
  if (at >= 0) list.splice(at, 1);
  if (text !== null) {
    addSource(state, jobId, { title: 'Recording context', type: 'text', purpose: 'recording_context', text, readingSince: null, settled: 'ready' });
  }
}

/** The ready sources of a Note the user can see (the hidden context source left out). */
export function readySourceIds(state: ServiceState, jobId: string): string[] {
  return sourcesOf(state, jobId)
    .filter((s) => s.purpose !== 'recording_context' && reading(state, s).status === 'ready')
    .map((s) => s.id);
}

function find(state: ServiceState, jobId: string, sourceId: string): StoredSource {
  const source = sourcesOf(state, jobId).find((s) => s.id === sourceId);
  if (!source) throw notFound('This source no longer exists.');
  return source;
}

function sourcesPerNote(state: ServiceState): number {
  const billing = scenarioValue(state, 'billing');
  const capabilities = isPlainObject(billing) ? billing.capabilities : undefined;
  const value = isPlainObject(capabilities) ? capabilities.sourcesPerNote : undefined;
  return typeof value === 'number' && value > 0 ? value : 5;
}

function checkRoom(state: ServiceState, jobId: string): void {
  const used = sourcesOf(state, jobId).filter((s) => s.purpose !== 'recording_context').length;
  const limit = sourcesPerNote(state);
  if (used >= limit) {
    throw new ServiceError(402, 'PLAN_LIMIT_REACHED', 'This Note already has all the sources your plan allows.', {
      resource: 'sources',
      used,
      limit,
    });
  }
}

function cleanTitle(value: unknown, fallback: string): string {
  const text = typeof value === 'string' ? value.replace(/\s+/g, ' ').trim() : '';
  return (text || fallback).slice(0, TITLE_MAX);
}

/** Sends stored document bytes as the file they are. */
export function sendDocument(res: ServerResponse, bytes: Buffer, type: string, filename: string): void {
  res.writeHead(200, {
    'content-type': type,
    'content-length': String(bytes.length),
    'content-disposition': `inline; filename="${filename.replace(/[^A-Za-z0-9._ -]/g, '_')}"`,
    'cache-control': 'no-store',
  });
  res.end(bytes);
}

/** A document Note's own original: what was uploaded, or the demo brief for seeded Notes. */
export function noteOriginal(stored: StoredJob): { bytes: Buffer; type: string; filename: string } {
  if (stored.job.inputType !== 'document') throw notFound('This Note has no original document.');
  if (stored.document) return { bytes: stored.document.bytes, type: stored.document.contentType, filename: stored.document.filename };
  return { bytes: FIXTURE_PDF, type: PDF, filename: 'project-brief.pdf' };
}

async function list(req: RouteRequest) {
  const { stored } = await ownJob(req);
  return json({ sources: sourcesOf(req.state, stored.job.id).map((s) => sourceRecord(req.state, s, false)) });
}

async function one(req: RouteRequest) {
  const { stored } = await ownJob(req);
  return json({ source: sourceRecord(req.state, find(req.state, stored.job.id, req.params.sid!), true) });
}

async function addText(req: RouteRequest) {
  const { stored } = await ownJob(req);
  const body = await req.jsonObject(8 * 1024 * 1024);
  if (typeof body.text !== 'string' || body.text.trim() === '') throw badRequest('Add some text to this source.', { field: 'text' });
  if (body.text.trim().length > TEXT_MAX) throw badRequest('Pasted text can be up to 200,000 characters.', { field: 'text' });
  if (body.title !== undefined && typeof body.title !== 'string') throw badRequest('title must be text.', { field: 'title' });
  checkRoom(req.state, stored.job.id);
  const text = body.text.trim();
  const source = addSource(req.state, stored.job.id, { title: cleanTitle(body.title, 'Pasted text'), type: 'text', text });
  return json({ source: sourceRecord(req.state, source, false) }, 201);
}

async function addDocument(req: RouteRequest) {
  const { userId, stored } = await ownJob(req);
  const header = req.headers['idempotency-key'];
  const key = typeof header === 'string' ? header : null;
  if (key !== null && (key.length < 1 || key.length > 255)) {
    throw badRequest('Idempotency-Key must be 1 to 255 characters.', { header: 'Idempotency-Key' });
  }
  const store = req.state.get(sourceStore);
  const keyed = key === null ? null : `${userId}\n${stored.job.id}\n${key}`;
  const earlier = keyed === null ? undefined : store.byKey.get(keyed);
  if (earlier !== undefined) {
    const source = sourcesOf(req.state, stored.job.id).find((s) => s.id === earlier);
    if (source) return json({ source: sourceRecord(req.state, source, false) }, 200);
  }
  const parts = parseMultipart(await req.body(), typeof req.headers['content-type'] === 'string' ? req.headers['content-type'] : undefined);
  if (!parts) throw badRequest('The upload must be multipart form data.');
  const file = parts.find((p) => p.name === 'document' && p.filename !== null);
  if (!file || file.data.length === 0) throw badRequest('Add a document to upload.', { field: 'document' });
  if (listed(req.state, 'failUploads', file.filename)) {
    throw new ServiceError(503, 'SERVICE_UNAVAILABLE', 'The document could not be saved. Try again.');
  }
  const extension = /\.([A-Za-z]+)$/.exec(file.filename ?? '')?.[1]?.toLowerCase();
  const mimeType = extension ? KINDS[extension] : undefined;
  if (!mimeType) {
    throw new ServiceError(415, 'UNSUPPORTED_MEDIA_TYPE', 'This file type isn’t supported. Upload a TXT, Markdown, PDF, Word or PowerPoint file.', { field: 'document' });
  }
  if (file.data.length > 25 * 1024 * 1024) {
    throw new ServiceError(413, 'DOCUMENT_TOO_LARGE', 'This document is larger than the upload limit.', { limitBytes: 25 * 1024 * 1024 });
  }
  checkRoom(req.state, stored.job.id);
  const titlePart = parts.find((p) => p.name === 'title' && p.filename === null);
  const fallback = (file.filename ?? 'Document').replace(/\.[^.]*$/, '');
  const pdf = mimeType === PDF;
  const source = addSource(req.state, stored.job.id, {
    title: cleanTitle(titlePart?.data.toString('utf8'), fallback),
    type: 'document',
    mimeType,
    size: file.data.length,
    filename: file.filename,
    bytes: Buffer.from(file.data),
    pages: pdf ? pdfPageCount(file.data) : 1,
    text: pdf ? FIXTURE_PDF_TEXT : mimeType.startsWith('text/') ? file.data.toString('utf8') : `Text read from ${file.filename}.`,
  });
  if (keyed !== null) store.byKey.set(keyed, source.id);
  return json({ source: sourceRecord(req.state, source, false) }, 201);
}

async function retry(req: RouteRequest) {
  const { stored } = await ownJob(req);
  const source = find(req.state, stored.job.id, req.params.sid!);
  if (source.type !== 'document' || reading(req.state, source).status !== 'failed') {
    throw new ServiceError(409, 'SOURCE_NOT_FAILED', 'Only a document whose reading failed can be read again.');
  }
  source.settled = null;
  source.readingSince = Date.now();
  return json({ source: sourceRecord(req.state, source, false) });
}

async function remove(req: RouteRequest) {
  const { stored } = await ownJob(req);
  const source = find(req.state, stored.job.id, req.params.sid!);
  const list = sourcesOf(req.state, stored.job.id);
  list.splice(list.indexOf(source), 1);
  return json({ deleted: true });
}

async function original(req: RouteRequest, res: ServerResponse) {
  const { stored } = await ownJob(req);
  const source = find(req.state, stored.job.id, req.params.sid!);
  if (!source.bytes) throw notFound('This source has no original file.');
  sendDocument(res, source.bytes, source.mimeType, source.filename ?? 'document');
}

async function ownOriginal(req: RouteRequest, res: ServerResponse) {
  const { stored } = await ownJob(req);
  const file = noteOriginal(stored);
  sendDocument(res, file.bytes, file.type, file.filename);
}

// ---- demo data ------------------------------------------------------------------------------

function seedSources(state: ServiceState, jobId: string, at: number, failed: boolean): void {
  const created = new Date(at).toISOString();
  addSource(state, jobId, {
    title: 'Project brief',
    type: 'document',
    mimeType: PDF,
    size: FIXTURE_PDF.length,
    filename: 'project-brief.pdf',
    bytes: FIXTURE_PDF,
    pages: pdfPageCount(FIXTURE_PDF),
    text: FIXTURE_PDF_TEXT,
    createdAt: created,
    readingSince: null,
    settled: 'ready',
  });
  addSource(state, jobId, {
    title: 'Agenda notes',
    type: 'text',
    text: '**Agenda**: review the beta feedback, agree on the launch date and *name an owner* for the support rota.',
    createdAt: created,
    readingSince: null,
    settled: 'ready',
  });
  if (failed) {
    addSource(state, jobId, {
      title: 'Scanned handout',
      type: 'document',
      mimeType: PDF,
      size: FIXTURE_PDF.length,
      filename: 'scanned-handout.pdf',
      bytes: FIXTURE_PDF,
      pages: 2,
      text: FIXTURE_PDF_TEXT,
      createdAt: created,
      readingSince: null,
      settled: 'failed',
    });
  }
}

// The newest few Notes of the user, and every Note a colleague shared, carry sources.
registerSeeder('sources', 40, (state, userId) => {
  if (userId === SEED_COLLEAGUE) return;
  const jobs = [...state.get(jobStore).jobs.values()];
  const own = jobs
    .filter((s) => s.owner === userId && s.job.status === 'completed')
    .sort((a, b) => b.job.createdAt.localeCompare(a.job.createdAt))
    .slice(0, 6);
  own.forEach((stored, i) => {
    if (i % 2 === 0) seedSources(state, stored.job.id, Date.parse(stored.job.updatedAt), i === 0);
  });
  for (const stored of jobs) {
    if (stored.owner === SEED_COLLEAGUE && sourcesOf(state, stored.job.id).length === 0) {
      seedSources(state, stored.job.id, Date.parse(stored.job.updatedAt), false);
    }
  }
});

export const sources: RouteModule = {
  routes: [
    route('GET', '/jobs/:id/sources', list),
    route('POST', '/jobs/:id/sources/text', addText),
    route('POST', '/jobs/:id/sources/document', addDocument),
    route('GET', '/jobs/:id/sources/:sid', one),
    route('DELETE', '/jobs/:id/sources/:sid', remove),
    route('POST', '/jobs/:id/sources/:sid/retry', retry),
    route('GET', '/jobs/:id/sources/:sid/original', original),
    route('GET', '/jobs/:id/document/original', ownOriginal),
  ],
};
