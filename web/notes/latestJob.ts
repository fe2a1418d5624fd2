import type { Job } from './types';

// The user's most recently handled job, kept so the intake can offer to
// resume it and the processing page can warn about a large recording.

export const LATEST_JOB_KEY_PREFIX = 'quorvi.latestJob:';

export interface LatestJob {
  id: string;
  mode: Job['mode'];
  status: Job['status'];
  inputType: Job['inputType'];
  title: string | null;
  createdAt: string;
  updatedAt: string;
  errorMessage: string | null;
  audioSizeBytes?: number;
}

const MODES: readonly string[] = ['general', 'meeting', 'study'];
const STATUSES: readonly string[] = ['uploaded', 'queued', 'transcribing', 'processing', 'completed', 'failed'];
const INPUTS: readonly string[] = ['audio', 'text', 'document'];

export function latestJobKey(userId: string): string {
  return `${LATEST_JOB_KEY_PREFIX}${userId}`;
}

function storage(): Storage | null {
  try {
    return typeof window === 'undefined' ? null : window.localStorage;
  } catch {
    return null;
  }
}

function isSize(value: unknown): value is number {
  return typeof value === 'number' && Number.isInteger(value) && value >= 0;
}

/** The cached form of a job, or null when the job is not one worth keeping. */
function entryOf(value: unknown): LatestJob | null {
  if (!value || typeof value !== 'object') return null;
  const job = value as Record<string, unknown>;
  if (typeof job.id !== 'string' || typeof job.createdAt !== 'string' || typeof job.updatedAt !== 'string') {
    return null;
  }
  if (!MODES.includes(job.mode as string)) return null;
  if (!STATUSES.includes(job.status as string)) return null;
  if (!INPUTS.includes(job.inputType as string)) return null;
  const entry: LatestJob = {
    id: job.id,
    mode: job.mode as LatestJob['mode'],
    status: job.status as LatestJob['status'],
    inputType: job.inputType as LatestJob['inputType'],
    title: typeof job.title === 'string' ? job.title : null,
    createdAt: job.createdAt,
    updatedAt: job.updatedAt,
    errorMessage: typeof job.errorMessage === 'string' ? job.errorMessage : null,
  };
  if (isSize(job.audioSizeBytes)) entry.audioSizeBytes = job.audioSizeBytes;
  return entry;
}

export function readLatestJob(userId: string | null | undefined): LatestJob | null {
  if (!userId) return null;
  try {
    const text = storage()?.getItem(latestJobKey(userId));
    return text ? entryOf(JSON.parse(text)) : null;
  } catch {
    return null;
  }
}

function write(userId: string, entry: LatestJob): void {
  try {
    storage()?.setItem(latestJobKey(userId), JSON.stringify(entry));
  } catch {
    // Private mode or a full quota: the cache simply stays empty.
  }
}

/** Stores the job; without a size, a size already cached for the same job is kept. */
export function storeLatestJob(
  job: Pick<Job, 'id' | 'mode' | 'status' | 'inputType' | 'title' | 'createdAt' | 'updatedAt' | 'errorMessage'>,
  userId: string | null | undefined,
  audioSizeBytes?: number,
): void {
  if (!userId) return;
  const entry = entryOf({ ...job, audioSizeBytes: undefined });
  if (!entry) return;
  if (audioSizeBytes !== undefined) {
    if (isSize(audioSizeBytes)) entry.audioSizeBytes = audioSizeBytes;
  } else {
    const cached = readLatestJob(userId);
    if (cached && cached.id === entry.id && cached.audioSizeBytes !== undefined) {
      entry.audioSizeBytes = cached.audioSizeBytes;
    }
  }
  write(userId, entry);
}

/** Follows the job's progress only when it is the cached one. */
export function updateLatestJobStatus(
  job: Pick<Job, 'id' | 'mode' | 'status'>,
  userId: string | null | undefined,
): void {
  if (!userId) return;
  const cached = readLatestJob(userId);
  if (!cached || cached.id !== job.id) return;
  if (!MODES.includes(job.mode) || !STATUSES.includes(job.status)) return;
  write(userId, { ...cached, mode: job.mode, status: job.status });
}

export function forgetLatestJob(jobId: string, userId: string | null | undefined): void {
  if (!userId) return;
  const cached = readLatestJob(userId);
  if (!cached || cached.id !== jobId) return;
  try {
    storage()?.removeItem(latestJobKey(userId));
  } catch {
    // Nothing to do: an unreadable store acts as empty.
  }
}
