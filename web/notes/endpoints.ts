import {
  ApiRequestError,
  apiRequest,
  downloadBlob,
  publicRequest,
  type RequestOptions,
  type TokenGetter,
} from '../api';
import {
  JOB_ID_PATTERN,
  RECORDING_UNAVAILABLE,
  ownedRecordingAudioUrlBuilder,
  sharedNoteAudioUrlBuilder,
} from './audioUrls';
import type {
  CreditEstimate,
  Job,
  LibraryPage,
  LibraryRequest,
  LibraryScope,
  NoteMode,
  NoteRecording,
  OrganizeChange,
  RecordingContextInput,
  RefreshInput,
  ShareSettings,
  SharingChange,
  UploadConfig,
} from './types';

export const NOTE_UNAVAILABLE = 'Note unavailable.';

// Job ids arrive from the address bar, so one of the wrong form never
// reaches a request path: it is answered like a Note that does not exist.
function checkedJobId(id: string): string {
  if (!JOB_ID_PATTERN.test(id)) throw new ApiRequestError(NOTE_UNAVAILABLE, 404, 'NOT_FOUND');
  return id;
}

function job(id: string): string {
  return `/jobs/${checkedJobId(id)}`;
}

const part = encodeURIComponent;

function json(method: string, body: unknown): RequestOptions {
  return { method, headers: { 'Content-Type': 'application/json' }, body: JSON.stringify(body) };
}

function scopeSuffix(scope?: LibraryScope): string {
  return scope === 'shared' ? '?scope=shared' : '';
}

async function requestWithOptionalToken<T>(
  path: string,
  getToken: TokenGetter,
  options: RequestOptions = {},
): Promise<T> {
  const token = await getToken();
  if (token) return apiRequest<T>(path, async () => token, options);
  return publicRequest<T>(path, options);
}

// Uploads and estimates

export function getUploadConfig(): Promise<UploadConfig> {
  return publicRequest<UploadConfig>('/uploads/config');
}

export async function uploadAudio(getToken: TokenGetter, file: Blob, mode: NoteMode): Promise<{ job: Job }> {
  const form = new FormData();
  form.append('audio', file);
  form.append('mode', mode);
  return apiRequest('/uploads', getToken, { method: 'POST', body: form });
}

export async function uploadText(getToken: TokenGetter, text: string, mode: NoteMode): Promise<{ job: Job }> {
  return apiRequest('/uploads/text', getToken, json('POST', { text, mode }));
}

export async function uploadDocument(
  getToken: TokenGetter,
  file: Blob,
  mode: NoteMode,
  title?: string,
): Promise<{ job: Job }> {
  const form = new FormData();
  form.append('document', file);
  form.append('mode', mode);
  if (title) form.append('title', title);
  return apiRequest('/uploads/document', getToken, { method: 'POST', body: form });
}

/** A pasted text or a document file. */
export async function estimateCredits(getToken: TokenGetter, input: string | Blob): Promise<CreditEstimate> {
  if (typeof input === 'string') {
    return apiRequest('/uploads/text/credits', getToken, json('POST', { text: input }));
  }
  const form = new FormData();
  form.append('document', input);
  return apiRequest('/uploads/document/credits', getToken, { method: 'POST', body: form });
}

// Jobs

export function listJobs(getToken: TokenGetter): Promise<{ jobs: Job[] }> {
  return apiRequest('/jobs', getToken);
}

export async function getJob(getToken: TokenGetter, jobId: string): Promise<{ job: Job }> {
  return apiRequest(job(jobId), getToken);
}

export async function deleteJob(getToken: TokenGetter, jobId: string): Promise<unknown> {
  return apiRequest(job(jobId), getToken, { method: 'DELETE' });
}

export async function processJob(getToken: TokenGetter, jobId: string): Promise<{ data: Job }> {
  return apiRequest(`${job(jobId)}/process`, getToken, { method: 'POST' });
}

export async function refreshJob(
  getToken: TokenGetter,
  jobId: string,
  input: RefreshInput = {},
): Promise<{ data: unknown }> {
  const body: RefreshInput = {};
  if (input.guidance !== undefined) body.guidance = input.guidance;
  if (input.sourceIds !== undefined) body.sourceIds = input.sourceIds;
  return apiRequest(`${job(jobId)}/refresh`, getToken, json('POST', body));
}

export async function getJobResults<T = unknown>(getToken: TokenGetter, jobId: string): Promise<T> {
  return apiRequest<T>(`${job(jobId)}/results`, getToken);
}

export async function getJobRecording(
  getToken: TokenGetter,
  jobId: string,
): Promise<{ recording: NoteRecording }> {
  const answer = await apiRequest<{ recording: NoteRecording }>(`${job(jobId)}/recording`, getToken);
  const builder = ownedRecordingAudioUrlBuilder();
  if (!builder) return answer;
  let playbackUrl: string;
  try {
    playbackUrl = builder(jobId);
  } catch {
    throw new Error(RECORDING_UNAVAILABLE);
  }
  return { ...answer, recording: { ...answer.recording, playbackUrl } };
}

export async function setAudioRetention(getToken: TokenGetter, jobId: string, kept: boolean): Promise<unknown> {
  return apiRequest(`/notes/${checkedJobId(jobId)}/audio-retention`, getToken, json('PATCH', { kept }));
}

// Sources

export async function listJobSources<T = unknown>(getToken: TokenGetter, jobId: string): Promise<{ sources: T[] }> {
  return apiRequest(`${job(jobId)}/sources`, getToken);
}

export async function getJobSource<T = unknown>(
  getToken: TokenGetter,
  jobId: string,
  sourceId: string,
): Promise<{ source: T }> {
  return apiRequest(`${job(jobId)}/sources/${part(sourceId)}`, getToken);
}

export async function addTextSource(
  getToken: TokenGetter,
  jobId: string,
  text: string,
  title?: string,
): Promise<unknown> {
  const body: { title?: string; text: string } = title ? { title, text } : { text };
  return apiRequest(`${job(jobId)}/sources/text`, getToken, json('POST', body));
}

export async function addDocumentSource(
  getToken: TokenGetter,
  jobId: string,
  file: Blob,
  options: { title?: string; requestId?: string } = {},
): Promise<unknown> {
  const form = new FormData();
  form.append('document', file);
  if (options.title) form.append('title', options.title);
  const headers: Record<string, string> = {};
  if (options.requestId) headers['Idempotency-Key'] = options.requestId;
  return apiRequest(`${job(jobId)}/sources/document`, getToken, { method: 'POST', headers, body: form });
}

export async function deleteJobSource(getToken: TokenGetter, jobId: string, sourceId: string): Promise<unknown> {
  return apiRequest(`${job(jobId)}/sources/${part(sourceId)}`, getToken, { method: 'DELETE' });
}

export async function retryJobSource(getToken: TokenGetter, jobId: string, sourceId: string): Promise<unknown> {
  return apiRequest(`${job(jobId)}/sources/${part(sourceId)}/retry`, getToken, { method: 'POST' });
}

export async function downloadOriginalDocument(
  getToken: TokenGetter,
  jobId: string,
  sourceId?: string,
  signal?: AbortSignal,
): Promise<Blob> {
  const path = sourceId
    ? `${job(jobId)}/sources/${part(sourceId)}/original`
    : `${job(jobId)}/document/original`;
  return downloadBlob(path, getToken, signal);
}

// Recording context

export async function getRecordingContext<T = unknown>(getToken: TokenGetter, jobId: string): Promise<T> {
  return apiRequest<T>(`${job(jobId)}/recording-context`, getToken);
}

export async function saveRecordingContext(
  getToken: TokenGetter,
  jobId: string,
  input: RecordingContextInput,
): Promise<{ data: unknown }> {
  const body: RecordingContextInput = { expectedGenerationCost: input.expectedGenerationCost };
  const people = input.people?.trim();
  const additionalContext = input.additionalContext?.trim();
  if (people) body.people = people;
  if (additionalContext) body.additionalContext = additionalContext;
  return apiRequest(`${job(jobId)}/recording-context`, getToken, json('PUT', body));
}

export async function deleteRecordingContext(getToken: TokenGetter, jobId: string): Promise<unknown> {
  return apiRequest(`${job(jobId)}/recording-context`, getToken, { method: 'DELETE' });
}

export async function dismissRecordingContext(getToken: TokenGetter, jobId: string): Promise<unknown> {
  return apiRequest(`${job(jobId)}/recording-context/dismiss`, getToken, { method: 'POST' });
}

// Workstreams and sharing of one Note

export async function getNoteWorkstreams(
  getToken: TokenGetter,
  jobId: string,
): Promise<{ workstreams: { id: string; name: string }[] }> {
  return apiRequest(`/jobs/${part(checkedJobId(jobId))}/workstreams`, getToken);
}

export async function getNoteSharing(getToken: TokenGetter, jobId: string): Promise<ShareSettings> {
  return apiRequest(`/jobs/${part(checkedJobId(jobId))}/sharing`, getToken);
}

export async function updateNoteSharing(
  getToken: TokenGetter,
  jobId: string,
  change: SharingChange,
): Promise<ShareSettings> {
  return apiRequest(`/jobs/${part(checkedJobId(jobId))}/sharing`, getToken, json('PATCH', change));
}

// Library and folders

const LIBRARY_KEYS = ['scope', 'q', 'view', 'folderId', 'offset', 'limit'] as const;

export function libraryPath(request: LibraryRequest = {}): string {
  const query = new URLSearchParams();
  for (const key of LIBRARY_KEYS) {
    const value = request[key];
    if (value === undefined || value === null || value === '') continue;
    query.append(key, String(value));
  }
  const text = query.toString();
  return text ? `/notes/library?${text}` : '/notes/library';
}

export function getNoteLibrary(
  getToken: TokenGetter,
  request: LibraryRequest = {},
  signal?: AbortSignal,
): Promise<LibraryPage> {
  return apiRequest(libraryPath(request), getToken, { signal });
}

export function organizeNotes(getToken: TokenGetter, change: OrganizeChange, scope?: LibraryScope): Promise<unknown> {
  return apiRequest(`/notes/library/organization${scopeSuffix(scope)}`, getToken, json('PATCH', change));
}

export function createFolder(getToken: TokenGetter, name: string, scope?: LibraryScope): Promise<unknown> {
  return apiRequest(`/notes/folders${scopeSuffix(scope)}`, getToken, json('POST', { name }));
}

export function renameFolder(
  getToken: TokenGetter,
  folderId: string,
  name: string,
  scope?: LibraryScope,
): Promise<unknown> {
  return apiRequest(`/notes/folders/${part(folderId)}${scopeSuffix(scope)}`, getToken, json('PATCH', { name }));
}

export function deleteFolder(getToken: TokenGetter, folderId: string, scope?: LibraryScope): Promise<unknown> {
  return apiRequest(`/notes/folders/${part(folderId)}${scopeSuffix(scope)}`, getToken, { method: 'DELETE' });
}

/** `null` returns the folders to alphabetical order. */
export function saveFolderOrder(
  getToken: TokenGetter,
  folderIds: string[] | null,
  scope?: LibraryScope,
): Promise<unknown> {
  return apiRequest(`/notes/folders/order${scopeSuffix(scope)}`, getToken, json('PUT', { folderIds }));
}

// Shared Notes: read signed in or not

export function getSharedNote<T = unknown>(getToken: TokenGetter, shareToken: string): Promise<T> {
  return requestWithOptionalToken<T>(`/shared-notes/${part(shareToken)}`, getToken);
}

export function getSharedNoteSource<T = unknown>(
  getToken: TokenGetter,
  shareToken: string,
  sourceId: string,
): Promise<{ source: T }> {
  return requestWithOptionalToken(`/shared-notes/${part(shareToken)}/sources/${part(sourceId)}`, getToken);
}

export async function downloadSharedNoteDocument(
  getToken: TokenGetter,
  shareToken: string,
  sourceId?: string,
  signal?: AbortSignal,
): Promise<Blob> {
  const path = sourceId
    ? `/shared-notes/${part(shareToken)}/sources/${part(sourceId)}/document`
    : `/shared-notes/${part(shareToken)}/document`;
  const token = await getToken();
  return downloadBlob(path, token ? async () => token : undefined, signal);
}

export const SHARED_RECORDING_LIFETIME_MS = 1_800_000;

/** A shared Note's recording is streamed by the shell: no request is made. */
export async function getSharedRecording(
  shareToken: string,
  durationMs: number,
): Promise<{ recording: NoteRecording }> {
  const builder = sharedNoteAudioUrlBuilder();
  if (!builder) throw new Error(RECORDING_UNAVAILABLE);
  let playbackUrl: string;
  try {
    playbackUrl = builder(shareToken);
  } catch {
    throw new Error(RECORDING_UNAVAILABLE);
  }
  return {
    recording: {
      available: true,
      playbackUrl,
      durationMs,
      expiresAt: new Date(Date.now() + SHARED_RECORDING_LIFETIME_MS).toISOString(),
      retentionState: 'temporary',
      retentionExpiresAt: null,
      canKeep: false,
      keptRecordingLimit: null,
    },
  };
}
