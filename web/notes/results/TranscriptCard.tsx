import { memo, type ReactNode } from 'react';
import { cn } from '../../kit';
import { CopyButton } from './CopyButton';
import { NoteMarkdown } from './NoteMarkdown';
import { ReadingDetails } from './ReadingDetails';
import { transcriptCopyText } from './summary';
import { cleanMultilineText, matchStretches } from './text';
import type { ExtractionReport, NoteTranscript, SearchMatch, SearchMatchRange } from './types';

/** The speaker-named text, unless a transcript hit is only in the plain text. */
export function shownTranscriptText(transcript: NoteTranscript, match?: SearchMatch | null): string {
  const full = typeof transcript?.fullText === 'string' ? transcript.fullText : '';
  const named = typeof transcript?.namedText === 'string' && transcript.namedText !== '' ? transcript.namedText : null;
  if (named === null) return full;
  if (match?.section === 'transcript' && match.text && full.includes(match.text) && !named.includes(match.text)) return full;
  return named;
}

function marked(text: string, stretches: readonly SearchMatchRange[], from: number): ReactNode[] {
  const out: ReactNode[] = [];
  let at = 0;
  for (const s of stretches) {
    const start = Math.max(s.start - from, 0);
    const end = Math.min(s.end - from, text.length);
    if (end <= start) continue;
    if (start > at) out.push(text.slice(at, start));
    out.push(
      <mark key={s.start} data-note-match="" className="note-match-mark">
        {text.slice(start, end)}
      </mark>,
    );
    at = end;
  }
  if (at < text.length) out.push(text.slice(at));
  return out;
}

export const CHUNK_LINES = 60;

/** Runs of about CHUNK_LINES lines, each ending on a line with text so blank lines stay visible. */
export function transcriptChunks(text: string): { text: string; start: number; lines: number }[] {
  const lines = text.split('\n');
  const chunks: { text: string; start: number; lines: number }[] = [];
  let first = 0;
  let offset = 0;
  for (let i = 0; i < lines.length; i += 1) {
    const last = i === lines.length - 1;
    if (!last && (i - first + 1 < CHUNK_LINES || lines[i] === '')) continue;
    const chunk = lines.slice(first, i + 1).join('\n');
    chunks.push({ text: chunk, start: offset, lines: i + 1 - first });
    offset += chunk.length + 1;
    first = i + 1;
  }
  return chunks;
}

// A long transcript is drawn in blocks that the browser lays out only when they scroll into view.
function MarkedText({ text, match }: { text: string; match?: SearchMatch | null }) {
  const stretches = matchStretches(text, match);
  return (
    <>
      {transcriptChunks(text).map((chunk) => (
        <span
          key={chunk.start}
          className="transcript-chunk"
          style={{ containIntrinsicSize: `auto ${(chunk.lines * 1.45).toFixed(2)}rem` }}
        >
          {marked(
            chunk.text,
            stretches.filter((s) => s.end > chunk.start && s.start < chunk.start + chunk.text.length),
            chunk.start,
          )}
        </span>
      ))}
    </>
  );
}

export interface TranscriptCardProps {
  transcript: NoteTranscript;
  expanded?: boolean;
  /** Documents: the text is Markdown. */
  markdown?: boolean;
  match?: SearchMatch | null;
  report?: ExtractionReport | null;
  id?: string;
}

export const TranscriptCard = memo(function TranscriptCard({
  transcript,
  expanded = false,
  markdown = false,
  match,
  report,
  id,
}: TranscriptCardProps) {
  const source = shownTranscriptText(transcript, match);
  const cleaned = cleanMultilineText(source);
  const full = typeof transcript?.fullText === 'string' ? transcript.fullText : '';
  return (
    <section id={id} className="scroll-mt-24 rounded-lg border border-border bg-card p-4 sm:p-5">
      <div className="mb-3 flex items-center gap-1">
        <h2 className="min-w-0 flex-1 text-lg font-semibold text-primary-text">Transcript</h2>
        <ReadingDetails report={report} />
        <CopyButton label="Transcript" text={transcriptCopyText(cleaned)} />
      </div>
      <div
        tabIndex={0}
        role="region"
        aria-label="Transcript text"
        className={cn(
          'overflow-y-auto rounded-md border border-border bg-background/60 px-3 py-3 focus-visible:outline-2 focus-visible:outline-insight-teal sm:px-4',
          expanded ? 'transcript-box-expanded' : 'max-h-[18rem] md:max-h-[20rem]',
        )}
      >
        {markdown ? (
          full.trim() === '' ? (
            <p className="text-sm text-muted-text">No transcript returned.</p>
          ) : (
            <NoteMarkdown markdown={full} match={match?.section === 'transcript' ? match : null} />
          )
        ) : cleaned === '' ? (
          <p className="text-sm text-muted-text">No transcript returned.</p>
        ) : (
          <div dir="auto" className="text-sm leading-relaxed whitespace-pre-wrap text-secondary-text">
            <MarkedText text={cleaned} match={match} />
          </div>
        )}
      </div>
    </section>
  );
});
