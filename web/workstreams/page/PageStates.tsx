import { Check, LoaderCircle } from 'lucide-react';
import { Link } from 'react-router';
import { Button } from '../../kit';
import { AnimatedDots } from '../AnimatedDots';
import { incompleteText, type StatusRow } from './logic';
import './page.css';

function Spinner() {
  return <LoaderCircle aria-hidden="true" className="size-4 animate-spin text-insight-action" />;
}

export function BuildingState({ readySources }: { readySources: number }) {
  return (
    <section aria-live="polite" className="mx-auto flex w-full max-w-xl flex-col gap-5 rounded-xl border border-border bg-card p-6">
      <span className="inline-flex w-fit items-center gap-2 rounded-full bg-soft-teal px-3 py-1 text-xs font-medium text-insight-strong">
        <Spinner />
        Workstream in progress
      </span>
      <div>
        <h2 className="text-xl font-semibold text-primary-text">Building your workstream</h2>
        <p className="mt-1 text-sm text-secondary-text">You can leave this page. Your workstream will stay here while it is being built.</p>
      </div>
      <div role="progressbar" aria-label="Building your workstream" className="workstream-build-bar h-1.5 rounded-full bg-soft-surface">
        <span />
      </div>
      <ol className="flex flex-col gap-3 text-sm">
        <li className="flex items-center gap-3">
          <span className="inline-flex size-6 items-center justify-center rounded-full bg-insight-action text-white">
            <Check aria-hidden="true" className="size-3.5" />
          </span>
          {readySources} {readySources === 1 ? 'source attached' : 'sources attached'}
        </li>
        <li className="flex items-center gap-3">
          <span className="inline-flex size-6 items-center justify-center rounded-full border border-insight-action">
            <Spinner />
          </span>
          Organizing the work
        </li>
        <li className="flex items-center gap-3 text-muted-text">
          <span className="inline-flex size-6 items-center justify-center rounded-full border border-border text-xs">3</span>
          Open when ready
        </li>
      </ol>
    </section>
  );
}

export function RefreshFailed({ pending, onRetry, onAddSources }: { pending: boolean; onRetry: () => void; onAddSources: () => void }) {
  return (
    <section className="mx-auto flex w-full max-w-xl flex-col items-start gap-3 rounded-xl border border-danger-border bg-danger-surface p-6">
      <p className="font-semibold text-danger-text">Refresh did not finish.</p>
      <div className="flex gap-2">
        <Button variant="secondary" size="sm" disabled={pending} onClick={onRetry}>
          {pending ? (
            <>
              <Spinner />
              Trying again
              <AnimatedDots />
            </>
          ) : (
            'Try again'
          )}
        </Button>
        <Button variant="ghost" size="sm" disabled={pending} onClick={onAddSources}>
          Add sources
        </Button>
      </div>
    </section>
  );
}

export function StatusRowView({
  row,
  buildPending,
  reducedMotion,
  onRetryBuild,
  onViewSources,
}: {
  row: StatusRow;
  buildPending: boolean;
  reducedMotion: boolean;
  onRetryBuild: () => void;
  onViewSources: () => void;
}) {
  if (!row) return null;
  const box = 'flex flex-wrap items-center gap-2 rounded-lg border px-3 py-2 text-sm';
  switch (row.kind) {
    case 'updating':
      return (
        <div role="status" className={`${box} border-insight-border bg-soft-teal/50 text-insight-strong`}>
          <Spinner />
          <span className="font-medium">
            {row.still ? 'Still updating' : 'Updating Workstream'}
            {reducedMotion ? null : <AnimatedDots />}
          </span>
          <span className="text-secondary-text">
            {row.briefShown ? 'You can keep reading the previous brief while the update runs.' : 'You can keep working here while the update runs.'}
          </span>
        </div>
      );
    case 'focus':
      return (
        <div role="status" className={`${box} border-border bg-soft-surface`}>
          <span>{row.failed ? 'Previous version · the focus rebuild did not finish.' : 'Previous version · rebuilding for your new focus.'}</span>
          {row.failed ? (
            <Button variant="secondary" size="sm" className="h-8 sm:h-8" disabled={buildPending} onClick={onRetryBuild}>
              Retry focus rebuild
            </Button>
          ) : null}
        </div>
      );
    case 'incomplete':
      return (
        <div role="status" className={`${box} border-warning bg-warning-surface text-warning-text`}>
          <span className="font-semibold">Update incomplete</span>
          <span>{incompleteText(row.failedNotes)}</span>
          {row.failedNotes > 0 ? (
            <Button variant="secondary" size="sm" className="h-8 sm:h-8" onClick={onViewSources}>
              View sources
            </Button>
          ) : (
            <Button variant="secondary" size="sm" className="h-8 sm:h-8" disabled={buildPending} onClick={onRetryBuild}>
              Retry update
            </Button>
          )}
        </div>
      );
    case 'failed':
      return (
        <div role="status" className={`${box} border-danger-border bg-danger-surface text-danger-text`}>
          <span>Refresh did not finish. Refresh now to try again.</span>
          <Button variant="secondary" size="sm" className="h-8 sm:h-8" disabled={buildPending} onClick={onRetryBuild}>
            Retry update
          </Button>
        </div>
      );
    case 'no-match':
      return (
        <div role="status" className={`${box} border-border bg-soft-surface`}>
          No matching knowledge found. Try changing the focus or adding more Notes.
        </div>
      );
  }
}

export function EmptyWorkstreams({ finishedNotes }: { finishedNotes: number }) {
  return (
    <section className="mx-auto flex w-full max-w-xl flex-col gap-3 rounded-xl border border-border bg-card p-6">
      <h2 className="text-xl font-semibold text-primary-text">Your workstreams</h2>
      <p className="text-sm text-secondary-text">Keep related Notes, files, and follow-ups together.</p>
      <h3 className="mt-2 font-semibold text-primary-text">Create your first workstream</h3>
      <p className="text-sm text-secondary-text">Add Notes or files when you are ready.</p>
      {finishedNotes > 0 ? (
        <p className="text-sm text-muted-text">
          {finishedNotes} {finishedNotes === 1 ? 'finished note is ready to add.' : 'finished notes are ready to add.'}
        </p>
      ) : null}
      <Link to="/workstreams/new" className="w-fit rounded-md bg-primary-ink px-4 py-2 text-sm font-medium text-white hover:bg-primary-hover">
        Create workstream
      </Link>
    </section>
  );
}
