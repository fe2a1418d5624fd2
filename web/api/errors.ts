export const NETWORK_ERROR_MESSAGE = 'Quorvi couldn’t connect. Try again in a moment.';
export const HTTP_ERROR_MESSAGE = 'Quorvi couldn’t complete that request. Try again.';
export const UNAUTHORIZED_MESSAGE = 'Authentication is required.';
export const STREAM_UNAVAILABLE_MESSAGE = 'The response was interrupted. Try again.';

export class ApiRequestError extends Error {
  readonly status: number;
  readonly code: string;
  readonly details: unknown;

  constructor(message: string, status: number, code: string, details: unknown = null) {
    super(message);
    this.name = 'ApiRequestError';
    this.status = status;
    this.code = code;
    this.details = details;
  }
}

export function isApiRequestError(value: unknown): value is ApiRequestError {
  return value instanceof ApiRequestError;
}

export function networkError(): ApiRequestError {
  return new ApiRequestError(NETWORK_ERROR_MESSAGE, 0, 'NETWORK_ERROR');
}

function abortError(message: string): Error {
  const error = new Error(message);
  error.name = 'AbortError';
  return error;
}

// Cancellation by the caller is deliberately not an ApiRequestError, so
// screens can tell it from a failure and stay quiet.
export function canceledError(): Error {
  return abortError('The request was canceled.');
}

export function abortedError(): Error {
  return abortError('The request was aborted.');
}

export function isAbortError(value: unknown): boolean {
  return (
    typeof value === 'object' &&
    value !== null &&
    (value as { name?: unknown }).name === 'AbortError'
  );
}

export interface ServiceErrorBody {
  error: { code: string; message: string; details?: unknown };
}

export function isServiceError(value: unknown): value is ServiceErrorBody {
  if (typeof value !== 'object' || value === null) return false;
  const error = (value as { error?: unknown }).error;
  if (typeof error !== 'object' || error === null) return false;
  const { code, message } = error as { code?: unknown; message?: unknown };
  return typeof code === 'string' && typeof message === 'string';
}

export async function raiseResponseError(response: Response): Promise<never> {
  let body: unknown = null;
  try {
    body = await response.json();
  } catch {
    body = null;
  }
  if (isServiceError(body)) {
    throw new ApiRequestError(
      body.error.message,
      response.status,
      body.error.code,
      body.error.details ?? null,
    );
  }
  throw new ApiRequestError(HTTP_ERROR_MESSAGE, response.status, 'HTTP_ERROR');
}
