import { requireUser } from '../auth.ts';
import { ServiceError, badRequest, notFound } from '../errors.ts';
import { isPlainObject, json, type RouteRequest } from '../http.ts';
import { route } from '../router.ts';
import { scenarioValue } from '../scenario.ts';
import { registerSeeder } from '../seed.ts';
import type { RouteModule } from '../service.ts';
import { defineStore, type ServiceState } from '../state.ts';
import { newTaskId, tasksForJob, type ResultJob, type TaskRecord } from '../fixtures/results/index.ts';
import { advanceJob } from './jobs.ts';
import { jobStore, type StoredJob } from './uploads.ts';

// Tasks of Notes (/jobs/{id}/tasks) and of Workstreams (/memory/projects/{id}/tasks).
// Every change answers {task}. A Note's tasks start as the ones its results were made with, the
// first time they are read after the job completes; a Workstream's list starts empty unless the
// Workstreams seed fills it (seedWorkstreamTasks).
//
//   GET    <base>                      Note: {tasks}; Workstream: {tasks, counts, nextCursor},
//                                      query view=active|needs_review|closed (default active), cursor
//   POST   <base>                      {title, owner, dueDate} → 201 {task}
//   PATCH  <base>/{taskId}             any of {title, owner, dueDate, status}
//   POST   <base>/{taskId}/complete    POST <base>/{taskId}/reopen
//   DELETE <base>/{taskId}             {deleted: true, id}
//   Workstreams also: POST …/archive, …/restore, GET <base>/{taskId} (detail),
//                     POST …/review/accept, …/review/keep
//
// Scenario switch: tasks: {"pageSize": N} pages a Workstream's list N at a time (default 50).

export const TITLE_MAX = 500;
export const OWNER_MAX = 120;
const DEFAULT_PAGE_SIZE = 50;

// ---- Notes --------------------------------------------------------------------------------------

/** The signed-in user's job with its status brought up to date; another user's job is unknown. */
export async function ownJob(req: RouteRequest): Promise<{ userId: string; stored: StoredJob }> {
  const { userId } = await requireUser(req);
  const stored = req.state.get(jobStore).jobs.get(req.params.id!);
  if (!stored || stored.owner !== userId) throw notFound('This Note no longer exists.');
  advanceJob(req.state, stored);
  return { userId, stored };
}

export async function completedJob(req: RouteRequest): Promise<{ userId: string; stored: StoredJob }> {
  const found = await ownJob(req);
  if (found.stored.job.status !== 'completed') {
    throw new ServiceError(409, 'JOB_NOT_COMPLETED', 'This Note is still being prepared.');
  }
  return found;
}

const noteTaskStore = defineStore('tasks.notes', () => new Map<string, TaskRecord[]>());

/** A completed Note's tasks, made from its results the first time they are asked for. */
export function noteTasksOf(state: ServiceState, job: ResultJob): TaskRecord[] {
  const store = state.get(noteTaskStore);
  let list = store.get(job.id);
  if (!list) {
    list = tasksForJob(job);
    store.set(job.id, list);
  }
  return list;
}

// ---- Workstreams ----------------------------------------------------------------------------------

export interface WorkstreamTaskRecord extends TaskRecord {
  lifecycle: 'active' | 'analyzing' | 'needs_review' | 'done' | 'archived';
  reviewState: string | null;
}

export interface WorkstreamTaskDetail {
  review: {
    title?: string | null;
    description?: string | null;
    proposedTitle?: string | null;
    changedFields: string[];
    proposedOwner?: string | null;
    proposedDueDate?: string | null;
    proposedLifecycle?: string | null;
  } | null;
  evidence: { id: string; sourceType: string; sourceText: string; note: { title: string } | null; sourceLabel: string | null }[];
}

interface ProjectTasks {
  tasks: WorkstreamTaskRecord[];
  details: Map<string, WorkstreamTaskDetail>;
}

const projectTaskStore = defineStore('tasks.projects', () => new Map<string, ProjectTasks>());

function projectKey(userId: string, projectId: string): string {
  return `${userId}\u0000${projectId}`;
}

function projectTasks(state: ServiceState, userId: string, projectId: string): ProjectTasks {
  const store = state.get(projectTaskStore);
  const key = projectKey(userId, projectId);
  let entry = store.get(key);
  if (!entry) {
    entry = { tasks: [], details: new Map() };
    store.set(key, entry);
  }
  return entry;
}

/** For the Workstreams seed and tests: adds tasks (with their review and evidence) to a Workstream. */
export function seedWorkstreamTasks(
  state: ServiceState,
  userId: string,
  projectId: string,
  seeds: (Partial<WorkstreamTaskRecord> & { title: string; detail?: Partial<WorkstreamTaskDetail> })[],
): WorkstreamTaskRecord[] {
  const entry = projectTasks(state, userId, projectId);
  const now = Date.now();
  return seeds.map((seed, i) => {
    const { detail, ...fields } = seed;
    const created = new Date(now - (seeds.length - i) * 60_000).toISOString();
    const task: WorkstreamTaskRecord = {
      id: newTaskId(),
      owner: null,
      dueDate: null,
      status: 'todo',
      lifecycle: 'active',
      reviewState: null,
      origin: null,
      sourceNotes: [],
      sourceLabel: null,
      createdAt: created,
      updatedAt: created,
      completedAt: null,
      section: 'general_next_step',
      ...fields,
    };
    if (task.status === 'done' && task.completedAt === null) task.completedAt = task.updatedAt;
    entry.tasks.push(task);
    entry.details.set(task.id, { review: detail?.review ?? null, evidence: detail?.evidence ?? [] });
    return task;
  });
}

type ViewName = 'active' | 'needs_review' | 'closed';

function inView(task: WorkstreamTaskRecord, view: ViewName): boolean {
  if (view === 'active') return task.lifecycle === 'active' || task.lifecycle === 'analyzing';
  if (view === 'needs_review') return task.lifecycle === 'needs_review' || task.reviewState === 'open';
  return task.lifecycle === 'done' || task.lifecycle === 'archived';
}

function counts(tasks: readonly WorkstreamTaskRecord[]) {
  return {
    active: tasks.filter((t) => inView(t, 'active')).length,
    needsReview: tasks.filter((t) => inView(t, 'needs_review')).length,
    closed: tasks.filter((t) => inView(t, 'closed')).length,
  };
}

function pageSize(state: ServiceState): number {
  const options = scenarioValue(state, 'tasks');
  const size = isPlainObject(options) ? options.pageSize : undefined;
  return typeof size === 'number' && Number.isInteger(size) && size > 0 && size <= 1000 ? size : DEFAULT_PAGE_SIZE;
}

// ---- Bodies ---------------------------------------------------------------------------------------

function isCalendarDate(value: string): boolean {
  const m = /^(\d{4})-(\d{2})-(\d{2})$/.exec(value);
  if (!m) return false;
  const d = new Date(Date.UTC(Number(m[1]), Number(m[2]) - 1, Number(m[3])));
  return d.getUTCFullYear() === Number(m[1]) && d.getUTCMonth() === Number(m[2]) - 1 && d.getUTCDate() === Number(m[3]);
}

interface TaskFields {
  title?: string;
  owner?: string | null;
  dueDate?: string | null;
  status?: 'todo' | 'done';
}

function readFields(body: Record<string, unknown>, creating: boolean): TaskFields {
  const out: TaskFields = {};
  if (creating || 'title' in body) {
    const title = body.title;
    if (typeof title !== 'string' || title.trim() === '') throw badRequest('A task needs a title.', { field: 'title' });
    if (title.trim().length > TITLE_MAX) {
      throw badRequest(`A task title can be at most ${TITLE_MAX} characters.`, { field: 'title' });
    }
    out.title = title.trim();
  }
  if ('owner' in body) {
    const owner = body.owner;
    if (owner !== null && typeof owner !== 'string') throw badRequest('The owner must be text or null.', { field: 'owner' });
    const trimmed = typeof owner === 'string' ? owner.trim() : '';
    if (trimmed.length > OWNER_MAX) throw badRequest(`An owner can be at most ${OWNER_MAX} characters.`, { field: 'owner' });
    out.owner = trimmed === '' ? null : trimmed;
  }
  if ('dueDate' in body) {
    const due = body.dueDate;
    if (due !== null && (typeof due !== 'string' || (due !== '' && !isCalendarDate(due)))) {
      throw badRequest('The due date must be a date written YYYY-MM-DD, or null.', { field: 'dueDate' });
    }
    out.dueDate = due === '' ? null : (due as string | null);
  }
  if (!creating && 'status' in body) {
    if (body.status !== 'todo' && body.status !== 'done') {
      throw badRequest('The status must be "todo" or "done".', { field: 'status' });
    }
    out.status = body.status;
  }
  return out;
}

function applyFields<T extends TaskRecord>(task: T, fields: TaskFields, now: string): T {
  const edited =
    (fields.title !== undefined && fields.title !== task.title) ||
    (fields.owner !== undefined && fields.owner !== task.owner) ||
    (fields.dueDate !== undefined && fields.dueDate !== task.dueDate);
  if (fields.title !== undefined) task.title = fields.title;
  if (fields.owner !== undefined) task.owner = fields.owner;
  if (fields.dueDate !== undefined) task.dueDate = fields.dueDate;
  if (edited && task.origin === 'note_derived') task.sourceLabel = 'Edited here';
  if (fields.status !== undefined && fields.status !== task.status) setStatus(task, fields.status, now);
  task.updatedAt = now;
  return task;
}

function setStatus(task: TaskRecord, status: 'todo' | 'done', now: string): void {
  task.status = status;
  task.completedAt = status === 'done' ? now : null;
  const ws = task as Partial<WorkstreamTaskRecord>;
  if (ws.lifecycle !== undefined) ws.lifecycle = status === 'done' ? 'done' : 'active';
}

function newTask(fields: TaskFields, section: string, now: string): TaskRecord {
  return {
    id: newTaskId(),
    title: fields.title!,
    owner: fields.owner ?? null,
    dueDate: fields.dueDate ?? null,
    status: 'todo',
    origin: null,
    sourceNotes: [],
    sourceLabel: null,
    createdAt: now,
    updatedAt: now,
    completedAt: null,
    section,
  };
}

function taskNotFound(): ServiceError {
  return notFound('This task no longer exists.');
}

// ---- Note routes ----------------------------------------------------------------------------------

async function noteTasks(req: RouteRequest): Promise<{ job: StoredJob['job']; tasks: TaskRecord[] }> {
  const { stored } = await completedJob(req);
  return { job: stored.job, tasks: noteTasksOf(req.state, stored.job) };
}

async function noteTask(req: RouteRequest): Promise<{ tasks: TaskRecord[]; task: TaskRecord }> {
  const { tasks } = await noteTasks(req);
  const task = tasks.find((t) => t.id === req.params.taskId);
  if (!task) throw taskNotFound();
  return { tasks, task };
}

const SECTIONS: Record<string, string> = { general: 'general_next_step', meeting: 'meeting_action', study: 'study_guide' };

const noteRoutes = [
  route('GET', '/jobs/:id/tasks', async (req) => json({ tasks: (await noteTasks(req)).tasks })),
  route('POST', '/jobs/:id/tasks', async (req) => {
    const { job, tasks } = await noteTasks(req);
    const fields = readFields(await req.jsonObject(), true);
    const task = newTask(fields, SECTIONS[job.mode] ?? 'general_next_step', new Date().toISOString());
    tasks.push(task);
    return json({ task }, 201);
  }),
  route('PATCH', '/jobs/:id/tasks/:taskId', async (req) => {
    const { task } = await noteTask(req);
    const fields = readFields(await req.jsonObject(), false);
    return json({ task: applyFields(task, fields, new Date().toISOString()) });
  }),
  route('POST', '/jobs/:id/tasks/:taskId/complete', async (req) => {
    const { task } = await noteTask(req);
    return json({ task: applyFields(task, { status: 'done' }, new Date().toISOString()) });
  }),
  route('POST', '/jobs/:id/tasks/:taskId/reopen', async (req) => {
    const { task } = await noteTask(req);
    return json({ task: applyFields(task, { status: 'todo' }, new Date().toISOString()) });
  }),
  route('DELETE', '/jobs/:id/tasks/:taskId', async (req) => {
    const { tasks, task } = await noteTask(req);
    tasks.splice(tasks.indexOf(task), 1);
    return json({ deleted: true, id: task.id });
  }),
];

// ---- Workstream routes ------------------------------------------------------------------------------

async function workstream(req: RouteRequest): Promise<ProjectTasks> {
  const { userId } = await requireUser(req);
  return projectTasks(req.state, userId, req.params.projectId!);
}

async function workstreamTask(req: RouteRequest): Promise<{ entry: ProjectTasks; task: WorkstreamTaskRecord }> {
  const entry = await workstream(req);
  const task = entry.tasks.find((t) => t.id === req.params.taskId);
  if (!task) throw taskNotFound();
  return { entry, task };
}

function listWorkstream(req: RouteRequest, entry: ProjectTasks) {
  const viewParam = req.query.get('view') ?? 'active';
  if (viewParam !== 'active' && viewParam !== 'needs_review' && viewParam !== 'closed') {
    throw badRequest('The view must be "active", "needs_review" or "closed".', { parameter: 'view' });
  }
  const view: ViewName = viewParam;
  const cursorParam = req.query.get('cursor');
  let offset = 0;
  if (cursorParam !== null) {
    offset = /^\d{1,9}$/.test(cursorParam) ? Number(cursorParam) : -1;
    if (offset < 0) throw badRequest('The cursor is not valid.', { parameter: 'cursor' });
  }
  const size = pageSize(req.state);
  const all = entry.tasks.filter((t) => inView(t, view));
  const page = all.slice(offset, offset + size);
  const next = offset + size < all.length ? String(offset + size) : null;
  return json({ tasks: page, counts: counts(entry.tasks), nextCursor: next });
}

function reviewDone(task: WorkstreamTaskRecord, entry: ProjectTasks, now: string): void {
  task.reviewState = null;
  if (task.lifecycle === 'needs_review') task.lifecycle = task.status === 'done' ? 'done' : 'active';
  task.updatedAt = now;
  const detail = entry.details.get(task.id);
  if (detail) detail.review = null;
}

const base = '/memory/projects/:projectId/tasks';

const workstreamRoutes = [
  route('GET', base, async (req) => listWorkstream(req, await workstream(req))),
  route('POST', base, async (req) => {
    const entry = await workstream(req);
    const fields = readFields(await req.jsonObject(), true);
    const task: WorkstreamTaskRecord = {
      ...newTask(fields, 'general_next_step', new Date().toISOString()),
      lifecycle: 'active',
      reviewState: null,
    };
    entry.tasks.push(task);
    entry.details.set(task.id, { review: null, evidence: [] });
    return json({ task }, 201);
  }),
  route('GET', `${base}/:taskId`, async (req) => {
    const { entry, task } = await workstreamTask(req);
    const detail = entry.details.get(task.id) ?? { review: null, evidence: [] };
    return json({ task, review: detail.review, evidence: detail.evidence });
  }),
  route('PATCH', `${base}/:taskId`, async (req) => {
    const { task } = await workstreamTask(req);
    const fields = readFields(await req.jsonObject(), false);
    return json({ task: applyFields(task, fields, new Date().toISOString()) });
  }),
  route('POST', `${base}/:taskId/complete`, async (req) => {
    const { task } = await workstreamTask(req);
    return json({ task: applyFields(task, { status: 'done' }, new Date().toISOString()) });
  }),
  route('POST', `${base}/:taskId/reopen`, async (req) => {
    const { task } = await workstreamTask(req);
    return json({ task: applyFields(task, { status: 'todo' }, new Date().toISOString()) });
  }),
  route('POST', `${base}/:taskId/archive`, async (req) => {
    const { task } = await workstreamTask(req);
    task.lifecycle = 'archived';
    task.updatedAt = new Date().toISOString();
    return json({ task });
  }),
  route('POST', `${base}/:taskId/restore`, async (req) => {
    const { task } = await workstreamTask(req);
    if (task.lifecycle === 'archived') task.lifecycle = task.status === 'done' ? 'done' : 'active';
    task.updatedAt = new Date().toISOString();
    return json({ task });
  }),
  route('POST', `${base}/:taskId/review/accept`, async (req) => {
    const { entry, task } = await workstreamTask(req);
    const review = entry.details.get(task.id)?.review;
    if (!review) throw new ServiceError(409, 'NO_REVIEW', 'This task has no suggestion to review.');
    const now = new Date().toISOString();
    if (review.proposedTitle) task.title = review.proposedTitle;
    if (review.changedFields.includes('owner')) task.owner = review.proposedOwner ?? null;
    if (review.changedFields.includes('dueDate')) task.dueDate = review.proposedDueDate ?? null;
    const proposed = review.proposedLifecycle;
    reviewDone(task, entry, now);
    if (proposed === 'done' || proposed === 'active' || proposed === 'archived') {
      if (proposed !== 'archived') setStatus(task, proposed === 'done' ? 'done' : 'todo', now);
      task.lifecycle = proposed;
    }
    return json({ task });
  }),
  route('POST', `${base}/:taskId/review/keep`, async (req) => {
    const { entry, task } = await workstreamTask(req);
    if (!entry.details.get(task.id)?.review) throw new ServiceError(409, 'NO_REVIEW', 'This task has no suggestion to review.');
    reviewDone(task, entry, new Date().toISOString());
    return json({ task });
  }),
  route('DELETE', `${base}/:taskId`, async (req) => {
    const { entry, task } = await workstreamTask(req);
    entry.tasks.splice(entry.tasks.indexOf(task), 1);
    entry.details.delete(task.id);
    return json({ deleted: true, id: task.id });
  }),
];

export const tasks: RouteModule = { routes: [...noteRoutes, ...workstreamRoutes] };

// Seeded Notes get their tasks at once, so the library's demo Notes open with them.
registerSeeder('tasks', 30, (state, userId) => {
  for (const stored of state.get(jobStore).jobs.values()) {
    if (stored.owner === userId && stored.job.status === 'completed') noteTasksOf(state, stored.job);
  }
});
