import type { InfiniteData } from '@tanstack/react-query';
import type { Task, TaskCounts, TaskPage } from '../../notes/tasks/types';
import type { MemoryFact, SourceInventory, Workstream, WorkstreamOverview, WorkstreamRun } from '../types';

export const STILL_UPDATING_MS = 90_000;

export type PageView = 'overview' | 'tasks' | 'items' | 'changes' | 'sources' | 'map';

export interface FlagInput {
  workstream: Workstream | null;
  buildStarted: boolean;
  run: WorkstreamRun | null | undefined;
  runLoaded: boolean;
  runFailed: boolean;
  buildPending: boolean;
  inventory: SourceInventory | undefined;
  readingBrief: boolean;
  latestBriefExists: boolean;
  latestBriefPending: boolean;
}

export interface PageFlags {
  building: boolean;
  hasContent: boolean;
  firstBuild: boolean;
  updating: boolean;
  focusPending: boolean;
  updateIncomplete: boolean;
  failedNotes: number;
}

export function pageFlags(input: FlagInput): PageFlags {
  const w = input.workstream;
  const building = (input.buildStarted && !input.runLoaded && !input.runFailed) || input.run?.status === 'running';
  const hasContent = Boolean(w?.hasCompletedSnapshot) || input.readingBrief || input.latestBriefExists;
  const firstBuild = Boolean(w) && !hasContent && !input.latestBriefPending && (building || input.buildPending);
  const updating = building || input.buildPending || Boolean(input.inventory?.updating);
  const focusPending = Boolean(w) && (w!.noteCount ?? 0) > 0 && (w!.focus ?? null) !== (w!.appliedFocus ?? null);
  const updateIncomplete = input.run?.status === 'completed' && w?.refreshStatus === 'failed';
  const failedNotes = (input.inventory?.sources ?? []).filter((s) => s.kind === 'note' && s.refreshStatus === 'failed').length;
  return { building, hasContent, firstBuild, updating, focusPending, updateIncomplete, failedNotes };
}

/** Where the page must go instead, if anywhere (the history entry is replaced). */
export function redirectTarget(input: {
  id: string;
  workstream: Workstream | null;
  addSourcesOpen: boolean;
  listLoaded: boolean;
  listFetching: boolean;
}): string | null {
  const base = `/workstreams/${encodeURIComponent(input.id)}`;
  if (input.workstream && input.workstream.sourceCount === 0 && !input.addSourcesOpen) return `${base}/chat`;
  if (input.listLoaded && !input.listFetching && !input.workstream) return '/workstreams';
  return null;
}

export type StatusRow =
  | { kind: 'updating'; still: boolean; briefShown: boolean }
  | { kind: 'focus'; failed: boolean }
  | { kind: 'incomplete'; failedNotes: number }
  | { kind: 'failed' }
  | { kind: 'no-match' }
  | null;

export function statusRow(input: {
  flags: PageFlags;
  latestBriefPending: boolean;
  overviewLoaded: boolean;
  run: WorkstreamRun | null | undefined;
  still: boolean;
  briefShown: boolean;
  workstream: Workstream | null;
}): StatusRow {
  const { flags, run } = input;
  if (flags.updating && !(!flags.hasContent && input.latestBriefPending) && !flags.focusPending) {
    return { kind: 'updating', still: input.still, briefShown: input.briefShown };
  }
  if (flags.focusPending && input.overviewLoaded) return { kind: 'focus', failed: run?.status === 'failed' };
  if (flags.updateIncomplete) return { kind: 'incomplete', failedNotes: flags.failedNotes };
  if (run?.status === 'failed' && input.overviewLoaded) return { kind: 'failed' };
  if (input.workstream?.appliedFocus && run?.status === 'completed' && run.factCount === 0) return { kind: 'no-match' };
  return null;
}

export function incompleteText(failedNotes: number): string {
  if (failedNotes === 1) return 'One Note still needs another try.';
  if (failedNotes > 1) return `${failedNotes} Notes still need another try.`;
  return 'Some sources still need another try.';
}

/** How long until a build that started at `startedAt` counts as still updating (0: already). */
export function stillUpdatingIn(startedAt: string | null | undefined, now: number): number | null {
  const start = startedAt ? Date.parse(startedAt) : Number.NaN;
  if (Number.isNaN(start)) return null;
  return Math.max(0, start + STILL_UPDATING_MS - now);
}

// ---- attention and hidden tasks ----------------------------------------------------------------

export function attentionList(overview: WorkstreamOverview | undefined): MemoryFact[] {
  if (!overview) return [];
  const fromItems = (overview.attentionItems ?? []).map((a) => a.fact).filter(Boolean);
  const list =
    fromItems.length > 0
      ? fromItems
      : (overview.attention ?? []).length > 0
        ? overview.attention
        : [...(overview.openBlockers ?? []), ...(overview.openTasks ?? []), ...(overview.openQuestions ?? [])];
  return list.slice(0, 8);
}

export interface HiddenTasks {
  key: string;
  hidden: Set<string>;
}

/** To-do tasks that left the cached list are hidden from the attention list; those back in it return. */
export function nextHidden(current: Set<string>, before: readonly Task[], after: readonly Task[]): Set<string> {
  const next = new Set(current);
  const afterIds = new Set(after.map((t) => t.id));
  for (const task of before) if (task.status === 'todo' && !afterIds.has(task.id)) next.add(task.id);
  for (const task of after) if (task.status === 'todo') next.delete(task.id);
  return next;
}

// ---- task pages --------------------------------------------------------------------------------

export function addDelta(counts: TaskCounts, delta: TaskCounts): TaskCounts {
  return {
    active: Math.max(0, counts.active + delta.active),
    needsReview: Math.max(0, counts.needsReview + delta.needsReview),
    closed: Math.max(0, counts.closed + delta.closed),
  };
}

export function withCountDelta(data: InfiniteData<TaskPage> | undefined, delta: TaskCounts): InfiniteData<TaskPage> | undefined {
  if (!data) return data;
  return { ...data, pages: data.pages.map((page) => ({ ...page, counts: addDelta(page.counts, delta) })) };
}

/** Each page keeps as many tasks as it held, in order; the last page takes the rest. */
export function withTasks(data: InfiniteData<TaskPage> | undefined, tasks: readonly Task[]): InfiniteData<TaskPage> | undefined {
  if (!data || data.pages.length === 0) return data;
  let at = 0;
  const pages = data.pages.map((page, i) => {
    const last = i === data.pages.length - 1;
    const taken = last ? tasks.slice(at) : tasks.slice(at, at + page.tasks.length);
    at += taken.length;
    return { ...page, tasks: taken };
  });
  return { ...data, pages };
}
