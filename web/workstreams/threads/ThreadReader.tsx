import { ArrowLeft, Check, MessagesSquare, Pencil, Trash2 } from 'lucide-react';
import { useEffect, useRef, useState } from 'react';
import type { TokenGetter } from '../../api';
import { Button, Select } from '../../kit';
import { BusyText } from '../AnimatedDots';
import { WorkstreamBriefPanel } from '../brief/WorkstreamBriefPanel';
import type { MemoryFact, Thread, ThreadDetail } from '../types';
import { ItemLine } from './ItemLine';
import { READER_ITEM_LIMIT, counted } from './threadLogic';

export interface ThreadReaderProps {
  workstreamId?: string;
  getToken?: TokenGetter;
  onInspectBrief?: () => void;
  thread: ThreadDetail;
  allThreads: Thread[];
  onBack: () => void;
  onAskThread: (thread: Thread) => void;
  onShowSources?: (fact: MemoryFact) => void;
  onRenameThread: (name: string) => void;
  onSetStatus: (status: 'active' | 'settled') => void;
  onMoveFact?: (factId: string, threadId: string) => void;
  onDeleteThread: (threadId: string) => void;
  isUpdating: boolean;
  isMovingFact: boolean;
  isDeleting: boolean;
}

export function ThreadReader({
  workstreamId,
  getToken,
  onInspectBrief,
  thread,
  allThreads,
  onBack,
  onAskThread,
  onShowSources,
  onRenameThread,
  onSetStatus,
  onMoveFact,
  onDeleteThread,
  isUpdating,
  isMovingFact,
  isDeleting,
}: ThreadReaderProps) {
  const [renaming, setRenaming] = useState(false);
  const [confirmRemove, setConfirmRemove] = useState(false);
  const [showAll, setShowAll] = useState(false);
  const [organizing, setOrganizing] = useState(false);
  const facts = Array.isArray(thread.facts) ? thread.facts : [];
  const evidenceCount = Array.isArray(thread.evidence) ? thread.evidence.length : 0;
  const others = (Array.isArray(allThreads) ? allThreads : []).filter((t) => t.id !== thread.id);
  const canOrganize = Boolean(onMoveFact) && (allThreads?.length ?? 0) > 1;
  const listAll = organizing || showAll;
  const shown = listAll ? facts : facts.slice(0, READER_ITEM_LIMIT);
  const settled = thread.status === 'settled';
  const embedBrief = !thread.isSystem && workstreamId && getToken;

  return (
    <article aria-labelledby="thread-reader-heading" className="flex flex-col gap-4">
      <div>
        <Button variant="ghost" size="sm" onClick={onBack}>
          <ArrowLeft aria-hidden="true" className="size-4" />
          Back to threads
        </Button>
      </div>
      <header className="flex flex-wrap items-start gap-3">
        {renaming ? (
          <RenameForm
            name={thread.name}
            isUpdating={isUpdating}
            onCancel={() => setRenaming(false)}
            onSave={(name) => {
              onRenameThread(name);
              setRenaming(false);
            }}
          />
        ) : (
          <h2 id="thread-reader-heading" className="flex min-w-0 flex-1 flex-wrap items-center gap-2 text-xl font-semibold text-primary-text">
            <span className="[overflow-wrap:anywhere]">{thread.name}</span>
            {settled ? (
              <span className="inline-flex items-center gap-1 rounded-full bg-soft-teal px-2 py-0.5 text-xs font-semibold text-insight-strong">
                <Check aria-hidden="true" className="size-3" />
                Done
              </span>
            ) : null}
          </h2>
        )}
        <Button variant="secondary" size="sm" aria-label={`Chat about this thread: ${thread.name}`} onClick={() => onAskThread(thread)}>
          <MessagesSquare aria-hidden="true" className="size-4" />
          Chat this thread
        </Button>
      </header>

      {!thread.isSystem && !renaming ? (
        <div className="flex flex-wrap gap-2">
          <Button variant="ghost" size="sm" onClick={() => setRenaming(true)}>
            <Pencil aria-hidden="true" className="size-4" />
            Rename thread
          </Button>
          <Button variant="ghost" size="sm" disabled={isUpdating} onClick={() => onSetStatus(settled ? 'active' : 'settled')}>
            <Check aria-hidden="true" className="size-4" />
            {settled ? 'Reopen thread' : 'Mark as done'}
          </Button>
          {confirmRemove ? null : (
            <Button variant="ghost" size="sm" onClick={() => setConfirmRemove(true)}>
              <Trash2 aria-hidden="true" className="size-4" />
              Remove thread
            </Button>
          )}
        </div>
      ) : null}
      {confirmRemove && !thread.isSystem ? (
        <div role="group" aria-label="Remove thread" className="flex flex-wrap items-center gap-2 rounded-md border border-danger-border bg-danger-surface px-3 py-2 text-sm">
          <span className="mr-auto text-danger-text">Remove this thread? Its items will move to Needs organizing.</span>
          <Button variant="default" size="sm" disabled={isDeleting} onClick={() => onDeleteThread(thread.id)}>
            {isDeleting ? <BusyText verb="Removing" /> : 'Confirm remove thread'}
          </Button>
          <Button variant="ghost" size="sm" disabled={isDeleting} onClick={() => setConfirmRemove(false)}>
            Cancel
          </Button>
        </div>
      ) : null}

      {embedBrief ? (
        <WorkstreamBriefPanel workstreamId={workstreamId} getToken={getToken} threadId={thread.id} onSelectEvidence={onInspectBrief} />
      ) : thread.summary ? (
        <p className="text-sm text-secondary-text">{thread.summary}</p>
      ) : null}

      <section aria-labelledby="thread-items-heading" className="rounded-lg border border-border bg-card p-4">
        <div className="flex flex-wrap items-center gap-x-3 gap-y-2">
          <h3 id="thread-items-heading" className="font-semibold text-primary-text">
            {counted(facts.length, 'item')}
          </h3>
          <span className="text-sm text-muted-text">{counted(evidenceCount, 'source excerpt')}</span>
          <span className="flex-1" />
          {facts.length > READER_ITEM_LIMIT && !organizing ? (
            <Button variant="ghost" size="sm" onClick={() => setShowAll((v) => !v)}>
              {showAll ? 'Show fewer items' : `Show all ${facts.length} items`}
            </Button>
          ) : null}
          {canOrganize ? (
            <Button variant="secondary" size="sm" aria-pressed={organizing} onClick={() => setOrganizing((v) => !v)}>
              {organizing ? 'Done organizing' : 'Organize items'}
            </Button>
          ) : null}
        </div>
        {organizing ? <p className="mt-2 text-sm text-insight-text">Move only the items that belong in another thread.</p> : null}
        <ul className="mt-3 flex flex-col gap-1">
          {shown.map((fact) => (
            <li key={fact.id} className="flex flex-col gap-1 sm:flex-row sm:items-center">
              <div className="min-w-0 flex-1">
                <ItemLine fact={fact} onShowSources={onShowSources} />
              </div>
              {organizing && onMoveFact ? (
                <Select
                  label={`Move ${fact.title} to another thread`}
                  labelVisible={false}
                  value="this"
                  disabled={isMovingFact}
                  options={[{ value: 'this', label: 'This thread' }, ...others.map((t) => ({ value: t.id, label: `Move to ${t.name}` }))]}
                  onChange={(value) => {
                    if (value !== 'this') onMoveFact(fact.id, value);
                  }}
                  className="w-full sm:w-56"
                />
              ) : null}
            </li>
          ))}
        </ul>
      </section>
    </article>
  );
}

function RenameForm({ name, isUpdating, onSave, onCancel }: { name: string; isUpdating: boolean; onSave: (name: string) => void; onCancel: () => void }) {
  const [draft, setDraft] = useState(name);
  const field = useRef<HTMLInputElement>(null);
  useEffect(() => {
    field.current?.focus();
    field.current?.select();
  }, []);
  const trimmed = draft.trim();
  return (
    <form
      className="flex min-w-0 flex-1 flex-wrap items-center gap-2"
      onSubmit={(event) => {
        event.preventDefault();
        if (trimmed === '' || isUpdating) return;
        onSave(trimmed);
      }}
    >
      <label className="sr-only" htmlFor="thread-rename-field">
        Thread name
      </label>
      <input
        id="thread-rename-field"
        ref={field}
        aria-label="Thread name"
        value={draft}
        maxLength={80}
        onChange={(event) => setDraft(event.target.value)}
        className="h-10 min-w-48 flex-1 rounded-md border border-border bg-card px-3 text-base font-semibold text-primary-text focus-visible:outline-2 focus-visible:outline-insight-teal"
      />
      <Button type="submit" size="sm" disabled={trimmed === '' || isUpdating}>
        {isUpdating ? <BusyText verb="Saving" /> : 'Save thread name'}
      </Button>
      <Button variant="ghost" size="sm" onClick={onCancel}>
        Cancel
      </Button>
    </form>
  );
}
