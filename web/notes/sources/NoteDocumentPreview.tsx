import { DocumentPreview } from './DocumentPreview';
import type { NoteSource } from './types';

export interface NoteDocumentPreviewProps {
  open: boolean;
  title: string;
  onClose: () => void;
  jobId: string;
  /** Without a source: the Note's own original document. */
  sourceId?: string;
  extractedText: string;
}

/** The preview as the Note page opens it: the Note's own original, or one PDF source by id. */
export function NoteDocumentPreview({ open, title, onClose, jobId, sourceId, extractedText }: NoteDocumentPreviewProps) {
  if (!open) return null;
  const source: NoteSource | null = sourceId
    ? { id: sourceId, title, type: 'document', status: 'ready', mimeType: 'application/pdf', size: null, createdAt: '' }
    : null;
  return <DocumentPreview jobId={jobId} source={source} title={title} text={extractedText} onClose={onClose} />;
}
