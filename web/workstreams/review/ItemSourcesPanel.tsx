import { ChevronDown, RefreshCw } from 'lucide-react';
import { useEffect, useMemo, useRef, useState } from 'react';
import { AnswerMarkdown } from '../../assistant/markdown';
import { Button, ErrorAlert, cn } from '../../kit';
import { errorText } from '../../shell/errorText';
import { WorkstreamSidePanel } from '../brief/WorkstreamSidePanel';
import { ActivityStatus } from '../investigations/ActivityStatus';
import type { Evidence, Explanation, ItemKind } from '../types';
import { cleanPassageLabel, citedGroup, counted, passageGroups, timestampText } from './labels';
import { LoadingLine } from './NeedsReview';

export interface ItemTarget {
  kind: ItemKind;
  id: string;
  title: string;
  description?: string | null;
}

export interface ItemSourcesPanelProps {
  target: ItemTarget | null | undefined;
  sources: Evidence[] | null | undefined;
  isLoading: boolean;
  error: unknown;
  explanation: Explanation | null | undefined;
  isExplanationLoading: boolean;
  onRefresh?: () => void;
  refreshError?: unknown;
  refreshing?: boolean;
  onClose: () => void;
}

const DESCRIPTIONS: Record<ItemKind, string> = {
  candidate: 'See what your earlier and newer sources say.',
  event: 'See the notes behind this change.',
  fact: 'See the notes behind this item.',
};

/** The activity line of an explanation, or null when nothing is being written or opened. */
export function explanationActivity(explanation: Explanation | null | undefined, loading: boolean, refreshing: boolean): string | null {
  if (explanation?.state === 'pending') {
    return explanation.run?.status === 'queued' ? 'Waiting to update the explanation' : 'Reading evidence for the explanation';
  }
  if (loading || refreshing) return 'Opening saved explanation';
  return null;
}

export function ItemSourcesPanel(props: ItemSourcesPanelProps) {
  if (!props.target) return null;
  return <OpenPanel key={`${props.target.kind}:${props.target.id}`} {...props} target={props.target} />;
}

function OpenPanel({
  target,
  sources,
  isLoading,
  error,
  explanation,
  isExplanationLoading,
  onRefresh,
  refreshError,
  refreshing = false,
  onClose,
}: ItemSourcesPanelProps & { target: ItemTarget }) {
  const panel = useRef<HTMLElement>(null);
  const groups = useMemo(() => passageGroups(sources), [sources]);
  const [openGroup, setOpenGroup] = useState<string | null>(null);

  useEffect(() => {
    const frame = requestAnimationFrame(() => {
      const close = (panel.current ?? document).querySelector<HTMLElement>('button[aria-label="Close sources"]');
      close?.focus();
    });
    return () => cancelAnimationFrame(frame);
  }, []);

  const activity = explanationActivity(explanation, isExplanationLoading, refreshing);
  const pending = explanation?.state === 'pending';
  const statements = Array.isArray(explanation?.statements) ? explanation!.statements : [];
  const citations = Array.isArray(explanation?.citations) ? explanation!.citations : [];
  const problem = refreshError ? errorText(refreshError) : (explanation?.run?.error ?? null);

  return (
    <WorkstreamSidePanel
      label="Sources"
      title={target.title}
      description={target.description || DESCRIPTIONS[target.kind]}
      onClose={onClose}
      overlay
      panelRef={panel}
    >
      <div className="flex flex-col gap-5">
        <section aria-labelledby="item-explanation-heading" className="rounded-lg border border-insight-border bg-soft-teal/40 p-3.5">
          <div className="flex items-center justify-between gap-2">
            <h3 id="item-explanation-heading" className="text-sm font-semibold text-insight-strong">
              What this means
            </h3>
            {onRefresh ? (
              <Button
                variant="ghost"
                size="icon"
                aria-label="Refresh explanation"
                title="Refresh explanation"
                disabled={refreshing || pending || explanation?.retryEligible === false}
                onClick={onRefresh}
              >
                <RefreshCw aria-hidden="true" className={cn('size-4', refreshing && 'animate-spin')} />
              </Button>
            ) : null}
          </div>
          {problem ? (
            <p role="alert" className="mt-2 text-sm text-danger-text">
              {problem}
            </p>
          ) : null}
          {activity ? (
            <div className="mt-2">
              <ActivityStatus label={activity} />
            </div>
          ) : null}
          {statements.length > 0 ? (
            <div className="mt-2 flex flex-col gap-2 text-sm text-primary-text">
              {statements.map((statement, i) => (
                <div key={i}>
                  <AnswerMarkdown answer={typeof statement.text === 'string' ? statement.text : ''} fullWidth inheritTypography />
                  <CitationList
                    ids={statement.citationIds}
                    citations={citations}
                    resolve={(citation) => {
                      const index = citedGroup(groups, citation);
                      return index < 0 ? null : groups[index]!.key;
                    }}
                    onOpen={setOpenGroup}
                  />
                </div>
              ))}
            </div>
          ) : !activity && !isExplanationLoading && !pending ? (
            <p className="mt-2 text-sm text-secondary-text">No explanation is available for this item.</p>
          ) : null}
        </section>

        <section aria-label="Source excerpts" className="flex flex-col gap-2">
          {isLoading ? (
            <LoadingLine label="Loading notes" />
          ) : error ? (
            <ErrorAlert title="Notes not available" description={error instanceof Error ? errorText(error) : 'Something went wrong.'} />
          ) : groups.length === 0 ? (
            <p className="text-sm text-secondary-text">There are no source excerpts for this item.</p>
          ) : (
            groups.map((group) => {
              const open = openGroup === group.key;
              return (
                <div key={group.key} className="rounded-lg border border-border">
                  <button
                    type="button"
                    aria-expanded={open}
                    onClick={() => setOpenGroup(open ? null : group.key)}
                    className="flex w-full items-start gap-2 px-3 py-2.5 text-left hover:bg-soft-surface focus-visible:outline-2 focus-visible:outline-insight-teal"
                  >
                    <span className="min-w-0 flex-1">
                      <span className="block text-sm font-medium text-primary-text [overflow-wrap:anywhere]">{group.title}</span>
                      <span className="block text-xs text-muted-text">
                        {group.meta} · {counted(group.passages.length, 'excerpt')}
                      </span>
                    </span>
                    <span className="flex shrink-0 items-center gap-1 text-xs font-medium text-insight-action">
                      {open ? 'Hide' : 'Open'}
                      <ChevronDown aria-hidden="true" className={cn('size-3.5 transition-transform', open && 'rotate-180')} />
                    </span>
                  </button>
                  <div className="workstream-collapse" data-open={open ? 'true' : 'false'}>
                    <div>
                      {open ? (
                        <ul className="flex flex-col gap-3 border-t border-border px-3 py-3">
                          {group.passages.map((passage, i) => {
                            const label = cleanPassageLabel(passage.sourceLabel);
                            const stamp = timestampText(passage.timestampRef);
                            return (
                              <li key={i} className="text-sm">
                                {label.toLowerCase() !== group.title.toLowerCase() ? (
                                  <p className="mb-1 text-xs font-medium text-secondary-text">
                                    {label}
                                    {stamp ? ` · ${stamp}` : ''}
                                  </p>
                                ) : null}
                                <blockquote className="border-l-2 border-insight-border pl-3 whitespace-pre-wrap text-secondary-text [overflow-wrap:anywhere]">
                                  {passage.sourceText}
                                </blockquote>
                              </li>
                            );
                          })}
                        </ul>
                      ) : null}
                    </div>
                  </div>
                </div>
              );
            })
          )}
        </section>
      </div>
    </WorkstreamSidePanel>
  );
}

type Citation = Explanation['citations'][number];

export function CitationList({
  ids,
  citations,
  resolve,
  onOpen,
}: {
  ids: readonly string[] | null | undefined;
  citations: readonly Citation[];
  resolve: (citation: Citation) => string | null;
  onOpen: (key: string) => void;
}) {
  const list = Array.isArray(ids) ? ids : [];
  if (list.length === 0) return null;
  return (
    <span className="mt-1 flex flex-wrap gap-1">
      {list.map((id, i) => {
        const position = citations.findIndex((c) => c.id === id);
        if (position < 0) return null;
        const target = resolve(citations[position]!);
        return (
          <button
            key={`${id}-${i}`}
            type="button"
            aria-label={`Source ${position + 1}`}
            disabled={target === null}
            onClick={() => target !== null && onOpen(target)}
            className="rounded border border-insight-border bg-card px-1.5 text-xs font-semibold text-insight-action hover:bg-soft-teal disabled:cursor-not-allowed disabled:opacity-50"
          >
            [{position + 1}]
          </button>
        );
      })}
    </span>
  );
}
