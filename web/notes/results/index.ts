export type * from './types';
export {
  DEFAULT_FALLBACK,
  boldMarkdown,
  boldPieces,
  boldStretches,
  cleanDisplayText,
  cleanList,
  cleanMultilineText,
  matchStretches,
  validRanges,
} from './text';
export {
  definitionsCopyText,
  featuredTakeaways,
  ideaClustersCopyText,
  isLongSummary,
  isStructuredSummary,
  keyTopics,
  listCopyText,
  summaryCopyText,
  summaryNotesBlock,
  summaryParagraph,
  summaryTakeaways,
  takeawayEmphasis,
  transcriptCopyText,
} from './summary';
export { asExtractionReport, jobExtractionReport, readingReport } from './reading';
export { READING_ICONS, ReadingIcon, hasReadingIcon } from './icons';
export { CopyButton, type CopyButtonProps } from './CopyButton';
export { NoteMarkdown, type NoteMarkdownProps } from './NoteMarkdown';
export { MATCH_HIGHLIGHT_NAME, MatchHighlighter, matchRanges, type MatchHighlighterProps } from './MatchHighlighter';
export { ReadingDetails } from './ReadingDetails';
export { MODE_LABELS, NoteHeader, modeLabel, type NoteHeaderProps } from './NoteHeader';
export { SummaryCard, jumpToSection } from './SummaryCard';
export { ActionsCard, GeneralNotesCard, StudyMaterialCard } from './ModeCards';
export { TranscriptCard, shownTranscriptText, type TranscriptCardProps } from './TranscriptCard';
export { ReadOnlyTaskList } from './ReadOnlyTaskList';
export {
  CHECKLIST_HEADINGS,
  GeneralNoteView,
  MODE_MAPS,
  MeetingNoteView,
  NoteResultView,
  StudyNoteView,
  initialTaskFor,
  type NoteMapSlot,
  type NoteResultViewProps,
  type SharedNoteMode,
} from './NoteResultView';
