import type { Task } from '../tasks/types';
import type { Job } from '../types';

export type SearchMatchSection = 'notes' | 'map' | 'summary' | 'transcript' | 'title';

export interface SearchMatchRange {
  start: number;
  end: number;
}

/** A library search hit inside one Note. */
export interface SearchMatch {
  section: SearchMatchSection | string;
  excerpt: string;
  /** The matched passage; `ranges` are character offsets within it. */
  text: string;
  ranges: SearchMatchRange[];
  /** Changes with every new hit. */
  fingerprint: string;
}

export type ExtractionPageStatus = 'readable' | 'blank' | 'unreadable' | 'partial';

export interface ExtractionReport {
  unit: string;
  totalUnits: number;
  coverage?: string;
  pages: { page: number; status: ExtractionPageStatus | string; warnings: string[] }[];
  warnings: string[];
}

export type ReadingIconName =
  | 'server'
  | 'browser'
  | 'lock'
  | 'link'
  | 'calendar'
  | 'people'
  | 'idea'
  | 'check'
  | 'question'
  | 'book'
  | 'chart';

export interface SummarySection {
  id: string;
  title: string;
  summary: string;
  emphasis: string[];
  relatedTopics: string[];
  /** Indices into `keyTopics`. */
  relatedTopicRefs: number[];
  takeaways: string[];
  /** Indices into `bulletNotes`. */
  takeawayRefs: number[];
  icon?: ReadingIconName | string | null;
}

export interface NoteSummary {
  title: string;
  summary: string;
  summaryEmphasis: string[];
  keyTopics: string[];
  bulletNotes: string[];
  /** By bullet index: the phrases set in bold in that takeaway. */
  takeawayEmphasis: string[][];
  featuredTakeaways?: string[];
  sections?: SummarySection[];
}

export interface TranscriptSegment {
  speaker?: string | null;
  startMs?: number;
  endMs?: number;
  text: string;
}

export interface NoteTranscript {
  fullText: string;
  namedText: string | null;
  segments?: TranscriptSegment[];
}

export interface MindMapNode {
  id: string;
  type: 'root' | 'theme' | 'idea' | 'next_step' | string;
  label: string;
  detail?: string;
  parentId?: string;
  timestampRef?: string;
  artifactRefs?: string[];
}

export interface MindMapEdge {
  source: string;
  target: string;
  label?: string;
}

export interface MindMap {
  nodes: MindMapNode[];
  edges: MindMapEdge[];
}

/** The results record of a finished Note (GET /jobs/{id}/results). */
export interface NoteResult {
  job: Job;
  summary: NoteSummary;
  transcript: NoteTranscript;
  mindMap: MindMap;
  tasks: Task[];
  general?: { themes: string[]; ideaClusters: { label: string; ideas: string[] }[] };
  study?: { concepts: string[]; definitions: { term: string; definition: string }[] };
  actions?: { decisions: string[]; blockers: string[] };
}
