export { RefreshNoteDialog, type RefreshNoteDialogProps } from './RefreshNoteDialog';
export { RecordingContextForm, type RecordingContextFormProps } from './RecordingContextForm';
export { RecordingContextPrompt, type RecordingContextPromptProps } from './RecordingContextPrompt';
export { RecordingContextCard, type RecordingContextCardProps } from './RecordingContextCard';
export {
  ADDITIONAL_MAX,
  GUIDANCE_MAX,
  PEOPLE_MAX,
  REFRESH_FAILED,
  contextRequest,
  peopleFieldValue,
  peoplePrompt,
  queuedJob,
  type RecordingContext,
  type RecordingContextStatus,
} from './context';
