import type { ExtractionReport } from '../notes/results/types';
import type { AnswerSegment } from '../assistant/markdown';

// Records the service returns for Workstreams, as far as the screens read
// them. The service calls a Workstream a "project"; other fields may be
// present and are ignored.

export interface SourceCapacity {
  used: number;
  limit: number;
  remaining?: number;
}

export type RunStatus = 'running' | 'failed' | 'completed';

export interface Workstream {
  id: string;
  name: string;
  description: string | null;
  instructions: string | null;
  focus: string | null;
  appliedFocus: string | null;
  sourceCount: number;
  readySourceCount: number;
  noteCount: number;
  sourceCapacity?: SourceCapacity | null;
  updatedAt: string;
  latestRun: { status: RunStatus | string; factCount: number } | null;
  refreshStatus?: string | null;
  hasCompletedSnapshot?: boolean;
}

export interface WorkstreamRun {
  status: RunStatus | string;
  startedAt: string;
  factCount: number;
}

export interface RunReply {
  run: WorkstreamRun | null;
}

export interface InventorySource {
  id: string;
  kind: 'note' | 'file' | string;
  title: string;
  createdAt: string;
  status?: string;
  errorMessage?: string | null;
  refreshStatus?: string | null;
  previewText?: string | null;
  readingProgress?: { current: number; total: number } | null;
  extractionReport?: ExtractionReport | null;
  mimeType?: string | null;
  size?: number | null;
}

export interface SourceInventory {
  sources: InventorySource[];
  sourceCapacity: Required<SourceCapacity>;
  updating: boolean;
}

export interface SourceQuote {
  documentCredits: number;
  availableDocumentCredits: number;
  availableWorkstreamBuilds: number;
  sourceCapacity: Required<SourceCapacity>;
}

export type BriefScope =
  | { type: 'adaptive' }
  | { type: 'recent'; count: number }
  | { type: 'dates'; from: string; to: string }
  | { type: 'thread'; threadId: string };

export interface Observation {
  id: string;
  title: string;
  text: string;
  kind: string;
  chronology: string;
  earlierSourceIds: string[];
  recentSourceIds: string[];
  memoryIds: string[];
  interactive?: unknown;
}

export interface Brief {
  id: string;
  createdAt: string;
  scope: BriefScope;
  angles: { id: string; label: string }[];
  selectedAngleId: string | null;
  orientation: { text: string };
  observations: Observation[];
  sources: { id: string; jobId?: string; fileId?: string; title: string; section: string; text: string }[];
  workingMemory: { id: string; content: string; sources: { conversationTitle: string; excerpt: string }[] }[];
  questions: { id: string; text: string }[];
  coverage: { supportingSources: number; examinedSources: number; eligibleSources: number; partial: boolean };
  freshness?: string | null;
}

export interface BriefRun {
  status: 'queued' | 'running' | 'completed' | 'failed' | string;
  target: { type: string; label?: string } | null;
  scope: { type: string; threadId?: string } | null;
  startedAt: string | null;
  createdAt: string;
  errorMessage: string | null;
}

export interface BriefReply {
  brief: Brief | null;
  run: BriefRun | null;
  retryEligible: boolean;
  workerAvailability: string;
}

export interface BriefQuery {
  version?: string | null;
  angle?: string | null;
  thread?: string | null;
}

export type MemoryFactType =
  | 'decision'
  | 'task'
  | 'blocker'
  | 'owner'
  | 'topic'
  | 'open_question'
  | 'commitment'
  | 'risk';

export interface MemoryFact {
  id: string;
  type: MemoryFactType | string;
  title: string;
  sourceCount: number;
}

export interface Thread {
  id: string;
  name: string;
  summary: string;
  status: 'active' | 'settled' | string;
  isSystem: boolean;
  factCount: number;
  evidenceCount: number;
  factIds: string[];
  anchors: MemoryFact[];
  summaryStatus?: string | null;
}

export interface ThreadDetail extends Thread {
  facts: MemoryFact[];
  evidence: unknown[];
}

export interface ThreadList {
  threads: Thread[];
  presentationMode?: 'operational' | 'knowledge' | string;
}

export interface WorkstreamOverview {
  attentionItems: { fact: MemoryFact; reason: string }[];
  attention: MemoryFact[];
  openBlockers: MemoryFact[];
  openTasks: MemoryFact[];
  openQuestions: MemoryFact[];
  threads: Thread[];
  presentationMode?: 'operational' | 'knowledge' | string;
}

export interface Candidate {
  id: string;
  type: string;
  title: string;
  description: string;
  sourceCount: number;
}

export interface ChangeEvent {
  id: string;
  title: string;
  description: string;
  occurredAt: string;
  sourceCount: number;
}

export interface Evidence {
  sourceKind: string;
  note: { title: string; mode: string; createdAt: string } | null;
  file: { id: string; title: string } | null;
  sourceLabel: string;
  sourceText: string;
  timestampRef?: unknown;
}

export interface Explanation {
  state: string;
  retryEligible: boolean;
  run: { status: string; error?: string | null } | null;
  statements: { text: string; citationIds: string[] }[];
  citations: { id: string; kind: string; file?: { title: string }; note?: { title: string }; excerpt: string }[];
}

/** The three kinds of item whose evidence and explanation can be read. */
export type ItemKind = 'fact' | 'candidate' | 'event';

export interface MemoryGraph {
  nodes: { id: string; type: string; label: string; status?: string }[];
  edges: { id: string; source: string; target: string; type: string; label?: string }[];
}

export interface WorkingMemoryEntry {
  id: string;
  kind: string;
  content: string;
  updatedAt: string;
  sources: { origin: string; conversationTitle: string }[];
}

export type InvestigationStatus = 'queued' | 'running' | 'completed' | string;

export interface Investigation {
  id: string;
  status: InvestigationStatus;
  attempt: number;
  conversationId: string;
  turnId: string;
  question: string;
  reasoningMode: string;
  error: string | null;
  scope: { type: 'thread'; threadId: string } | { type: 'workstream' };
}

export interface WorkstreamCitation {
  id: string;
  kind: string;
  title?: string;
  url?: string;
  conversationTitle?: string;
  turnOrdinal?: number;
  excerpt?: string;
  file?: { title?: string; location?: string | null };
  note?: { title?: string; mode?: string; createdAt?: string };
  source?: { title?: string; type?: string };
}

export interface InvestigationResponse {
  answer: string;
  answerSegments?: AnswerSegment[] | null;
  citations: WorkstreamCitation[];
}

export interface InvestigationRecord {
  investigation: Investigation;
  response: InvestigationResponse | null;
  evidenceEligible: boolean;
  freshness: 'current' | 'new_context' | string;
  workerAvailability?: string | null;
  origin?: { briefId: string; angleId: string | null; label: string } | null;
}

/** POST /investigations: from a brief question, or a refresh from the investigation view. */
export type InvestigationStart =
  | { question: string; questionId: string; briefId: string; angleId?: string; clientMessageId: string }
  | {
      question: string;
      reasoningMode: string;
      refresh: true;
      conversationId: string;
      investigationId: string;
      clientMessageId: string;
    }
  | { question: string; clientMessageId: string; [field: string]: unknown };

export interface WorkstreamCreation {
  name: string;
  description: null;
  focus: string | null;
}

export type WorkstreamChange =
  | { name: string; description: string | null }
  | { instructions: string | null; description: string | null }
  | { focus: string | null };
