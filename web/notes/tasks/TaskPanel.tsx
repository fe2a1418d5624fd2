import { useQueryClient } from '@tanstack/react-query';
import { Plus } from 'lucide-react';
import { useCallback, useMemo, useRef, useState, type ReactNode } from 'react';
import { useQuorviAuth } from '../../auth';
import { Button, SearchInput, Tabs, TabsList, TabsTrigger, cn } from '../../kit';
import { CopyButton } from '../results/CopyButton';
import {
  ZERO_COUNTS,
  addCounts,
  countDelta,
  failureMessage,
  inView,
  isOverdue,
  isZeroCounts,
  localToday,
  searchTasks,
  sortDone,
  sortTodo,
  taskHeadingId,
  tasksMarkdown,
  workstreamOrder,
} from './logic';
import {
  archiveTask,
  completeTask,
  createTask,
  deleteTask,
  reopenTask,
  restoreTask,
  updateTask,
} from './requests';
import { TaskDetailsDialog } from './TaskDetailsDialog';
import { TaskDialog } from './TaskDialog';
import { TaskRow, type TaskRowActions } from './TaskRow';
import type { Task, TaskChange, TaskCounts, TaskInput, TaskScope, WorkstreamTaskView, WorkstreamTaskViewName } from './types';

// After a Note task's status changes, the Workstreams built from that Note are out of date.
export const WORKSTREAM_ROOTS_AFTER_NOTE_TASK = [
  'workstream-tasks',
  'memory-overview',
  'memory-thread',
  'memory-threads',
  'memory-graph',
  'memory-fact-explanation',
] as const;

export const TOGGLE_FAILED = 'Could not update the task.';
export const REMOVE_FAILED = 'Could not delete the task.';
export const RESTORE_FAILED = 'Could not restore the task.';
export const SAVE_FAILED = 'Could not save the task.';

export interface TaskPanelProps {
  scope: TaskScope;
  heading: string;
  tasks: readonly Task[];
  /** Receives every change of the list; without it the panel keeps its own copy. */
  onTasksChange?: (tasks: Task[]) => void;
  /** Opens the tab holding this task. */
  initialTaskId?: string | null;
  renderTaskExtra?: (task: Task) => ReactNode;
  /** Shows at most this many to-do rows (and no search). */
  todoLimit?: number;
  onShowAll?: () => void;
  /** Replaces the panel's own restore request. */
  onRestore?: (task: Task) => void;
  workstream?: WorkstreamTaskView;
}

type DialogState = { kind: 'edit'; task: Task | null } | { kind: 'details'; task: Task } | null;

const WORKSTREAM_TABS: { view: WorkstreamTaskViewName; label: string; count: keyof TaskCounts; empty: string }[] = [
  { view: 'active', label: 'Active', count: 'active', empty: 'No active tasks.' },
  { view: 'needs_review', label: 'Needs review', count: 'needsReview', empty: 'Nothing needs review.' },
  { view: 'closed', label: 'Done / archived', count: 'closed', empty: 'No closed tasks yet.' },
];

function putBack(list: readonly Task[], task: Task, index: number): Task[] {
  const at = list.findIndex((t) => t.id === task.id);
  if (at >= 0) return list.map((t, i) => (i === at ? task : t));
  const next = [...list];
  next.splice(Math.min(Math.max(index, 0), next.length), 0, task);
  return next;
}

export function TaskPanel({
  scope,
  heading,
  tasks,
  onTasksChange,
  initialTaskId,
  renderTaskExtra,
  todoLimit,
  onShowAll,
  onRestore,
  workstream,
}: TaskPanelProps) {
  const { getToken, userId } = useQuorviAuth();
  const queryClient = useQueryClient();
  const isWorkstream = scope.kind === 'workstream';

  // The list every change starts from. Changes that finish while another is under way must build
  // on each other, so this is updated at once, not only when the caller renders again.
  const [ownTasks, setOwnTasks] = useState<readonly Task[]>(tasks);
  const latest = useRef<readonly Task[]>(tasks);
  const seenProp = useRef(tasks);
  if (seenProp.current !== tasks) {
    seenProp.current = tasks;
    latest.current = tasks;
    if (onTasksChange === undefined) setOwnTasks(tasks);
  }
  const list = onTasksChange ? tasks : ownTasks;

  const callbacks = useRef({ onTasksChange, workstream });
  callbacks.current = { onTasksChange, workstream };

  const commit = useCallback((next: Task[]) => {
    latest.current = next;
    const { onTasksChange: report, workstream: view } = callbacks.current;
    if (report) report(view ? next.filter((t) => inView(t, view.view)) : next);
    else setOwnTasks(next);
  }, []);

  // Count changes the panel keeps itself, tied to the view and counts they were made against.
  const [ownDelta, setOwnDelta] = useState<{ key: string; delta: TaskCounts }>({ key: '', delta: ZERO_COUNTS });
  const deltaKey = workstream
    ? `${workstream.view}:${workstream.counts.active}:${workstream.counts.needsReview}:${workstream.counts.closed}`
    : '';
  const keyRef = useRef(deltaKey);
  keyRef.current = deltaKey;
  const applyCounts = useCallback((delta: TaskCounts) => {
    const view = callbacks.current.workstream;
    if (!view || isZeroCounts(delta)) return;
    if (view.onCountsChange) {
      view.onCountsChange(delta);
      return;
    }
    const key = keyRef.current;
    setOwnDelta((prev) => ({ key, delta: prev.key === key ? addCounts(prev.delta, delta) : delta }));
  }, []);
  const shownCounts = workstream
    ? addCounts(workstream.counts, ownDelta.key === deltaKey ? ownDelta.delta : ZERO_COUNTS, true)
    : ZERO_COUNTS;

  const [busy, setBusy] = useState<ReadonlySet<string>>(new Set());
  const mark = useCallback((id: string, on: boolean) => {
    setBusy((prev) => {
      const next = new Set(prev);
      if (on) next.add(id);
      else next.delete(id);
      return next;
    });
  }, []);
  const [error, setError] = useState<string | null>(null);
  const [dialog, setDialog] = useState<DialogState>(null);
  const [saving, setSaving] = useState(false);
  const [dialogError, setDialogError] = useState<string | null>(null);
  const [query, setQuery] = useState('');

  // The first tab shown is the one holding the initial task.
  const [tab, setTab] = useState<'todo' | 'done'>(() =>
    tasks.find((t) => t.id === initialTaskId)?.status === 'done' ? 'done' : 'todo',
  );

  const invalidateWorkstreams = useCallback(() => {
    for (const root of WORKSTREAM_ROOTS_AFTER_NOTE_TASK) void queryClient.invalidateQueries({ queryKey: [root, userId] });
  }, [queryClient, userId]);

  const scopeRef = useRef(scope);
  scopeRef.current = scope;

  const find = (id: string) => {
    const index = latest.current.findIndex((t) => t.id === id);
    return { index, task: index >= 0 ? latest.current[index]! : undefined };
  };

  // A failure undoes only its own row and its own count change: other rows may have changed
  // successfully in the meantime, and those changes stay.
  const actions = useRef<TaskRowActions>(null as unknown as TaskRowActions);
  actions.current = {
    toggle: async (row) => {
      const { index, task: before = row } = find(row.id);
      const status = before.status === 'todo' ? 'done' : 'todo';
      const optimistic: Task = {
        ...before,
        status,
        completedAt: status === 'done' ? new Date().toISOString() : null,
        ...(isWorkstream ? { lifecycle: status === 'done' ? ('done' as const) : ('active' as const) } : {}),
      };
      commit(putBack(latest.current, optimistic, index));
      applyCounts(countDelta(before, optimistic));
      mark(before.id, true);
      setError(null);
      const s = scopeRef.current;
      try {
        const { task: served } = isWorkstream
          ? await (status === 'done' ? completeTask : reopenTask)(getToken, s, before.id)
          : await updateTask(getToken, s, before.id, { status });
        commit(putBack(latest.current, served, index));
        applyCounts(countDelta(optimistic, served));
        if (!isWorkstream) invalidateWorkstreams();
      } catch (err) {
        commit(putBack(latest.current, before, index));
        applyCounts(countDelta(optimistic, before));
        setError(failureMessage(err, TOGGLE_FAILED));
      } finally {
        mark(before.id, false);
      }
    },
    remove: async (row) => {
      const { index, task: before = row } = find(row.id);
      const moved: Task | null = isWorkstream ? { ...before, lifecycle: 'archived' } : null;
      commit(latest.current.filter((t) => t.id !== before.id));
      applyCounts(countDelta(before, moved));
      mark(before.id, true);
      setError(null);
      const s = scopeRef.current;
      try {
        if (isWorkstream) {
          const { task: served } = await archiveTask(getToken, s, before.id);
          commit(putBack(latest.current, served, index));
          applyCounts(countDelta(moved, served));
        } else {
          await deleteTask(getToken, s, before.id);
        }
      } catch (err) {
        commit(putBack(latest.current, before, index));
        applyCounts(countDelta(moved, before));
        setError(failureMessage(err, REMOVE_FAILED));
      } finally {
        mark(before.id, false);
      }
    },
    restore: async (row) => {
      if (onRestore) {
        onRestore(row);
        return;
      }
      const { index, task: before = row } = find(row.id);
      mark(before.id, true);
      setError(null);
      try {
        const { task: served } = await restoreTask(getToken, scopeRef.current, before.id);
        commit(putBack(latest.current, served, index));
        applyCounts(countDelta(before, served));
      } catch (err) {
        setError(failureMessage(err, RESTORE_FAILED));
      } finally {
        mark(before.id, false);
      }
    },
    edit: (task) => {
      setDialogError(null);
      setDialog({ kind: 'edit', task });
    },
    details: (task) => setDialog({ kind: 'details', task }),
  };
  const stableActions = useMemo<TaskRowActions>(
    () => ({
      toggle: (t) => actions.current.toggle(t),
      remove: (t) => actions.current.remove(t),
      restore: (t) => actions.current.restore(t),
      edit: (t) => actions.current.edit(t),
      details: (t) => actions.current.details(t),
    }),
    [],
  );

  const save = async (input: TaskInput) => {
    if (!dialog || dialog.kind !== 'edit') return;
    const editing = dialog.task;
    setSaving(true);
    setDialogError(null);
    try {
      if (editing) {
        const change: TaskChange = {};
        if (input.title !== editing.title) change.title = input.title;
        if (input.owner !== (editing.owner ?? null)) change.owner = input.owner;
        if (input.dueDate !== (editing.dueDate ?? null)) change.dueDate = input.dueDate;
        if (Object.keys(change).length > 0) {
          const { task: served } = await updateTask(getToken, scopeRef.current, editing.id, change);
          const { index, task: before = editing } = find(editing.id);
          commit(putBack(latest.current, served, index >= 0 ? index : latest.current.length));
          applyCounts(countDelta(before, served));
        }
      } else {
        const { task: served } = await createTask(getToken, scopeRef.current, input);
        commit([...latest.current, served]);
        applyCounts(countDelta(null, served));
      }
      setDialog(null);
    } catch (err) {
      setDialogError(failureMessage(err, SAVE_FAILED));
    } finally {
      setSaving(false);
    }
  };

  const reviewed = (served: Task) => {
    const { index, task: before } = find(served.id);
    commit(putBack(latest.current, served, index >= 0 ? index : latest.current.length));
    applyCounts(countDelta(before ?? null, served));
  };

  const searching = query.trim() !== '';
  const showSearch = isWorkstream || todoLimit === undefined;
  const searched = showSearch ? searchTasks(list, query) : [...list];
  const today = localToday();
  const headingId = taskHeadingId(heading);

  const rows = (items: Task[], label: string, empty: string) =>
    items.length === 0 ? (
      <p className="rounded-md border border-dashed border-border px-3 py-4 text-center text-sm text-muted-text">
        {searching ? 'No tasks match this search.' : empty}
      </p>
    ) : (
      <ul aria-label={label} className="flex flex-col gap-2">
        {items.map((task) => (
          <TaskRow
            key={task.id}
            task={task}
            busy={busy.has(task.id)}
            overdue={isOverdue(task, today)}
            workstream={isWorkstream}
            actions={stableActions}
            renderExtra={renderTaskExtra}
          />
        ))}
      </ul>
    );

  let body: ReactNode;
  if (workstream) {
    const tabInfo = WORKSTREAM_TABS.find((t) => t.view === workstream.view) ?? WORKSTREAM_TABS[0]!;
    const inThisView = workstreamOrder(searched.filter((t) => inView(t, workstream.view)));
    const limited = todoLimit === undefined ? inThisView : inThisView.slice(0, todoLimit);
    body = (
      <Tabs value={workstream.view} onValueChange={(v) => workstream.onViewChange(v as WorkstreamTaskViewName)}>
        <TabsList aria-label={`${heading} lifecycle`} className="h-auto flex-wrap">
          {WORKSTREAM_TABS.map((t) => (
            <TabsTrigger key={t.view} value={t.view}>
              {t.label} <span className="tabular-nums text-muted-text">{shownCounts[t.count]}</span>
            </TabsTrigger>
          ))}
        </TabsList>
        <div className="mt-3">{rows(limited, `${tabInfo.label} tasks`, tabInfo.empty)}</div>
        {workstream.nextCursor ? (
          <div className="mt-3 flex justify-center">
            <Button variant="secondary" size="sm" disabled={workstream.loadingMore} onClick={() => workstream.onLoadMore?.()}>
              {workstream.loadingMore ? 'Loading more' : 'Load more'}
            </Button>
          </div>
        ) : null}
      </Tabs>
    );
  } else {
    const todo = sortTodo(searched);
    const done = sortDone(searched);
    body = (
      <Tabs value={tab} onValueChange={(v) => setTab(v as 'todo' | 'done')}>
        <TabsList aria-label={`${heading} status`}>
          <TabsTrigger value="todo">
            To do <span className="tabular-nums text-muted-text">{todo.length}</span>
          </TabsTrigger>
          <TabsTrigger value="done">
            Done <span className="tabular-nums text-muted-text">{done.length}</span>
          </TabsTrigger>
        </TabsList>
        <div className="mt-3">
          {tab === 'todo'
            ? rows(todoLimit === undefined ? todo : todo.slice(0, todoLimit), 'To do tasks', 'Nothing to do yet.')
            : rows(done, 'Done tasks', 'Completed tasks will appear here.')}
        </div>
      </Tabs>
    );
  }

  return (
    <section aria-labelledby={headingId} className="flex min-w-0 flex-col gap-3">
      <div className="flex items-center gap-2">
        <h3 id={headingId} className="min-w-0 flex-1 text-base font-semibold text-primary-text">
          {heading}
        </h3>
        <CopyButton label={heading} text={tasksMarkdown(heading, list)} />
        <Button
          variant="secondary"
          size="sm"
          onClick={() => {
            setDialogError(null);
            setDialog({ kind: 'edit', task: null });
          }}
        >
          <Plus aria-hidden="true" className="size-4" />
          Add task
        </Button>
      </div>
      {error && !dialog ? (
        <p role="alert" className="rounded-md border border-danger-border bg-danger-surface px-3 py-2 text-sm text-danger-strong">
          {error}
        </p>
      ) : null}
      {showSearch ? (
        <SearchInput
          ariaLabel="Search tasks"
          placeholder="Search titles and owners"
          value={query}
          onChange={setQuery}
          clearLabel="Clear task search"
        />
      ) : null}
      {body}
      {onShowAll ? (
        <div className={cn('flex')}>
          <Button variant="ghost" size="sm" onClick={onShowAll}>
            View all tasks
          </Button>
        </div>
      ) : null}
      {dialog?.kind === 'edit' ? (
        <TaskDialog
          key={dialog.task?.id ?? 'new'}
          task={dialog.task}
          saving={saving}
          error={dialogError}
          onSave={(input) => void save(input)}
          onClose={() => setDialog(null)}
        />
      ) : null}
      {dialog?.kind === 'details' ? (
        <TaskDetailsDialog
          scope={scope}
          task={dialog.task}
          getToken={getToken}
          onClose={() => setDialog(null)}
          onTaskChange={reviewed}
        />
      ) : null}
    </section>
  );
}

