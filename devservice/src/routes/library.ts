import { createHash } from 'node:crypto';
import { requireUser } from '../auth.ts';
import { ServiceError, badRequest, notFound } from '../errors.ts';
import { intParam, isPlainObject, json, type RouteRequest } from '../http.ts';
import { route } from '../router.ts';
import { scenarioValue } from '../scenario.ts';
import type { RouteModule } from '../service.ts';
import { fixtureFor, transcriptFrom } from '../fixtures/results/index.ts';
import { registerSeeder } from '../seed.ts';
import { defineStore, type ServiceState } from '../state.ts';
import { seedLibrary } from './librarySeed.ts';
import { advanceJob } from './jobs.ts';
import { jobStore, type Job, type StoredJob } from './uploads.ts';

// The Note library of each user: GET /notes/library (own Notes, or with scope=shared the Notes
// shared with the user), how they are organised (pinned, archived, filed in a folder), and the
// folders of each scope. Also the job list and job removal, which change the library.
//
//   GET    /notes/library?scope&q&view&folderId&offset&limit   → LibraryPage (pages of 50 by default)
//   PATCH  /notes/library/organization[?scope=shared]          {jobIds, pinned|archived|folderId}
//   POST   /notes/folders[?scope=shared]                       {name} → {folder}; 402 PLAN_LIMIT_REACHED
//   PATCH  /notes/folders/:folderId[?scope=shared]             {name} → {folder}
//   DELETE /notes/folders/:folderId[?scope=shared]             its Notes become unfiled
//   PUT    /notes/folders/order[?scope=shared]                 {folderIds: every id once, or null}
//   GET    /jobs                                               → {jobs}, newest first
//   DELETE /jobs/:id                                           → {deleted: true}
//
// The folder allowance is the "folders" meter of the billing scenario (default limit 10; the
// limit "unlimited" lifts it); the folders of both scopes count toward it.
// Scenario switch: library: {"folderLimit": N} overrides that limit for tests of the gate alone.

export const DEFAULT_PAGE = 50;
const MAX_PAGE = 100;
const MAX_ORGANIZE = 500;
export const MAX_FOLDER_NAME = 120;
const DEFAULT_FOLDER_LIMIT = 10;

export type Scope = 'own' | 'shared';

interface Placement {
  pinnedAt: string | null;
  archivedAt: string | null;
  folderId: string | null;
}

export interface StoredFolder {
  id: string;
  name: string;
  position: number | null;
  createdAt: string;
}

interface SharedEntry {
  jobId: string;
  shareToken: string;
}

/** Searchable text of a Note beyond its title, by section. */
export interface NoteContent {
  summary?: string;
  notes?: string;
  transcript?: string;
  map?: string;
}

interface UserLibrary {
  placements: Record<Scope, Map<string, Placement>>;
  folders: Record<Scope, StoredFolder[]>;
  shared: SharedEntry[];
  workstreamCounts: Map<string, number>;
}

const libraryStore = defineStore('library.users', () => ({
  users: new Map<string, UserLibrary>(),
  content: new Map<string, NoteContent>(),
  folderSeq: 0,
}));

function userLibrary(state: ServiceState, userId: string): UserLibrary {
  const store = state.get(libraryStore);
  let library = store.users.get(userId);
  if (!library) {
    library = {
      placements: { own: new Map(), shared: new Map() },
      folders: { own: [], shared: [] },
      shared: [],
      workstreamCounts: new Map(),
    };
    store.users.set(userId, library);
  }
  return library;
}

// ---- access for other areas and the seed --------------------------------------------------

export function setNoteContent(state: ServiceState, jobId: string, content: NoteContent): void {
  state.get(libraryStore).content.set(jobId, content);
}

export function shareNoteWith(state: ServiceState, userId: string, jobId: string, shareToken: string): void {
  const library = userLibrary(state, userId);
  if (!library.shared.some((entry) => entry.jobId === jobId)) library.shared.push({ jobId, shareToken });
}

/** For the Workstreams area: how many Workstreams use the Note, shown on its library card. */
export function setWorkstreamCount(state: ServiceState, userId: string, jobId: string, count: number): void {
  userLibrary(state, userId).workstreamCounts.set(jobId, count);
}

export function addFolder(state: ServiceState, userId: string, scope: Scope, name: string): StoredFolder {
  const store = state.get(libraryStore);
  store.folderSeq += 1;
  const folder: StoredFolder = {
    id: `fld_${store.folderSeq.toString(36).padStart(4, '0')}`,
    name,
    position: null,
    createdAt: new Date().toISOString(),
  };
  const folders = userLibrary(state, userId).folders[scope];
  // A new folder joins a custom order at its end.
  if (folders.some((f) => f.position !== null)) folder.position = folders.length;
  folders.push(folder);
  return folder;
}

export function placeNote(
  state: ServiceState,
  userId: string,
  scope: Scope,
  jobId: string,
  change: Partial<Placement>,
): void {
  const placements = userLibrary(state, userId).placements[scope];
  const current = placements.get(jobId) ?? { pinnedAt: null, archivedAt: null, folderId: null };
  placements.set(jobId, { ...current, ...change });
}

/** The Note behind a share token, and who it is shared with. */
export function sharedNoteByToken(state: ServiceState, shareToken: string): { jobId: string; userIds: string[] } | null {
  let jobId: string | null = null;
  const userIds: string[] = [];
  for (const [userId, library] of state.get(libraryStore).users) {
    const entry = library.shared.find((e) => e.shareToken === shareToken);
    if (!entry) continue;
    jobId = entry.jobId;
    userIds.push(userId);
  }
  return jobId === null ? null : { jobId, userIds };
}

/** How many folders the user keeps, in both scopes: the number the allowance counts. */
export function folderUsage(state: ServiceState, userId: string): number {
  const library = state.get(libraryStore).users.get(userId);
  return library ? library.folders.own.length + library.folders.shared.length : 0;
}

// ---- reading the library -------------------------------------------------------------------

interface Entry {
  job: Job;
  placement: Placement;
  shareToken?: string;
}

function scopeOf(req: RouteRequest): Scope {
  const value = req.query.get('scope');
  if (value === null || value === '') return 'own';
  if (value === 'shared') return 'shared';
  throw badRequest('scope must be "shared" when given.', { parameter: 'scope' });
}

const EMPTY_PLACEMENT: Placement = { pinnedAt: null, archivedAt: null, folderId: null };

function entriesOf(state: ServiceState, userId: string, scope: Scope): Entry[] {
  const jobs = state.get(jobStore).jobs;
  const library = userLibrary(state, userId);
  const placements = library.placements[scope];
  const entries: Entry[] = [];
  if (scope === 'own') {
    for (const stored of jobs.values()) {
      if (stored.owner !== userId) continue;
      advanceJob(state, stored);
      entries.push({ job: stored.job, placement: placements.get(stored.job.id) ?? EMPTY_PLACEMENT });
    }
  } else {
    for (const share of library.shared) {
      const stored = jobs.get(share.jobId);
      if (!stored || stored.job.status !== 'completed') continue;
      entries.push({
        job: stored.job,
        placement: placements.get(share.jobId) ?? EMPTY_PLACEMENT,
        shareToken: share.shareToken,
      });
    }
  }
  return entries;
}

function newestFirst(a: Entry, b: Entry): number {
  if (a.job.createdAt !== b.job.createdAt) return a.job.createdAt < b.job.createdAt ? 1 : -1;
  return a.job.id < b.job.id ? 1 : a.job.id > b.job.id ? -1 : 0;
}

function orderedFolders(folders: StoredFolder[]): StoredFolder[] {
  const custom = folders.some((f) => f.position !== null);
  return [...folders].sort((a, b) =>
    custom
      ? (a.position ?? Number.MAX_SAFE_INTEGER) - (b.position ?? Number.MAX_SAFE_INTEGER) || a.createdAt.localeCompare(b.createdAt)
      : a.name.localeCompare(b.name, 'en', { sensitivity: 'base' }) || a.id.localeCompare(b.id),
  );
}

export interface SearchMatch {
  section: 'title' | 'summary' | 'notes' | 'transcript' | 'map';
  excerpt: string;
  text: string;
  ranges: { start: number; end: number }[];
  fingerprint: string;
}

const EXCERPT_CONTEXT = 60;
const PASSAGE_LIMIT = 220;

// The sentence around the first hit: short enough for a card, long enough to recognise.
function passageAround(source: string, at: number, length: number): { text: string; start: number } {
  let start = Math.max(0, source.lastIndexOf('.', at) + 1, source.lastIndexOf('\n', at) + 1);
  let endDot = source.indexOf('.', at + length);
  let end = endDot < 0 ? source.length : endDot + 1;
  const newline = source.indexOf('\n', at + length);
  if (newline >= 0 && newline < end) end = newline;
  if (end - start > PASSAGE_LIMIT) {
    start = Math.max(start, at - Math.floor((PASSAGE_LIMIT - length) / 2));
    end = Math.min(end, start + PASSAGE_LIMIT);
  }
  while (start < at && /\s/.test(source[start]!)) start += 1;
  return { text: source.slice(start, end).trimEnd(), start };
}

function rangesOf(text: string, needle: string): { start: number; end: number }[] {
  const ranges: { start: number; end: number }[] = [];
  const haystack = text.toLocaleLowerCase('en');
  let from = 0;
  for (;;) {
    const at = haystack.indexOf(needle, from);
    if (at < 0) break;
    ranges.push({ start: at, end: at + needle.length });
    from = at + needle.length;
  }
  return ranges;
}

// A Note without text of its own reads as the results record of its mode, which is what its
// Note page shows; markers are dropped, as the page shows the text without them.
const fixtureContents = new Map<string, NoteContent>();

function fixtureContent(mode: string): NoteContent {
  let content = fixtureContents.get(mode);
  if (content) return content;
  const fixture = fixtureFor(mode);
  const plain = (lines: readonly string[]) => lines.map((line) => line.replace(/\*\*|__|`/g, '')).join('\n');
  const notes = [
    ...fixture.tasks.map((task) => task.title),
    ...(fixture.general?.themes ?? []),
    ...(fixture.general?.ideaClusters.flatMap((cluster) => cluster.ideas) ?? []),
    ...(fixture.study?.concepts ?? []),
    ...(fixture.study?.definitions.map((d) => `${d.term}: ${d.definition}`) ?? []),
    ...(fixture.actions?.decisions ?? []),
    ...(fixture.actions?.blockers ?? []),
  ];
  content = {
    summary: plain([fixture.summary.summary, ...fixture.summary.bulletNotes]),
    notes: plain(notes),
    map: plain(fixture.mindMap.nodes.map((node) => node.label)),
    transcript: transcriptFrom(fixture.segments).namedText,
  };
  fixtureContents.set(mode, content);
  return content;
}

function findMatch(job: Job, content: NoteContent | undefined, q: string): SearchMatch | null {
  const needle = q.toLocaleLowerCase('en');
  const sections: [SearchMatch['section'], string | undefined][] = [
    ['title', job.title ?? ''],
    ['summary', content?.summary],
    ['notes', content?.notes],
    ['map', content?.map],
    ['transcript', content?.transcript],
  ];
  for (const [section, source] of sections) {
    if (!source) continue;
    // Lower-casing keeps the length of these texts, so offsets carry over.
    const at = source.toLocaleLowerCase('en').indexOf(needle);
    if (at < 0) continue;
    const passage = passageAround(source, at, needle.length);
    const before = source.slice(Math.max(0, passage.start - EXCERPT_CONTEXT), passage.start);
    const after = source.slice(passage.start + passage.text.length, passage.start + passage.text.length + EXCERPT_CONTEXT);
    const lead = passage.start - before.length > 0 ? '…' : '';
    const tail = passage.start + passage.text.length + after.length < source.length ? '…' : '';
    const excerpt = `${lead}${before.replace(/^\S*\s/, '')}${passage.text}${after.replace(/\s\S*$/, '')}${tail}`
      .replace(/\s+/g, ' ')
      .trim();
    const text = passage.text;
    const fingerprint = createHash('sha256')
      .update(`${job.id}\u0000${section}\u0000${text}\u0000${needle}\u0000${job.updatedAt}`)
      .digest('base64url')
      .slice(0, 16);
    return { section, excerpt: excerpt.includes(text) ? excerpt : text, text, ranges: rangesOf(text, needle), fingerprint };
  }
  return null;
}

async function getLibrary(req: RouteRequest) {
  const { userId } = await requireUser(req);
  const scope = scopeOf(req);
  const q = (req.query.get('q') ?? '').trim();
  const view = req.query.get('view') || 'all';
  if (!['all', 'unfiled', 'archived'].includes(view)) {
    throw badRequest('view must be "all", "unfiled" or "archived".', { parameter: 'view' });
  }
  const folderId = req.query.get('folderId') || null;
  const offset = intParam(req.query, 'offset', { min: 0, max: 1_000_000, fallback: 0 });
  const limit = intParam(req.query, 'limit', { min: 1, max: MAX_PAGE, fallback: DEFAULT_PAGE });
  const library = userLibrary(req.state, userId);
  const folders = library.folders[scope];
  if (folderId !== null && !folders.some((f) => f.id === folderId)) throw notFound('This folder no longer exists.');

  const entries = entriesOf(req.state, userId, scope);
  const live = entries.filter((e) => e.placement.archivedAt === null);
  const counts = {
    all: live.length,
    unfiled: live.filter((e) => e.placement.folderId === null).length,
    archived: entries.length - live.length,
  };
  const noteCounts = new Map<string, number>();
  for (const entry of live) {
    const id = entry.placement.folderId;
    if (id !== null) noteCounts.set(id, (noteCounts.get(id) ?? 0) + 1);
  }

  let chosen: Entry[];
  if (view === 'archived') chosen = entries.filter((e) => e.placement.archivedAt !== null);
  else if (view === 'unfiled') chosen = live.filter((e) => e.placement.folderId === null);
  else chosen = live;
  if (folderId !== null) chosen = chosen.filter((e) => e.placement.folderId === folderId);

  const content = req.state.get(libraryStore).content;
  let ordered: { entry: Entry; match?: SearchMatch }[];
  if (q !== '') {
    ordered = [];
    for (const entry of chosen.sort(newestFirst)) {
      const match = findMatch(entry.job, content.get(entry.job.id) ?? fixtureContent(entry.job.mode), q);
      if (match) ordered.push({ entry, match });
    }
  } else {
    // Pinned Notes lead, most recently pinned first, so the first page always shows them.
    const pinned = chosen
      .filter((e) => e.placement.pinnedAt !== null && e.placement.archivedAt === null)
      .sort((a, b) => (a.placement.pinnedAt! < b.placement.pinnedAt! ? 1 : a.placement.pinnedAt! > b.placement.pinnedAt! ? -1 : newestFirst(a, b)));
    const rest = chosen.filter((e) => !pinned.includes(e)).sort(newestFirst);
    ordered = [...pinned, ...rest].map((entry) => ({ entry }));
  }

  const byId = new Map(folders.map((f) => [f.id, f]));
  const page = ordered.slice(offset, offset + limit).map(({ entry, match }) => {
    const folder = entry.placement.folderId === null ? null : byId.get(entry.placement.folderId);
    return {
      job: entry.job,
      pinnedAt: entry.placement.pinnedAt,
      archivedAt: entry.placement.archivedAt,
      ...(entry.shareToken ? { shareToken: entry.shareToken } : {}),
      ...(match ? { match } : {}),
      workstreamCount: scope === 'own' ? (library.workstreamCounts.get(entry.job.id) ?? 0) : 0,
      folder: folder ? { id: folder.id, name: folder.name } : null,
    };
  });
  return json({
    notes: page,
    folders: orderedFolders(folders).map((f) => ({
      id: f.id,
      name: f.name,
      noteCount: noteCounts.get(f.id) ?? 0,
      position: f.position,
    })),
    counts,
    total: ordered.length,
    nextOffset: offset + limit < ordered.length ? offset + limit : null,
  });
}

// ---- organisation --------------------------------------------------------------------------

function jobIdsOf(body: Record<string, unknown>): string[] {
  const ids = body.jobIds;
  if (!Array.isArray(ids) || ids.length === 0 || ids.length > MAX_ORGANIZE || !ids.every((id) => typeof id === 'string' && id !== '')) {
    throw badRequest(`jobIds must list 1 to ${MAX_ORGANIZE} Note ids.`, { field: 'jobIds' });
  }
  return [...new Set(ids as string[])];
}

async function organize(req: RouteRequest) {
  const { userId } = await requireUser(req);
  const scope = scopeOf(req);
  const body = await req.jsonObject();
  const jobIds = jobIdsOf(body);
  const changes = ['pinned', 'archived', 'folderId'].filter((key) => key in body);
  if (changes.length !== 1) {
    throw badRequest('Send exactly one of pinned, archived or folderId.', { field: 'pinned' });
  }
  const known = new Set(entriesOf(req.state, userId, scope).map((e) => e.job.id));
  const missing = jobIds.filter((id) => !known.has(id));
  if (missing.length > 0) throw notFound('Some of these Notes no longer exist.', { jobIds: missing });

  const now = new Date().toISOString();
  let change: Partial<Placement>;
  if ('pinned' in body) {
    if (typeof body.pinned !== 'boolean') throw badRequest('pinned must be true or false.', { field: 'pinned' });
    change = { pinnedAt: body.pinned ? now : null };
  } else if ('archived' in body) {
    if (typeof body.archived !== 'boolean') throw badRequest('archived must be true or false.', { field: 'archived' });
    change = { archivedAt: body.archived ? now : null };
  } else {
    const folderId = body.folderId;
    if (folderId !== null && typeof folderId !== 'string') {
      throw badRequest('folderId must be a folder id, or null for Unfiled.', { field: 'folderId' });
    }
    if (folderId !== null && !userLibrary(req.state, userId).folders[scope].some((f) => f.id === folderId)) {
      throw notFound('This folder no longer exists.');
    }
    change = { folderId };
  }
  for (const id of jobIds) placeNote(req.state, userId, scope, id, change);
  return json({ updated: jobIds.length });
}

// ---- folders -------------------------------------------------------------------------------

function folderName(body: Record<string, unknown>): string {
  const name = typeof body.name === 'string' ? body.name.trim() : '';
  if (name === '') throw badRequest('Give the folder a name.', { field: 'name' });
  if ([...name].length > MAX_FOLDER_NAME) {
    throw badRequest(`A folder name can be at most ${MAX_FOLDER_NAME} characters.`, { field: 'name' });
  }
  return name;
}

export function folderLimit(state: ServiceState): number | null {
  const library = scenarioValue(state, 'library');
  if (isPlainObject(library) && typeof library.folderLimit === 'number') return library.folderLimit;
  const billing = scenarioValue(state, 'billing');
  const usage = isPlainObject(billing) ? billing.usage : undefined;
  const meter = isPlainObject(usage) ? usage.folders : undefined;
  if (isPlainObject(meter) && 'limit' in meter) return typeof meter.limit === 'number' ? meter.limit : null;
  return DEFAULT_FOLDER_LIMIT;
}

function folderJson(folder: StoredFolder, noteCount = 0) {
  return { id: folder.id, name: folder.name, noteCount, position: folder.position };
}

async function createFolder(req: RouteRequest) {
  const { userId } = await requireUser(req);
  const scope = scopeOf(req);
  const name = folderName(await req.jsonObject());
  const limit = folderLimit(req.state);
  const used = folderUsage(req.state, userId);
  if (limit !== null && used >= limit) {
    throw new ServiceError(402, 'PLAN_LIMIT_REACHED', `Your plan allows ${limit} folders.`, {
      resource: 'folders',
      used,
      limit,
    });
  }
  return json({ folder: folderJson(addFolder(req.state, userId, scope, name)) }, 201);
}

function ownFolder(req: RouteRequest, userId: string, scope: Scope): StoredFolder {
  const folder = userLibrary(req.state, userId).folders[scope].find((f) => f.id === req.params.folderId);
  if (!folder) throw notFound('This folder no longer exists.');
  return folder;
}

async function renameFolder(req: RouteRequest) {
  const { userId } = await requireUser(req);
  const scope = scopeOf(req);
  const folder = ownFolder(req, userId, scope);
  folder.name = folderName(await req.jsonObject());
  return json({ folder: folderJson(folder) });
}

async function deleteFolder(req: RouteRequest) {
  const { userId } = await requireUser(req);
  const scope = scopeOf(req);
  const folder = ownFolder(req, userId, scope);
  const library = userLibrary(req.state, userId);
  library.folders[scope] = library.folders[scope].filter((f) => f !== folder);
  for (const placement of library.placements[scope].values()) {
    if (placement.folderId === folder.id) placement.folderId = null;
  }
  return json({ deleted: true });
}

async function saveOrder(req: RouteRequest) {
  const { userId } = await requireUser(req);
  const scope = scopeOf(req);
  const body = await req.jsonObject();
  const folders = userLibrary(req.state, userId).folders[scope];
  if (body.folderIds === null) {
    for (const folder of folders) folder.position = null;
    return json({ folders: orderedFolders(folders).map((f) => folderJson(f)) });
  }
  const ids = body.folderIds;
  const valid =
    Array.isArray(ids) &&
    ids.every((id) => typeof id === 'string') &&
    new Set(ids).size === ids.length &&
    ids.length === folders.length &&
    folders.every((f) => ids.includes(f.id));
  if (!valid) {
    throw badRequest('folderIds must list every folder once, or be null for alphabetical order.', { field: 'folderIds' });
  }
  for (const folder of folders) folder.position = (ids as string[]).indexOf(folder.id);
  return json({ folders: orderedFolders(folders).map((f) => folderJson(f)) });
}

// ---- jobs ----------------------------------------------------------------------------------

async function listJobs(req: RouteRequest) {
  const { userId } = await requireUser(req);
  const own: StoredJob[] = [];
  for (const stored of req.state.get(jobStore).jobs.values()) {
    if (stored.owner !== userId) continue;
    advanceJob(req.state, stored);
    own.push(stored);
  }
  own.sort((a, b) => (a.job.createdAt < b.job.createdAt ? 1 : a.job.createdAt > b.job.createdAt ? -1 : b.job.id.localeCompare(a.job.id)));
  return json({ jobs: own.map((s) => s.job) });
}

async function deleteJob(req: RouteRequest) {
  const { userId } = await requireUser(req);
  const jobs = req.state.get(jobStore);
  const stored = jobs.jobs.get(req.params.id!);
  if (!stored || stored.owner !== userId) throw notFound('This Note no longer exists.');
  jobs.jobs.delete(stored.job.id);
  for (const [key, id] of jobs.byKey) if (id === stored.job.id) jobs.byKey.delete(key);
  const store = req.state.get(libraryStore);
  store.content.delete(stored.job.id);
  for (const library of store.users.values()) {
    library.placements.own.delete(stored.job.id);
    library.placements.shared.delete(stored.job.id);
    library.shared = library.shared.filter((entry) => entry.jobId !== stored.job.id);
    library.workstreamCounts.delete(stored.job.id);
  }
  return json({ deleted: true });
}

export const library: RouteModule = {
  routes: [
    route('GET', '/notes/library', getLibrary),
    route('PATCH', '/notes/library/organization', organize),
    route('POST', '/notes/folders', createFolder),
    route('PUT', '/notes/folders/order', saveOrder),
    route('PATCH', '/notes/folders/:folderId', renameFolder),
    route('DELETE', '/notes/folders/:folderId', deleteFolder),
    route('GET', '/jobs', listJobs),
    route('DELETE', '/jobs/:id', deleteJob),
  ],
};

registerSeeder('library', 10, seedLibrary);
