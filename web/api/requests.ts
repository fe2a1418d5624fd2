import { isAbortError, networkError, raiseResponseError } from './errors';
import {
  authHeaders,
  fetchApi,
  isSuccess,
  plainHeaders,
  withTimeout,
  type RequestOptions,
  type TokenGetter,
} from './transport';

async function readJson<T>(response: Response): Promise<T> {
  if (!isSuccess(response.status)) return raiseResponseError(response);
  // An empty or non-JSON success body fails here and is reported as a
  // connection problem by withTimeout.
  return (await response.json()) as T;
}

export function apiRequest<T = unknown>(
  path: string,
  getToken: TokenGetter,
  options: RequestOptions = {},
): Promise<T> {
  return withTimeout(async (signal) => {
    const headers = await authHeaders(getToken, options.headers);
    const response = await fetchApi(path, { ...options, signal }, headers);
    return readJson<T>(response);
  }, options);
}

export function publicRequest<T = unknown>(path: string, options: RequestOptions = {}): Promise<T> {
  return withTimeout(async (signal) => {
    const response = await fetchApi(path, { ...options, signal }, plainHeaders(options.headers));
    return readJson<T>(response);
  }, options);
}

export async function downloadBlob(
  path: string,
  getToken?: TokenGetter,
  signal?: AbortSignal,
): Promise<Blob> {
  const headers = getToken ? await authHeaders(getToken) : undefined;
  const response = await fetchApi(path, { signal }, headers);
  if (!isSuccess(response.status)) return raiseResponseError(response);
  try {
    return await response.blob();
  } catch (error) {
    // A connection that drops while the file arrives is a connection problem,
    // not a raw platform error.
    if (isAbortError(error)) throw error;
    throw networkError();
  }
}
