import { useLayoutEffect, useRef, useState, type FormEvent } from 'react';
import { Button, Modal } from '../../kit';
import { isCalendarDate } from './logic';
import type { Task, TaskInput } from './types';

export const TITLE_MAX = 500;
export const OWNER_MAX = 120;
export const DUE_DATE_FORMAT_ERROR = 'Enter the due date as YYYY-MM-DD, or leave it empty.';
export const DUE_DATE_INCOMPLETE_ERROR = 'Finish the due date, or clear it.';

interface TaskDialogProps {
  /** The task being edited, or null to add one. */
  task: Task | null;
  saving: boolean;
  error: string | null;
  onSave: (input: TaskInput) => void;
  onClose: () => void;
}

const fieldClass =
  'w-full rounded-md border border-border bg-card px-3 py-2 text-sm text-primary-text placeholder:text-muted-text focus-visible:outline-2 focus-visible:outline-insight-teal aria-[invalid=true]:border-danger';

export function TaskDialog({ task, saving, error, onSave, onClose }: TaskDialogProps) {
  const [title, setTitle] = useState(task?.title ?? '');
  const [owner, setOwner] = useState(task?.owner ?? '');
  const [dueDate, setDueDate] = useState(task?.dueDate ?? '');
  const [dueError, setDueError] = useState<string | null>(null);
  // Where the web view has no date control the field is plain text, so it takes the format itself.
  const [nativeDate, setNativeDate] = useState(true);
  const dateInput = useRef<HTMLInputElement>(null);
  useLayoutEffect(() => {
    if (dateInput.current && dateInput.current.type !== 'date') setNativeDate(false);
  }, []);

  const submit = (event: FormEvent) => {
    event.preventDefault();
    if (saving || title.trim() === '') return;
    const input = dateInput.current;
    const value = dueDate.trim();
    if (input?.validity.badInput) {
      setDueError(DUE_DATE_INCOMPLETE_ERROR);
      input.focus();
      return;
    }
    if (value !== '' && !isCalendarDate(value)) {
      setDueError(DUE_DATE_FORMAT_ERROR);
      input?.focus();
      return;
    }
    setDueError(null);
    onSave({ title: title.trim(), owner: owner.trim() === '' ? null : owner.trim(), dueDate: value === '' ? null : value });
  };

  return (
    <Modal open title={task ? 'Edit task' : 'Add task'} closeLabel="Close task dialog" onClose={onClose}>
      <form className="flex flex-col gap-4" onSubmit={submit} noValidate>
        <label className="flex flex-col gap-1.5 text-sm font-medium text-primary-text">
          Title
          <textarea
            data-autofocus=""
            required
            rows={3}
            maxLength={TITLE_MAX}
            value={title}
            onChange={(event) => setTitle(event.target.value)}
            className={`${fieldClass} resize-y font-normal`}
          />
        </label>
        <label className="flex flex-col gap-1.5 text-sm font-medium text-primary-text">
          Owner
          <input
            type="text"
            maxLength={OWNER_MAX}
            value={owner}
            onChange={(event) => setOwner(event.target.value)}
            className={`${fieldClass} h-11 font-normal sm:h-10`}
          />
        </label>
        <div className="flex flex-col gap-1.5">
          <label htmlFor="task-dialog-due-date" className="text-sm font-medium text-primary-text">
            Due date
          </label>
          <input
            id="task-dialog-due-date"
            ref={dateInput}
            type="date"
            value={dueDate}
            placeholder={nativeDate ? undefined : 'YYYY-MM-DD'}
            pattern={nativeDate ? undefined : '\\d{4}-\\d{2}-\\d{2}'}
            inputMode={nativeDate ? undefined : 'numeric'}
            aria-invalid={dueError ? true : undefined}
            aria-describedby={dueError ? 'task-dialog-due-date-error' : nativeDate ? undefined : 'task-dialog-due-date-hint'}
            onChange={(event) => {
              setDueDate(event.target.value);
              setDueError(null);
            }}
            className={`${fieldClass} h-11 sm:h-10`}
          />
          {dueError ? (
            <p id="task-dialog-due-date-error" className="text-sm text-danger-strong">
              {dueError}
            </p>
          ) : nativeDate ? null : (
            <p id="task-dialog-due-date-hint" className="text-xs text-muted-text">
              Year, month and day, for example 2026-03-04.
            </p>
          )}
        </div>
        {error ? (
          <p role="alert" className="rounded-md border border-danger-border bg-danger-surface px-3 py-2 text-sm text-danger-strong">
            {error}
          </p>
        ) : null}
        <div className="flex justify-end">
          <Button type="submit" disabled={saving || title.trim() === ''}>
            {task ? 'Save changes' : 'Add task'}
          </Button>
        </div>
      </form>
    </Modal>
  );
}
