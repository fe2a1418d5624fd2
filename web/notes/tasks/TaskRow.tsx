import './tasks.css';
import { ArchiveArrowUp, Archive, Check, Circle, Info, Pencil, Trash } from 'lucide-react';
import { memo, type ReactNode } from 'react';
import { buttonVariants, cn } from '../../kit';
import { formatTaskDate, taskSourceLabel } from './logic';
import type { Task } from './types';

export interface TaskRowActions {
  toggle(task: Task): void;
  restore(task: Task): void;
  edit(task: Task): void;
  remove(task: Task): void;
  details(task: Task): void;
}

interface TaskRowProps {
  task: Task;
  busy: boolean;
  overdue: boolean;
  workstream: boolean;
  actions: TaskRowActions;
  renderExtra?: (task: Task) => ReactNode;
}

// Rows are many, so their buttons take a class list worked out once rather than per render.
const ROW_BUTTON = cn(buttonVariants({ variant: 'ghost', size: 'icon' }), 'size-9 text-muted-text sm:size-8');
const ROW_BUTTON_ROUND = cn(ROW_BUTTON, 'rounded-full');
const ROW_BUTTON_DONE = cn(ROW_BUTTON_ROUND, 'text-insight-action');

function RowButton({ label, tooltip, disabled, onClick, children, className = ROW_BUTTON }: {
  label: string;
  tooltip: string;
  disabled: boolean;
  onClick: () => void;
  children: ReactNode;
  className?: string;
}) {
  return (
    <button type="button" aria-label={label} title={tooltip} disabled={disabled} onClick={onClick} className={className}>
      {children}
    </button>
  );
}

// A row re-renders only when its own task, busy state or overdue mark changes.
export const TaskRow = memo(function TaskRow({ task, busy, overdue, workstream, actions, renderExtra }: TaskRowProps) {
  const archived = workstream && task.lifecycle === 'archived';
  const done = task.status === 'done' || task.lifecycle === 'done';
  const source = taskSourceLabel(task);
  const extra = renderExtra?.(task);
  return (
    <li
      data-task-id={task.id}
      aria-busy={busy || undefined}
      className={cn(
        'task-row flex items-start gap-2 rounded-md border bg-card px-2 py-2 sm:gap-3',
        overdue ? 'border-warning' : 'border-border',
        busy && 'opacity-70',
      )}
    >
      {archived ? (
        <RowButton label={`Restore ${task.title}`} tooltip="Restore task" disabled={busy} onClick={() => actions.restore(task)}>
          <ArchiveArrowUp aria-hidden="true" className="size-4" />
        </RowButton>
      ) : (
        <RowButton
          label={done ? `Reopen ${task.title}` : `Mark ${task.title} done`}
          tooltip={done ? 'Reopen task' : 'Mark done'}
          disabled={busy}
          onClick={() => actions.toggle(task)}
          className={done ? ROW_BUTTON_DONE : ROW_BUTTON_ROUND}
        >
          {done ? (
            <span className="inline-flex size-5 items-center justify-center rounded-full bg-insight-action text-white">
              <Check aria-hidden="true" className="size-3.5" strokeWidth={3} />
            </span>
          ) : (
            <Circle aria-hidden="true" className="size-5" />
          )}
        </RowButton>
      )}
      <div className="min-w-0 flex-1 pt-1.5">
        <p
          className={cn(
            'text-sm break-words text-primary-text',
            (done || archived) && 'text-muted-text line-through',
          )}
        >
          {task.title}
        </p>
        {task.owner || task.dueDate || overdue || source || extra ? (
          <div className="mt-1 flex flex-wrap items-center gap-x-3 gap-y-1 text-xs text-secondary-text">
            {task.owner ? <span>{task.owner}</span> : null}
            {task.dueDate ? (
              <span className={cn(overdue && 'font-medium text-warning-text')}>
                <span className="sr-only">Due </span>
                <time dateTime={task.dueDate}>{formatTaskDate(task.dueDate)}</time>
              </span>
            ) : null}
            {overdue ? (
              <span className="rounded-full bg-warning-surface px-2 py-0.5 font-medium text-warning-text">Overdue</span>
            ) : null}
            {source ? <span className="text-muted-text">{source}</span> : null}
            {extra}
          </div>
        ) : null}
      </div>
      <div className="flex shrink-0 items-center">
        {workstream ? (
          <RowButton label={`Open details for ${task.title}`} tooltip="Task details" disabled={busy} onClick={() => actions.details(task)}>
            <Info aria-hidden="true" className="size-4" />
          </RowButton>
        ) : null}
        <RowButton label={`Edit ${task.title}`} tooltip="Edit task" disabled={busy} onClick={() => actions.edit(task)}>
          <Pencil aria-hidden="true" className="size-4" />
        </RowButton>
        {archived ? null : workstream ? (
          <RowButton label={`Archive ${task.title}`} tooltip="Archive task" disabled={busy} onClick={() => actions.remove(task)}>
            <Archive aria-hidden="true" className="size-4" />
          </RowButton>
        ) : (
          <RowButton label={`Delete ${task.title}`} tooltip="Delete task" disabled={busy} onClick={() => actions.remove(task)}>
            <Trash aria-hidden="true" className="size-4" />
          </RowButton>
        )}
      </div>
    </li>
  );
});
