import { RefreshCw } from 'lucide-react';
import { useEffect, useMemo, useRef, useState } from 'react';
import { Button, cn } from '../../kit';
import { cleanDisplayText } from '../../notes/results/text';
import { errorText } from '../../shell/errorText';
import { ActivityStatus } from '../investigations/ActivityStatus';
import { explanationActivity } from '../review/ItemSourcesPanel';
import { LoadingLine } from '../review/NeedsReview';
import { cleanPassageLabel, collapse, modeLabel, shortDate, textsOverlap, timestampText } from '../review/labels';
import type { Evidence, Explanation } from '../types';
import { detailsKind, isProject, nodeLabel, statusLabel, type MapNode } from './layout';

export interface MapPassage {
  key: string;
  title: string;
  meta: string;
  label: string;
  stamp: string;
  text: string;
  fileId: string | null;
  isFile: boolean;
}

/** One entry per distinct passage: kind, file or Note, time reference and text all equal count once. */
export function mapPassages(evidence: readonly Evidence[] | null | undefined): MapPassage[] {
  const out: MapPassage[] = [];
  const seen = new Set<string>();
  for (const passage of Array.isArray(evidence) ? evidence : []) {
    if (!passage) continue;
    const stamp = timestampText(passage.timestampRef);
    const key = JSON.stringify([
      passage.sourceKind,
      passage.file?.id ?? passage.note?.title ?? '',
      passage.note?.createdAt ?? '',
      stamp,
      passage.sourceText ?? '',
    ]);
    if (seen.has(key)) continue;
    seen.add(key);
    const task = passage.sourceKind === 'user_task' || (!passage.note && !passage.file);
    if (task) {
      const label = cleanDisplayText(passage.sourceLabel, 'Added here');
      out.push({ key, title: 'Workstream task', meta: label, label, stamp, text: passage.sourceText ?? '', fileId: null, isFile: false });
      continue;
    }
    const title = cleanDisplayText(passage.file ? passage.file.title : passage.note?.title, 'Untitled note');
    const cleaned = cleanPassageLabel(passage.sourceLabel);
    const label = cleaned === 'Source' && cleanDisplayText(passage.sourceLabel, '') === '' ? title : cleaned;
    const meta = passage.file
      ? 'Uploaded file'
      : [modeLabel(passage.note?.mode), shortDate(passage.note?.createdAt)].filter(Boolean).join(' · ');
    out.push({ key, title, meta, label, stamp, text: passage.sourceText ?? '', fileId: passage.file?.id ?? null, isFile: Boolean(passage.file) });
  }
  return out;
}

type Citation = Explanation['citations'][number];

/** The passage a citation refers to: same cleaned title (a file's for a file), one text holding the other. */
export function citedPassage(passages: readonly MapPassage[], citation: Citation): number {
  const isFile = citation.kind === 'file';
  const title = cleanDisplayText(isFile ? citation.file?.title : citation.note?.title, 'Untitled note');
  return passages.findIndex((p) => p.isFile === isFile && p.title === title && textsOverlap(p.text, citation.excerpt));
}

function problemText(error: unknown): string {
  return error instanceof Error ? errorText(error) : 'Sources are not available.';
}

export interface MapDetailsProps {
  node: MapNode;
  connectedItems: number;
  evidence: Evidence[] | null | undefined;
  isEvidenceLoading: boolean;
  evidenceError: unknown;
  explanation: Explanation | null | undefined;
  isExplanationLoading: boolean;
  explanationError: unknown;
  onRefreshExplanation?: () => void;
  refreshingExplanation: boolean;
}

export function MapDetails(props: MapDetailsProps) {
  return <NodeDetails key={props.node.id} {...props} />;
}

function NodeDetails({
  node,
  connectedItems,
  evidence,
  isEvidenceLoading,
  evidenceError,
  explanation,
  isExplanationLoading,
  explanationError,
  onRefreshExplanation,
  refreshingExplanation,
}: MapDetailsProps) {
  const passages = useMemo(() => mapPassages(evidence), [evidence]);
  const [referenced, setReferenced] = useState<number | null>(null);
  const list = useRef<HTMLUListElement>(null);
  useEffect(() => {
    if (referenced === null) return;
    list.current?.querySelector<HTMLElement>(`[data-passage="${referenced}"]`)?.scrollIntoView?.({ block: 'nearest', behavior: 'smooth' });
  }, [referenced]);

  const status = statusLabel(node.status);
  const project = isProject(node);
  const pending = explanation?.state === 'pending';
  const activity = explanationError ? null : explanationActivity(explanation, isExplanationLoading, refreshingExplanation);
  const statements = Array.isArray(explanation?.statements) ? explanation!.statements : [];
  const citations = Array.isArray(explanation?.citations) ? explanation!.citations : [];
  const explanationProblem = explanationError ? problemText(explanationError) : (explanation?.run?.error ?? null);

  return (
    <aside aria-label="Map item details" className="flex min-w-0 flex-col gap-4 rounded-lg border border-border bg-card p-4 text-sm">
      <div>
        <p className="text-xs font-semibold tracking-wide text-insight-text uppercase">{detailsKind(node.type)}</p>
        <h3 dir="auto" className="mt-1 text-base font-semibold text-primary-text [overflow-wrap:anywhere]">
          {nodeLabel(node)}
        </h3>
        <p className="mt-1 text-xs text-muted-text">
          {status ?? `${connectedItems} ${connectedItems === 1 ? 'connected item' : 'connected items'}`}
        </p>
      </div>
      {project ? null : (
        <>
          <section aria-labelledby={`map-explanation-${node.id}`} className="flex flex-col gap-2 border-t border-border pt-3">
            <div className="flex items-center justify-between gap-2">
              <h4 id={`map-explanation-${node.id}`} className="font-semibold text-primary-text">
                What this means
              </h4>
              {onRefreshExplanation ? (
                <Button
                  variant="ghost"
                  size="icon"
                  aria-label="Refresh explanation"
                  title="Refresh explanation"
                  disabled={refreshingExplanation || pending || explanation?.retryEligible === false}
                  onClick={onRefreshExplanation}
                >
                  <RefreshCw aria-hidden="true" className={cn('size-4', refreshingExplanation && 'animate-spin')} />
                </Button>
              ) : null}
            </div>
            {explanationProblem ? (
              <p role="alert" className="text-danger-text">
                {explanationProblem}
              </p>
            ) : null}
            {activity ? <ActivityStatus label={activity} /> : null}
            {statements.map((statement, i) => (
              <p key={i} className="leading-relaxed text-secondary-text">
                {cleanDisplayText(statement.text, '')}
                {(Array.isArray(statement.citationIds) ? statement.citationIds : []).map((id, j) => {
                  const position = citations.findIndex((c) => c.id === id);
                  if (position < 0) return null;
                  const target = citedPassage(passages, citations[position]!);
                  return (
                    <button
                      key={`${id}-${j}`}
                      type="button"
                      aria-label={`Source ${position + 1}`}
                      disabled={target < 0}
                      onClick={() => setReferenced(target)}
                      className="ml-1 rounded border border-insight-border px-1 text-xs font-semibold text-insight-action hover:bg-soft-teal disabled:cursor-not-allowed disabled:opacity-50"
                    >
                      [{position + 1}]
                    </button>
                  );
                })}
              </p>
            ))}
            {statements.length === 0 && !activity && !explanationProblem && !isExplanationLoading && !pending ? (
              <p className="text-secondary-text">No explanation is available for this item.</p>
            ) : null}
          </section>
          <section aria-labelledby={`map-sources-${node.id}`} className="flex flex-col gap-2 border-t border-border pt-3">
            <h4 id={`map-sources-${node.id}`} className="font-semibold text-primary-text">
              Sources
            </h4>
            {isEvidenceLoading ? (
              <LoadingLine label="Loading sources" />
            ) : evidenceError ? (
              <p role="alert" className="text-danger-text">
                {problemText(evidenceError)}
              </p>
            ) : passages.length === 0 ? (
              <p className="text-secondary-text">No source text available.</p>
            ) : (
              <ul ref={list} className="flex max-h-96 flex-col gap-2 overflow-y-auto">
                {passages.map((passage, i) => {
                  const isReferenced = referenced === i;
                  const showLine = passage.label.toLowerCase() !== passage.title.toLowerCase() || passage.stamp !== '';
                  return (
                    <li
                      key={passage.key}
                      data-passage={i}
                      className={cn(
                        'rounded-md border p-2.5',
                        isReferenced ? 'memory-map-passage-referenced border-insight-action bg-soft-teal/50' : 'border-border',
                      )}
                    >
                      {isReferenced ? <p className="mb-1 text-xs font-semibold text-insight-action">Referenced source</p> : null}
                      <p className="font-medium text-primary-text [overflow-wrap:anywhere]">{passage.title}</p>
                      <p className="text-xs text-muted-text">{passage.meta}</p>
                      {showLine ? (
                        <p className="mt-1 text-xs text-secondary-text">{[passage.label, passage.stamp].filter(Boolean).join(' · ')}</p>
                      ) : null}
                      <blockquote className="mt-1.5 border-l-2 border-insight-border pl-2.5 whitespace-pre-wrap text-secondary-text [overflow-wrap:anywhere]">
                        {collapse(passage.text) === '' ? '' : passage.text}
                      </blockquote>
                    </li>
                  );
                })}
              </ul>
            )}
          </section>
        </>
      )}
    </aside>
  );
}
