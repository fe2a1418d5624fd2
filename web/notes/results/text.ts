import type { SearchMatch, SearchMatchRange } from './types';

export const DEFAULT_FALLBACK = 'Review this note for details.';

// Each marker is unwrapped only around text free of that marker, so nested or stray markers stay.
const WRAPPED = [/\*\*([^*]+)\*\*/g, /__([^_]+)__/g, /`([^`]+)`/g];

/**
 * A service text made fit for display: markers unwrapped, white space tidied. Empty text (or a
 * lone "-") gives the fallback; an empty fallback gives "".
 */
export function cleanDisplayText(value: unknown, fallback: string = DEFAULT_FALLBACK): string {
  const text = typeof value === 'string' ? value.trim() : '';
  if (text === '' || text === '-') return fallback;
  let out = text;
  for (const pattern of WRAPPED) out = out.replace(pattern, '$1');
  out = out.replace(/\s+/g, ' ').replace(/\s+([.,;:!?])/g, '$1').trim();
  return out === '' ? fallback : out;
}

/** Cleaned item by item; items without text are dropped. */
export function cleanList(values: unknown): string[] {
  if (!Array.isArray(values)) return [];
  const out: string[] = [];
  for (const value of values) {
    const text = cleanDisplayText(value, '');
    if (text !== '') out.push(text);
  }
  return out;
}

/** Transcripts: each non-blank line cleaned, blank lines kept, at most one blank line in a row. */
export function cleanMultilineText(value: unknown): string {
  const text = typeof value === 'string' ? value.replace(/\r/g, '') : '';
  const lines = text.split('\n').map((line) => (line.trim() === '' ? '' : cleanDisplayText(line, line)));
  return lines.join('\n').replace(/\n{3,}/g, '\n\n').trim();
}

export interface TextPiece {
  text: string;
  bold: boolean;
}

/** The stretches of `text` set in bold: the first occurrence of each phrase, overlaps skipped. */
export function boldStretches(text: string, phrases: readonly unknown[] | null | undefined): SearchMatchRange[] {
  const found: SearchMatchRange[] = [];
  for (const phrase of phrases ?? []) {
    if (typeof phrase !== 'string' || phrase.trim() === '') continue;
    const start = text.indexOf(phrase);
    if (start >= 0) found.push({ start, end: start + phrase.length });
  }
  found.sort((a, b) => a.start - b.start || b.end - b.start - (a.end - a.start));
  const accepted: SearchMatchRange[] = [];
  let lastEnd = -1;
  for (const stretch of found) {
    if (stretch.start < lastEnd) continue;
    accepted.push(stretch);
    lastEnd = stretch.end;
  }
  return accepted;
}

export function boldPieces(text: string, phrases: readonly unknown[] | null | undefined): TextPiece[] {
  const pieces: TextPiece[] = [];
  let at = 0;
  for (const { start, end } of boldStretches(text, phrases)) {
    if (start > at) pieces.push({ text: text.slice(at, start), bold: false });
    pieces.push({ text: text.slice(start, end), bold: true });
    at = end;
  }
  if (at < text.length || pieces.length === 0) pieces.push({ text: text.slice(at), bold: false });
  return pieces;
}

export function boldMarkdown(text: string, phrases: readonly unknown[] | null | undefined): string {
  return boldPieces(text, phrases)
    .map((piece) => (piece.bold ? `**${piece.text}**` : piece.text))
    .join('');
}

export function validRanges(match: Pick<SearchMatch, 'text' | 'ranges'>): SearchMatchRange[] {
  const length = match.text.length;
  return (Array.isArray(match.ranges) ? match.ranges : []).filter(
    (r) =>
      r !== null &&
      typeof r === 'object' &&
      Number.isInteger(r.start) &&
      Number.isInteger(r.end) &&
      r.start >= 0 &&
      r.end > r.start &&
      r.end <= length,
  );
}

/**
 * The stretches of `text` to mark for a match: its valid ranges offset by where the match's text
 * first occurs, each starting at or after the end of the one before. None when the text is absent.
 */
export function matchStretches(text: string, match: SearchMatch | null | undefined): SearchMatchRange[] {
  if (!match || typeof match.text !== 'string' || match.text === '') return [];
  const at = text.indexOf(match.text);
  if (at < 0) return [];
  const out: SearchMatchRange[] = [];
  let lastEnd = -1;
  for (const range of validRanges(match)) {
    if (range.start + at < lastEnd) continue;
    out.push({ start: range.start + at, end: range.end + at });
    lastEnd = range.end + at;
  }
  return out;
}

export function collapseBlankLines(text: string): string {
  return text.replace(/\n{3,}/g, '\n\n').trim();
}
