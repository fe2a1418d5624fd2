import { ChevronRight } from 'lucide-react';
import { Button, ContentLoading } from '../../kit';
import type { MemoryFact, WorkstreamOverview } from '../types';
import { counted, factTitle, factTypeLabel } from './labels';

export interface NeedsAttentionProps {
  attention: MemoryFact[];
  overview: WorkstreamOverview | null | undefined;
  pending: boolean;
  onShowSources: (fact: MemoryFact) => void;
  onShowThreads: () => void;
}

export function NeedsAttention({ attention, overview, pending, onShowSources, onShowThreads }: NeedsAttentionProps) {
  const reasons = new Map<string, string>();
  for (const entry of overview?.attentionItems ?? []) if (entry?.fact?.id && entry.reason) reasons.set(entry.fact.id, entry.reason);
  return (
    <section aria-labelledby="needs-attention-heading" className="rounded-lg border border-border bg-card p-4 sm:p-5">
      <div className="flex flex-wrap items-baseline justify-between gap-2">
        <h2 id="needs-attention-heading" className="text-lg font-semibold text-primary-text">
          Needs attention
        </h2>
        {pending ? null : <span className="text-sm text-muted-text">{counted(attention.length, 'item')}</span>}
      </div>
      <p className="mt-1 text-sm text-secondary-text">Items from your sources that may need a decision, answer, or follow-up.</p>
      <div className="mt-4">
        {pending ? (
          <ContentLoading label="Loading attention items" shape="panel" />
        ) : attention.length === 0 ? (
          <p className="rounded-md bg-soft-surface px-3 py-3 text-sm text-secondary-text">Nothing is demanding attention right now.</p>
        ) : (
          <ul className="flex flex-col divide-y divide-border rounded-md border border-border">
            {attention.map((fact) => {
              const title = factTitle(fact.title);
              const reason = reasons.get(fact.id);
              return (
                <li key={fact.id}>
                  <button
                    type="button"
                    aria-label={`Show sources for ${title}`}
                    onClick={() => onShowSources(fact)}
                    className="flex w-full items-start gap-3 px-3 py-3 text-left hover:bg-soft-surface focus-visible:outline-2 focus-visible:outline-insight-teal"
                  >
                    <span className="mt-0.5 shrink-0 rounded bg-soft-teal px-1.5 py-0.5 text-[0.7rem] font-semibold tracking-wide text-insight-text uppercase">
                      {factTypeLabel(fact.type)}
                    </span>
                    <span className="min-w-0 flex-1">
                      <span className="block text-sm font-medium text-primary-text [overflow-wrap:anywhere]">{title}</span>
                      {reason ? <span className="mt-0.5 block text-xs text-secondary-text">{reason}</span> : null}
                    </span>
                    <ChevronRight aria-hidden="true" className="mt-0.5 size-4 shrink-0 text-muted-text" />
                  </button>
                </li>
              );
            })}
          </ul>
        )}
      </div>
      <Button variant="ghost" size="sm" className="mt-3" onClick={onShowThreads}>
        View connected threads
      </Button>
    </section>
  );
}
