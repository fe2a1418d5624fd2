// Helpers for rendering screens as a signed-in user against a scripted service.
import { QueryClient, QueryClientProvider } from '@tanstack/react-query';
import type { ReactNode } from 'react';
import { vi } from 'vitest';
import { QuorviAuthProvider, type AuthSession } from '../auth';

export function fakeSession(overrides: Partial<AuthSession> = {}): AuthSession {
  return {
    isLoaded: true,
    isSignedIn: true,
    userId: 'user_ada',
    getToken: async () => 'tok_ada',
    accountDisplayName: 'Ada Lovelace',
    accountEmail: 'ada@example.test',
    accountImageUrl: null,
    hasClerk: false,
    hasDevAuth: false,
    signOut: async () => {},
    ...overrides,
  };
}

export function testQueryClient(): QueryClient {
  return new QueryClient({ defaultOptions: { queries: { retry: false }, mutations: { retry: false } } });
}

export function withSession(session: AuthSession, client: QueryClient, children: ReactNode) {
  return (
    <QueryClientProvider client={client}>
      <QuorviAuthProvider value={session}>{children}</QuorviAuthProvider>
    </QueryClientProvider>
  );
}

export interface ServiceRequest {
  method: string;
  path: string;
  headers: Headers;
  body: unknown;
}

type Reply = ((request: ServiceRequest) => unknown) | Status | Record<string, unknown> | null;

/** A reply with a status other than 200 and a JSON body. */
export class Status {
  constructor(
    readonly status: number,
    readonly body: unknown,
  ) {}
}

/**
 * Replaces the page's fetch with a table of "METHOD /path" answers. A reply
 * that is a function is called with the request; a pending promise keeps the
 * request open. Unknown routes answer 404 with a service error body.
 */
export function fakeService(routes: Record<string, Reply>) {
  const requests: ServiceRequest[] = [];
  vi.stubGlobal('fetch', async (input: string, init: RequestInit = {}) => {
    const url = new URL(input);
    const method = init.method ?? 'GET';
    const text = typeof init.body === 'string' ? init.body : undefined;
    const request: ServiceRequest = {
      method,
      path: url.pathname + url.search,
      headers: new Headers(init.headers),
      body: text === undefined ? undefined : JSON.parse(text),
    };
    requests.push(request);
    const key = `${method} ${url.pathname}`;
    if (!(key in routes)) {
      return Response.json({ error: { code: 'NOT_FOUND', message: `No fake for ${key}.` } }, { status: 404 });
    }
    const reply = routes[key];
    const value = await (typeof reply === 'function' ? (reply as (r: ServiceRequest) => unknown)(request) : reply);
    if (value instanceof Status) return Response.json(value.body, { status: value.status });
    return Response.json(value);
  });
  return {
    requests,
    of: (method: string, path: string) => requests.filter((r) => r.method === method && r.path === path),
  };
}
