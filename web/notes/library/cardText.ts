import { cleanDisplayText } from '../results/text';
import { matchStretches } from '../results/text';
import type { SearchMatch } from '../results/types';
import type { Job, LibraryNote } from '../types';

export const UNTITLED = 'Untitled note';

const MODE_LABELS: Record<string, string> = { meeting: 'Meeting', study: 'Study', general: 'General' };
const INPUT_LABELS: Record<string, string> = { audio: 'Audio', text: 'Text', document: 'Document' };
const SECTION_LABELS: Record<string, string> = {
  notes: 'Note',
  map: 'Map',
  summary: 'Summary',
  transcript: 'Transcript',
};

export function modeLabel(mode: string): string {
  return MODE_LABELS[mode] ?? (mode ? mode[0]!.toUpperCase() + mode.slice(1) : '');
}

export function inputLabel(inputType: string): string {
  return INPUT_LABELS[inputType] ?? 'Text';
}

export function noteTitle(job: Pick<Job, 'title' | 'mode' | 'inputType'>): string {
  const raw = job.title ?? `${modeLabel(job.mode)} ${job.inputType} analysis`;
  return cleanDisplayText(raw, UNTITLED);
}

export function noteDate(iso: string, locale?: string): string {
  return new Date(iso).toLocaleDateString(locale, { month: 'short', day: 'numeric', year: 'numeric' });
}

export function noteTime(iso: string, locale?: string): string {
  return new Date(iso).toLocaleTimeString(locale, { hour: 'numeric', minute: '2-digit' });
}

/** "<Mode> · <date> · <time>". */
export function noteMeta(job: Pick<Job, 'mode' | 'createdAt'>, locale?: string): string {
  return `${modeLabel(job.mode)} · ${noteDate(job.createdAt, locale)} · ${noteTime(job.createdAt, locale)}`;
}

export function sectionLabel(section: string): string {
  return SECTION_LABELS[section] ?? 'Title';
}

export function statusWord(status: string): string {
  return status ? status[0]!.toUpperCase() + status.slice(1) : '';
}

export function isSearchMatch(value: unknown): value is SearchMatch {
  if (!value || typeof value !== 'object') return false;
  const match = value as Record<string, unknown>;
  return typeof match.excerpt === 'string' && typeof match.text === 'string';
}

export interface ExcerptPiece {
  text: string;
  marked: boolean;
}

/** The excerpt split into plain and marked stretches. */
export function excerptPieces(match: SearchMatch): ExcerptPiece[] {
  const excerpt = match.excerpt;
  const pieces: ExcerptPiece[] = [];
  let at = 0;
  for (const stretch of matchStretches(excerpt, match)) {
    if (stretch.start > at) pieces.push({ text: excerpt.slice(at, stretch.start), marked: false });
    pieces.push({ text: excerpt.slice(stretch.start, stretch.end), marked: true });
    at = stretch.end;
  }
  if (at < excerpt.length) pieces.push({ text: excerpt.slice(at), marked: false });
  return pieces;
}

export function notePath(note: Pick<LibraryNote, 'job' | 'shareToken'>): string {
  if (note.shareToken) return `/shared/${encodeURIComponent(note.shareToken)}`;
  const id = encodeURIComponent(note.job.id);
  return note.job.status === 'completed' ? `/notes/${id}` : `/notes/${id}/processing`;
}

export function countLabel(count: number, one: string, many: string): string {
  return `${count} ${count === 1 ? one : many}`;
}
