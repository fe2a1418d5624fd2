import { isApiRequestError } from '../../api';
import type { Job } from '../../notes/types';
import type { InventorySource, SourceInventory, SourceQuote } from '../types';

export const ACCEPTED_FILES = '.pdf,.docx,.pptx,.txt,.md,.markdown';
export const INVENTORY_POLL_MS = 1_500;
export const OVER_CAPACITY = 'Choose fewer sources or remove a source first.';

/** The sources view keeps asking while the service is still taking sources in or reading a file. */
export function inventoryPollInterval(inventory: SourceInventory | undefined): number | false {
  if (!inventory) return false;
  const reading = (inventory.sources ?? []).some((s) => s.status === 'uploaded' || s.status === 'extracting');
  return inventory.updating || reading ? INVENTORY_POLL_MS : false;
}

export function isFile(source: InventorySource): boolean {
  return source.kind === 'file';
}

export function statusWord(source: InventorySource): string {
  if (!isFile(source)) return source.refreshStatus === 'failed' ? 'Update failed' : 'Note';
  if (source.status === 'failed') return 'Reading failed';
  if (source.status === 'uploaded') return 'Waiting to read…';
  if (source.status === 'extracting') {
    const progress = source.readingProgress;
    return progress && Number.isFinite(progress.total) && progress.total > 0
      ? `Reading ${progress.current} of ${progress.total} pages…`
      : 'Reading…';
  }
  if (source.extractionReport?.coverage === 'partial') return 'Incomplete';
  if ((source.mimeType ?? '').split(';')[0]!.trim().toLowerCase() === 'application/pdf') return 'PDF';
  return 'Document';
}

export function fileBodyText(source: InventorySource): string {
  if (source.previewText) return source.previewText;
  if (source.status === 'failed') return 'Open Details to retry the saved document.';
  return 'Extracted text will appear when reading finishes.';
}

export function kilobytes(size: number | null | undefined): number {
  const bytes = typeof size === 'number' && Number.isFinite(size) && size > 0 ? size : 0;
  return Math.max(1, Math.ceil(bytes / 1024));
}

export function addedDate(value: string): string {
  const time = Date.parse(value);
  return Number.isNaN(time) ? '' : new Date(time).toLocaleDateString();
}

export function searchInventory(sources: readonly InventorySource[], search: string): InventorySource[] {
  const needle = search.toLocaleLowerCase();
  if (needle.trim() === '') return [...sources];
  return sources.filter((s) => (s.title ?? '').toLocaleLowerCase().includes(needle));
}

/** Finished Notes that are neither sources already nor attached during this dialog. */
export function offeredNotes(
  jobs: readonly Job[],
  inventory: SourceInventory | undefined,
  attached: ReadonlySet<string>,
  search: string,
): Job[] {
  const present = new Set((inventory?.sources ?? []).filter((s) => s.kind === 'note').map((s) => s.id));
  const needle = search.toLocaleLowerCase();
  return jobs.filter(
    (job) =>
      job.status === 'completed' &&
      !present.has(job.id) &&
      !attached.has(job.id) &&
      (job.title ?? '').toLocaleLowerCase().includes(needle),
  );
}

/**
 * An upload that may not have reached the service (no answer, or the service
 * broke) is sent again as it was; a refusal is the service's final word.
 */
export function mayRetryUpload(error: unknown): boolean {
  if (!isApiRequestError(error)) return true;
  return error.status === 0 || error.status >= 500;
}

export type SourceType = 'notes' | 'files';

export interface AddState {
  type: SourceType | null;
  adding: boolean;
  /** Files chosen, or Notes ticked and not yet attached. */
  toAdd: number;
  /** Notes attached during this dialog. */
  attached: number;
  capacity: { used: number; limit: number; remaining: number } | null;
  availableBuilds: number | null;
  /** Files only. */
  quote?: SourceQuote | null;
  quoteLoading?: boolean;
  uploadFailedRetryable: boolean;
}

export interface AddButton {
  label: string;
  disabled: boolean;
  overCapacity: boolean;
}

export function addButton(state: AddState): AddButton {
  const retryUpload = state.type === 'files' && state.uploadFailedRetryable && state.toAdd > 0;
  const overCapacity = state.capacity !== null && state.toAdd > state.capacity.remaining;
  let label: string;
  if (state.adding) label = 'Adding…';
  else if (retryUpload) label = 'Retry upload';
  else if (state.toAdd > 0) {
    label = state.type === 'files' ? `Add ${state.toAdd} files` : `Add ${state.toAdd} ${state.toAdd === 1 ? 'Note' : 'Notes'}`;
  } else if (state.type === 'notes' && state.attached > 0) label = 'Retry update';
  else label = state.type === 'files' ? 'Add files' : 'Add Notes';

  let disabled =
    state.adding || state.capacity === null || state.type === null || (state.toAdd === 0 && state.attached === 0);
  if (!disabled && !retryUpload) {
    if (overCapacity) disabled = true;
    if (state.availableBuilds === null || state.availableBuilds <= 0) disabled = true;
    if (state.type === 'files') {
      const quote = state.quote;
      if (!quote || state.quoteLoading || quote.documentCredits > quote.availableDocumentCredits) disabled = true;
    }
  }
  return { label, disabled, overCapacity: overCapacity && !retryUpload };
}
