// The assistant's building blocks: requests and streamed turns, the message
// model, the progress, composer and message pieces, the panel frame with its
// saved-chat history, and the library's Ask your notes.
export { askLibrary, askNote, collectAnswer, retryTurn } from './assistantStream';
export {
  INTERRUPTED_MESSAGE,
  POLL_DEADLINE_MS,
  POLL_INTERVAL_MS,
  STREAM_IDLE_MS,
  findTurn,
  interruptedError,
  pollTurn,
  streamTurn,
} from './streamTurn';
export {
  conversationPath,
  conversationsPath,
  deleteConversation,
  getConversation,
  listConversations,
  type ConversationFilters,
  type TurnPage,
} from './conversations';
export { newClientMessageId } from './clientMessageId';
export { ACTIVITY_KEYS, THINKING_STEP, activityToPhase, progressStep, progressSteps, type ProgressStep } from './activities';
export { StreamedTextQueue, deliverIncrement } from './streamedTextQueue';
export {
  COULD_NOT_ANSWER,
  SOMETHING_WENT_WRONG,
  answerOf,
  errorText,
  finalToAnswer,
  finishedCount,
  messagesFromConversation,
  updateAssistant,
  withActivity,
  withStatus,
  withStreamedText,
  workingMessage,
} from './chatMessages';
export { AnswerProcess, AssistantProgress, ProgressCard, type AssistantProgressProps } from './AssistantProgress';
export { QuestionComposer, deepReasoningState, type QuestionComposerProps } from './QuestionComposer';
export { UserMessage, type UserMessageProps } from './UserMessage';
export { CopyConversationButton, conversationToText } from './CopyConversationButton';
export { AssistantMessageView, type AssistantMessageViewProps } from './AssistantMessageView';
export { AssistantPanel, type AssistantPanelProps, type PanelResize } from './panel/AssistantPanel';
export { HistoryLayout, HistoryLayoutContext, useHistoryLayout, type HistoryLayoutState } from './panel/HistoryLayout';
export { useWideHistory } from './panel/useMediaQuery';
export {
  AssistantConversation,
  CONVERSATIONS_ROOT,
  conversationsQueryKey,
  type AssistantConversationProps,
} from './history/AssistantConversation';
export { AskYourNotes, type AskYourNotesProps } from './askNotes/AskYourNotes';
export type * from './types';
