import type { InteractiveContent } from '../../visuals/types';
import type { NoteMode } from '../types';

export interface FullNotesRun {
  status: 'queued' | 'running' | string;
  errorMessage: string | null;
}

export interface ReadingItem {
  icon?: string | null;
  title?: string | null;
  markdown?: string | null;
  owner?: string | null;
  dueDate?: string | null;
}

export interface ReadingContent {
  layout: 'outcomes' | 'task_suggestions' | 'example' | 'points' | string;
  title?: string | null;
  markdown?: string | null;
  items?: ReadingItem[];
}

export interface ReadingBlock {
  placement?: 'aside' | string | null;
  markdown?: string | null;
  reading?: ReadingContent | null;
  interactive?: InteractiveContent | null;
  sourceIds?: string[];
  taskContexts?: { sourceIds?: string[] }[];
}

export interface ReadingChapter {
  title: string;
  markdownExport: string;
  blocks: ReadingBlock[];
}

export interface TaskContext {
  taskId: string;
  markdown: string;
  sourceIds: string[];
}

export interface TaskSuggestion {
  id: string;
  title: string;
  owner: string | null;
  dueDate: string | null;
  markdown: string;
  sourceIds: string[];
  acceptedTaskId: string | null;
}

/** A passage the reading quotes; `sourceId` null means the Note's own material. */
export interface ReadingPassage {
  id: string;
  sourceId: string | null;
  label: string;
  text: string;
}

export interface FullNotesReadingRecord {
  id: string;
  title: string;
  createdAt: string;
  sourceIds: string[];
  guidance: string;
  freshness?: 'new_context' | string | null;
  markdownExport: string;
  chapters: ReadingChapter[];
  taskContexts: TaskContext[];
  taskSuggestions: TaskSuggestion[];
  sources: ReadingPassage[];
}

export interface FullNotesSource {
  id: string;
  title: string;
  included: boolean;
}

export interface FullNotesRecord {
  run: FullNotesRun | null;
  reading: FullNotesReadingRecord | null;
  readingUnavailableReason: 'source_changed' | string | null;
  canGenerate: boolean;
  sources: FullNotesSource[];
  credits: { remaining: number | null };
}

export interface FullNotesSelection {
  sourceIds: string[];
  guidance: string;
}

export interface FullNotesQuote {
  quoteId: string;
  credits: number;
}

export type FullNotesStage = 'opening' | 'submitting' | 'queued' | 'running';

export type { NoteMode };
