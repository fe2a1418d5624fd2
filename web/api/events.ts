import {
  ApiRequestError,
  STREAM_UNAVAILABLE_MESSAGE,
  abortedError,
  networkError,
  raiseResponseError,
} from './errors';
import {
  apiUrl,
  authHeaders,
  fetchApi,
  hasApiFetch,
  isSuccess,
  withTimeout,
  type RequestOptions,
  type TokenGetter,
} from './transport';

export interface StreamEvent {
  event: string;
  data: unknown;
}

export type StreamEventHandler = (event: StreamEvent) => void | Promise<void>;

export function parseEventFrame(frame: string): StreamEvent | null {
  let event = 'message';
  const dataLines: string[] = [];
  for (const line of frame.split('\n')) {
    if (line.startsWith('event:')) {
      event = line.slice('event:'.length).trim() || 'message';
    } else if (line.startsWith('data:')) {
      dataLines.push(line.slice('data:'.length).trimStart());
    }
  }
  if (dataLines.length === 0) return null;
  const text = dataLines.join('\n');
  try {
    return { event, data: JSON.parse(text) as unknown };
  } catch {
    return { event, data: text };
  }
}

// Cuts every complete frame off the front of the buffer; returns the rest.
function takeFrames(buffer: string, frames: StreamEvent[]): string {
  let end = buffer.indexOf('\n\n');
  while (end !== -1) {
    const event = parseEventFrame(buffer.slice(0, end));
    if (event) frames.push(event);
    buffer = buffer.slice(end + 2);
    end = buffer.indexOf('\n\n');
  }
  return buffer;
}

function takeLastFrame(buffer: string, frames: StreamEvent[]): void {
  if (buffer.trim() === '') return;
  const event = parseEventFrame(buffer);
  if (event) frames.push(event);
}

export async function streamEvents(
  path: string,
  getToken: TokenGetter,
  options: RequestOptions,
  onEvent: StreamEventHandler,
): Promise<void> {
  // Only getting the token is time-limited; an answer may stream for as long
  // as the caller lets it.
  const headers = await withTimeout(
    () => authHeaders(getToken, options.headers, 'text/event-stream'),
    options,
  );

  if (!hasApiFetch() && typeof XMLHttpRequest !== 'undefined') {
    return readEventsByXhr(apiUrl(path), headers, options, onEvent);
  }

  const response = await fetchApi(
    path,
    { method: options.method, body: options.body, signal: options.signal },
    headers,
  );
  if (!isSuccess(response.status)) return raiseResponseError(response);
  const reader = response.body?.getReader();
  if (!reader) {
    throw new ApiRequestError(STREAM_UNAVAILABLE_MESSAGE, response.status, 'STREAM_UNAVAILABLE');
  }

  const decoder = new TextDecoder();
  let buffer = '';
  const deliver = async (frames: StreamEvent[]) => {
    for (const frame of frames) await onEvent(frame);
  };
  try {
    for (;;) {
      const { done, value } = await reader.read();
      if (done) break;
      const frames: StreamEvent[] = [];
      buffer = takeFrames(buffer + decoder.decode(value, { stream: true }).replace(/\r/g, ''), frames);
      await deliver(frames);
    }
    const frames: StreamEvent[] = [];
    buffer = takeFrames(buffer + decoder.decode().replace(/\r/g, ''), frames);
    takeLastFrame(buffer, frames);
    await deliver(frames);
  } finally {
    reader.releaseLock();
  }
}

function parseResponseHeaders(raw: string): Headers {
  const headers = new Headers();
  for (const line of raw.split(/\r?\n/)) {
    const colon = line.indexOf(':');
    if (colon <= 0) continue;
    try {
      headers.append(line.slice(0, colon).trim(), line.slice(colon + 1).trim());
    } catch {
      // A header the platform refuses to hold is of no use to the error reader.
    }
  }
  return headers;
}

const NULL_BODY_STATUSES = new Set([101, 103, 204, 205, 304]);

function rebuildResponse(xhr: XMLHttpRequest): Response {
  const body = NULL_BODY_STATUSES.has(xhr.status) ? null : xhr.responseText;
  return new Response(body, {
    status: xhr.status,
    headers: parseResponseHeaders(xhr.getAllResponseHeaders()),
  });
}

// The page's own fetch may buffer a streamed answer; XMLHttpRequest reports
// progress as the text arrives.
export function readEventsByXhr(
  url: string,
  headers: Headers,
  options: RequestOptions,
  onEvent: StreamEventHandler,
): Promise<void> {
  return new Promise<void>((resolve, reject) => {
    const signal = options.signal;
    if (signal?.aborted) {
      reject(abortedError());
      return;
    }

    const xhr = new XMLHttpRequest();
    let settled = false;
    let seen = 0;
    let buffer = '';
    let handling: Promise<void> = Promise.resolve();

    const onSignalAbort = () => xhr.abort();
    const finish = (error?: unknown) => {
      if (settled) return;
      settled = true;
      signal?.removeEventListener('abort', onSignalAbort);
      if (error === undefined) resolve();
      else reject(error);
    };
    const fail = (error: unknown) => {
      if (settled) return;
      finish(error);
      xhr.abort();
    };
    // Handler calls run one after another in arrival order; the first failure
    // ends the call and nothing after it is delivered.
    const enqueue = (frames: StreamEvent[]) => {
      for (const frame of frames) {
        handling = handling.then(async () => {
          if (!settled) await onEvent(frame);
        });
      }
      handling = handling.catch(fail);
    };
    const takeText = () => {
      const text = xhr.responseText;
      const added = text.slice(seen);
      seen = text.length;
      buffer += added.replace(/\r/g, '');
    };

    xhr.open(options.method ?? 'GET', url);
    headers.forEach((value, name) => xhr.setRequestHeader(name, value));

    xhr.onprogress = () => {
      if (settled) return;
      takeText();
      const frames: StreamEvent[] = [];
      buffer = takeFrames(buffer, frames);
      enqueue(frames);
    };
    xhr.onload = () => {
      if (settled) return;
      if (!isSuccess(xhr.status)) {
        let response: Response;
        try {
          response = rebuildResponse(xhr);
        } catch {
          fail(networkError());
          return;
        }
        raiseResponseError(response).catch(fail);
        return;
      }
      takeText();
      const frames: StreamEvent[] = [];
      buffer = takeFrames(buffer, frames);
      takeLastFrame(buffer, frames);
      buffer = '';
      enqueue(frames);
      handling = handling.then(() => finish());
    };
    xhr.onerror = () => fail(networkError());
    xhr.onabort = () => fail(abortedError());

    signal?.addEventListener('abort', onSignalAbort, { once: true });
    xhr.send(typeof options.body === 'string' ? options.body : null);
  });
}
