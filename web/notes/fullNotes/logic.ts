import { isApiRequestError } from '../../api';
import type {
  FullNotesQuote,
  FullNotesReadingRecord,
  FullNotesRecord,
  FullNotesSelection,
  FullNotesSource,
  FullNotesStage,
  ReadingPassage,
} from './types';

export const QUOTE_DELAY_MS = 350;
export const GUIDANCE_MAX = 8_000;
export const STATUS_MS = 2_500;
export const MATERIAL_CHANGED = 'The material changed. Try again with the current reading.';
export const ACTION_FAILED = 'Something went wrong. Try again.';
export const COPY_FAILED = 'Copy failed. Download the Markdown instead.';
export const FULL_NOTES_FILE = 'full-notes.md';
export const MARKDOWN_TYPE = 'text/markdown;charset=utf-8';

export function runActive(record: FullNotesRecord | undefined): boolean {
  const status = record?.run?.status;
  return status === 'queued' || status === 'running';
}

/** The user's edited selection, else the reading's; only ids the record still offers count. */
export function effectiveSelection(
  edited: FullNotesSelection | null,
  reading: FullNotesReadingRecord | null | undefined,
  sources: readonly FullNotesSource[] | undefined,
): FullNotesSelection {
  const chosen = edited ?? {
    sourceIds: Array.isArray(reading?.sourceIds) ? reading.sourceIds : [],
    guidance: typeof reading?.guidance === 'string' ? reading.guidance : '',
  };
  const offered = new Set((sources ?? []).map((s) => s.id));
  return { sourceIds: chosen.sourceIds.filter((id) => offered.has(id)), guidance: chosen.guidance };
}

export function sameSelection(a: FullNotesSelection | null, b: FullNotesSelection | null): boolean {
  if (!a || !b) return false;
  return (
    a.guidance === b.guidance && a.sourceIds.length === b.sourceIds.length && a.sourceIds.every((id, i) => id === b.sourceIds[i])
  );
}

export function mayQuote(record: FullNotesRecord | undefined, updating: boolean): boolean {
  if (!record?.canGenerate) return false;
  if (record.reading && !updating) return false;
  return !runActive(record);
}

export function stageOf(record: FullNotesRecord | undefined, submitting: boolean): FullNotesStage | null {
  if (record?.run?.status === 'queued') return 'queued';
  if (record?.run?.status === 'running') return 'running';
  if (submitting) return 'submitting';
  return null;
}

/** 401, 403, 404 and a reading that is not ready leave nothing else worth showing. */
export function replacesSurface(error: unknown): boolean {
  if (!isApiRequestError(error)) return false;
  return [401, 403, 404].includes(error.status) || error.code === 'FULL_NOTES_NOT_READY';
}

export const remainingCredits = (record: FullNotesRecord | undefined) => record?.credits?.remaining ?? 0;

export interface GenerateState {
  pending: boolean;
  quote: FullNotesQuote | undefined;
  current: boolean;
  fetching: boolean;
  remaining: number;
}

export function generateDisabled({ pending, quote, current, fetching, remaining }: GenerateState): boolean {
  return pending || !quote || !current || fetching || remaining < quote.credits;
}

export function creditsLine(quote: FullNotesQuote | undefined, current: boolean, fetching: boolean, failed: boolean): string {
  if (quote && current && !fetching) return `Uses ${quote.credits} ${quote.credits === 1 ? 'credit' : 'credits'}`;
  if (failed) return 'Credit estimate unavailable';
  return 'Checking credits…';
}

export function messageOf(error: unknown, fallback = ACTION_FAILED): string {
  return error instanceof Error && error.message ? error.message : fallback;
}

// ---- Passages ----------------------------------------------------------------------------------

export interface PassageDocument {
  /** null: the Note's own material. */
  sourceId: string | null;
  label: string;
  passages: ReadingPassage[];
}

export function passageDocuments(passages: readonly ReadingPassage[]): PassageDocument[] {
  const docs: PassageDocument[] = [];
  for (const passage of passages) {
    const sourceId = passage.sourceId ?? null;
    let doc = docs.find((d) => d.sourceId === sourceId);
    if (!doc) {
      doc = { sourceId, label: passage.label, passages: [] };
      docs.push(doc);
    }
    doc.passages.push(passage);
  }
  return docs;
}

export interface TextRange {
  start: number;
  end: number;
}

/**
 * Where the passages stand in the full text: every occurrence of each, sorted, with ranges that
 * touch, overlap or are parted only by white space joined into one.
 */
export function passageRanges(fullText: string, texts: readonly string[]): TextRange[] {
  const found: TextRange[] = [];
  for (const text of texts) {
    if (typeof text !== 'string' || text === '') continue;
    for (let at = fullText.indexOf(text); at >= 0; at = fullText.indexOf(text, at + text.length)) {
      found.push({ start: at, end: at + text.length });
    }
  }
  found.sort((a, b) => a.start - b.start || a.end - b.end);
  const merged: TextRange[] = [];
  for (const range of found) {
    const last = merged[merged.length - 1];
    if (last && (range.start <= last.end || fullText.slice(last.end, range.start).trim() === '')) {
      last.end = Math.max(last.end, range.end);
    } else {
      merged.push({ ...range });
    }
  }
  return merged;
}

/** A calendar day (YYYY-MM-DD or a date-time) read in UTC, written "Mar 4, 2026". */
export function formatDueDate(value: string | null | undefined): string | null {
  if (!value) return null;
  const time = Date.parse(value);
  if (Number.isNaN(time)) return null;
  return new Intl.DateTimeFormat('en-US', { month: 'short', day: 'numeric', year: 'numeric', timeZone: 'UTC' }).format(
    new Date(time),
  );
}

export const TASK_HEADINGS = { meeting: 'Action items', study: 'Review checklist' } as Record<string, string>;

export function taskHeading(mode: string): string {
  return TASK_HEADINGS[mode] ?? 'Next steps';
}
