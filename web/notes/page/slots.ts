import type { ComponentType, ReactNode } from 'react';
import { NoteWorkstreamStrip as NoteWorkstreamStripPiece } from '../library/NoteWorkstreams';
import { ExportMenu as ExportMenuPiece } from '../export/ExportMenu';
import { RecordingPlayer as RecordingPlayerPiece } from '../player/RecordingPlayer';
import { NoteQaPanel as NoteQaPanelPiece } from '../questions/NoteQaPanel';
import { RecordingContextPrompt as RecordingContextPromptPiece } from '../refresh/RecordingContextPrompt';
import { RefreshNoteDialog as RefreshNoteDialogPiece } from '../refresh/RefreshNoteDialog';
import { NoteDocumentPreview as NoteDocumentPreviewPiece } from '../sources/NoteDocumentPreview';
import { NoteSourcesPanel as NoteSourcesPanelPiece } from '../sources/NoteSourcesPanel';
import type { NoteResult } from '../results/types';
import type { Job, NoteMode } from '../types';

// Where the Note page takes the pieces built with the player, refresh,
// recording context, export, sources and the question panel: point each
// constant at its component once it exists. While a slot is empty the page
// offers nothing that would need it.

export interface RecordingPlayerProps {
  jobId: string;
}

export interface ExportMenuProps {
  result: NoteResult;
}

export interface NoteQaPanelProps {
  displayMode: 'panel' | 'page';
  open: boolean;
  jobId: string;
  shareToken?: string | null;
  noteTitle: string;
  onClose: () => void;
  onDisplayModeChange: (mode: 'panel' | 'page') => void;
  width: number;
  maxWidth: number;
  onWidthChange: (width: number) => void;
}

export interface RecordingContext {
  people?: string | null;
  additionalContext?: string | null;
  [field: string]: unknown;
}

export interface RecordingContextStatus {
  recordingContext: RecordingContext | null;
  includedUpdateAvailable: boolean;
  refreshFailure: string | null;
  prompt: { shouldShow: boolean };
}

export interface RecordingContextPromptProps {
  mode: NoteMode;
  context: RecordingContext | null;
  included: boolean;
  submitting: boolean;
  dismissing: boolean;
  error: unknown;
  onSubmit: (input: { people?: string; additionalContext?: string; expectedGenerationCost: number }) => void;
  onDismiss: () => void;
  /** The user changed a field: the prompt stays until the user is done. */
  onEdit: () => void;
}

export interface RefreshNoteDialogProps {
  open: boolean;
  onClose: () => void;
  onConfirm: () => void;
  pending: boolean;
  error: unknown;
  included?: boolean;
  children?: ReactNode;
}

export interface NoteSourcesPanelProps {
  jobId: string;
  inputType: Job['inputType'];
  mode: NoteMode;
  onSourcesChange: () => void;
  onRefreshQueued: (job: Job) => void;
}

export interface DocumentPreviewProps {
  open: boolean;
  title: string;
  onClose: () => void;
  jobId: string;
  /** Without a source: the Note's own original document. */
  sourceId?: string;
  extractedText: string;
}

export interface NoteWorkstreamStripProps {
  jobId: string;
}

export const RecordingPlayer = RecordingPlayerPiece as ComponentType<RecordingPlayerProps> | null;
export const ExportMenu = ExportMenuPiece as ComponentType<ExportMenuProps> | null;
export const NoteQaPanel = NoteQaPanelPiece as ComponentType<NoteQaPanelProps> | null;
export const RecordingContextPrompt = RecordingContextPromptPiece as ComponentType<RecordingContextPromptProps> | null;
export const RefreshNoteDialog = RefreshNoteDialogPiece as ComponentType<RefreshNoteDialogProps> | null;
export const NoteSourcesPanel = NoteSourcesPanelPiece as ComponentType<NoteSourcesPanelProps> | null;
export const DocumentPreview = NoteDocumentPreviewPiece as ComponentType<DocumentPreviewProps> | null;
export const NoteWorkstreamStrip = NoteWorkstreamStripPiece as ComponentType<NoteWorkstreamStripProps> | null;
