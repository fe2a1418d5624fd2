import { ApiRequestError, apiRequest, type TokenGetter } from '../../api';
import { JOB_ID_PATTERN } from '../audioUrls';
import { NOTE_UNAVAILABLE } from '../endpoints';
import type { Task } from '../tasks/types';
import type { FullNotesQuote, FullNotesRecord, FullNotesSelection } from './types';

function base(jobId: string): string {
  if (!JOB_ID_PATTERN.test(jobId)) throw new ApiRequestError(NOTE_UNAVAILABLE, 404, 'NOT_FOUND');
  return `/jobs/${jobId}/full-notes`;
}

function post(body: unknown) {
  return { method: 'POST', headers: { 'Content-Type': 'application/json' }, body: JSON.stringify(body) };
}

export function getFullNotes(getToken: TokenGetter, jobId: string): Promise<FullNotesRecord> {
  return apiRequest(base(jobId), getToken);
}

export function estimateFullNotes(
  getToken: TokenGetter,
  jobId: string,
  selection: FullNotesSelection,
): Promise<FullNotesQuote> {
  return apiRequest(`${base(jobId)}/estimate`, getToken, post({ sourceIds: selection.sourceIds, guidance: selection.guidance }));
}

export function generateFullNotes(getToken: TokenGetter, jobId: string, quoteId: string): Promise<unknown> {
  return apiRequest(`${base(jobId)}/generate`, getToken, post({ quoteId }));
}

export function acceptTaskSuggestion(
  getToken: TokenGetter,
  jobId: string,
  readingId: string,
  suggestionId: string,
): Promise<{ task: Task }> {
  return apiRequest(`${base(jobId)}/task-suggestions/accept`, getToken, post({ readingId, suggestionId }));
}
