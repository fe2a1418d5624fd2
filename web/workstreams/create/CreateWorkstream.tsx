import { useMutation, useQuery, useQueryClient } from '@tanstack/react-query';
import { ArrowLeft, LoaderCircle, Plus, X } from 'lucide-react';
import { useMemo, useState, type FormEvent } from 'react';
import { Link, useLocation, useNavigate } from 'react-router';
import { useBilling } from '../../account/billing';
import { useQuorviAuth } from '../../auth';
import { Button, ErrorAlert, SearchInput, Tabs, TabsList, TabsTrigger, cn } from '../../kit';
import { listJobs } from '../../notes/endpoints';
import type { Job } from '../../notes/types';
import { AnimatedDots } from '../AnimatedDots';
import { shortDate } from '../list/listLogic';
import { workstreamKeys } from '../queryKeys';
import type { RunReply } from '../types';
import { CREATE_FALLBACK, CreationError, FOCUS_LIMIT, NAME_LIMIT, createWithNotes, leftBehindText } from './creation';

type SelectionTab = 'selected' | 'available';

export function preselectedJobIds(state: unknown): string[] {
  const ids = typeof state === 'object' && state !== null ? (state as { selectedJobIds?: unknown }).selectedJobIds : undefined;
  if (!Array.isArray(ids)) return [];
  return [...new Set(ids.filter((id): id is string => typeof id === 'string'))];
}

export function noteTitle(job: Job): string {
  return job.title?.trim() || 'Untitled note';
}

export function excessText(excess: number): string {
  return `Remove ${excess} selected ${excess === 1 ? 'Note' : 'Notes'} to fit your current limit.`;
}

export function CreateWorkstream() {
  const { userId, getToken } = useQuorviAuth();
  const client = useQueryClient();
  const navigate = useNavigate();
  const location = useLocation();
  const [name, setName] = useState('');
  const [focus, setFocus] = useState('');
  const [search, setSearch] = useState('');
  const [tab, setTab] = useState<SelectionTab>('available');
  const [selected, setSelected] = useState<string[]>(() => preselectedJobIds(location.state));

  const jobs = useQuery({
    queryKey: workstreamKeys.jobs(userId),
    queryFn: () => listJobs(getToken),
    enabled: Boolean(userId),
  });
  const billing = useBilling();
  const limit = billing.data?.billing.capabilities.sourcesPerWorkstream;

  const completed = useMemo(() => (jobs.data?.jobs ?? []).filter((job) => job.status === 'completed'), [jobs.data]);
  const byId = useMemo(() => new Map(completed.map((job) => [job.id, job])), [completed]);
  const needle = search.trim().toLocaleLowerCase();
  const matches = (job: Job) => needle === '' || noteTitle(job).toLocaleLowerCase().includes(needle);
  const selectedJobs = selected.map((id) => byId.get(id)).filter((job): job is Job => job !== undefined);
  const availableJobs = completed.filter((job) => !selected.includes(job.id));
  const shownJobs = (tab === 'selected' ? selectedJobs : availableJobs).filter(matches);
  const availableCount = Math.max(0, completed.length - selected.length);
  const excess = limit === undefined ? 0 : Math.max(0, selected.length - limit);

  const create = useMutation({
    mutationFn: () => createWithNotes(getToken, { name, focus, jobIds: selected }),
    onSuccess: (result) => {
      if (result.buildStarted) {
        client.setQueryData<RunReply>(workstreamKeys.latestRun(userId, result.id), { run: result.run });
      }
      void client.invalidateQueries({ queryKey: workstreamKeys.projects(userId) });
      void client.invalidateQueries({ queryKey: workstreamKeys.projectNotes(userId, result.id) });
      const path = `/workstreams/${encodeURIComponent(result.id)}`;
      if (result.buildStarted) navigate(path, { state: { workstreamBuildStarted: true } });
      else navigate(`${path}/chat`);
    },
    onError: (error) => {
      // A Workstream that could not be taken back shows in the list.
      if (error instanceof CreationError && error.leftBehind) {
        void client.invalidateQueries({ queryKey: workstreamKeys.projects(userId) });
      }
    },
  });

  const blocked =
    name.trim() === '' || (selected.length > 0 && limit === undefined) || excess > 0 || create.isPending;

  const submit = (event: FormEvent) => {
    event.preventDefault();
    if (blocked) return;
    create.mutate();
  };

  const toggle = (id: string) =>
    setSelected((ids) => (ids.includes(id) ? ids.filter((x) => x !== id) : [...ids, id]));

  const createError = create.error;
  const leftBehind = createError instanceof CreationError ? createError.leftBehind : null;

  return (
    <div className="mx-auto flex w-full max-w-3xl flex-col gap-5 p-6">
      <Link to="/workstreams" className="inline-flex w-fit items-center gap-1.5 text-sm font-medium text-secondary-text hover:text-primary-text">
        <ArrowLeft aria-hidden="true" className="size-4" />
        All workstreams
      </Link>
      <header className="flex flex-col gap-1">
        <h1 className="text-2xl font-semibold text-primary-text">Create a workstream</h1>
        <p className="text-sm text-secondary-text">Start with a name. Add Notes now or talk through your ideas first.</p>
      </header>

      <form onSubmit={submit} className="flex flex-col gap-5 rounded-lg border border-border bg-card p-5">
        <div className="flex flex-col gap-1.5">
          <label htmlFor="workstream-name" className="text-sm font-medium text-primary-text">
            Workstream name
          </label>
          <input
            id="workstream-name"
            autoFocus
            value={name}
            maxLength={NAME_LIMIT}
            placeholder="Product launch"
            onChange={(event) => setName(event.target.value)}
            className="h-11 rounded-md border border-border bg-card px-3 text-sm text-primary-text placeholder:text-muted-text focus-visible:outline-2 focus-visible:outline-insight-teal"
          />
        </div>
        <div className="flex flex-col gap-1.5">
          <label htmlFor="workstream-focus" className="text-sm font-medium text-primary-text">
            Workstream focus
          </label>
          <p id="workstream-focus-help" className="text-xs text-muted-text">
            Describe what to gather from these Notes. Optional.
          </p>
          <textarea
            id="workstream-focus"
            aria-describedby="workstream-focus-help"
            value={focus}
            maxLength={FOCUS_LIMIT}
            rows={3}
            placeholder="e.g. Gather decisions, plans, and blockers for our launch project."
            onChange={(event) => setFocus(event.target.value)}
            onKeyDown={(event) => {
              // Enter in the form creates; Shift+Enter keeps a new line in the focus.
              if (event.key === 'Enter' && !event.shiftKey && !event.nativeEvent.isComposing) submit(event);
            }}
            className="resize-y rounded-md border border-border bg-card px-3 py-2 text-sm text-primary-text placeholder:text-muted-text focus-visible:outline-2 focus-visible:outline-insight-teal"
          />
        </div>

        <section aria-labelledby="workstream-notes-heading" className="flex flex-col gap-3">
          <div className="flex flex-col gap-1">
            <h2 id="workstream-notes-heading" className="text-sm font-semibold text-primary-text">
              Notes · Optional
            </h2>
            <LimitLine limit={limit} failed={billing.isError} onRetry={() => void billing.refetch()} />
          </div>
          {excess > 0 ? (
            <p role="alert" className="rounded-md border border-warning/40 bg-warning-surface px-3 py-2 text-sm text-warning-text">
              {excessText(excess)}
            </p>
          ) : null}
          {jobs.isError ? (
            <ErrorAlert title="Notes unavailable" description={jobs.error instanceof Error ? jobs.error.message : 'Something went wrong.'} />
          ) : !jobs.data ? (
            <p role="status" className="flex items-center gap-2 py-3 text-sm text-secondary-text">
              <LoaderCircle aria-hidden="true" className="size-4 animate-spin text-insight-action" />
              Loading finished Notes
            </p>
          ) : (
            <>
              <div className="flex flex-wrap items-center gap-2">
                <Tabs
                  value={tab}
                  onValueChange={(value) => {
                    setTab(value as SelectionTab);
                    setSearch('');
                  }}
                >
                  <TabsList aria-label="Note selection">
                    <TabsTrigger value="selected">Selected {selected.length}</TabsTrigger>
                    <TabsTrigger value="available">Available {availableCount}</TabsTrigger>
                  </TabsList>
                </Tabs>
                <SearchInput
                  ariaLabel="Search finished Notes"
                  placeholder="Search Notes"
                  clearLabel="Clear Note search"
                  value={search}
                  onChange={setSearch}
                  className="min-w-48 flex-1"
                />
              </div>
              <ul className="flex max-h-80 flex-col gap-1.5 overflow-y-auto">
                {shownJobs.map((job) => {
                  const on = selected.includes(job.id);
                  const title = noteTitle(job);
                  return (
                    <li key={job.id}>
                      <button
                        type="button"
                        aria-label={`${on ? 'Remove' : 'Add'} ${title}`}
                        onClick={() => toggle(job.id)}
                        className={cn(
                          'flex min-h-12 w-full items-center gap-3 rounded-md border px-3 py-2 text-left text-sm transition-colors focus-visible:outline-2 focus-visible:outline-insight-teal',
                          on ? 'border-insight-border bg-soft-teal/60' : 'border-border hover:bg-soft-surface',
                        )}
                      >
                        <span className="flex min-w-0 flex-1 flex-col">
                          <span className="truncate font-medium text-primary-text">{title}</span>
                          <span className="text-xs text-muted-text">
                            {job.mode} · {shortDate(job.createdAt)}
                          </span>
                        </span>
                        {on ? (
                          <X aria-hidden="true" className="size-4 text-secondary-text" />
                        ) : (
                          <Plus aria-hidden="true" className="size-4 text-insight-action" />
                        )}
                      </button>
                    </li>
                  );
                })}
              </ul>
              {shownJobs.length === 0 ? (
                <p className="px-1 py-2 text-sm text-muted-text">
                  {needle !== ''
                    ? 'No finished Notes match this search.'
                    : tab === 'selected'
                      ? 'No Notes selected yet.'
                      : 'No more finished Notes available.'}
                </p>
              ) : null}
            </>
          )}
        </section>

        {createError ? (
          <div className="flex flex-col gap-2">
            <ErrorAlert
              title="Workstream not created"
              description={createError instanceof Error && createError.message !== '' ? createError.message : CREATE_FALLBACK}
            />
            {leftBehind ? <p className="text-sm text-danger-text">{leftBehindText(leftBehind)}</p> : null}
          </div>
        ) : null}

        <footer className="flex items-center justify-end gap-2 border-t border-border pt-4">
          <Button asChild variant="ghost">
            <Link to="/workstreams">Back</Link>
          </Button>
          <Button type="submit" disabled={blocked}>
            {create.isPending ? (
              <>
                <LoaderCircle aria-hidden="true" className="size-4 animate-spin" />
                <span>
                  Creating
                  <AnimatedDots />
                </span>
              </>
            ) : (
              'Create workstream'
            )}
          </Button>
        </footer>
      </form>
    </div>
  );
}

function LimitLine({ limit, failed, onRetry }: { limit: number | undefined; failed: boolean; onRetry: () => void }) {
  if (limit !== undefined) {
    return <p className="text-sm text-secondary-text">A Workstream can include up to {limit} Notes and files in total.</p>;
  }
  if (failed) {
    return (
      <p className="flex flex-wrap items-center gap-2 text-sm text-secondary-text">
        Your account limits could not be loaded.
        <Button variant="secondary" size="sm" onClick={onRetry}>
          Retry account limits
        </Button>
      </p>
    );
  }
  return <p className="text-sm text-muted-text">Loading account limits…</p>;
}
