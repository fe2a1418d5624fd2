import type { NoteSource } from './types';

export const RECORDING_CONTEXT_PURPOSE = 'recording_context';
export const TITLE_MAX = 120;
export const PDF_TYPE = 'application/pdf';

export const ACCEPTED_DOCUMENTS = [
  '.txt',
  '.md',
  '.markdown',
  '.pdf',
  '.docx',
  '.pptx',
  'text/plain',
  'text/markdown',
  'application/pdf',
  'application/vnd.openxmlformats-officedocument.wordprocessingml.document',
  'application/vnd.openxmlformats-officedocument.presentationml.presentation',
].join(',');

export function isReading(source: Pick<NoteSource, 'status'>): boolean {
  return source.status === 'uploaded' || source.status === 'extracting';
}

export function isPdf(source: { mimeType?: string | null }): boolean {
  return (source.mimeType ?? '').split(';')[0]!.trim().toLowerCase() === PDF_TYPE;
}

/** The sources the user sees: the recording context's own source stays hidden. */
export function shownSources(sources: readonly NoteSource[] | undefined): NoteSource[] {
  return (sources ?? []).filter((source) => source.purpose !== RECORDING_CONTEXT_PURPOSE);
}

export function searchSources(sources: readonly NoteSource[], search: string): NoteSource[] {
  const needle = search.trim().toLowerCase();
  if (needle === '') return [...sources];
  return sources.filter((source) => (source.title ?? '').toLowerCase().includes(needle));
}

function plural(count: number, one: string): string {
  return `${count} ${one}${count === 1 ? '' : 's'}`;
}

export function statusLine(source: NoteSource): string | null {
  if (source.status === 'failed') return 'Reading failed';
  if (source.status === 'uploaded') return 'Waiting to read…';
  if (source.status === 'extracting') {
    const progress = source.readingProgress;
    if (progress && Number.isFinite(progress.total) && progress.total > 0) {
      return `Reading ${progress.current} of ${progress.total} ${progress.total === 1 ? 'page' : 'pages'}…`;
    }
    return 'Reading…';
  }
  if (source.extractionReport?.coverage === 'partial') return 'Incomplete';
  return null;
}

export function sizeText(size: number | null | undefined): string | null {
  if (typeof size !== 'number' || !Number.isFinite(size) || size < 0) return null;
  if (size < 1024) return `${size} B`;
  if (size < 1_048_576) return `${Math.round(size / 1024)} KB`;
  return `${(size / 1_048_576).toFixed(1)} MB`;
}

export function shortDate(value: string | null | undefined, locale?: string): string {
  const time = value ? Date.parse(value) : Number.NaN;
  if (Number.isNaN(time)) return '';
  return new Intl.DateTimeFormat(locale, { month: 'short', day: 'numeric', year: 'numeric' }).format(new Date(time));
}

export function addedLine(source: Pick<NoteSource, 'createdAt' | 'size'>, locale?: string): string {
  const size = sizeText(source.size);
  return `Added ${shortDate(source.createdAt, locale)}${size ? ` · ${size}` : ''}`;
}

export function kindLabel(source: NoteSource): string {
  if (source.type === 'text') return 'Pasted text';
  return isPdf(source) ? 'PDF' : 'Document';
}

export function kindLine(source: NoteSource): string {
  const report = source.extractionReport;
  const units =
    report && typeof report.totalUnits === 'number' && report.unit
      ? ` · ${plural(report.totalUnits, report.unit)}`
      : '';
  return `${kindLabel(source)}${units}`;
}

export function placeholderText(source: NoteSource): string {
  if (isReading(source)) return 'Extracted text will appear when reading finishes.';
  if (source.status === 'failed') return 'Open Details to retry the saved document.';
  return 'Open preview to read this source.';
}

/** A title from a file name: no last extension, dashes and underscores as spaces. */
export function fileNameTitle(name: string): string {
  const base = name.replace(/\.[^.]*$/, '');
  return base.replace(/[-_]+/g, ' ').replace(/\s+/g, ' ').trim().slice(0, TITLE_MAX);
}

export function uploadFailureText(count: number, message: string | null): string {
  const what = count === 1 ? '1 document could not be uploaded.' : `${count} documents could not be uploaded.`;
  return `${what} ${message || 'Something went wrong.'} Successful uploads are saved; retrying sends only the remaining files.`;
}

export function creditsText(count: number): string {
  return `${count} ${count === 1 ? 'credit' : 'credits'}`;
}

/** Whether an extracted text is Markdown to render, or plain text to keep as it is. */
export function rendersMarkdown(mimeType: string | null | undefined): boolean {
  const type = (mimeType ?? '').split(';')[0]!.trim().toLowerCase();
  return (
    type === PDF_TYPE ||
    type === 'text/markdown' ||
    type.startsWith('application/vnd.openxmlformats-officedocument.')
  );
}
