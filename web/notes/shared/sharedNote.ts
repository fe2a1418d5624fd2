import type { FullNotesReadingRecord } from '../fullNotes/types';
import type { NoteResult, SearchMatch } from '../results/types';
import type { SharedNotePassage } from '../sharedPassage';

export interface SharedNoteSource {
  id: string;
  title: string;
  mimeType: string | null;
}

/** A shared Note as its reader receives it. */
export interface SharedNoteRecord {
  result: NoteResult;
  sources: SharedNoteSource[];
  recording: { durationMs: number } | null;
  reading: FullNotesReadingRecord | null;
  originalPdf: boolean;
}

export type SharedTab = 'overview' | 'full-notes' | 'transcript' | 'mind-map' | 'sources';

export const QA_START_WIDTH = 420;
export const QA_MAX_WIDTH = 640;

/** The stored passage's hit, when it was found by this reader on this version of the Note. */
export function passageMatch(
  passage: SharedNotePassage<SearchMatch> | null,
  userId: string | undefined,
  updatedAt: string | undefined,
): SearchMatch | null {
  if (!passage || !userId || passage.userId !== userId) return null;
  if (!updatedAt || passage.updatedAt !== updatedAt) return null;
  return passage.match;
}

export function tabForMatch(match: SearchMatch | null): SharedTab {
  if (match?.section === 'transcript') return 'transcript';
  if (match?.section === 'map') return 'mind-map';
  return 'overview';
}
