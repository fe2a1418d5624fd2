import { Check, MessagesSquare, Plus, RotateCcw } from 'lucide-react';
import { useEffect, useRef, useState } from 'react';
import { Button, SearchInput, Tabs, TabsList, TabsTrigger, cn } from '../../kit';
import { BusyText } from '../AnimatedDots';
import type { MemoryFact, Thread } from '../types';
import { ItemLine } from './ItemLine';
import { ANCHOR_LIMIT, counted, isControlClick, threadCounts, threadMatches } from './threadLogic';

export type ThreadStatusView = 'active' | 'settled';

export interface ThreadListProps {
  threads: Thread[];
  focusedThreadIds: string[] | null;
  statusView?: ThreadStatusView;
  onStatusViewChange?: (view: ThreadStatusView) => void;
  onAskThread: (thread: Thread) => void;
  onOpenThread: (thread: Thread) => void;
  onShowSources?: (fact: MemoryFact) => void;
  onShowAllThreads: () => void;
  onCreateThread: (name: string) => void;
  onRestoreAiOrganization: () => void;
  isCreating: boolean;
  isRestoringAi: boolean;
}

export function ThreadList({
  threads,
  focusedThreadIds,
  statusView,
  onStatusViewChange,
  onAskThread,
  onOpenThread,
  onShowSources,
  onShowAllThreads,
  onCreateThread,
  onRestoreAiOrganization,
  isCreating,
  isRestoringAi,
}: ThreadListProps) {
  const [ownStatus, setOwnStatus] = useState<ThreadStatusView>('active');
  const status = statusView ?? ownStatus;
  const [search, setSearch] = useState('');
  const [creating, setCreating] = useState(false);
  const [confirmRebuild, setConfirmRebuild] = useState(false);
  // Once a rebuild has run, the confirmation has done its job.
  const wasRestoring = useRef(isRestoringAi);
  useEffect(() => {
    if (wasRestoring.current && !isRestoringAi) setConfirmRebuild(false);
    wasRestoring.current = isRestoringAi;
  }, [isRestoringAi]);
  const focused = focusedThreadIds !== null;
  const all = Array.isArray(threads) ? threads : [];
  const listed = focused ? all.filter((t) => focusedThreadIds.includes(t.id)) : all;
  const active = listed.filter((t) => t.status !== 'settled');
  const done = listed.filter((t) => t.status === 'settled');
  const ofStatus = status === 'settled' ? done : active;
  const query = search.trim();
  const shown = ofStatus.filter((t) => threadMatches(t, query));

  const changeStatus = (next: ThreadStatusView) => {
    if (statusView === undefined) setOwnStatus(next);
    onStatusViewChange?.(next);
  };

  return (
    <section aria-labelledby="thread-list-heading" className="flex flex-col gap-4">
      <div className="flex flex-wrap items-start gap-3">
        <div className="min-w-0 flex-1">
          <h2 id="thread-list-heading" className="text-xl font-semibold text-primary-text">
            {focused ? 'Connected threads' : 'All threads'}
          </h2>
          <p className="mt-1 text-sm text-secondary-text">
            {focused
              ? 'These threads group the work that needs your attention. Open one to see the details.'
              : 'This is the full list of threads from your sources. Open one to see the details or start a chat.'}
          </p>
        </div>
        <div className="flex flex-wrap gap-2">
          {focused ? (
            <Button variant="ghost" size="sm" onClick={onShowAllThreads}>
              View all threads
            </Button>
          ) : null}
          <Button variant="secondary" size="sm" aria-expanded={creating} onClick={() => setCreating((v) => !v)}>
            <Plus aria-hidden="true" className="size-4" />
            New thread
          </Button>
          {all.length > 0 && !confirmRebuild ? (
            <Button variant="ghost" size="sm" onClick={() => setConfirmRebuild(true)}>
              <RotateCcw aria-hidden="true" className="size-4" />
              Rebuild AI threads
            </Button>
          ) : null}
        </div>
      </div>

      {confirmRebuild ? (
        <div role="group" aria-label="Rebuild AI threads" className="flex flex-wrap items-center gap-2 rounded-md border border-warning/40 bg-warning-surface px-3 py-2 text-sm">
          <span className="mr-auto text-primary-text">Rebuild the AI threads and clear manual thread changes?</span>
          <Button
            variant="default"
            size="sm"
            disabled={isRestoringAi}
            onClick={() => {
              onRestoreAiOrganization();
            }}
          >
            {isRestoringAi ? <BusyText verb="Rebuilding" /> : 'Confirm rebuild AI threads'}
          </Button>
          <Button variant="ghost" size="sm" disabled={isRestoringAi} onClick={() => setConfirmRebuild(false)}>
            Cancel
          </Button>
        </div>
      ) : null}

      {creating ? (
        <CreateThreadForm
          isCreating={isCreating}
          onCancel={() => setCreating(false)}
          onCreate={(name) => {
            onCreateThread(name);
            setCreating(false);
          }}
        />
      ) : null}

      <div className="flex flex-wrap items-end gap-3">
        <Tabs value={status} onValueChange={(value) => changeStatus(value as ThreadStatusView)}>
          <TabsList aria-label="Thread status">
            <TabsTrigger value="active">Active {active.length}</TabsTrigger>
            <TabsTrigger value="settled">Done {done.length}</TabsTrigger>
          </TabsList>
        </Tabs>
        {listed.length > 0 ? (
          <label className="flex min-w-56 flex-1 flex-col gap-1 sm:max-w-80">
            <span className="text-xs font-medium text-secondary-text">Find a thread</span>
            <SearchInput ariaLabel="Search threads" placeholder="Search threads and items" value={search} onChange={setSearch} clearLabel="Clear thread search" />
          </label>
        ) : null}
      </div>

      {listed.length === 0 ? (
        <p className="rounded-md border border-dashed border-border px-4 py-8 text-center text-sm text-secondary-text">
          {focused
            ? 'No threads are connected to the items currently needing attention.'
            : 'Threads will appear after this Workstream finishes organizing your sources.'}
        </p>
      ) : shown.length === 0 ? (
        query !== '' ? (
          <div className="flex flex-col items-center gap-2 rounded-md border border-dashed border-border px-4 py-8 text-center text-sm text-secondary-text">
            <p>{status === 'settled' ? `No done threads match “${query}”.` : `No active threads match “${query}”.`}</p>
            <Button variant="secondary" size="sm" onClick={() => setSearch('')}>
              Clear search
            </Button>
          </div>
        ) : (
          <p className="rounded-md border border-dashed border-border px-4 py-8 text-center text-sm text-secondary-text">
            {status === 'settled' ? 'No done threads yet. Finished threads will appear here.' : 'No active threads. Finished threads are in Done.'}
          </p>
        )
      ) : (
        <ul className={cn('grid gap-3', shown.length === 1 ? 'max-w-xl grid-cols-1' : 'md:grid-cols-2 xl:grid-cols-3')}>
          {shown.map((thread) => (
            <ThreadCard key={thread.id} thread={thread} onAskThread={onAskThread} onOpenThread={onOpenThread} onShowSources={onShowSources} />
          ))}
        </ul>
      )}
    </section>
  );
}

function CreateThreadForm({ isCreating, onCreate, onCancel }: { isCreating: boolean; onCreate: (name: string) => void; onCancel: () => void }) {
  const [name, setName] = useState('');
  const field = useRef<HTMLInputElement>(null);
  useEffect(() => field.current?.focus(), []);
  const trimmed = name.trim();
  return (
    <form
      aria-label="Create thread"
      className="flex flex-wrap items-end gap-2 rounded-lg border border-border bg-card p-3"
      onSubmit={(event) => {
        event.preventDefault();
        if (trimmed === '' || isCreating) return;
        onCreate(trimmed);
        setName('');
      }}
    >
      <label className="flex min-w-56 flex-1 flex-col gap-1 text-xs font-medium text-secondary-text">
        Thread name
        <input
          ref={field}
          aria-label="New thread name"
          placeholder="e.g. Release checklist"
          value={name}
          maxLength={80}
          onChange={(event) => setName(event.target.value)}
          className="h-10 rounded-md border border-border bg-card px-3 text-sm text-primary-text placeholder:text-muted-text focus-visible:outline-2 focus-visible:outline-insight-teal"
        />
      </label>
      <Button type="submit" size="sm" disabled={trimmed === '' || isCreating}>
        {isCreating ? <BusyText verb="Creating" /> : 'Create thread'}
      </Button>
      <Button
        variant="ghost"
        size="sm"
        onClick={() => {
          setName('');
          onCancel();
        }}
      >
        Cancel
      </Button>
    </form>
  );
}

function ThreadCard({
  thread,
  onAskThread,
  onOpenThread,
  onShowSources,
}: {
  thread: Thread;
  onAskThread: (thread: Thread) => void;
  onOpenThread: (thread: Thread) => void;
  onShowSources?: (fact: MemoryFact) => void;
}) {
  const anchors = (thread.anchors ?? []).slice(0, ANCHOR_LIMIT);
  return (
    <li
      data-thread={thread.id}
      onClick={(event) => {
        if (!isControlClick(event.target, event.currentTarget)) onOpenThread(thread);
      }}
      className="flex cursor-pointer flex-col gap-2 rounded-lg border border-border bg-card p-4 transition-colors hover:border-insight-action"
    >
      <div className="flex items-center gap-2 text-xs text-muted-text">
        {thread.status === 'settled' ? (
          <span className="inline-flex items-center gap-1 rounded-full bg-soft-teal px-2 py-0.5 font-semibold text-insight-strong">
            <Check aria-hidden="true" className="size-3" />
            Done
          </span>
        ) : null}
        <span>{threadCounts(thread)}</span>
      </div>
      <h3 className="font-semibold text-primary-text [overflow-wrap:anywhere]">{thread.name}</h3>
      {thread.summary ? <p className="text-sm text-secondary-text">{thread.summary}</p> : null}
      {anchors.length > 0 ? (
        <ul className="flex flex-col gap-0.5 border-t border-border pt-2">
          {anchors.map((fact) => (
            <li key={fact.id}>
              <ItemLine fact={fact} onShowSources={onShowSources} />
            </li>
          ))}
        </ul>
      ) : (
        <p className="text-sm text-muted-text">
          {counted(thread.factCount ?? 0, 'item')}
          {thread.isSystem ? ' needs a clearer place.' : ' is ready to review.'}
        </p>
      )}
      <div className="mt-auto flex flex-wrap gap-2 pt-1">
        <Button variant="ghost" size="sm" aria-label={`Chat about this thread: ${thread.name}`} onClick={() => onAskThread(thread)}>
          <MessagesSquare aria-hidden="true" className="size-4" />
          Chat this thread
        </Button>
        <Button variant="secondary" size="sm" aria-label={`Open thread: ${thread.name}`} onClick={() => onOpenThread(thread)}>
          Open thread
        </Button>
      </div>
    </li>
  );
}
