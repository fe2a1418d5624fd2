export { AnswerMarkdown, CopyableBlock, SafeLink, answerComponents, type AnswerMarkdownProps, type CopyableBlockProps } from './AnswerMarkdown';
export { AnswerMessage, type AnswerMessageProps } from './AnswerMessage';
export { CitationButtons, type CitationButtonsProps } from './CitationButtons';
export { CopyControl, CopyControlsContext, type CopyControlProps } from './CopyControl';
export { MessageFooter, type MessageFooterProps } from './MessageFooter';
export { ReasoningMarkdown } from './ReasoningMarkdown';
export { answerToText, interactiveToText } from './answerText';
export {
  cleanExcerpt,
  convertTexDelimiters,
  escapeUnbalancedMath,
  isSafeLink,
  normalizeAnswerText,
  prepareAnswerText,
} from './text';
export type { AnswerCitation, AnswerSegment } from './types';
