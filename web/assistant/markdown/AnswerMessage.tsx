import { memo, useCallback, useMemo, useRef, useState } from 'react';
import { Link } from 'react-router';
import { cn } from '../../kit';
import { InteractiveVisual } from '../../visuals/InteractiveVisual';
import { AnswerMarkdown } from './AnswerMarkdown';
import { answerToText, visualKey } from './answerText';
import { CitationButtons } from './CitationButtons';
import { MessageFooter } from './MessageFooter';
import { cleanExcerpt, normalizeAnswerText } from './text';
import type { AnswerCitation, AnswerSegment } from './types';

export interface AnswerMessageProps {
  answer: string;
  citations: AnswerCitation[];
  answerSegments?: AnswerSegment[] | null;
  fullWidth?: boolean;
  noSourcesCopy?: string;
  showNoSources?: boolean;
  showUsedNotesSummary?: boolean;
  streaming?: boolean;
  createdAt?: string | null;
}

const sameLabel = (a: string, b: string) => a.trim().toLowerCase() === b.trim().toLowerCase();

function UsedNotesSummary({ citations }: { citations: AnswerCitation[] }) {
  const titles = [...new Set(citations.map((c) => c.noteTitle?.trim() ?? '').filter(Boolean))];
  if (titles.length === 0) return null;
  const rest = titles.length - 3;
  return (
    <div className="mt-3 flex flex-wrap items-center gap-1.5 text-sm text-secondary-text">
      <span className="font-medium">Used notes</span>
      {titles.slice(0, 3).map((title) => (
        <span key={title} className="rounded-full border border-border bg-card px-2 py-0.5 text-xs">
          {title}
        </span>
      ))}
      {rest > 0 ? <span className="text-xs text-muted-text">+{rest} more</span> : null}
    </div>
  );
}

function SourceEntry({ citation, number, current }: { citation: AnswerCitation; number: number; current: boolean }) {
  const excerpt = cleanExcerpt(citation.excerpt ?? '');
  const typeLabel = citation.sourceTypeLabel?.trim();
  return (
    <li
      className={cn(
        'rounded-lg border border-border bg-card p-3 transition-colors',
        current && 'border-insight-action ring-1 ring-insight-action',
      )}
      aria-current={current ? 'true' : undefined}
    >
      <div className="flex flex-wrap items-center gap-2">
        <span className="text-xs font-semibold text-insight-action">[{number}]</span>
        <span className="font-medium text-primary-text">{citation.sourceTitle}</span>
        {typeLabel && !sameLabel(typeLabel, citation.sourceTitle) ? (
          <span className="rounded-full bg-soft-surface px-2 py-0.5 text-xs text-secondary-text">{typeLabel}</span>
        ) : null}
      </div>
      {citation.noteTitle ? (
        <p className="mt-1 text-xs text-muted-text">
          From{' '}
          {citation.noteId ? (
            <Link className="text-insight-action underline" to={`/notes/${encodeURIComponent(citation.noteId)}`}>
              {citation.noteTitle}
            </Link>
          ) : (
            citation.noteTitle
          )}
          {citation.noteMeta ? ` · ${citation.noteMeta}` : null}
        </p>
      ) : null}
      <div className="mt-2 text-sm text-secondary-text">
        {excerpt ? (
          <AnswerMarkdown answer={excerpt} fullWidth inheritTypography />
        ) : (
          <p className="italic text-muted-text">Source text unavailable.</p>
        )}
      </div>
    </li>
  );
}

// One segment's text with its citation numbers; memoised so that while an
// answer streams only the segment that grows is parsed again.
const SegmentMarkdown = memo(function SegmentMarkdown({
  markdown,
  citationKey,
  numbers,
  fullWidth,
  streaming,
  onOpen,
}: {
  markdown: string;
  citationKey: string;
  numbers: Map<string, number>;
  fullWidth: boolean;
  streaming: boolean;
  onOpen: (id: string) => void;
}) {
  const ids = citationKey ? citationKey.split('\n') : [];
  return (
    <AnswerMarkdown
      answer={markdown}
      fullWidth={fullWidth}
      streaming={streaming}
      trailing={
        ids.length > 0 ? (
          <CitationButtons inline citations={ids.map((id) => ({ id, number: numbers.get(id)! }))} onOpen={onOpen} />
        ) : undefined
      }
    />
  );
});

export function AnswerMessage({
  answer,
  citations,
  answerSegments,
  fullWidth = false,
  noSourcesCopy = 'No source passages were found for this answer.',
  showNoSources = true,
  showUsedNotesSummary = false,
  streaming = false,
  createdAt,
}: AnswerMessageProps) {
  const [open, setOpen] = useState(false);
  const [currentId, setCurrentId] = useState<string | undefined>(undefined);
  const sources = useRef<HTMLDetailsElement>(null);

  const numbers = useMemo(() => {
    const map = new Map<string, number>();
    citations.forEach((citation, index) => {
      if (!map.has(citation.id)) map.set(citation.id, index + 1);
    });
    return map;
  }, [citations]);

  const openCitation = useCallback((id: string) => {
    setOpen(true);
    setCurrentId(id);
    requestAnimationFrame(() => sources.current?.scrollIntoView?.({ block: 'nearest' }));
  }, []);

  const segments = (answerSegments ?? []).filter((segment) => normalizeAnswerText(segment.markdown ?? '') !== '');
  const shownVisuals = new Set<string>();

  const body =
    segments.length > 0 ? (
      segments.map((segment, index) => {
        const ids = [...new Set(segment.citationIds ?? [])].filter((id) => numbers.has(id));
        const key = visualKey(segment.interactive);
        const showVisual = Boolean(segment.interactive && key && !shownVisuals.has(key));
        if (key) shownVisuals.add(key);
        return (
          <div key={index} className="answer-segment flex flex-col gap-3">
            <SegmentMarkdown
              markdown={segment.markdown}
              citationKey={ids.join('\n')}
              numbers={numbers}
              fullWidth={fullWidth}
              streaming={streaming && index === segments.length - 1}
              onOpen={openCitation}
            />
            {showVisual && segment.interactive ? <InteractiveVisual content={segment.interactive} /> : null}
          </div>
        );
      })
    ) : (
      <AnswerMarkdown answer={answer} fullWidth={fullWidth} streaming={streaming} />
    );

  const allChat = citations.length > 0 && citations.every((c) => c.kind === 'chat');
  const anyChat = citations.some((c) => c.kind === 'chat');
  const ordered = currentId
    ? [...citations.filter((c) => c.id === currentId), ...citations.filter((c) => c.id !== currentId)]
    : citations;

  return (
    <div className="answer-message flex min-w-0 flex-col gap-3">
      {body}
      {showUsedNotesSummary ? <UsedNotesSummary citations={citations} /> : null}
      {citations.length > 0 ? (
        <details
          ref={sources}
          open={open}
          onToggle={(event) => setOpen(event.currentTarget.open)}
          className="answer-sources rounded-lg border border-border bg-soft-surface/60 p-3"
        >
          <summary className="cursor-pointer text-sm font-medium text-secondary-text">
            {allChat ? 'Earlier chat' : 'Sources used'} ({citations.length})
          </summary>
          <p className="mt-2 text-xs text-muted-text">
            {anyChat
              ? 'Earlier chat context is shown separately from recorded Note sources.'
              : 'These are the passages used for this answer.'}
          </p>
          <ol className="mt-2 flex flex-col gap-2">
            {ordered.map((citation) => (
              <SourceEntry
                key={citation.id}
                citation={citation}
                number={numbers.get(citation.id) ?? 0}
                current={citation.id === currentId}
              />
            ))}
          </ol>
        </details>
      ) : showNoSources && !streaming ? (
        <p className="rounded-lg bg-soft-surface px-3 py-2 text-sm text-muted-text">{noSourcesCopy}</p>
      ) : null}
      {!streaming ? (
        <MessageFooter text={() => answerToText(answer, answerSegments)} label="Copy reply" createdAt={createdAt} />
      ) : null}
    </div>
  );
}
