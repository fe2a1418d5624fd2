import { Check, Circle } from 'lucide-react';
import { formatTaskDate, taskHeadingId } from '../tasks/logic';
import type { Task } from '../tasks/types';

/** The checklist of a shared Note: read, never changed. */
export function ReadOnlyTaskList({ heading, tasks }: { heading: string; tasks: readonly Task[] }) {
  const id = taskHeadingId(heading);
  return (
    <section aria-labelledby={id} className="flex min-w-0 flex-col gap-3">
      <h3 id={id} className="text-base font-semibold text-primary-text">
        {heading}
      </h3>
      {tasks.length === 0 ? (
        <p className="text-sm text-muted-text">No tasks in this Note.</p>
      ) : (
        <ul className="flex flex-col gap-2">
          {tasks.map((task) => {
            const done = task.status === 'done';
            const meta = [task.owner, task.dueDate ? formatTaskDate(task.dueDate) : null].filter(Boolean).join(' · ');
            return (
              <li key={task.id} className="flex items-start gap-3 rounded-md border border-border px-3 py-2">
                {done ? (
                  <span role="img" aria-label="Completed" className="mt-0.5 inline-flex size-5 items-center justify-center rounded-full bg-insight-action text-white">
                    <Check aria-hidden="true" className="size-3.5" strokeWidth={3} />
                  </span>
                ) : (
                  <span role="img" aria-label="To do" className="mt-0.5 text-muted-text">
                    <Circle aria-hidden="true" className="size-5" />
                  </span>
                )}
                <div className="min-w-0">
                  <p className={done ? 'text-sm text-muted-text line-through' : 'text-sm text-primary-text'}>{task.title}</p>
                  {meta ? <p className="mt-0.5 text-xs text-secondary-text">{meta}</p> : null}
                </div>
              </li>
            );
          })}
        </ul>
      )}
    </section>
  );
}
