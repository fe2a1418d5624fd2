import { MessagesSquare } from 'lucide-react';
import { Button } from '../../kit';
import type { Thread } from '../types';
import { counted, summaryThreads, threadCounts } from './threadLogic';

export interface ThreadSummaryProps {
  threads: Thread[];
  heading: string;
  description: string;
  onAskThread: (thread: Thread) => void;
  onOpenThread: (thread: Thread) => void;
  onShowAll: () => void;
}

export function ThreadSummary({ threads, heading, description, onAskThread, onOpenThread, onShowAll }: ThreadSummaryProps) {
  const shown = summaryThreads(Array.isArray(threads) ? threads : []);
  return (
    <section aria-labelledby="thread-summary-heading" className="rounded-lg border border-border bg-card p-4 sm:p-5">
      <div className="flex flex-wrap items-baseline justify-between gap-2">
        <h3 id="thread-summary-heading" className="text-lg font-semibold text-primary-text">
          {heading}
        </h3>
        <span className="text-sm text-muted-text">{counted(shown.length, 'open thread')}</span>
      </div>
      <p className="mt-1 text-sm text-secondary-text">{description}</p>
      {shown.length === 0 ? (
        <p className="mt-4 rounded-md bg-soft-surface px-3 py-3 text-sm text-secondary-text">Threads are still being organized.</p>
      ) : (
        <ul className="mt-4 flex flex-col divide-y divide-border rounded-md border border-border">
          {shown.map((thread) => (
            <li key={thread.id} className="flex flex-col gap-2 px-3 py-3 sm:flex-row sm:items-center">
              <div className="min-w-0 flex-1">
                <button
                  type="button"
                  onClick={() => onOpenThread(thread)}
                  className="text-left font-medium text-primary-text hover:text-insight-action hover:underline focus-visible:outline-2 focus-visible:outline-insight-teal [overflow-wrap:anywhere]"
                >
                  {thread.name}
                </button>
                {thread.summary ? <p className="mt-0.5 text-sm text-secondary-text">{thread.summary}</p> : null}
                <p className="mt-1 text-xs text-muted-text">{threadCounts(thread)}</p>
              </div>
              <div className="flex shrink-0 gap-2">
                <Button variant="ghost" size="sm" aria-label={`Chat about this thread: ${thread.name}`} onClick={() => onAskThread(thread)}>
                  <MessagesSquare aria-hidden="true" className="size-4" />
                  Chat
                </Button>
                <Button variant="secondary" size="sm" aria-label={`Open thread: ${thread.name}`} onClick={() => onOpenThread(thread)}>
                  Open
                </Button>
              </div>
            </li>
          ))}
        </ul>
      )}
      <Button variant="ghost" size="sm" className="mt-3" onClick={onShowAll}>
        View all threads
      </Button>
    </section>
  );
}
