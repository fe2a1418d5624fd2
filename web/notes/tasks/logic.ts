import type { Task, TaskCounts, WorkstreamTaskViewName } from './types';

/** The local calendar date, written YYYY-MM-DD. */
export function localToday(now: Date = new Date()): string {
  const pad = (n: number) => String(n).padStart(2, '0');
  return `${now.getFullYear()}-${pad(now.getMonth() + 1)}-${pad(now.getDate())}`;
}

export function isOverdue(task: Task, today: string = localToday()): boolean {
  return task.status === 'todo' && typeof task.dueDate === 'string' && task.dueDate !== '' && task.dueDate < today;
}

function earlier(a: string | null | undefined, b: string | null | undefined): number {
  const x = a ?? '';
  const y = b ?? '';
  return x < y ? -1 : x > y ? 1 : 0;
}

/** To-do tasks: dated before undated, earlier due date first, then earlier creation. */
export function sortTodo(tasks: readonly Task[]): Task[] {
  return tasks
    .filter((task) => task.status === 'todo')
    .sort((a, b) => {
      const aDated = Boolean(a.dueDate);
      const bDated = Boolean(b.dueDate);
      if (aDated && bDated) return earlier(a.dueDate, b.dueDate) || earlier(a.createdAt, b.createdAt);
      if (aDated !== bDated) return aDated ? -1 : 1;
      return earlier(a.createdAt, b.createdAt);
    });
}

/** Done tasks, the latest finished first. */
export function sortDone(tasks: readonly Task[]): Task[] {
  const finished = (task: Task) => task.completedAt ?? task.updatedAt ?? '';
  return tasks.filter((task) => task.status === 'done').sort((a, b) => earlier(finished(b), finished(a)));
}

/** A Workstream list keeps its order, with the tasks being analysed in front. */
export function workstreamOrder(tasks: readonly Task[]): Task[] {
  return [...tasks.filter((t) => t.lifecycle === 'analyzing'), ...tasks.filter((t) => t.lifecycle !== 'analyzing')];
}

function searchable(text: string): string {
  return text.toLowerCase().replace(/\s+/g, ' ').trim();
}

export function searchTasks(tasks: readonly Task[], query: string): Task[] {
  const wanted = searchable(query);
  if (wanted === '') return [...tasks];
  return tasks.filter((task) => searchable(`${task.title} ${task.owner ?? ''}`).includes(wanted));
}

export const EDITED_HERE = 'Edited here';

export function taskSourceLabel(task: Task): string | null {
  const notes = task.sourceNotes ?? [];
  if (task.origin === 'note_derived' && notes.length > 0) {
    let label = `From “${notes[0]!.title}”`;
    if (notes.length > 1) label += ` +${notes.length - 1} more`;
    if (task.sourceLabel === EDITED_HERE) label += ` · ${EDITED_HERE}`;
    return label;
  }
  return task.sourceLabel ? task.sourceLabel : null;
}

// ---- Workstream views and count changes ------------------------------------------------------

export function inView(task: Task | null | undefined, view: WorkstreamTaskViewName): boolean {
  if (!task) return false;
  switch (view) {
    case 'active':
      return task.lifecycle === 'active' || task.lifecycle === 'analyzing';
    case 'needs_review':
      return task.lifecycle === 'needs_review' || task.reviewState === 'open';
    case 'closed':
      return task.lifecycle === 'done' || task.lifecycle === 'archived';
  }
}

export const ZERO_COUNTS: TaskCounts = { active: 0, needsReview: 0, closed: 0 };

/** For each view, whether the new version is in it less whether the old one was. */
export function countDelta(before: Task | null | undefined, after: Task | null | undefined): TaskCounts {
  const d = (view: WorkstreamTaskViewName) => Number(inView(after, view)) - Number(inView(before, view));
  return { active: d('active'), needsReview: d('needs_review'), closed: d('closed') };
}

export function addCounts(a: TaskCounts, b: TaskCounts, floor = false): TaskCounts {
  const sum = (x: number, y: number) => (floor ? Math.max(0, x + y) : x + y);
  return { active: sum(a.active, b.active), needsReview: sum(a.needsReview, b.needsReview), closed: sum(a.closed, b.closed) };
}

export function negateCounts(a: TaskCounts): TaskCounts {
  return { active: -a.active, needsReview: -a.needsReview, closed: -a.closed };
}

export function isZeroCounts(a: TaskCounts): boolean {
  return a.active === 0 && a.needsReview === 0 && a.closed === 0;
}

// ---- Texts -----------------------------------------------------------------------------------

export function taskLine(task: Task): string {
  const parts: string[] = [];
  if (task.owner) parts.push(`Owner: ${task.owner}`);
  if (task.dueDate) parts.push(`Due: ${task.dueDate}`);
  const extra = parts.length > 0 ? ` (${parts.join(', ')})` : '';
  return `- [${task.status === 'done' ? 'x' : ' '}] ${task.title}${extra}`;
}

export function tasksMarkdown(heading: string, tasks: readonly Task[]): string {
  const body = tasks.length > 0 ? tasks.map(taskLine).join('\n') : 'No tasks yet.';
  return `## ${heading}\n\n${body}`;
}

export function taskHeadingId(heading: string): string {
  return `task-heading-${heading.replace(/\s+/g, '-').toLowerCase()}`;
}

const DUE_TAIL = /\s*due\s*:\s*(\d{4}-\d{2}-\d{2})\s*\.\s*$/i;
const OWNER_TAIL = /\s*owner\s*:\s*([^.]*?)\s*\.\s*$/i;

/** A task passage loses its trailing "Due: <date>." and then "Owner: <name>." into fields. */
export function parseEvidencePassage(
  sourceType: string,
  text: string,
): { text: string; owner: string | null; dueDate: string | null } {
  if (sourceType !== 'task') return { text, owner: null, dueDate: null };
  let rest = text;
  let dueDate: string | null = null;
  let owner: string | null = null;
  const due = DUE_TAIL.exec(rest);
  if (due) {
    dueDate = due[1]!;
    rest = rest.slice(0, due.index);
  }
  const who = OWNER_TAIL.exec(rest);
  if (who && who[1]!.trim() !== '') {
    owner = who[1]!.trim();
    rest = rest.slice(0, who.index);
  }
  return { text: rest.trim(), owner, dueDate };
}

const US_DATE = new Intl.DateTimeFormat('en-US', { month: 'short', day: 'numeric', year: 'numeric', timeZone: 'UTC' });

/** A calendar date (or time stamp) as "Mar 4, 2026", read in UTC; unreadable text stays as it is. */
export function formatTaskDate(value: string): string {
  const time = Date.parse(/^\d{4}-\d{2}-\d{2}$/.test(value) ? `${value}T00:00:00Z` : value);
  return Number.isNaN(time) ? value : US_DATE.format(new Date(time));
}

/** Whether a YYYY-MM-DD text names a real calendar day. */
export function isCalendarDate(value: string): boolean {
  const match = /^(\d{4})-(\d{2})-(\d{2})$/.exec(value);
  if (!match) return false;
  const [year, month, day] = [Number(match[1]), Number(match[2]), Number(match[3])];
  const date = new Date(Date.UTC(year, month - 1, day));
  return date.getUTCFullYear() === year && date.getUTCMonth() === month - 1 && date.getUTCDate() === day;
}

/** The failure's own message, else the fixed sentence. */
export function failureMessage(error: unknown, fallback: string): string {
  return error instanceof Error && error.message ? error.message : fallback;
}
