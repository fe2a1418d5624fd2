// Byte limits are shown in binary megabytes, as the service states them.
export const MEGABYTE = 1_048_576;

function usableLimit(limit: number | null | undefined): limit is number {
  return typeof limit === 'number' && Number.isFinite(limit) && limit > 0;
}

/** "<m> MB": a whole number when it is one, else one decimal; null without a usable limit. */
export function megabytes(limit: number | null | undefined): string | null {
  if (!usableLimit(limit)) return null;
  const value = limit / MEGABYTE;
  return `${Number.isInteger(value) ? String(value) : value.toFixed(1)} MB`;
}

export function sizeLabel(limit: number | null | undefined): string | null {
  const size = megabytes(limit);
  return size === null ? null : `Up to ${size}`;
}

/** Limits apply only when the service gave them. */
export function withinLimit(size: number, limit: number | null | undefined): boolean {
  return !usableLimit(limit) || size <= limit;
}

export function audioLimitError(limit: number | null | undefined): string {
  return `Audio files can be up to ${megabytes(limit)}.`;
}

export function documentLimitError(limit: number | null | undefined): string {
  return `Documents can be up to ${megabytes(limit)}.`;
}

export function textLimitError(max: number): string {
  return `Pasted text can be up to ${max.toLocaleString()} characters.`;
}

export function textTooLong(text: string, max: number | null | undefined): max is number {
  return typeof max === 'number' && Number.isFinite(max) && text.trim().length > max;
}
