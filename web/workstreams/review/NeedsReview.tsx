import { Check, X } from 'lucide-react';
import { Button, ErrorAlert } from '../../kit';
import { errorText } from '../../shell/errorText';
import type { Candidate } from '../types';
import { InfoTip } from './InfoTip';
import { candidateTitle, candidateTypeLabel, counted } from './labels';

export const REVIEW_TIP = 'Possible changes found in newer sources. Accept to record the change, dismiss to ignore it.';

export type CandidateDecision = 'accepted' | 'dismissed';

export interface CandidateRowProps {
  candidate: Candidate;
  isUpdating: boolean;
  onShowSources: (candidate: Candidate) => void;
  onUpdateStatus: (candidate: Candidate, status: CandidateDecision) => void;
}

export function CandidateRow({ candidate, isUpdating, onShowSources, onUpdateStatus }: CandidateRowProps) {
  const title = candidateTitle(candidate.title);
  return (
    <li className="flex flex-col gap-2 px-3 py-3 sm:flex-row sm:items-start">
      <button
        type="button"
        aria-label={`Show sources for ${title}`}
        onClick={() => onShowSources(candidate)}
        className="min-w-0 flex-1 rounded text-left hover:bg-soft-surface focus-visible:outline-2 focus-visible:outline-insight-teal"
      >
        <span className="block text-sm font-medium text-primary-text [overflow-wrap:anywhere]">{title}</span>
        {candidate.description ? (
          <span className="mt-0.5 block text-sm text-secondary-text [overflow-wrap:anywhere]">{candidate.description}</span>
        ) : null}
        <span className="mt-1 block text-xs text-muted-text">
          {candidateTypeLabel(candidate.type)} · {counted(candidate.sourceCount ?? 0, 'source')}
        </span>
      </button>
      <div role="group" aria-label={`Actions for ${title}`} className="flex shrink-0 gap-2">
        <Button
          variant="secondary"
          size="sm"
          aria-label={`Accept ${title}`}
          disabled={isUpdating}
          onClick={() => onUpdateStatus(candidate, 'accepted')}
        >
          <Check aria-hidden="true" className="size-4" />
          Accept
        </Button>
        <Button variant="ghost" size="sm" aria-label={`Dismiss ${title}`} disabled={isUpdating} onClick={() => onUpdateStatus(candidate, 'dismissed')}>
          <X aria-hidden="true" className="size-4" />
          Dismiss
        </Button>
      </div>
    </li>
  );
}

export function Spinner() {
  return <span aria-hidden="true" className="inline-block size-4 animate-spin rounded-full border-2 border-border border-t-insight-action" />;
}

export function LoadingLine({ label }: { label: string }) {
  return (
    <p role="status" className="flex items-center gap-2 px-1 py-3 text-sm text-secondary-text">
      <Spinner />
      {label}
    </p>
  );
}

export interface NeedsReviewProps {
  candidates: Candidate[];
  isLoading: boolean;
  error: unknown;
  isUpdating: boolean;
  onShowSources: (candidate: Candidate) => void;
  onUpdateStatus: (candidate: Candidate, status: CandidateDecision) => void;
  limit?: number;
  onShowMore?: () => void;
}

export function NeedsReview({ candidates, isLoading, error, isUpdating, onShowSources, onUpdateStatus, limit, onShowMore }: NeedsReviewProps) {
  const list = Array.isArray(candidates) ? candidates : [];
  const shown = limit === undefined ? list : list.slice(0, Math.max(0, limit));
  return (
    <section aria-labelledby="needs-review-heading" className="rounded-lg border border-border bg-card p-4 sm:p-5">
      <div className="flex items-center gap-1.5">
        <h2 id="needs-review-heading" className="text-lg font-semibold text-primary-text">
          Needs review
        </h2>
        <InfoTip text={REVIEW_TIP} />
        {list.length > 0 ? (
          <span className="ml-auto rounded-full bg-soft-surface px-2 py-0.5 text-xs font-semibold text-secondary-text">{list.length}</span>
        ) : null}
      </div>
      <div className="mt-3">
        {error ? (
          <ErrorAlert title="Review items unavailable" description={error instanceof Error ? errorText(error) : 'Something went wrong.'} />
        ) : isLoading ? (
          <LoadingLine label="Loading review items" />
        ) : list.length === 0 ? (
          <p className="rounded-md bg-soft-surface px-3 py-3 text-sm text-secondary-text">Nothing to review.</p>
        ) : (
          <ul className="flex flex-col divide-y divide-border rounded-md border border-border">
            {shown.map((candidate) => (
              <CandidateRow
                key={candidate.id}
                candidate={candidate}
                isUpdating={isUpdating}
                onShowSources={onShowSources}
                onUpdateStatus={onUpdateStatus}
              />
            ))}
          </ul>
        )}
      </div>
      {!error && !isLoading && shown.length < list.length && onShowMore ? (
        <Button variant="ghost" size="sm" className="mt-3" onClick={onShowMore}>
          View all review items
        </Button>
      ) : null}
    </section>
  );
}
