import type { BillingRecord } from '../account/billing';
import type { Job, NoteMode, UploadAttempt, UploadConfig } from '../notes/types';
import type { Draft } from './types';

export const WRONG_OWNER = 'Sign in with the original account to send this recording.';
export const ATTEMPT_CLEANING = 'Your recording is saved. Try again in a moment.';
export const PLAN_LIMIT_UNREADABLE = 'Quorvi couldn’t read your plan’s recording length. Try again.';
export const UPLOAD_LIMIT_UNREADABLE = 'Quorvi couldn’t read the upload size limit. Try again.';

export interface RecordingLimits {
  maxRecordingMinutes: number;
  audioMaxBytes: number;
}

// The native side only accepts whole non-negative numbers here and answers
// anything else with its argument decoder's wording, so a plan or upload
// configuration that lacks them is told apart in the user's words instead.
// Integers past the exactly representable range are sent as the largest one;
// the native side saturates both limits anyway.
function wholeNumber(value: unknown): number | null {
  if (typeof value !== 'number' || !Number.isInteger(value) || value < 0) return null;
  return Math.min(value, Number.MAX_SAFE_INTEGER);
}

/** The two limits passed to `capture_start` and `capture_upload`; throws a sentence when either is unusable. */
export function recordingLimits(billing: BillingRecord | null | undefined, config: UploadConfig | null | undefined): RecordingLimits {
  const maxRecordingMinutes = wholeNumber(billing?.billing?.capabilities?.maxRecordingMinutes);
  if (maxRecordingMinutes === null) throw new Error(PLAN_LIMIT_UNREADABLE);
  const audioMaxBytes = wholeNumber(config?.limits?.audioMaxBytes);
  if (audioMaxBytes === null) throw new Error(UPLOAD_LIMIT_UNREADABLE);
  return { maxRecordingMinutes, audioMaxBytes };
}

export interface SendDraftInput {
  /** The draft, carrying the mode the user chose. */
  draft: Draft & { mode: NoteMode };
  userId: string;
  /** Whether an upload with the draft's id as idempotency key was made already. */
  lookup: (draftId: string) => Promise<UploadAttempt>;
  /** Sends the draft's audio with the given mode; answers the job id. */
  upload: (draftId: string, mode: NoteMode) => Promise<string>;
  /** Starts processing of the job. */
  enqueue: (jobId: string) => Promise<unknown>;
}

const RESTARTABLE: ReadonlySet<Job['status'] | undefined> = new Set(['uploaded', 'failed']);

function jobIdOf(attempt: UploadAttempt): string | null {
  return typeof attempt.jobId === 'string' && attempt.jobId !== '' ? attempt.jobId : null;
}

/** Sends a draft at most once per idempotency key and starts its processing; answers the job id. */
export async function sendDraft({ draft, userId, lookup, upload, enqueue }: SendDraftInput): Promise<string> {
  if (draft.owner !== userId) throw new Error(WRONG_OWNER);
  const attempt = await lookup(draft.id);
  if (attempt.state === 'cleaning') throw new Error(ATTEMPT_CLEANING);
  const present = attempt.state === 'present' ? jobIdOf(attempt) : null;
  // A job that is already queued or further along is used as it is.
  if (present !== null && !RESTARTABLE.has(attempt.status)) return present;
  const jobId = present ?? (await upload(draft.id, draft.lockedMode ?? draft.mode));
  await enqueue(jobId);
  return jobId;
}
