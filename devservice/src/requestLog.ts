import type { IncomingMessage, ServerResponse } from 'node:http';
import { defineStore, type ServiceState } from './state.ts';

// The request log read by GET /__test/requests. It never holds an Authorization value, a cookie
// or a body: only whether an Authorization header came, and a few headers that carry no secret.
export interface LoggedRequest {
  method: string;
  path: string;
  query: Record<string, string>;
  headers: Record<string, string>;
  authorization: boolean;
  // null until the answer's head is sent (or when the client left before it).
  status: number | null;
  // false when the client closed the connection before the answer was complete.
  completed: boolean | null;
  time: string;
  durationMs: number | null;
}

const LOGGED_HEADERS = [
  'accept',
  'content-type',
  'content-length',
  'idempotency-key',
  'range',
  'origin',
  'user-agent',
];

// Query parameters that could carry a credential are kept by name only.
const SECRET_QUERY = /token|ticket|verifier|secret|password/i;

// Enough for any test run; a long demo session drops the oldest entries.
const MAX_ENTRIES = 10_000;

const logStore = defineStore('requestLog', () => ({ entries: [] as LoggedRequest[] }));

export function loggedRequests(state: ServiceState): LoggedRequest[] {
  return state.get(logStore).entries;
}

export function clearRequestLog(state: ServiceState): void {
  state.get(logStore).entries = [];
}

export function logRequest(
  state: ServiceState,
  req: IncomingMessage,
  res: ServerResponse,
  method: string,
  path: string,
  query: URLSearchParams,
): void {
  const started = performance.now();
  const headers: Record<string, string> = {};
  for (const name of LOGGED_HEADERS) {
    const value = req.headers[name];
    if (typeof value === 'string') headers[name] = value;
  }
  const queryRecord: Record<string, string> = {};
  for (const [key, value] of query) queryRecord[key] = SECRET_QUERY.test(key) ? '[redacted]' : value;
  const entry: LoggedRequest = {
    method,
    path,
    query: queryRecord,
    headers,
    authorization: req.headers.authorization !== undefined,
    status: null,
    completed: null,
    time: new Date().toISOString(),
    durationMs: null,
  };
  const store = state.get(logStore);
  store.entries.push(entry);
  if (store.entries.length > MAX_ENTRIES) store.entries.splice(0, store.entries.length - MAX_ENTRIES);
  res.once('close', () => {
    entry.status = res.headersSent ? res.statusCode : null;
    entry.completed = res.writableFinished;
    entry.durationMs = Math.round(performance.now() - started);
  });
}
