// Test helpers: a scripted service behind the API client's installed fetch.
import { setApiFetch } from '../api';
import type { Conversation, ConversationTurn } from './types';

const encoder = new TextEncoder();

export function frame(event: string, data: unknown): string {
  return `event: ${event}\ndata: ${JSON.stringify(data)}\n\n`;
}

/** How a scripted stream ends after its frames. */
export type StreamEnd = 'end' | 'drop' | 'silent';

export interface ScriptedStream {
  status?: number;
  body?: unknown;
  frames?: string[];
  end?: StreamEnd;
  /** Fails the request itself, before any answer. */
  networkError?: boolean;
}

export interface RecordedRequest {
  method: string;
  path: string;
  headers: Headers;
  body: unknown;
  signal?: AbortSignal | null;
}

function streamBody(frames: string[], end: StreamEnd, signal?: AbortSignal | null): ReadableStream<Uint8Array> {
  const pending = [...frames];
  let closed = false;
  return new ReadableStream({
    start(controller) {
      signal?.addEventListener('abort', () => {
        if (closed) return;
        closed = true;
        const error = new Error('The operation was aborted.');
        error.name = 'AbortError';
        controller.error(error);
      });
    },
    // Frames are handed out one read at a time, so a drop comes after them.
    pull(controller) {
      if (closed) return;
      const next = pending.shift();
      if (next !== undefined) {
        controller.enqueue(encoder.encode(next));
        return;
      }
      if (end === 'end') {
        closed = true;
        controller.close();
      } else if (end === 'drop') {
        closed = true;
        controller.error(new TypeError('network connection was lost'));
      }
      // 'silent': never answers the read.
      return end === 'silent' ? new Promise<void>(() => {}) : undefined;
    },
  });
}

export function accepted(conversationId = 'c1', turnId = 't1', title = 'Decisions') {
  return frame('accepted', { conversationId, turnId, title });
}

export function turn(over: Partial<ConversationTurn> = {}): ConversationTurn {
  return { id: 't1', ordinal: 1, status: 'completed', answer: 'Stored answer', citations: [], ...over };
}

/**
 * Installs a fake service: POSTs to stream paths take the next scripted
 * stream; GETs of a conversation are answered by `conversation`.
 */
export function scriptService(options: {
  streams?: ScriptedStream[];
  conversation?: (
    request: RecordedRequest,
    url: URL,
  ) => Conversation | { status: number; body: unknown } | Promise<Conversation | { status: number; body: unknown }>;
  /** Any other request: a JSON body, or a promise of one. */
  other?: (request: RecordedRequest, url: URL) => unknown;
}) {
  const requests: RecordedRequest[] = [];
  const streams = [...(options.streams ?? [])];
  setApiFetch((async (input: RequestInfo | URL, init: RequestInit = {}) => {
    const url = new URL(String(input));
    const request: RecordedRequest = {
      method: init.method ?? 'GET',
      path: url.pathname + url.search,
      headers: new Headers(init.headers),
      body: typeof init.body === 'string' ? JSON.parse(init.body) : undefined,
      signal: init.signal,
    };
    requests.push(request);
    if (init.signal?.aborted) {
      const error = new Error('aborted');
      error.name = 'AbortError';
      throw error;
    }
    if (url.pathname.endsWith('/stream')) {
      const next = streams.shift();
      if (!next) throw new Error(`No stream scripted for ${request.path}`);
      if (next.networkError) throw new TypeError('Failed to fetch');
      if (next.status && next.status !== 200) return Response.json(next.body ?? {}, { status: next.status });
      return new Response(streamBody(next.frames ?? [], next.end ?? 'end', init.signal), { status: 200 });
    }
    if (options.other && !(request.method === 'GET' && /^\/assistant\/conversations\/[^/]+$/.test(url.pathname))) {
      const value = await options.other(request, url);
      if (value !== undefined) return Response.json(value);
    }
    if (request.method === 'GET' && options.conversation) {
      const reply = await options.conversation(request, url);
      if ('status' in reply && typeof reply.status === 'number') {
        return Response.json((reply as { body: unknown }).body, { status: reply.status });
      }
      return Response.json({ conversation: reply });
    }
    return Response.json({ error: { code: 'NOT_FOUND', message: `No fake for ${request.path}` } }, { status: 404 });
  }) as typeof fetch);
  return {
    requests,
    polls: () => requests.filter((r) => r.method === 'GET'),
  };
}

export const token = async () => 'tok_ada';
