// The only road to the native side. The desktop program injects the bridge
// into the page before any script of ours runs.

export interface QuorviNativeBridge {
  /** The label of the window this page runs in ("main" or "recorder"). */
  label: string;
  /** Rejects with the command's user-facing error sentence as a plain string. */
  invoke(cmd: string, args?: Record<string, unknown>): Promise<unknown>;
  listen(event: string, handler: (payload: unknown) => void, target?: string): Promise<() => void>;
  /** Main window only: the native HTTP facility. */
  fetch?: typeof fetch;
  /** Main window only: base URL under which draft/<id>, owned/<jobId> and <shareToken> audio is served. */
  audioBase?: string;
}

declare global {
  interface Window {
    __quorviNative?: QuorviNativeBridge;
  }
}

export const DEFAULT_AUDIO_BASE = 'quorvi-audio://localhost/';

/** Sent to the main window when a download the page started could not be written where the
 *  save dialog said (a cancelled dialog sends nothing). */
export const DOWNLOAD_FAILED_EVENT = 'download-failed';
export interface DownloadFailed {
  fileName: string;
  error: string;
}
export const NO_NATIVE_MESSAGE = 'This needs the Quorvi desktop app.';

function bridge(): QuorviNativeBridge | undefined {
  return typeof window === 'undefined' ? undefined : window.__quorviNative;
}

export function hasNative(): boolean {
  return bridge() !== undefined;
}

export function invoke<T = unknown>(cmd: string, args?: Record<string, unknown>): Promise<T> {
  const native = bridge();
  // Same shape as a command failure, so callers show it like any other.
  if (!native) return Promise.reject(NO_NATIVE_MESSAGE);
  return native.invoke(cmd, args ?? {}) as Promise<T>;
}

export function listen<T = unknown>(
  event: string,
  handler: (payload: T) => void,
  target?: string,
): Promise<() => void> {
  const native = bridge();
  if (!native) return Promise.resolve(() => {});
  const untyped = handler as (payload: unknown) => void;
  return target === undefined ? native.listen(event, untyped) : native.listen(event, untyped, target);
}

export function nativeFetch(): typeof fetch | undefined {
  const native = bridge();
  const facility = native?.fetch;
  if (!native || !facility) return undefined;
  // Keep the bridge as the receiver in case its fetch relies on it.
  return ((input: RequestInfo | URL, init?: RequestInit) =>
    facility.call(native, input, init)) as typeof fetch;
}

export function nativeAudioBase(): string {
  const base = bridge()?.audioBase;
  return typeof base === 'string' && base !== '' ? base : DEFAULT_AUDIO_BASE;
}
