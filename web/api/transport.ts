import { apiBase } from './settings';
import {
  ApiRequestError,
  UNAUTHORIZED_MESSAGE,
  canceledError,
  isAbortError,
  isApiRequestError,
  networkError,
} from './errors';

export type TokenGetter = () => Promise<string | null | undefined>;

export interface RequestOptions {
  method?: string;
  headers?: HeadersInit;
  body?: BodyInit | null;
  signal?: AbortSignal;
}

const REQUEST_TIMEOUT_MS = 30_000;
const UPLOAD_TIMEOUT_MS = 600_000;

let installedFetch: typeof fetch | undefined;

// Called once at start in the main window with the native HTTP facility's
// fetch; until then the page's own fetch is used.
export function setApiFetch(replacement: typeof fetch): void {
  installedFetch = replacement;
}

export function hasApiFetch(): boolean {
  return installedFetch !== undefined;
}

function activeFetch(): typeof fetch {
  // Looked up per call so the page's fetch is whatever it is at that moment.
  return installedFetch ?? ((input, init) => globalThis.fetch(input, init));
}

export function apiUrl(path: string): string {
  return apiBase + path;
}

export async function authHeaders(
  getToken: TokenGetter,
  callerHeaders?: HeadersInit,
  accept = 'application/json',
): Promise<Headers> {
  const token = await getToken();
  if (!token) throw new ApiRequestError(UNAUTHORIZED_MESSAGE, 401, 'UNAUTHORIZED');
  const headers = new Headers({ Accept: accept });
  new Headers(callerHeaders).forEach((value, name) => headers.set(name, value));
  // Set last, so no caller header can stand in for the session's token.
  headers.set('Authorization', `Bearer ${token}`);
  return headers;
}

export function plainHeaders(callerHeaders?: HeadersInit): Headers {
  const headers = new Headers({ Accept: 'application/json' });
  new Headers(callerHeaders).forEach((value, name) => headers.set(name, value));
  return headers;
}

function isOffline(): boolean {
  return typeof navigator !== 'undefined' && navigator.onLine === false;
}

function isFormData(body: unknown): boolean {
  return typeof FormData !== 'undefined' && body instanceof FormData;
}

// Runs a whole request (token, sending, waiting, reading the body) under the
// caller's signal and one time-out; uploads get the long one.
export async function withTimeout<T>(
  run: (signal: AbortSignal) => Promise<T>,
  options: RequestOptions = {},
): Promise<T> {
  const callerSignal = options.signal;
  if (callerSignal?.aborted) throw canceledError();
  if (isOffline()) throw networkError();

  const controller = new AbortController();
  let timer: ReturnType<typeof setTimeout> | undefined;
  let onCallerAbort: (() => void) | undefined;
  const interrupted = new Promise<never>((_, reject) => {
    onCallerAbort = () => {
      reject(canceledError());
      controller.abort();
    };
    callerSignal?.addEventListener('abort', onCallerAbort, { once: true });
    timer = setTimeout(
      () => {
        reject(networkError());
        controller.abort();
      },
      isFormData(options.body) ? UPLOAD_TIMEOUT_MS : REQUEST_TIMEOUT_MS,
    );
  });

  try {
    return await Promise.race([run(controller.signal), interrupted]);
  } catch (error) {
    if (isApiRequestError(error) || isAbortError(error)) throw error;
    throw networkError();
  } finally {
    clearTimeout(timer);
    if (onCallerAbort) callerSignal?.removeEventListener('abort', onCallerAbort);
  }
}

export async function fetchApi(
  path: string,
  options: RequestOptions,
  headers?: Headers,
): Promise<Response> {
  if (options.signal?.aborted) throw canceledError();
  const init: RequestInit = { method: options.method ?? 'GET', signal: options.signal };
  if (headers) init.headers = headers;
  if (options.body !== undefined && options.body !== null) init.body = options.body;
  try {
    return await activeFetch()(apiUrl(path), init);
  } catch (error) {
    if (isAbortError(error)) throw error;
    throw networkError();
  }
}

export function isSuccess(status: number): boolean {
  return status >= 200 && status <= 299;
}
