import type { IncomingHttpHeaders, IncomingMessage, ServerResponse } from 'node:http';
import { ServiceError, badRequest } from './errors.ts';
import type { ServiceState } from './state.ts';
import type { TokenVerifier } from './auth.ts';

// Largest JSON body a route accepts unless it asks for more.
export const JSON_BODY_LIMIT = 1024 * 1024;
// Largest raw body (multipart uploads): the client never sends more than 95,000,000 bytes of
// audio, plus the multipart framing.
export const RAW_BODY_LIMIT = 128 * 1024 * 1024;

// What a route answers when it does not write the response itself. `body` cannot be undefined:
// every answer carries JSON.
export interface Reply {
  status: number;
  body: {} | null;
  headers?: Record<string, string>;
}

export function json(body: {} | null, status = 200, headers?: Record<string, string>): Reply {
  return { status, body, headers };
}

// The parts of the running service a handler may reach.
export interface ServiceContext {
  readonly state: ServiceState;
  readonly verifiers: readonly TokenVerifier[];
}

export class RouteRequest {
  readonly raw: IncomingMessage;
  readonly method: string;
  readonly path: string;
  readonly query: URLSearchParams;
  readonly params: Record<string, string>;
  // The matched route pattern, e.g. "/jobs/:id".
  readonly route: string;
  readonly service: ServiceContext;
  // Fires when the client goes away before the answer is complete.
  readonly signal: AbortSignal;
  private bodyRead?: { limit: number; promise: Promise<Buffer> };

  constructor(init: {
    raw: IncomingMessage;
    method: string;
    path: string;
    query: URLSearchParams;
    params: Record<string, string>;
    route: string;
    service: ServiceContext;
    signal: AbortSignal;
  }) {
    this.raw = init.raw;
    this.method = init.method;
    this.path = init.path;
    this.query = init.query;
    this.params = init.params;
    this.route = init.route;
    this.service = init.service;
    this.signal = init.signal;
  }

  get headers(): IncomingHttpHeaders {
    return this.raw.headers;
  }

  get state(): ServiceState {
    return this.service.state;
  }

  // The whole body as bytes. The stream can be read once, so the first caller's limit holds for
  // every later call.
  body(limit = RAW_BODY_LIMIT): Promise<Buffer> {
    if (!this.bodyRead) this.bodyRead = { limit, promise: readBody(this.raw, limit) };
    return this.bodyRead.promise;
  }

  async json<T = unknown>(limit = JSON_BODY_LIMIT): Promise<T> {
    const bytes = await this.body(limit);
    const text = bytes.toString('utf8').trim();
    if (text === '') throw badRequest('The request body must be JSON.');
    try {
      return JSON.parse(text) as T;
    } catch {
      throw badRequest('The request body is not valid JSON.');
    }
  }

  // A JSON body that must be an object (not an array, string or null).
  async jsonObject(limit = JSON_BODY_LIMIT): Promise<Record<string, unknown>> {
    const value = await this.json(limit);
    if (!isPlainObject(value)) throw badRequest('The request body must be a JSON object.');
    return value;
  }
}

export function isPlainObject(value: unknown): value is Record<string, unknown> {
  return typeof value === 'object' && value !== null && !Array.isArray(value);
}

// The rest of the body is left to Node, which reads and drops it after the answer; closing at
// once instead would reset the connection under a client that is still sending, and it would
// never see the answer.
function tooLarge(limit: number): ServiceError {
  return new ServiceError(413, 'PAYLOAD_TOO_LARGE', 'The request body is too large.', { limitBytes: limit });
}

function readBody(req: IncomingMessage, limit: number): Promise<Buffer> {
  const declared = Number(req.headers['content-length']);
  if (Number.isFinite(declared) && declared > limit) return Promise.reject(tooLarge(limit));
  return new Promise((resolve, reject) => {
    const chunks: Buffer[] = [];
    let size = 0;
    const cleanup = () => {
      req.off('data', onData);
      req.off('end', onEnd);
      req.off('error', onError);
      req.off('aborted', onAborted);
    };
    const onData = (chunk: Buffer) => {
      size += chunk.length;
      if (size > limit) {
        cleanup();
        req.pause();
        reject(tooLarge(limit));
        return;
      }
      chunks.push(chunk);
    };
    const onEnd = () => {
      cleanup();
      resolve(Buffer.concat(chunks, size));
    };
    const onError = (err: Error) => {
      cleanup();
      reject(err);
    };
    const onAborted = () => {
      cleanup();
      reject(new Error('request aborted'));
    };
    req.on('data', onData);
    req.on('end', onEnd);
    req.on('error', onError);
    req.on('aborted', onAborted);
  });
}

// An integer query parameter within bounds; absent means `fallback` (or an error without one).
export function intParam(
  query: URLSearchParams,
  name: string,
  bounds: { min: number; max: number; fallback?: number },
): number {
  const text = query.get(name);
  if (text === null || text === '') {
    if (bounds.fallback !== undefined) return bounds.fallback;
    throw badRequest(`The query parameter ${name} is required.`, { parameter: name });
  }
  const value = /^-?\d+$/.test(text) ? Number(text) : NaN;
  if (!Number.isSafeInteger(value) || value < bounds.min || value > bounds.max) {
    throw badRequest(
      `The query parameter ${name} must be a whole number from ${bounds.min} to ${bounds.max}.`,
      { parameter: name, min: bounds.min, max: bounds.max },
    );
  }
  return value;
}

export function sendJson(
  res: ServerResponse,
  status: number,
  body: unknown,
  headers: Record<string, string> = {},
): void {
  const text = JSON.stringify(body === undefined ? null : body);
  res.writeHead(status, {
    ...headers,
    'content-type': 'application/json; charset=utf-8',
    'content-length': String(Buffer.byteLength(text)),
    'cache-control': 'no-store',
  });
  res.end(text);
}

export function sendError(res: ServerResponse, error: ServiceError): void {
  sendJson(res, error.status, error.toBody(), error.headers);
}

// Waits `ms`, or rejects early when the signal fires (the client went away).
export function sleep(ms: number, signal?: AbortSignal): Promise<void> {
  return new Promise((resolve, reject) => {
    if (signal?.aborted) {
      reject(signal.reason);
      return;
    }
    const onAbort = () => {
      clearTimeout(timer);
      reject(signal?.reason);
    };
    const timer = setTimeout(() => {
      signal?.removeEventListener('abort', onAbort);
      resolve();
    }, ms);
    signal?.addEventListener('abort', onAbort, { once: true });
  });
}

/** One server-sent event. */
export function sseFrame(event: string, data: unknown): string {
  return `event: ${event}\ndata: ${JSON.stringify(data)}\n\n`;
}

/** Starts an event stream: its head goes out at once, before the first event. */
export function openEventStream(res: ServerResponse): void {
  res.writeHead(200, { 'content-type': 'text/event-stream; charset=utf-8', 'cache-control': 'no-store', connection: 'keep-alive' });
  res.flushHeaders();
}
