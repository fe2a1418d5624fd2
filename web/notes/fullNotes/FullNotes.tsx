import './fullNotes.css';
import { useMutation, useQuery, useQueryClient } from '@tanstack/react-query';
import { LoaderCircle, RotateCw } from 'lucide-react';
import { useEffect, useMemo, useState } from 'react';
import { Link } from 'react-router';
import { isApiRequestError } from '../../api';
import { useQuorviAuth } from '../../auth';
import { Button, cn } from '../../kit';
import { notesQueryKeys } from '../queryKeys';
import type { Task } from '../tasks/types';
import { FullNotesReading } from './FullNotesReading';
import {
  GUIDANCE_MAX,
  QUOTE_DELAY_MS,
  creditsLine,
  effectiveSelection,
  generateDisabled,
  mayQuote,
  messageOf,
  remainingCredits,
  replacesSurface,
  runActive,
  sameSelection,
  stageOf,
} from './logic';
import { estimateFullNotes, generateFullNotes, getFullNotes } from './requests';
import type { FullNotesRecord, FullNotesSelection, FullNotesStage } from './types';

export const FULL_NOTES_POLL_MS = 1_500;
export const QUOTE_FRESH_MS = 600_000;
const LOAD_FAILED = 'Something went wrong. Try again.';

export interface FullNotesProps {
  jobId: string;
  /** Opens the Sources tab. */
  onAddSources?: () => void;
  sourceRevision?: number;
  originalText?: string;
  mode?: string;
  tasks?: readonly Task[];
  onTasksChange?: (tasks: Task[]) => void;
}

const NO_TASKS: readonly Task[] = [];

function PaperSheet({ compact }: { compact: boolean }) {
  return (
    <div aria-hidden="true" className={cn('full-notes-paper', compact && 'full-notes-paper-compact')}>
      <span />
      <span />
      <span />
      <span />
    </div>
  );
}

function LoadingPanel({ stage, updating }: { stage: FullNotesStage; updating: boolean }) {
  if (stage === 'opening') {
    return (
      <section aria-label="Full notes loading" className="flex justify-center py-10">
        <PaperSheet compact />
        <p role="status" className="sr-only">
          Opening full notes
        </p>
      </section>
    );
  }
  const heading =
    stage === 'submitting'
      ? 'Starting full notes'
      : stage === 'queued'
        ? 'Your full notes are queued'
        : updating
          ? 'Updating your full notes'
          : 'Your full notes are taking shape';
  return (
    <section
      aria-label="Full notes generation"
      className="flex flex-col items-center gap-4 rounded-lg border border-insight-border bg-soft-teal/40 px-6 py-8 text-center"
    >
      <PaperSheet compact={updating} />
      <div role="status" aria-live="polite">
        <h2 className="text-lg font-semibold text-primary-text">{heading}</h2>
        {stage !== 'submitting' ? <p className="mt-1 text-sm text-secondary-text">You can leave this Note and come back.</p> : null}
      </div>
    </section>
  );
}

function Introduction() {
  return (
    <section className="flex flex-col gap-4 rounded-lg border border-border bg-card p-6">
      <h2 className="text-xl font-semibold text-primary-text">Go deeper into your material.</h2>
      <p className="text-secondary-text">
        A complete reading shaped around your Note, with explanations and interactive moments where they help.
      </p>
      <Link to="/pricing" className="self-start rounded-md bg-insight-action px-4 py-2 text-sm font-medium text-white hover:bg-insight-action-hover">
        View plans
      </Link>
      <details className="rounded-lg border border-border bg-soft-surface/40 p-4">
        <summary className="cursor-pointer font-medium text-primary-text">See an example</summary>
        <div className="mt-4 flex flex-col gap-3 font-serif">
          <p className="font-sans text-xs font-semibold tracking-wide text-muted-text uppercase">Fictional example</p>
          <h3 className="text-lg font-semibold text-primary-text">A place to repair, and a reason to return</h3>
          <p className="leading-relaxed text-secondary-text">
            The repair café began as a way to keep useful things out of the bin. But the conversation kept returning to a
            second purpose: giving neighbours a place to learn from one another. That changes how the first event should
            work. A busy queue may get more objects through the door, while a quieter table gives someone time to
            understand the repair and try it themselves.
          </p>
          <details className="rounded-md border border-insight-border bg-card p-3 font-sans">
            <summary className="cursor-pointer text-sm font-medium text-insight-action">Explore a booked session</summary>
            <p className="mt-2 font-serif leading-relaxed text-secondary-text">
              Booking gives each repair a predictable window. It supports slower teaching, although a broken item may take
              longer than its allotted slot. The plan would need room for unfinished repairs.
            </p>
          </details>
        </div>
      </details>
    </section>
  );
}

/** The Note's full notes: their state, the request for them, and the reading once written. */
export function FullNotes({
  jobId,
  onAddSources,
  sourceRevision = 0,
  originalText = '',
  mode = 'general',
  tasks = NO_TASKS,
  onTasksChange,
}: FullNotesProps) {
  const { userId, getToken } = useQuorviAuth();
  const queryClient = useQueryClient();
  const [edited, setEdited] = useState<FullNotesSelection | null>(null);
  const [updating, setUpdating] = useState(false);
  const [settled, setSettled] = useState<FullNotesSelection | null>(null);

  const record = useQuery({
    queryKey: notesQueryKeys.fullNotes(userId, jobId, sourceRevision),
    queryFn: () => getFullNotes(getToken, jobId),
    enabled: Boolean(userId),
    refetchInterval: (q) => (runActive(q.state.data) ? FULL_NOTES_POLL_MS : false),
  });
  const data = record.data;
  const reading = data?.reading ?? null;

  const selection = useMemo(
    () => effectiveSelection(edited, reading, data?.sources),
    [edited, reading, data?.sources],
  );
  const quotable = mayQuote(data, updating);
  const selectionKey = JSON.stringify(selection);

  // The quote follows the selection once it has been still for a moment.
  useEffect(() => {
    if (!quotable) return;
    const timer = setTimeout(() => setSettled(JSON.parse(selectionKey) as FullNotesSelection), QUOTE_DELAY_MS);
    return () => clearTimeout(timer);
  }, [quotable, selectionKey]);

  const quote = useQuery({
    queryKey: notesQueryKeys.fullNotesQuote(userId, jobId, settled, sourceRevision),
    queryFn: () => estimateFullNotes(getToken, jobId, settled!),
    enabled: Boolean(userId) && quotable && settled !== null,
    staleTime: QUOTE_FRESH_MS,
    refetchOnWindowFocus: false,
    retry: false,
  });
  const current = sameSelection(settled, selection);

  const generate = useMutation({
    mutationFn: (quoteId: string) => generateFullNotes(getToken, jobId, quoteId),
    onSuccess: () => {
      setUpdating(false);
      void record.refetch();
      void queryClient.invalidateQueries({ queryKey: ['billing-me', userId] });
      void queryClient.invalidateQueries({ queryKey: ['full-notes-quote', userId, jobId], refetchType: 'none' });
    },
    onError: () => {
      void quote.refetch();
    },
  });

  const reload = async () => {
    const next = await record.refetch();
    if (next.error) throw next.error;
    return next.data?.reading ?? null;
  };

  if (record.isPending && !record.isError) return <LoadingPanel stage="opening" updating={false} />;

  const errorBlock = record.error ? (
    <div role="alert" className="flex flex-col items-start gap-3 rounded-lg border border-danger-border bg-danger-surface p-4 text-sm text-danger-text">
      <p>{messageOf(record.error, LOAD_FAILED)}</p>
      <Button variant="secondary" size="sm" disabled={record.isFetching} onClick={() => void record.refetch()}>
        <RotateCw aria-hidden="true" className="size-4" />
        Try again
      </Button>
    </div>
  ) : null;
  if (errorBlock && (replacesSurface(record.error) || !data)) return errorBlock;
  if (!data) return null;

  const stage = stageOf(data, generate.isPending);
  const materialChanged = data.readingUnavailableReason === 'source_changed';

  return (
    <div className="flex flex-col gap-6">
      {errorBlock}
      {materialChanged ? (
        <p className="rounded-md border border-warning bg-warning-surface px-4 py-3 text-sm text-warning-text">
          The source material for your saved full notes changed.
        </p>
      ) : null}
      {stage ? <LoadingPanel stage={stage} updating={Boolean(reading)} /> : null}
      {!stage && data.run?.errorMessage ? (
        <p role="alert" className="rounded-md border border-danger-border bg-danger-surface px-4 py-3 text-sm text-danger-text">
          {data.run.errorMessage}
        </p>
      ) : null}
      {reading ? (
        <FullNotesReading
          key={reading.id}
          reading={reading}
          reload={reload}
          jobId={jobId}
          mode={mode}
          tasks={tasks}
          onTasksChange={onTasksChange}
          originalText={originalText}
        />
      ) : null}
      {!reading && !data.canGenerate ? <Introduction /> : null}
      {data.canGenerate && !stage ? (
        reading && !updating ? (
          <Button variant="secondary" className="self-start" onClick={() => setUpdating(true)}>
            {reading.freshness === 'new_context' ? 'New material available · Update full notes' : 'Update full notes'}
          </Button>
        ) : (
          <Preparation
            record={data}
            selection={selection}
            onSelectionChange={setEdited}
            hasReading={Boolean(reading)}
            materialChanged={materialChanged}
            updating={updating}
            onCancelUpdate={() => setUpdating(false)}
            onAddSources={onAddSources}
            quote={quote}
            current={current}
            generate={generate}
          />
        )
      ) : null}
    </div>
  );
}

interface PreparationProps {
  record: FullNotesRecord;
  selection: FullNotesSelection;
  onSelectionChange: (selection: FullNotesSelection) => void;
  hasReading: boolean;
  materialChanged: boolean;
  updating: boolean;
  onCancelUpdate: () => void;
  onAddSources?: () => void;
  quote: ReturnType<typeof useQuery<Awaited<ReturnType<typeof estimateFullNotes>>>>;
  current: boolean;
  generate: ReturnType<typeof useMutation<unknown, Error, string>>;
}

function Preparation({
  record,
  selection,
  onSelectionChange,
  hasReading,
  materialChanged,
  updating,
  onCancelUpdate,
  onAddSources,
  quote,
  current,
  generate,
}: PreparationProps) {
  const remaining = remainingCredits(record);
  const shownQuote = quote.data;
  const fetching = quote.isFetching;
  const disabled = generateDisabled({ pending: generate.isPending, quote: shownQuote, current, fetching, remaining });
  const again = hasReading || materialChanged;
  const selectedCount = selection.sourceIds.length;
  const sources = Array.isArray(record.sources) ? record.sources : [];
  const consent = isApiRequestError(quote.error) && quote.error.code === 'AI_CONSENT_REQUIRED';

  const toggle = (id: string, on: boolean) => {
    const ids = on ? [...selection.sourceIds, id] : selection.sourceIds.filter((s) => s !== id);
    onSelectionChange({ sourceIds: sources.map((s) => s.id).filter((s) => ids.includes(s)), guidance: selection.guidance });
  };

  return (
    <section aria-label="Prepare full notes" className="flex flex-col gap-5 rounded-lg border border-border bg-card p-6">
      <div>
        <h2 className="text-xl font-semibold text-primary-text">
          {again ? 'Update your full notes' : 'Make room for the whole explanation.'}
        </h2>
        <p className="mt-1 text-secondary-text">Turn this material into a detailed reading, with useful ways to explore it.</p>
      </div>
      <p className="flex items-center gap-2 text-sm font-medium text-insight-strong">
        <span aria-hidden="true" className="size-2 rounded-full bg-insight-teal" />
        Original material included
      </p>
      <details className="rounded-lg border border-border bg-soft-surface/40 p-4">
        <summary className="cursor-pointer text-sm font-medium text-primary-text">
          Sources and instructions{selectedCount > 0 ? ` · ${selectedCount} selected` : ''}
        </summary>
        <div className="mt-4 flex flex-col gap-4">
          {sources.length > 0 ? (
            <ul className="flex flex-col gap-2">
              {sources.map((source) => (
                <li key={source.id}>
                  <label className="flex items-center gap-2 text-sm text-secondary-text">
                    <input
                      type="checkbox"
                      className="size-4 accent-insight-action"
                      checked={source.included || selection.sourceIds.includes(source.id)}
                      disabled={source.included}
                      onChange={(event) => toggle(source.id, event.target.checked)}
                    />
                    {source.title}
                    {source.included ? ' · included' : ''}
                  </label>
                </li>
              ))}
            </ul>
          ) : null}
          <Button variant="secondary" size="sm" className="self-start" onClick={onAddSources}>
            Add sources
          </Button>
          <label className="flex flex-col gap-1.5 text-sm font-medium text-primary-text">
            What would you like to understand?
            <textarea
              rows={3}
              maxLength={GUIDANCE_MAX}
              placeholder="Optional"
              value={selection.guidance}
              onChange={(event) => onSelectionChange({ sourceIds: selection.sourceIds, guidance: event.target.value })}
              className="rounded-md border border-border bg-card px-3 py-2 font-normal text-primary-text focus-visible:outline-2 focus-visible:outline-insight-teal"
            />
          </label>
        </div>
      </details>
      <div className="flex flex-wrap items-center gap-3">
        <Button variant="teal" disabled={disabled} onClick={() => shownQuote && generate.mutate(shownQuote.quoteId)}>
          {generate.isPending ? (
            <>
              <LoaderCircle aria-hidden="true" className="size-4 animate-spin" />
              Starting…
            </>
          ) : again ? (
            'Update full notes'
          ) : (
            'Generate full notes'
          )}
        </Button>
        <span className="text-sm text-secondary-text">{creditsLine(shownQuote, current, fetching, quote.isError)}</span>
      </div>
      <div className="flex flex-col gap-2 text-sm text-secondary-text">
        <p>{remaining} credits left this month. Reading and interactions are always free.</p>
        {shownQuote && shownQuote.credits > remaining ? (
          <p>
            This selection needs more credits.{' '}
            <Link to="/account" className="font-medium text-insight-action underline-offset-2 hover:underline">
              View plan usage
            </Link>
          </p>
        ) : null}
        {quote.error || generate.error ? (
          <p role="alert" className="text-danger-strong">
            {messageOf(quote.error ?? generate.error)}
          </p>
        ) : null}
        {quote.isError ? (
          <div className="flex flex-wrap items-center gap-3">
            <Button variant="secondary" size="sm" onClick={() => void quote.refetch()}>
              Check credits again
            </Button>
            {consent ? (
              <Link to="/account" className="font-medium text-insight-action underline-offset-2 hover:underline">
                Open Account
              </Link>
            ) : null}
          </div>
        ) : null}
      </div>
      {updating ? (
        <Button variant="ghost" className="self-start" onClick={onCancelUpdate}>
          Cancel update
        </Button>
      ) : null}
    </section>
  );
}
