import { ChevronLeft, ChevronRight } from 'lucide-react';
import { useMemo, useState } from 'react';
import { Button, ErrorAlert, SearchInput, cn } from '../../kit';
import { errorText } from '../../shell/errorText';
import type { Candidate, ChangeEvent } from '../types';
import { InfoTip } from './InfoTip';
import { candidateMatches, counted, eventTitle, normalizeSearch, shortDate } from './labels';
import { CandidateRow, LoadingLine, type CandidateDecision } from './NeedsReview';

export const CHANGES_PAGE_SIZE = 8;

/** The page actually shown (a chosen page past the end shows the last one) and the range text. */
export function changesPage(count: number, chosen: number): { page: number; pages: number; first: number; last: number; range: string } {
  const lastPage = Math.max(0, Math.ceil(count / CHANGES_PAGE_SIZE) - 1);
  const page = Math.min(Math.max(0, chosen), lastPage);
  const first = page * CHANGES_PAGE_SIZE;
  const last = Math.min(count, first + CHANGES_PAGE_SIZE);
  const range = count === 0 ? '0 items' : count === 1 ? '1 of 1' : `${first + 1}-${last} of ${count}`;
  return { page, pages: lastPage + 1, first, last, range };
}

export function eventMatches(event: ChangeEvent, query: string): boolean {
  return normalizeSearch(`${event.title} ${event.description ?? ''}`).includes(query);
}

export interface ChangesViewProps {
  candidates: Candidate[];
  events: ChangeEvent[];
  isLoading: boolean;
  error: unknown;
  isUpdating: boolean;
  onShowCandidateSources: (candidate: Candidate) => void;
  onShowEventSources: (event: ChangeEvent) => void;
  onUpdateStatus: (candidate: Candidate, status: CandidateDecision) => void;
}

export function ChangesView({
  candidates,
  events,
  isLoading,
  error,
  isUpdating,
  onShowCandidateSources,
  onShowEventSources,
  onUpdateStatus,
}: ChangesViewProps) {
  const [view, setView] = useState<'review' | 'accepted'>('review');
  const [search, setSearch] = useState('');
  const [chosenPage, setChosenPage] = useState(0);
  const allCandidates = Array.isArray(candidates) ? candidates : [];
  const allEvents = Array.isArray(events) ? events : [];
  const query = normalizeSearch(search);

  const list = useMemo(
    () =>
      view === 'review'
        ? allCandidates.filter((c) => candidateMatches(c, query))
        : allEvents.filter((e) => eventMatches(e, query)),
    [view, allCandidates, allEvents, query],
  );
  const { page, pages, first, last, range } = changesPage(list.length, chosenPage);
  const rows = list.slice(first, last);

  const chooseView = (next: 'review' | 'accepted') => {
    setView(next);
    setChosenPage(0);
  };

  return (
    <section aria-labelledby="changes-heading" className="flex flex-col gap-4">
      <div className="flex flex-wrap items-start justify-between gap-3">
        <div>
          <div className="flex items-center gap-1.5">
            <h2 id="changes-heading" className="text-xl font-semibold text-primary-text">
              Changes
            </h2>
            <InfoTip text="When newer sources disagree with older ones, the difference lands here for you to accept or dismiss." />
          </div>
          <p className="mt-1 text-sm text-secondary-text">Resolve possible updates from newer sources, then revisit the changes you accepted.</p>
        </div>
        <span className="text-sm text-muted-text" aria-live="polite">
          {range}
        </span>
      </div>
      <div className="grid gap-4 lg:grid-cols-[16rem_minmax(0,1fr)]">
        <aside aria-label="Review queue" className="h-fit rounded-lg border border-border bg-card p-4">
          <h3 className="text-sm font-semibold text-primary-text">Review queue</h3>
          <p className="mt-1 text-sm text-secondary-text">Check what the newer sources say before accepting or dismissing an update.</p>
          <p className="mt-4 text-xs font-medium text-secondary-text">Show</p>
          <div role="group" aria-label="Change view" className="mt-1.5 flex gap-2 lg:flex-col">
            {(
              [
                ['review', 'Review', allCandidates.length],
                ['accepted', 'Accepted', allEvents.length],
              ] as const
            ).map(([value, label, count]) => (
              <button
                key={value}
                type="button"
                aria-pressed={view === value}
                aria-label={`${label} ${count}`}
                onClick={() => chooseView(value)}
                className={cn(
                  'flex h-10 flex-1 items-center justify-between gap-3 rounded-md border px-3 text-sm font-medium focus-visible:outline-2 focus-visible:outline-insight-teal',
                  view === value
                    ? 'border-insight-action bg-soft-teal text-insight-strong'
                    : 'border-border bg-card text-secondary-text hover:bg-soft-surface',
                )}
              >
                <span>{label}</span>
                <span className="text-xs">{count}</span>
              </button>
            ))}
          </div>
        </aside>
        <div className="flex min-w-0 flex-col gap-3 rounded-lg border border-border bg-card p-4">
          <label className="flex flex-col gap-1">
            <span className="text-xs font-medium text-secondary-text">Find a change</span>
            <SearchInput
              ariaLabel="Search changes"
              placeholder="Search changes"
              value={search}
              clearLabel="Clear change search"
              onChange={(value) => {
                setSearch(value);
                setChosenPage(0);
              }}
            />
          </label>
          {error ? (
            <ErrorAlert title="Changes unavailable" description={error instanceof Error ? errorText(error) : 'Something went wrong.'} />
          ) : isLoading ? (
            <LoadingLine label="Loading changes" />
          ) : rows.length === 0 ? (
            <p className="rounded-md bg-soft-surface px-3 py-3 text-sm text-secondary-text">
              {query !== '' ? 'No changes match this search.' : view === 'review' ? 'Nothing to review.' : 'No accepted changes yet.'}
            </p>
          ) : (
            <ul className="flex flex-col divide-y divide-border rounded-md border border-border">
              {view === 'review'
                ? (rows as Candidate[]).map((candidate) => (
                    <CandidateRow
                      key={candidate.id}
                      candidate={candidate}
                      isUpdating={isUpdating}
                      onShowSources={onShowCandidateSources}
                      onUpdateStatus={onUpdateStatus}
                    />
                  ))
                : (rows as ChangeEvent[]).map((event) => {
                    const title = eventTitle(event.title);
                    return (
                      <li key={event.id}>
                        <button
                          type="button"
                          aria-label={`Show sources for ${title}`}
                          onClick={() => onShowEventSources(event)}
                          className="w-full px-3 py-3 text-left hover:bg-soft-surface focus-visible:outline-2 focus-visible:outline-insight-teal"
                        >
                          <span className="block text-sm font-medium text-primary-text [overflow-wrap:anywhere]">{title}</span>
                          <span className="mt-1 block text-xs text-muted-text">
                            Accepted · {shortDate(event.occurredAt)} · {counted(event.sourceCount ?? 0, 'source')}
                          </span>
                        </button>
                      </li>
                    );
                  })}
            </ul>
          )}
          {!error && !isLoading && list.length > CHANGES_PAGE_SIZE ? (
            <div className="flex items-center justify-end gap-2">
              <span className="mr-auto text-sm text-secondary-text">
                Page {page + 1} of {pages}
              </span>
              <Button
                variant="secondary"
                size="icon"
                aria-label="Previous change page"
                title="Previous page"
                disabled={page === 0}
                onClick={() => setChosenPage(page - 1)}
              >
                <ChevronLeft aria-hidden="true" className="size-4" />
              </Button>
              <Button
                variant="secondary"
                size="icon"
                aria-label="Next change page"
                title="Next page"
                disabled={page >= pages - 1}
                onClick={() => setChosenPage(page + 1)}
              >
                <ChevronRight aria-hidden="true" className="size-4" />
              </Button>
            </div>
          ) : null}
        </div>
      </div>
    </section>
  );
}
