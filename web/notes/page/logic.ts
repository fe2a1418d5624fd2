import { isApiRequestError, shouldRetryQuery } from '../../api';
import type { NoteResult, SearchMatch } from '../results/types';
import type { Job } from '../types';
import type { NoteSectionItem } from './NoteSectionNav';

export type NoteTab = 'overview' | 'full-notes' | 'transcript' | 'mind-map' | 'sources';

export const POLL_MS = 750;
export const DEFAULT_PANEL_WIDTH = 480;
export const MIN_PANEL_WIDTH = 360;
const MAX_PANEL_WIDTH = 720;
const PAGE_ROOM = 304;

/** What the library or the sidebar handed over with the route change. */
export interface NoteLocationState {
  libraryMatch?: SearchMatch | null;
  libraryUpdatedAt?: string | null;
  libraryReturnKey?: string | null;
  [field: string]: unknown;
}

export function locationState(value: unknown): NoteLocationState {
  return value !== null && typeof value === 'object' ? (value as NoteLocationState) : {};
}

export function isNotCompleted(error: unknown): boolean {
  return isApiRequestError(error) && error.code === 'JOB_NOT_COMPLETED';
}

/** The match, unless the Note changed since the search found it. */
export function currentMatch(state: NoteLocationState, job: Pick<Job, 'updatedAt'> | undefined): SearchMatch | null {
  const match = state.libraryMatch;
  if (!match || typeof match !== 'object') return null;
  if (state.libraryUpdatedAt && job && state.libraryUpdatedAt !== job.updatedAt) return null;
  return match;
}

/** The tab the handed-over match points at, even when the match itself was dropped. */
export function initialTab(state: NoteLocationState): NoteTab {
  const section = state.libraryMatch?.section;
  if (section === 'transcript') return 'transcript';
  if (section === 'map') return 'mind-map';
  return 'overview';
}

const MODE_SECTIONS: Record<string, NoteSectionItem[]> = {
  general: [
    { id: 'note-general-notes', label: 'General notes' },
    { id: 'note-mind-map', label: 'Mind map' },
  ],
  study: [
    { id: 'note-mind-map', label: 'Study map' },
    { id: 'note-study-material', label: 'Study material' },
  ],
  meeting: [
    { id: 'note-mind-map', label: 'Meeting map' },
    { id: 'note-actions', label: 'Actions and decisions' },
  ],
};

export function overviewSections(job: Pick<Job, 'mode' | 'inputType'>): NoteSectionItem[] {
  return [
    ...(job.inputType === 'audio' ? [{ id: 'note-recording', label: 'Recording' }] : []),
    { id: 'note-summary', label: 'Summary' },
    ...(MODE_SECTIONS[job.mode] ?? MODE_SECTIONS.meeting!),
    { id: 'note-transcript', label: 'Transcript' },
  ];
}

/** The widest the question panel may be in a window this wide. */
export function maxPanelWidth(windowWidth: number): number {
  return Math.min(MAX_PANEL_WIDTH, Math.max(MIN_PANEL_WIDTH, windowWidth - PAGE_ROOM));
}

export function noteTitle(result: Pick<NoteResult, 'job' | 'summary'>, clean: (value: unknown, fallback: string) => string): string {
  const fromSummary = clean(result.summary?.title, '');
  if (fromSummary) return fromSummary;
  return clean(result.job?.title, 'Untitled note');
}

export function errorMessage(error: unknown): string {
  return error instanceof Error && error.message ? error.message : 'Something went wrong.';
}

/** "Try again" only where asking again may help (not a 4xx answer). */
export function retryable(error: unknown): boolean {
  return shouldRetryQuery(0, error);
}
