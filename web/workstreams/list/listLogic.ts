import { dateGroupOf, type DateGroup } from '../../notes/library/dateGroups';
import { workstreamStatusText } from '../status';
import type { Workstream } from '../types';

export const DEFAULT_SOURCE_LIMIT = 10;

export function normalizeSearch(text: string): string {
  return text.toLowerCase().replace(/\s+/g, ' ').trim();
}

export function matchesSearch(workstream: Workstream, search: string): boolean {
  const needle = normalizeSearch(search);
  if (needle === '') return true;
  const haystack = `${workstream.name} ${workstream.description ?? ''} ${workstream.sourceCount} sources ${workstreamStatusText(workstream)}`;
  return normalizeSearch(haystack).includes(needle);
}

export function sourcesText(workstream: Workstream): string {
  const used = workstream.sourceCapacity?.used ?? workstream.sourceCount;
  const limit = workstream.sourceCapacity?.limit ?? DEFAULT_SOURCE_LIMIT;
  return `${used} / ${limit} sources`;
}

function timeOf(workstream: Workstream): number {
  const time = Date.parse(workstream.updatedAt);
  return Number.isNaN(time) ? 0 : time;
}

/** Newest first; equal times by id, larger first. */
export function byUpdatedNewestFirst(a: Workstream, b: Workstream): number {
  const diff = timeOf(b) - timeOf(a);
  if (diff !== 0) return diff;
  return a.id < b.id ? 1 : a.id > b.id ? -1 : 0;
}

export function workstreamGroups(workstreams: readonly Workstream[], now: Date, locale?: string): DateGroup<Workstream>[] {
  const groups: DateGroup<Workstream>[] = [];
  const byKey = new Map<string, DateGroup<Workstream>>();
  for (const workstream of [...workstreams].sort(byUpdatedNewestFirst)) {
    const { key, label } = dateGroupOf(new Date(timeOf(workstream)), now, locale);
    let group = byKey.get(key);
    if (!group) {
      group = { key, label, items: [] };
      byKey.set(key, group);
      groups.push(group);
    }
    group.items.push(workstream);
  }
  return groups;
}

export function shortDate(iso: string, locale?: string): string {
  const date = new Date(iso);
  if (Number.isNaN(date.getTime())) return '';
  return date.toLocaleDateString(locale, { month: 'short', day: 'numeric', year: 'numeric' });
}
