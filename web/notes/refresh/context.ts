import { ApiRequestError } from '../../api';
import { HTTP_ERROR_MESSAGE } from '../../api/errors';
import type { Job, NoteMode, RecordingContextInput } from '../types';

export interface RecordingContext {
  people?: string | null;
  additionalContext?: string | null;
}

export interface RecordingContextStatus {
  recordingContext: RecordingContext | null;
  includedUpdateAvailable: boolean;
  refreshFailure: string | null;
  prompt: { shouldShow: boolean };
}

export const PEOPLE_MAX = 10_000;
export const ADDITIONAL_MAX = 1_200;
export const GUIDANCE_MAX = 1_200;
export const SOMETHING_WENT_WRONG = 'Something went wrong.';
export const REFRESH_FAILED = 'The Note could not be updated. Try again.';
export const INCLUDED_TEXT = 'This update won’t count toward your monthly Note limit.';

export const PEOPLE_PROMPTS: Record<NoteMode, string> = {
  meeting: 'Who was on the call?',
  study: 'Who was speaking?',
  general: 'Who was in the recording?',
};

export function peoplePrompt(mode: string | undefined): string {
  return mode === 'meeting' || mode === 'study' ? PEOPLE_PROMPTS[mode] : PEOPLE_PROMPTS.general;
}

/** Names kept one per line become one line; the comma alone when the spaces would not fit. */
export function peopleFieldValue(saved: string | null | undefined): string {
  const text = typeof saved === 'string' ? saved : '';
  const spaced = text.replace(/\r?\n/g, ', ');
  return spaced.length > PEOPLE_MAX ? text.replace(/\r?\n/g, ',') : spaced;
}

export function contextRequest(people: string, additional: string, included: boolean): RecordingContextInput {
  const body: RecordingContextInput = { expectedGenerationCost: included ? 0 : 1 };
  if (people.trim() !== '') body.people = people.trim();
  if (additional.trim() !== '') body.additionalContext = additional.trim();
  return body;
}

export function errorMessage(error: unknown, fallback = SOMETHING_WENT_WRONG): string {
  return error instanceof Error && error.message ? error.message : fallback;
}

function isJob(value: unknown): value is Job {
  if (typeof value !== 'object' || value === null) return false;
  const job = value as Record<string, unknown>;
  return typeof job.id === 'string' && typeof job.status === 'string' && typeof job.mode === 'string';
}

/**
 * The Job a refresh or a context change answered with. Anything else is refused here, so that
 * it never reaches the cache or the processing page.
 */
export function queuedJob(reply: unknown): Job {
  const data = typeof reply === 'object' && reply !== null ? (reply as { data?: unknown }).data : undefined;
  if (!isJob(data)) throw new ApiRequestError(HTTP_ERROR_MESSAGE, 200, 'INVALID_RESPONSE');
  return data;
}
