import type { ExtractionReport } from '../results/types';

export type NoteSourceStatus = 'uploaded' | 'extracting' | 'ready' | 'failed';

export interface NoteSource {
  id: string;
  title: string;
  type: 'text' | 'document' | string;
  purpose?: string | null;
  status: NoteSourceStatus | string;
  mimeType: string | null;
  size: number | null;
  createdAt: string;
  previewText?: string | null;
  text?: string | null;
  errorMessage?: string | null;
  readingProgress?: { current: number; total: number } | null;
  extractionReport?: ExtractionReport | null;
}

/** A document that is not one of the Note's own sources, such as a shared Note's file. */
export interface DocumentProvider {
  id: string;
  mimeType: string;
  status: string;
  loadOriginal: (signal: AbortSignal) => Promise<Blob>;
  loadText: () => Promise<{ source: { text: string | null; status: string } }>;
}
