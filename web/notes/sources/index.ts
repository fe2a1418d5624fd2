export { NoteSourcesPanel, type NoteSourcesPanelProps } from './NoteSourcesPanel';
export { DocumentPreview, type DocumentPreviewProps } from './DocumentPreview';
export { PdfView } from './PdfView';
export { SourceIcon } from './SourceCard';
export type { DocumentProvider, NoteSource } from './types';
export * from './format';
export { NoteDocumentPreview, type NoteDocumentPreviewProps } from './NoteDocumentPreview';
