export type NoteMode = 'general' | 'meeting' | 'study';
export type JobStatus = 'uploaded' | 'queued' | 'transcribing' | 'processing' | 'completed' | 'failed';

/** A Note in the making, and the finished Note. */
export interface Job {
  id: string;
  mode: NoteMode;
  status: JobStatus;
  inputType: 'audio' | 'text' | 'document';
  title: string | null;
  createdAt: string;
  updatedAt: string;
  errorMessage: string | null;
  processingProgress?: { message?: string } | null;
  extractionReport?: unknown;
}

export interface Folder {
  id: string;
  name: string;
  noteCount?: number;
  position: number | null;
}

export interface LibraryNote {
  job: Job;
  pinnedAt: string | null;
  archivedAt: string | null;
  shareToken?: string;
  match?: unknown;
  workstreamCount: number;
  folder: { id?: string; name: string } | null;
}

export interface LibraryPage {
  notes: LibraryNote[];
  folders: Folder[];
  counts: { all: number; unfiled: number; archived: number };
  total: number;
  nextOffset: number | null;
}

export interface LibraryRequest {
  scope?: string;
  q?: string;
  view?: string;
  folderId?: string;
  offset?: number;
  limit?: number;
}

/** The shared library appends "?scope=shared" to its organisation requests. */
export type LibraryScope = 'own' | 'shared';

export interface ShareSettings {
  token: string;
  canShare: boolean;
  mode: 'restricted' | 'anyone';
  emails: string[];
}

export type SharingChange = { mode: 'restricted' | 'anyone' } | { inviteEmail: string } | { removeEmail: string };

export type OrganizeChange =
  | { jobIds: string[]; archived: boolean }
  | { jobIds: string[]; pinned: boolean }
  | { jobIds: string[]; folderId: string | null };

export interface UploadConfig {
  limits: { audioMaxBytes?: number; documentMaxBytes?: number; textMaxCharacters?: number };
}

export interface UploadAttempt {
  state: string;
  status?: JobStatus;
  jobId?: string;
}

export interface CreditEstimate {
  credits: number;
}

export interface NoteRecording {
  available: boolean;
  playbackUrl: string | null;
  durationMs: number | null;
  expiresAt: string | null;
  retentionState: string;
  retentionExpiresAt: string | null;
  canKeep: boolean;
  keptRecordingLimit: number | null;
  [field: string]: unknown;
}

export interface RecordingContextInput {
  expectedGenerationCost: number;
  people?: string;
  additionalContext?: string;
}

export interface RefreshInput {
  guidance?: string;
  sourceIds?: string[];
}
