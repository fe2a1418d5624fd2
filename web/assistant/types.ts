import type { TokenGetter } from '../api';
import type { AnswerSegment } from './markdown';

export type ReasoningMode = 'standard' | 'deep';

/** The library's selection that a library question is asked about. */
export interface LibrarySelection {
  type: 'all_notes' | 'selected_notes';
  jobIds: string[];
  mode: string | null;
  dateFrom: string | null;
  dateTo: string | null;
  titleQuery: string | null;
}

export interface ServiceCitation {
  id?: string;
  [key: string]: unknown;
}

export type { AnswerSegment };

/** What a turn finally answered, from the `complete` event or from the stored turn. */
export interface FinalAnswer {
  conversationId?: string;
  turnId?: string;
  answer: string;
  grounding?: string;
  sourceKinds?: string[];
  answerSegments?: AnswerSegment[];
  citations?: ServiceCitation[];
  matchedNotes?: unknown[];
  [key: string]: unknown;
}

export type TurnStatus = 'pending' | 'completed' | 'failed';

export interface ConversationTurn {
  id: string;
  ordinal: number;
  status: TurnStatus | string;
  userContent?: string;
  createdAt?: string;
  completedAt?: string | null;
  answer?: string | null;
  grounding?: string | null;
  sourceKinds?: string[];
  answerSegments?: AnswerSegment[];
  citations?: ServiceCitation[];
  matchedNotes?: unknown[];
  errorMessage?: string | null;
  scopeSnapshot?: unknown;
  [key: string]: unknown;
}

export interface Conversation {
  id: string;
  title?: string;
  turns: ConversationTurn[];
  nextTurnCursor?: string | null;
  [key: string]: unknown;
}

export interface ConversationSummary {
  id: string;
  title: string;
  lastMessageAt: string;
}

export interface ConversationList {
  conversations: ConversationSummary[];
  nextCursor?: string | null;
}

export interface AcceptedTurn {
  conversationId: string;
  turnId: string;
  title?: string;
}

export interface KnownTurn {
  conversationId: string;
  turnId: string;
}

export interface AssistantCallbacks {
  onAccepted?: (accepted: AcceptedTurn) => void | Promise<void>;
  onStatus?: (activity: string) => void | Promise<void>;
  onReasoning?: (summary: string) => void | Promise<void>;
  onDelta?: (text: string) => void | Promise<void>;
}

export interface AskOptions extends AssistantCallbacks {
  signal?: AbortSignal;
}

export interface AskNoteInput {
  jobId: string;
  sharedNoteToken?: string;
  question: string;
  conversationId?: string;
  clientMessageId?: string;
  reasoningMode?: ReasoningMode;
}

export interface AskLibraryInput {
  scope: LibrarySelection;
  question: string;
  conversationId?: string;
  scopeSnapshot?: unknown;
  clientMessageId?: string;
  reasoningMode?: ReasoningMode;
}

export type { TokenGetter };

/** An answer as a view shows it: the text, or the text with its segments and sources. */
export interface MessageAnswer {
  answer: string;
  grounding?: string;
  sourceKinds?: string[];
  answerSegments?: AnswerSegment[];
  citations?: ServiceCitation[];
  matchedNotes?: unknown[];
}

export type ActivityKey =
  | 'understanding'
  | 'choosing_context'
  | 'searching'
  | 'searching_web'
  | 'checking_sources'
  | 'writing'
  | 'streaming';

export type ChatMessage =
  | { id: string; role: 'user'; content: string; createdAt: string }
  | { id: string; role: 'assistant-typing'; createdAt?: string }
  | {
      id: string;
      role: 'assistant';
      status?: 'working' | 'streaming' | 'done' | 'error';
      answer?: string | MessageAnswer;
      activities?: ActivityKey[];
      currentActivity?: ActivityKey;
      reasoningSummary?: string;
      turnId?: string;
      message?: string;
      createdAt?: string;
    };

export type AssistantChatMessage = Extract<ChatMessage, { role: 'assistant' }>;

export type ProgressScope = 'single-note' | 'library' | 'workstream';
