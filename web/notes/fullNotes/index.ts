export { FullNotes, type FullNotesProps } from './FullNotes';
export { FullNotesReading, chapterId, tasksSectionId, type FullNotesReadingProps } from './FullNotesReading';
export { PassageViewer } from './PassageViewer';
export { copyWhenReady } from './clipboard';
export { saveFile } from './saveFile';
export * from './logic';
export * from './requests';
export type * from './types';
