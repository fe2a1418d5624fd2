import type { LibraryNote } from '../types';

export interface DateGroup<T = LibraryNote> {
  key: string;
  label: string;
  items: T[];
}

// Whole calendar days between two local dates. Counting on the local date's
// components (not on elapsed milliseconds) keeps a 23- or 25-hour day one day.
export function localDayDifference(earlier: Date, later: Date): number {
  const a = Date.UTC(earlier.getFullYear(), earlier.getMonth(), earlier.getDate());
  const b = Date.UTC(later.getFullYear(), later.getMonth(), later.getDate());
  return Math.round((b - a) / 86_400_000);
}

export function dateGroupOf(date: Date, now: Date, locale?: string): { key: string; label: string } {
  const days = localDayDifference(date, now);
  if (days <= 0) return { key: 'today', label: 'TODAY' };
  if (days === 1) return { key: 'yesterday', label: 'YESTERDAY' };
  if (days <= 7) return { key: 'previous-7', label: 'PREVIOUS 7 DAYS' };
  if (days <= 30) return { key: 'previous-30', label: 'PREVIOUS 30 DAYS' };
  const year = date.getFullYear();
  const month = date.toLocaleDateString(locale, { month: 'long' });
  const label = year === now.getFullYear() ? month : `${month} ${year}`;
  return { key: `month-${year}-${date.getMonth() + 1}`, label: label.toLocaleUpperCase(locale) };
}

function timeOf(note: LibraryNote): number {
  const time = Date.parse(note.job.createdAt);
  return Number.isNaN(time) ? 0 : time;
}

/** Newest first; equal times by job id, descending. */
export function byDateNewestFirst(a: LibraryNote, b: LibraryNote): number {
  const diff = timeOf(b) - timeOf(a);
  if (diff !== 0) return diff;
  return a.job.id < b.job.id ? 1 : a.job.id > b.job.id ? -1 : 0;
}

export function dateGroups(notes: readonly LibraryNote[], now: Date, locale?: string): DateGroup[] {
  const groups: DateGroup[] = [];
  const byKey = new Map<string, DateGroup>();
  for (const note of [...notes].sort(byDateNewestFirst)) {
    const { key, label } = dateGroupOf(new Date(timeOf(note)), now, locale);
    let group = byKey.get(key);
    if (!group) {
      group = { key, label, items: [] };
      byKey.set(key, group);
      groups.push(group);
    }
    group.items.push(note);
  }
  return groups;
}

/**
 * The sections of one page: a search shows the service's order as "Results";
 * otherwise pinned Notes that are not archived come first, then date groups.
 */
export function librarySections(
  notes: readonly LibraryNote[],
  searching: boolean,
  now: Date,
  locale?: string,
): DateGroup[] {
  if (searching) return notes.length ? [{ key: 'results', label: 'Results', items: [...notes] }] : [];
  const pinned = notes.filter((n) => n.pinnedAt && !n.archivedAt);
  const rest = notes.filter((n) => !(n.pinnedAt && !n.archivedAt));
  const sections = pinned.length ? [{ key: 'pinned', label: 'Pinned', items: pinned }] : [];
  return [...sections, ...dateGroups(rest, now, locale)];
}
