import { BookOpenText } from 'lucide-react';
import { useEffect, useId, useState } from 'react';
import { cn } from '../../kit';
import type { Job } from '../../notes/types';
import { askLibrary } from '../assistantStream';
import { AssistantMessageView } from '../AssistantMessageView';
import { finishedCount } from '../chatMessages';
import { CopyConversationButton } from '../CopyConversationButton';
import { AssistantConversation } from '../history/AssistantConversation';
import { AssistantPanel } from '../panel/AssistantPanel';
import { QuestionComposer } from '../QuestionComposer';
import type { Conversation, LibrarySelection } from '../types';
import { UserMessage } from '../UserMessage';
import { useQuestionThread } from '../useQuestionThread';
import { libraryCitations, noteMeta, noteTitle } from './citations';

export interface AskYourNotesProps {
  /** The user's completed Notes: what the questions can use. */
  completedJobs: Job[];
  open: boolean;
  onClose: () => void;
  width: number;
  maxWidth: number;
  onWidthChange: (width: number) => void;
  /** The Notes selected in the library list; the panel keeps a selection of its own. */
  librarySelection?: string[];
}

type LookIn = 'all_notes' | 'selected_notes';

export function librarySelection(lookIn: LookIn, selectedIds: string[]): LibrarySelection {
  return {
    type: lookIn,
    jobIds: lookIn === 'selected_notes' ? selectedIds : [],
    mode: null,
    dateFrom: null,
    dateTo: null,
    titleQuery: null,
  };
}

function plural(count: number, one: string, many: string): string {
  return `${count} ${count === 1 ? one : many}`;
}

/** The scope a saved library chat was last asked in, when it names one. */
export function savedScope(conversation: Conversation): { lookIn: LookIn; jobIds: string[] } | null {
  const last = conversation.turns.at(-1);
  const snapshot = last?.scopeSnapshot as { scope?: unknown } | undefined;
  const scope = snapshot && typeof snapshot === 'object' ? (snapshot.scope as Record<string, unknown> | undefined) : undefined;
  if (!scope || typeof scope !== 'object') return null;
  if (scope.type === 'all_notes') return { lookIn: 'all_notes', jobIds: [] };
  if (scope.type === 'selected_notes') {
    const ids = Array.isArray(scope.jobIds) ? scope.jobIds.filter((id): id is string => typeof id === 'string') : [];
    return { lookIn: 'selected_notes', jobIds: ids };
  }
  return null;
}

export function AskYourNotes({ completedJobs: jobs, open, onClose, width, maxWidth, onWidthChange }: AskYourNotesProps) {
  const [lookIn, setLookIn] = useState<LookIn>('all_notes');
  const [selectedIds, setSelectedIds] = useState<string[]>([]);
  const thread = useQuestionThread(
    (question, conversationId, reasoningMode, getToken, options) =>
      askLibrary({ scope: librarySelection(lookIn, selectedIds), question, conversationId, reasoningMode }, getToken, options),
    'library-question',
  );
  const { messages, conversationId } = thread;
  const lookInName = useId();

  useEffect(() => {
    thread.endRef.current?.scrollIntoView?.({ block: 'end' });
  }, [messages, thread.endRef]);

  const noNotes = jobs.length === 0;
  const disabled = noNotes || (lookIn === 'selected_notes' && selectedIds.length === 0);

  // A saved chat brings back the notes it was last asked about.
  const showConversation = (conversation: Conversation) => {
    const scope = savedScope(conversation);
    if (scope) {
      setLookIn(scope.lookIn);
      if (scope.lookIn === 'selected_notes') setSelectedIds(scope.jobIds);
    }
    thread.show(conversation);
  };

  const toggleNote = (id: string) =>
    setSelectedIds((current) => (current.includes(id) ? current.filter((x) => x !== id) : [...current, id]));

  const body = (
    <div className="flex flex-col gap-4">
      <fieldset className="space-y-2">
        <legend className="mb-1 text-xs font-semibold uppercase tracking-wide text-muted-text">Look in</legend>
        <div className="grid gap-2 sm:grid-cols-2">
          {(
            [
              ['all_notes', 'All completed notes', plural(jobs.length, 'note available', 'notes available')],
              ['selected_notes', 'Selected notes', 'Pick the notes that matter.'],
            ] as const
          ).map(([value, label, hint]) => (
            <label
              key={value}
              className={cn(
                'flex cursor-pointer items-start gap-2 rounded-lg border px-3 py-2 text-sm',
                lookIn === value ? 'border-insight-action bg-soft-teal' : 'border-border bg-card hover:bg-soft-surface',
              )}
            >
              <input
                type="radio"
                name={lookInName}
                value={value}
                checked={lookIn === value}
                onChange={() => setLookIn(value)}
                className="mt-1 accent-insight-action"
              />
              <span>
                <span className="block font-medium text-primary-text">{label}</span>
                <span className="block text-xs text-muted-text">{hint}</span>
              </span>
            </label>
          ))}
        </div>
      </fieldset>

      {lookIn === 'selected_notes' ? (
        <section aria-labelledby={`${lookInName}-notes`} className="rounded-lg border border-border bg-card">
          <div className="border-b border-border px-3 py-2">
            <h3 id={`${lookInName}-notes`} className="text-sm font-semibold text-primary-text">
              Notes to use
            </h3>
            <p className="text-xs text-muted-text">
              {selectedIds.length === 0
                ? 'Select at least one completed note.'
                : `${plural(selectedIds.length, 'selected note', 'selected notes')} in scope`}
            </p>
          </div>
          <ul className="max-h-56 overflow-y-auto p-1">
            {jobs.map((job) => {
              const title = noteTitle(job);
              return (
                <li key={job.id}>
                  <label className="flex cursor-pointer items-start gap-2 rounded-md px-2 py-1.5 hover:bg-soft-surface">
                    <input
                      type="checkbox"
                      checked={selectedIds.includes(job.id)}
                      onChange={() => toggleNote(job.id)}
                      className="mt-1 accent-insight-action"
                    />
                    <span className="min-w-0">
                      <span className="block truncate text-sm font-medium text-primary-text">{title}</span>
                      <span className="block text-xs text-muted-text">{noteMeta(job)}</span>
                    </span>
                  </label>
                </li>
              );
            })}
          </ul>
        </section>
      ) : null}

      {messages.length === 0 ? (
        <p className="rounded-lg border border-dashed border-border px-3 py-6 text-center text-sm text-muted-text">
          Ask a question and the answer will show the notes it used.
        </p>
      ) : (
        <div role="log" aria-label="Cross-note conversation" className="flex flex-col gap-4">
          {messages.map((message) =>
            message.role === 'user' ? (
              <UserMessage key={message.id} content={message.content} createdAt={message.createdAt} />
            ) : message.role === 'assistant' ? (
              <AssistantMessageView
                key={message.id}
                message={message}
                scope="library"
                mapCitations={libraryCitations}
                showUsedNotesSummary
                retryDisabled={thread.retrying !== null}
                onRetry={thread.retryOf(message)}
              />
            ) : null,
          )}
        </div>
      )}
      <div ref={thread.endRef} />
    </div>
  );

  return (
    <AssistantPanel
      title="Ask your notes"
      label="Ask your notes"
      icon={<BookOpenText aria-hidden="true" className="size-4" />}
      isOpen={open}
      onClose={onClose}
      desktopLayout="dock"
      resize={{ label: 'Resize Ask your notes', minWidth: 360, maxWidth, width, onWidthChange }}
      headerActions={
        <>
          <CopyConversationButton messages={messages} />
          <AssistantConversation
            scope="library"
            selectedId={conversationId}
            refreshRevision={finishedCount(messages)}
            onNew={thread.startNew}
            onSelect={showConversation}
          />
        </>
      }
      body={body}
      footer={
        <QuestionComposer
          id="library-question"
          label="Question for your notes"
          value={thread.question}
          placeholder="What changed across my notes?"
          submitLabel="Ask"
          submitAriaLabel="Ask notes"
          submittingLabel="Asking"
          disabled={disabled}
          isSubmitting={thread.asking}
          inputRef={thread.inputRef}
          onChange={(value) => thread.setQuestion(value)}
          onSubmit={(event, mode) => void thread.ask(event, mode, disabled)}
        />
      }
    />
  );
}
