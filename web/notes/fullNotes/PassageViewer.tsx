import { useQuery } from '@tanstack/react-query';
import { useLayoutEffect, useMemo, useRef, useState, type ReactNode } from 'react';
import { useQuorviAuth } from '../../auth';
import { Button, cn } from '../../kit';
import { getJobSource, getSharedNoteSource } from '../endpoints';
import { notesQueryKeys } from '../queryKeys';
import { passageDocuments, passageRanges, type TextRange } from './logic';
import type { ReadingPassage } from './types';

export const TEXT_FAILED = 'Couldn’t open the full text. You can still read the highlights.';
const SPARE_PX = 20;

export interface PassageViewerProps {
  passages: readonly ReadingPassage[];
  jobId: string;
  shareToken?: string | null;
  originalText: string;
  /** Passes the freshness check; resolves false when the reading changed. */
  confirmFresh: () => Promise<boolean>;
}

function Mark({ children }: { children: ReactNode }) {
  return (
    <mark data-passage="" className="rounded-sm bg-soft-teal px-0.5 text-insight-strong ring-1 ring-insight-border">
      {children}
    </mark>
  );
}

/** One paragraph per non-blank line, with the ranges marked where they fall. */
function FullText({ text, ranges }: { text: string; ranges: readonly TextRange[] }) {
  const paragraphs: ReactNode[] = [];
  let offset = 0;
  for (const line of text.split('\n')) {
    const start = offset;
    const end = start + line.length;
    offset = end + 1;
    if (line.trim() === '') continue;
    const pieces: ReactNode[] = [];
    let at = start;
    for (const range of ranges) {
      if (range.end <= start || range.start >= end) continue;
      const from = Math.max(range.start, start);
      const to = Math.min(range.end, end);
      if (from > at) pieces.push(text.slice(at, from));
      pieces.push(<Mark key={from}>{text.slice(from, to)}</Mark>);
      at = to;
    }
    if (at < end) pieces.push(text.slice(at, end));
    paragraphs.push(
      <p key={start} dir="auto" className="leading-relaxed text-secondary-text">
        {pieces}
      </p>,
    );
  }
  return <div className="flex flex-col gap-3">{paragraphs}</div>;
}

function Highlights({ stretches }: { stretches: readonly string[] }) {
  return (
    <div className="flex flex-col gap-3">
      {stretches.map((stretch, i) => (
        <div key={i} className="flex flex-col gap-3">
          {i > 0 ? (
            <p role="img" aria-label="Text skipped" className="text-center text-muted-text">
              …
            </p>
          ) : null}
          <p dir="auto" className="leading-relaxed text-secondary-text">
            <Mark>{stretch}</Mark>
          </p>
        </div>
      ))}
    </div>
  );
}

function scrollParent(element: HTMLElement | null): HTMLElement | null {
  for (let at = element?.parentElement ?? null; at; at = at.parentElement) {
    const { overflowY } = getComputedStyle(at);
    if (overflowY === 'auto' || overflowY === 'scroll') return at;
  }
  return null;
}

export function PassageViewer({ passages, jobId, shareToken, originalText, confirmFresh }: PassageViewerProps) {
  const { userId, getToken } = useQuorviAuth();
  const documents = useMemo(() => passageDocuments(passages), [passages]);
  const [chosen, setChosen] = useState(0);
  const [mode, setMode] = useState<'full' | 'highlights'>('full');
  const doc = documents[Math.min(chosen, Math.max(documents.length - 1, 0))];
  const sourceId = doc?.sourceId ?? null;

  const text = useQuery({
    queryKey: notesQueryKeys.fullNotesSource(userId, shareToken ?? jobId, sourceId ?? ''),
    queryFn: async () => {
      const answer = shareToken
        ? await getSharedNoteSource<{ text?: string }>(getToken, shareToken, sourceId!)
        : await getJobSource<{ text?: string }>(getToken, jobId, sourceId!);
      return typeof answer.source?.text === 'string' ? answer.source.text : '';
    },
    enabled: sourceId !== null,
    retry: false,
  });

  const fullText = sourceId === null ? originalText : text.isError ? '' : (text.data ?? '');
  const ranges = useMemo(
    () => (doc ? passageRanges(fullText, doc.passages.map((p) => p.text)) : []),
    [doc, fullText],
  );
  const loading = sourceId !== null && text.isPending;
  const located = fullText !== '' && ranges.length > 0;
  const showFull = mode === 'full' && !text.isError && fullText !== '';
  const stretches = located ? ranges.map((r) => fullText.slice(r.start, r.end)) : (doc?.passages.map((p) => p.text) ?? []);

  const toolbar = useRef<HTMLDivElement>(null);
  const body = useRef<HTMLDivElement>(null);
  useLayoutEffect(() => {
    const container = scrollParent(body.current);
    if (!container || !body.current) return;
    const target = showFull ? body.current.querySelector('mark[data-passage]') : body.current;
    if (!target) return;
    const under = toolbar.current?.getBoundingClientRect().bottom ?? container.getBoundingClientRect().top;
    container.scrollTop += target.getBoundingClientRect().top - under - SPARE_PX;
  }, [showFull, chosen, fullText]);

  if (!doc) return <p className="text-sm text-secondary-text">No passages are available for this section.</p>;

  return (
    <div className="flex flex-col gap-4 text-sm">
      <div ref={toolbar} className="sticky -top-5 z-10 -mx-5 -mt-5 flex flex-col gap-3 border-b border-border bg-card px-5 py-3">
        {documents.length > 1 ? (
          <div role="group" aria-label="Source documents" className="flex flex-wrap gap-2">
            {documents.map((d, i) => (
              <Button
                key={d.sourceId ?? '\u0000note'}
                variant={i === chosen ? 'teal' : 'secondary'}
                size="sm"
                aria-pressed={i === chosen}
                onClick={() => {
                  setChosen(i);
                  setMode('full');
                }}
              >
                {d.label}
              </Button>
            ))}
          </div>
        ) : null}
        <div className="flex items-center justify-between gap-3">
          {documents.length > 1 ? <span /> : <p className="font-medium text-primary-text">{doc.label}</p>}
          <Button
            variant="secondary"
            size="sm"
            disabled={loading}
            onClick={async () => {
              if (mode === 'full') {
                setMode('highlights');
                return;
              }
              if (await confirmFresh()) setMode('full');
            }}
          >
            {mode === 'full' ? 'Show only highlights' : 'Show full text'}
          </Button>
        </div>
        {text.isError ? <p className="text-warning-text">{TEXT_FAILED}</p> : null}
      </div>
      <div ref={body} className={cn(loading && 'opacity-60')}>
        {loading ? (
          <p role="status" className="text-muted-text">
            Loading full text…
          </p>
        ) : showFull ? (
          <FullText text={fullText} ranges={ranges} />
        ) : (
          <Highlights stretches={stretches} />
        )}
      </div>
    </div>
  );
}
