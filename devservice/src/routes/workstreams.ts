import type { ServerResponse } from 'node:http';
import { requireUser } from '../auth.ts';
import { ServiceError, badRequest, notFound } from '../errors.ts';
import { json, type RouteRequest } from '../http.ts';
import { route } from '../router.ts';
import type { RouteModule } from '../service.ts';
import { registerSeeder } from '../seed.ts';
import { memoryRoutes } from './workstreamMemory.ts';
import { investigationRoutes } from './workstreamInvestigations.ts';
import { seedWorkstreams } from './workstreamSeed.ts';
import {
  addNoteSource,
  capacity,
  extractMs,
  jobOf,
  latestRun,
  liveSources,
  newProject,
  ownProject,
  projectRecord,
  projectsOf,
  refreshWorkstreamCounts,
  runRecord,
  startRun,
  touch,
  workstreamStore,
  nextId,
  type StoredProject,
  type StoredSource,
} from './workstreamStore.ts';
import { jobStore, parseMultipart, pdfPageCount } from './uploads.ts';

// Workstreams, which the service calls projects, and what they are built from.
//
//   GET    /memory/projects                         → {projects}
//   POST   /memory/projects                         {name, description, focus} → 201 {project}
//   PATCH  /memory/projects/:id                     {name, description} | {instructions, description} | {focus} → {project}
//   DELETE /memory/projects/:id                     → {deleted: true}
//   GET    /memory/projects/:id/notes               → {notes: [{jobId, title, addedAt}]}
//   POST   /memory/projects/:id/notes               {jobId, startBuild?} → 201 {note, run}; 402 PLAN_LIMIT_REACHED when full
//   DELETE /memory/projects/:id/notes/:jobId        → {deleted: true}
//   POST   /memory/projects/:id/notes/:jobId/retry  → {note}
//   POST   /memory/projects/:id/runs                → 201 {run}; 409 when there is nothing to build from
//   GET    /memory/projects/:id/runs/latest         → {run}
//   GET    /memory/projects/:id/sources             → {sources, sourceCapacity, updating}
//   GET    /memory/projects/:id/sources/:sourceId   → {source: {status, text}}
//   POST   /memory/projects/:id/sources/quote       multipart `documents` → SourceQuote
//   POST   /memory/projects/:id/sources/documents   multipart `documents`, `expectedDocumentCredits`;
//                                                    Idempotency-Key → 201 {sources}; the same key again
//                                                    answers the same sources
//   POST   /memory/projects/:id/sources/:sourceId/retry, DELETE …/:sourceId, GET …/:sourceId/original
//   GET    /jobs/:id/workstreams                    → {workstreams: [{id, name}]}: the Workstreams using a Note
//
// Brief, threads, review and the map: workstreamMemory.ts; investigations: workstreamInvestigations.ts;
// demo data (order 60): workstreamSeed.ts; the store and the builds: workstreamStore.ts.

export const MAX_NAME = 120;
const MAX_DESCRIPTION = 2_000;
export const MAX_FOCUS = 8_000;
const DOCUMENT_BYTES_PER_CREDIT = 50_000;

function text(value: unknown, field: string, max: number): string {
  if (typeof value !== 'string' || value.trim() === '') throw badRequest(`${field} must be a non-empty string.`, { field });
  if (value.trim().length > max) throw badRequest(`${field} must be at most ${max} characters.`, { field });
  return value.trim();
}

function optionalText(value: unknown, field: string, max: number): string | null {
  if (value === null || value === undefined) return null;
  if (typeof value !== 'string') throw badRequest(`${field} must be a string or null.`, { field });
  const trimmed = value.trim();
  if (trimmed.length > max) throw badRequest(`${field} must be at most ${max} characters.`, { field });
  return trimmed === '' ? null : trimmed;
}

export async function userProject(req: RouteRequest): Promise<{ userId: string; project: StoredProject }> {
  const { userId } = await requireUser(req);
  return { userId, project: ownProject(req.state, userId, req.params.id!) };
}

// ---- projects ---------------------------------------------------------------------------------------

async function list(req: RouteRequest) {
  const { userId } = await requireUser(req);
  const projects = projectsOf(req.state, userId).sort((a, b) => b.updatedAt.localeCompare(a.updatedAt));
  return json({ projects: projects.map((p) => projectRecord(req.state, p)) });
}

async function create(req: RouteRequest) {
  const { userId } = await requireUser(req);
  const body = await req.jsonObject();
  const name = text(body.name, 'name', MAX_NAME);
  const description = optionalText(body.description, 'description', MAX_DESCRIPTION);
  const focus = optionalText(body.focus, 'focus', MAX_FOCUS);
  const project = newProject(req.state, userId, name, focus);
  project.description = description;
  return json({ project: projectRecord(req.state, project) }, 201);
}

async function update(req: RouteRequest) {
  const { project } = await userProject(req);
  const body = await req.jsonObject();
  const has = (key: string) => Object.prototype.hasOwnProperty.call(body, key);
  if (!has('name') && !has('instructions') && !has('focus') && !has('description')) {
    throw badRequest('Nothing to change: send name, instructions, focus or description.');
  }
  // Everything is checked before anything changes.
  const name = has('name') ? text(body.name, 'name', MAX_NAME) : project.name;
  const description = has('description') ? optionalText(body.description, 'description', MAX_DESCRIPTION) : project.description;
  const instructions = has('instructions') ? optionalText(body.instructions, 'instructions', MAX_FOCUS) : project.instructions;
  const focus = has('focus') ? optionalText(body.focus, 'focus', MAX_FOCUS) : project.focus;
  const focusChanged = focus !== project.focus;
  Object.assign(project, { name, description, instructions, focus });
  touch(project);
  // A new focus rebuilds the memory for it.
  if (focusChanged && liveSources(req.state, project).length > 0) startRun(req.state, project);
  return json({ project: projectRecord(req.state, project) });
}

async function remove(req: RouteRequest) {
  const { userId, project } = await userProject(req);
  req.state.get(workstreamStore).byId.delete(project.id);
  refreshWorkstreamCounts(req.state, userId);
  return json({ deleted: true });
}

// ---- Notes and builds --------------------------------------------------------------------------------

function noteRecord(source: StoredSource) {
  return { jobId: source.id, title: source.title, addedAt: source.createdAt, refreshStatus: source.refreshStatus };
}

function planLimit(): ServiceError {
  return new ServiceError(402, 'PLAN_LIMIT_REACHED', 'This Workstream is full. Remove a source or upgrade your plan.');
}

async function listNotes(req: RouteRequest) {
  const { project } = await userProject(req);
  return json({ notes: liveSources(req.state, project).filter((s) => s.kind === 'note').map(noteRecord) });
}

async function addNote(req: RouteRequest) {
  const { userId, project } = await userProject(req);
  const body = await req.jsonObject();
  const jobId = text(body.jobId, 'jobId', 200);
  if (body.startBuild !== undefined && typeof body.startBuild !== 'boolean') {
    throw badRequest('startBuild must be true or false.', { field: 'startBuild' });
  }
  const stored = req.state.get(jobStore).jobs.get(jobId);
  if (!stored || stored.owner !== userId) throw notFound('This Note no longer exists.');
  if (stored.job.status !== 'completed') throw new ServiceError(409, 'JOB_NOT_COMPLETED', 'This Note is still being prepared.');
  let source = liveSources(req.state, project).find((s) => s.kind === 'note' && s.id === jobId);
  if (!source) {
    const cap = capacity(req.state, project);
    if (cap.used >= cap.limit) throw planLimit();
    source = addNoteSource(req.state, project, stored.job);
    touch(project);
  }
  const run = body.startBuild === false ? null : startRun(req.state, project);
  return json({ note: noteRecord(source), run: runRecord(run) }, 201);
}

async function removeNote(req: RouteRequest) {
  const { userId, project } = await userProject(req);
  const before = project.sources.length;
  project.sources = project.sources.filter((s) => !(s.kind === 'note' && s.id === req.params.jobId));
  if (project.sources.length === before) throw notFound('This Note is not in the workstream.');
  touch(project);
  refreshWorkstreamCounts(req.state, userId);
  return json({ deleted: true });
}

async function retryNote(req: RouteRequest) {
  const { project } = await userProject(req);
  const source = project.sources.find((s) => s.kind === 'note' && s.id === req.params.jobId);
  if (!source) throw notFound('This Note is not in the workstream.');
  source.refreshStatus = null;
  startRun(req.state, project);
  return json({ note: noteRecord(source) });
}

async function startBuild(req: RouteRequest) {
  const { project } = await userProject(req);
  if (liveSources(req.state, project).length === 0) {
    throw new ServiceError(409, 'NOTHING_TO_BUILD', 'Add a Note or a file before building this workstream.');
  }
  const running = latestRun(project);
  const run = running && running.status === 'running' ? running : startRun(req.state, project);
  return json({ run: runRecord(run) }, 201);
}

async function readLatestRun(req: RouteRequest) {
  const { project } = await userProject(req);
  return json({ run: runRecord(latestRun(project)) });
}

// ---- sources ------------------------------------------------------------------------------------------

function inventorySource(state: RouteRequest['state'], source: StoredSource) {
  const job = source.kind === 'note' ? jobOf(state, source.id) : null;
  return {
    id: source.id,
    kind: source.kind,
    title: job ? (job.title ?? source.title) : source.title,
    createdAt: source.createdAt,
    status: source.status,
    errorMessage: source.errorMessage,
    refreshStatus: source.refreshStatus,
    previewText: source.text ? source.text.slice(0, 240) : null,
    readingProgress: source.kind === 'file' && source.pages > 0 ? { current: source.status === 'ready' ? source.pages : 0, total: source.pages } : null,
    extractionReport: source.kind === 'file' && source.status === 'ready' ? { coverage: 'complete' } : null,
    mimeType: source.mimeType,
    size: source.size,
  };
}

async function inventory(req: RouteRequest) {
  const { project } = await userProject(req);
  const sources = liveSources(req.state, project);
  const run = latestRun(project);
  return json({
    sources: sources.map((s) => inventorySource(req.state, s)),
    sourceCapacity: capacity(req.state, project),
    updating: sources.some((s) => s.status === 'uploaded' || s.status === 'extracting') || run?.status === 'running',
  });
}

function fileSource(project: StoredProject, sourceId: string): StoredSource {
  const source = project.sources.find((s) => s.id === sourceId);
  if (!source) throw notFound('This source is no longer in the workstream.');
  return source;
}

async function readSource(req: RouteRequest) {
  const { project } = await userProject(req);
  const source = fileSource(project, req.params.sourceId!);
  return json({ source: { status: source.status, text: source.status === 'ready' ? source.text : '' } });
}

interface Document {
  filename: string;
  contentType: string;
  data: Buffer;
  credits: number;
  pages: number;
}

async function documentsOf(req: RouteRequest): Promise<{ documents: Document[]; fields: Map<string, string> }> {
  const body = await req.body();
  const parts = parseMultipart(body, req.headers['content-type']);
  if (!parts) throw badRequest('The request body must be multipart form data.');
  const documents: Document[] = [];
  const fields = new Map<string, string>();
  for (const part of parts) {
    if (part.name === 'documents' && part.filename !== null) {
      const isPdf = part.contentType === 'application/pdf' || part.filename.toLowerCase().endsWith('.pdf');
      const pages = isPdf ? pdfPageCount(part.data) : 0;
      const credits = Math.max(1, isPdf && pages > 0 ? pages : Math.ceil(part.data.length / DOCUMENT_BYTES_PER_CREDIT));
      documents.push({ filename: part.filename, contentType: part.contentType ?? 'application/octet-stream', data: part.data, credits, pages });
    } else if (part.filename === null) {
      fields.set(part.name, part.data.toString('utf8'));
    }
  }
  if (documents.length === 0) throw badRequest('Choose at least one file.', { field: 'documents' });
  return { documents, fields };
}

function creditsAvailable(): number {
  return 500;
}

async function quote(req: RouteRequest) {
  const { project } = await userProject(req);
  const { documents } = await documentsOf(req);
  return json({
    documentCredits: documents.reduce((n, d) => n + d.credits, 0),
    availableDocumentCredits: creditsAvailable(),
    availableWorkstreamBuilds: 5,
    sourceCapacity: capacity(req.state, project),
  });
}

async function uploadDocuments(req: RouteRequest) {
  const { project } = await userProject(req);
  const key = req.headers['idempotency-key'];
  if (typeof key !== 'string' || key.trim() === '' || key.length > 200) {
    throw badRequest('The Idempotency-Key header is required.', { header: 'Idempotency-Key' });
  }
  const done = project.uploadKeys.get(key);
  if (done) {
    const sources = project.sources.filter((s) => done.includes(s.id));
    return json({ sources: sources.map((s) => inventorySource(req.state, s)) }, 201);
  }
  const { documents, fields } = await documentsOf(req);
  const expected = Number(fields.get('expectedDocumentCredits'));
  const credits = documents.reduce((n, d) => n + d.credits, 0);
  if (!Number.isFinite(expected)) throw badRequest('expectedDocumentCredits must be a number.', { field: 'expectedDocumentCredits' });
  if (expected !== credits) {
    throw new ServiceError(409, 'QUOTE_CHANGED', 'The price of these files changed. Check the new price and try again.', { documentCredits: credits });
  }
  const cap = capacity(req.state, project);
  if (cap.used + documents.length > cap.limit) throw planLimit();
  const now = Date.now();
  const added = documents.map((d) => {
    const source: StoredSource = {
      id: nextId(req.state, 'src'),
      kind: 'file',
      title: d.filename,
      createdAt: new Date(now).toISOString(),
      status: 'uploaded',
      errorMessage: null,
      refreshStatus: null,
      readyAt: now + extractMs(req.state),
      text: d.contentType.startsWith('text/') ? d.data.toString('utf8') : `Text read from ${d.filename}.`,
      mimeType: d.contentType,
      size: d.data.length,
      bytes: d.data,
      pages: d.pages,
      failRead: d.filename.toLowerCase().includes('unreadable'),
    };
    project.sources.push(source);
    return source;
  });
  project.uploadKeys.set(key, added.map((s) => s.id));
  touch(project);
  startRun(req.state, project, now + extractMs(req.state));
  return json({ sources: added.map((s) => inventorySource(req.state, s)) }, 201);
}

async function retrySource(req: RouteRequest) {
  const { project } = await userProject(req);
  const source = fileSource(project, req.params.sourceId!);
  if (source.kind === 'file') {
    source.status = 'uploaded';
    source.failRead = false;
    source.readyAt = Date.now() + extractMs(req.state);
  }
  source.refreshStatus = null;
  startRun(req.state, project, source.readyAt);
  return json({ source: inventorySource(req.state, source) });
}

async function deleteSource(req: RouteRequest) {
  const { userId, project } = await userProject(req);
  const source = fileSource(project, req.params.sourceId!);
  project.sources = project.sources.filter((s) => s !== source);
  touch(project);
  refreshWorkstreamCounts(req.state, userId);
  return json({ deleted: true });
}

async function original(req: RouteRequest, res: ServerResponse) {
  const { project } = await userProject(req);
  const source = fileSource(project, req.params.sourceId!);
  if (source.kind !== 'file' || !source.bytes) throw notFound('This source has no original file.');
  res.writeHead(200, {
    'content-type': source.mimeType ?? 'application/octet-stream',
    'content-length': String(source.bytes.length),
    // The name is the user's own; it is quoted and stripped of what would break the header.
    'content-disposition': `attachment; filename="${source.title.replace(/["\\\r\n]/g, '_')}"`,
  });
  res.end(source.bytes);
}

// ---- a Note's Workstreams -------------------------------------------------------------------------

async function noteWorkstreams(req: RouteRequest) {
  const { userId } = await requireUser(req);
  const job = jobOf(req.state, req.params.id!);
  const stored = req.state.get(jobStore).jobs.get(req.params.id!);
  if (!job || !stored || stored.owner !== userId) throw notFound('This Note no longer exists.');
  const workstreams = projectsOf(req.state, userId)
    .filter((p) => p.sources.some((s) => s.kind === 'note' && s.id === job.id))
    .sort((a, b) => a.name.localeCompare(b.name))
    .map((p) => ({ id: p.id, name: p.name }));
  return json({ workstreams });
}

registerSeeder('workstreams', 60, seedWorkstreams);

const base = '/memory/projects/:id';

export const workstreams: RouteModule = {
  routes: [
    route('GET', '/memory/projects', list),
    route('POST', '/memory/projects', create),
    route('PATCH', base, update),
    route('DELETE', base, remove),
    route('GET', `${base}/notes`, listNotes),
    route('POST', `${base}/notes`, addNote),
    route('DELETE', `${base}/notes/:jobId`, removeNote),
    route('POST', `${base}/notes/:jobId/retry`, retryNote),
    route('POST', `${base}/runs`, startBuild),
    route('GET', `${base}/runs/latest`, readLatestRun),
    route('GET', `${base}/sources`, inventory),
    route('POST', `${base}/sources/quote`, quote),
    route('POST', `${base}/sources/documents`, uploadDocuments),
    route('GET', `${base}/sources/:sourceId`, readSource),
    route('DELETE', `${base}/sources/:sourceId`, deleteSource),
    route('POST', `${base}/sources/:sourceId/retry`, retrySource),
    route('GET', `${base}/sources/:sourceId/original`, original),
    route('GET', '/jobs/:id/workstreams', noteWorkstreams),
    ...memoryRoutes(base, userProject),
    ...investigationRoutes(base, userProject),
  ],
};

