import { useQuery, useQueryClient } from '@tanstack/react-query';
import { Plus, RefreshCw } from 'lucide-react';
import { useEffect, useId, useMemo, useRef, useState } from 'react';
import { billingQueryKey, useBilling } from '../../account/billing';
import { useQuorviAuth } from '../../auth';
import { Button, SearchInput, ViewToggle, cn } from '../../kit';
import { deleteJobSource, listJobSources, refreshJob, retryJobSource } from '../endpoints';
import { notesQueryKeys } from '../queryKeys';
import { GUIDANCE_MAX, queuedJob } from '../refresh/context';
import { RefreshNoteDialog } from '../refresh/RefreshNoteDialog';
import type { Job } from '../types';
import { AddSourcesDialog } from './AddSourcesDialog';
import { DocumentPreview } from './DocumentPreview';
import { isReading, searchSources, shownSources } from './format';
import { SourceCard } from './SourceCard';
import { DeleteSourceDialog, SourceDetailsDialog } from './SourceDialogs';
import { SourcesRecordingContext } from './SourcesRecordingContext';
import type { NoteSource } from './types';

export const SOURCES_REFETCH_MS = 1_500;

export interface NoteSourcesPanelProps {
  jobId: string;
  inputType: string;
  mode?: string;
  onSourcesChange?: () => void;
  onRefreshQueued?: (job: Job) => void;
}

function messageOf(error: unknown): string {
  return error instanceof Error && error.message ? error.message : 'Something went wrong.';
}

type Open = { kind: 'preview' | 'details' | 'delete'; id: string } | null;

export function NoteSourcesPanel({
  jobId,
  inputType,
  mode = 'general',
  onSourcesChange,
  onRefreshQueued,
}: NoteSourcesPanelProps) {
  const { userId, getToken } = useQuorviAuth();
  const client = useQueryClient();
  const billing = useBilling();
  const sourcesKey = notesQueryKeys.jobSources(jobId);
  const query = useQuery({
    queryKey: sourcesKey,
    queryFn: () => listJobSources<NoteSource>(getToken, jobId),
    enabled: Boolean(jobId),
    refetchInterval: (q) => (q.state.data?.sources.some(isReading) ? SOURCES_REFETCH_MS : false),
  });
  const [addOpen, setAddOpen] = useState(false);
  const [search, setSearch] = useState('');
  const [view, setView] = useState<'grid' | 'list'>('grid');
  const [menuFor, setMenuFor] = useState<string | null>(null);
  const [open, setOpen] = useState<Open>(null);
  const [retrying, setRetrying] = useState<string | null>(null);
  const [retryError, setRetryError] = useState<string | null>(null);
  const [deleting, setDeleting] = useState(false);
  const [deleteError, setDeleteError] = useState<string | null>(null);
  const [refreshOpen, setRefreshOpen] = useState(false);
  const [chosen, setChosen] = useState<string[]>([]);
  const [guidance, setGuidance] = useState('');
  const [refreshing, setRefreshing] = useState(false);
  const [refreshError, setRefreshError] = useState<unknown>(null);
  const guidanceId = useId();

  const shown = useMemo(() => shownSources(query.data?.sources), [query.data]);
  const listed = useMemo(() => searchSources(shown, search), [shown, search]);
  const ready = shown.filter((source) => source.status === 'ready');
  const openSource = open ? shown.find((source) => source.id === open.id) : undefined;

  // Reading a source uses credits, so the plan's meters follow every change of state.
  const signature = shown.map((source) => `${source.id}:${source.status}`).join('|');
  const lastSignature = useRef<string | null>(null);
  useEffect(() => {
    if (!query.data) return;
    if (lastSignature.current !== null && lastSignature.current !== signature) {
      void client.invalidateQueries({ queryKey: billingQueryKey(userId) });
    }
    lastSignature.current = signature;
  }, [signature, query.data, client, userId]);

  const changed = () => {
    void client.invalidateQueries({ queryKey: sourcesKey });
    onSourcesChange?.();
  };

  const retry = async (source: NoteSource) => {
    setRetrying(source.id);
    setRetryError(null);
    try {
      await retryJobSource(getToken, jobId, source.id);
      setOpen((current) => (current?.kind === 'details' && current.id === source.id ? null : current));
      changed();
    } catch (error) {
      setRetryError(messageOf(error));
    } finally {
      setRetrying(null);
    }
  };

  const remove = async (source: NoteSource) => {
    setDeleting(true);
    setDeleteError(null);
    try {
      await deleteJobSource(getToken, jobId, source.id);
      setOpen(null);
      changed();
    } catch (error) {
      setDeleteError(messageOf(error));
    } finally {
      setDeleting(false);
    }
  };

  const openRefresh = () => {
    setChosen(ready.map((source) => source.id));
    setRefreshError(null);
    setRefreshOpen(true);
  };

  const confirmRefresh = async () => {
    setRefreshing(true);
    setRefreshError(null);
    try {
      const trimmed = guidance.trim();
      const job = queuedJob(
        await refreshJob(getToken, jobId, { sourceIds: chosen, ...(trimmed ? { guidance: trimmed } : {}) }),
      );
      setRefreshOpen(false);
      void client.invalidateQueries({ queryKey: billingQueryKey(userId) });
      setGuidance('');
      onRefreshQueued?.(job);
    } catch (error) {
      setRefreshError(error);
    } finally {
      setRefreshing(false);
    }
  };

  const count = shown.length;
  return (
    <div className="flex flex-col gap-4">
      {inputType === 'audio' ? (
        <SourcesRecordingContext
          jobId={jobId}
          mode={mode}
          onSourcesChange={onSourcesChange}
          onRefreshQueued={onRefreshQueued}
        />
      ) : null}
      <section aria-labelledby="note-sources-heading" className="flex flex-col gap-3">
        <div className="flex flex-wrap items-start justify-between gap-3">
          <div className="min-w-0">
            <h2 id="note-sources-heading" className="text-lg font-semibold text-primary-text">
              Sources{count > 0 ? <span className="ml-2 text-sm font-normal text-muted-text">{count}</span> : null}
            </h2>
            {query.isSuccess && count === 0 ? (
              <p className="text-sm text-secondary-text">
                Add an agenda, handout, or reference document to give this Note more context.
              </p>
            ) : null}
          </div>
          <div className="flex flex-wrap items-center gap-2">
            {count > 0 ? (
              <Button variant="secondary" size="sm" onClick={openRefresh}>
                <RefreshCw aria-hidden="true" className="size-4" />
                Refresh note
              </Button>
            ) : null}
            <Button variant="teal" size="sm" onClick={() => setAddOpen(true)}>
              <Plus aria-hidden="true" className="size-4" />
              Add sources
            </Button>
          </div>
        </div>
        {count > 0 ? (
          <div className="flex flex-wrap items-center gap-2">
            <SearchInput
              ariaLabel="Search sources"
              placeholder="Search sources"
              clearLabel="Clear source search"
              value={search}
              onChange={setSearch}
              className="min-w-[12rem] flex-1"
            />
            <ViewToggle view={view} onChange={setView} ariaLabel="Source view" />
          </div>
        ) : null}
        {query.isPending ? (
          <p role="status" className="py-8 text-center text-sm text-muted-text">
            Loading sources…
          </p>
        ) : query.isError ? (
          <div role="alert" className="flex flex-col items-start gap-2 rounded-lg border border-danger-border bg-danger-surface p-3 text-sm text-danger-text">
            <p>{messageOf(query.error)}</p>
            <Button variant="secondary" size="sm" disabled={query.isFetching} onClick={() => void query.refetch()}>
              Try again
            </Button>
          </div>
        ) : count > 0 && listed.length === 0 ? (
          <p className="py-6 text-center text-sm text-muted-text">No sources match your search.</p>
        ) : count > 0 ? (
          <ul
            aria-label="Sources"
            className={cn(
              'max-h-[65vh] overflow-y-auto',
              view === 'grid' ? 'grid gap-3 sm:grid-cols-2 xl:grid-cols-3' : 'flex flex-col gap-2',
            )}
          >
            {listed.map((source) => (
              <SourceCard
                key={source.id}
                source={source}
                layout={view}
                menuOpen={menuFor === source.id}
                onMenuToggle={() => setMenuFor((current) => (current === source.id ? null : source.id))}
                onMenuClose={() => setMenuFor(null)}
                onPreview={() => setOpen({ kind: 'preview', id: source.id })}
                onDetails={() => setOpen({ kind: 'details', id: source.id })}
                onRetry={() => void retry(source)}
                onDelete={() => {
                  setDeleteError(null);
                  setOpen({ kind: 'delete', id: source.id });
                }}
              />
            ))}
          </ul>
        ) : null}
        {retryError && open?.kind !== 'details' ? (
          <p role="alert" className="text-sm text-danger-text">
            {retryError}
          </p>
        ) : null}
      </section>

      <AddSourcesDialog
        jobId={jobId}
        open={addOpen}
        onClose={() => setAddOpen(false)}
        shownCount={count}
        billing={billing.data?.billing}
        onAdded={changed}
        onPartial={() => void client.invalidateQueries({ queryKey: sourcesKey })}
      />
      {open?.kind === 'preview' && openSource ? (
        <DocumentPreview jobId={jobId} source={openSource} title={openSource.title} onClose={() => setOpen(null)} />
      ) : null}
      {open?.kind === 'details' && openSource ? (
        <SourceDetailsDialog
          source={openSource}
          retrying={retrying === openSource.id}
          error={retryError}
          onRetry={() => void retry(openSource)}
          onClose={() => setOpen(null)}
        />
      ) : null}
      {open?.kind === 'delete' && openSource ? (
        <DeleteSourceDialog
          source={openSource}
          deleting={deleting}
          error={deleteError}
          onConfirm={() => void remove(openSource)}
          onClose={() => setOpen(null)}
        />
      ) : null}
      <RefreshNoteDialog
        open={refreshOpen}
        onClose={() => setRefreshOpen(false)}
        onConfirm={() => void confirmRefresh()}
        pending={refreshing}
        error={refreshError}
      >
        <fieldset className="flex flex-col gap-2">
          <legend className="mb-1 font-medium text-primary-text">Sources to use</legend>
          <p className="text-xs text-muted-text">
            Your original material and Recording context are included. Ask Notes can still use all ready sources.
          </p>
          {ready.map((source) => (
            <label key={source.id} className="flex items-center gap-2">
              <input
                type="checkbox"
                checked={chosen.includes(source.id)}
                disabled={refreshing}
                onChange={() =>
                  setChosen((current) =>
                    current.includes(source.id) ? current.filter((id) => id !== source.id) : [...current, source.id],
                  )
                }
                className="accent-insight-action"
              />
              <span className="min-w-0 truncate">{source.title}</span>
            </label>
          ))}
        </fieldset>
        <div className="flex flex-col gap-1">
          <label htmlFor={guidanceId} className="font-medium text-primary-text">
            Note refresh guidance
          </label>
          <textarea
            id={guidanceId}
            value={guidance}
            maxLength={GUIDANCE_MAX}
            rows={3}
            disabled={refreshing}
            placeholder="Optional: keep decisions short and call out risks."
            onChange={(event) => setGuidance(event.target.value)}
            className="w-full rounded-md border border-border bg-card px-3 py-2 text-sm text-primary-text placeholder:text-muted-text focus-visible:outline-2 focus-visible:outline-insight-teal"
          />
        </div>
      </RefreshNoteDialog>
    </div>
  );
}
