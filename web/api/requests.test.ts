import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import {
  ApiRequestError,
  apiRequest,
  downloadBlob,
  publicRequest,
  setApiFetch,
  type RequestOptions,
} from '.';

interface Call {
  url: string;
  init: RequestInit;
}

let calls: Call[];
let respond: (call: Call) => Promise<Response> | Response;

beforeEach(() => {
  calls = [];
  respond = () => jsonResponse(200, { ok: true });
  setApiFetch((async (input: RequestInfo | URL, init?: RequestInit) => {
    const call = { url: String(input), init: init ?? {} };
    calls.push(call);
    return respond(call);
  }) as typeof fetch);
});

afterEach(() => {
  vi.useRealTimers();
});

function jsonResponse(status: number, body: unknown): Response {
  return new Response(JSON.stringify(body), { status });
}

// Answers only when the request is cancelled, like a server that never replies.
function hangUntilAborted(call: Call): Promise<Response> {
  return new Promise((_, reject) => {
    call.init.signal?.addEventListener('abort', () => {
      const error = new Error('aborted by the client');
      error.name = 'AbortError';
      reject(error);
    });
  });
}

function track<T>(promise: Promise<T>) {
  const state: { settled: boolean; value?: T; error?: unknown } = { settled: false };
  promise.then(
    (value) => Object.assign(state, { settled: true, value }),
    (error: unknown) => Object.assign(state, { settled: true, error }),
  );
  return state;
}

function deferred<T>() {
  let resolve!: (value: T) => void;
  const promise = new Promise<T>((r) => (resolve = r));
  return { promise, resolve };
}

const token = async () => 'secret-token';

async function failure(promise: Promise<unknown>): Promise<unknown> {
  try {
    await promise;
  } catch (error) {
    return error;
  }
  throw new Error('expected the request to fail');
}

function expectApiError(error: unknown, status: number, code: string, message?: string) {
  expect(error).toBeInstanceOf(ApiRequestError);
  const apiError = error as ApiRequestError;
  expect(apiError.name).toBe('ApiRequestError');
  expect(apiError.status).toBe(status);
  expect(apiError.code).toBe(code);
  if (message !== undefined) expect(apiError.message).toBe(message);
}

const NETWORK = 'Quorvi couldn’t connect. Try again in a moment.';
const HTTP = 'Quorvi couldn’t complete that request. Try again.';

describe.each([
  ['apiRequest', (path: string, options?: RequestOptions) => apiRequest(path, token, options)],
  ['publicRequest', (path: string, options?: RequestOptions) => publicRequest(path, options)],
])('%s answers', (_name, request) => {
  it('resolves to the JSON body of a success', async () => {
    respond = () => jsonResponse(201, { id: 'n1', tags: ['a'] });
    await expect(request('/notes')).resolves.toEqual({ id: 'n1', tags: ['a'] });
  });

  it.each([
    ['an empty body', 200, ''],
    ['an HTML body', 200, '<html>ok</html>'],
    ['an empty 204', 204, null],
  ])('a success with %s is a connection failure', async (_case, status, body) => {
    respond = () => new Response(body, { status });
    expectApiError(await failure(request('/notes')), 0, 'NETWORK_ERROR', NETWORK);
  });

  it.each([
    {
      name: 'service error without details',
      status: 503,
      body: '{"error":{"code":"MAINTENANCE","message":"Back soon."}}',
      expected: { code: 'MAINTENANCE', message: 'Back soon.', details: null },
    },
    {
      name: 'service error with details',
      status: 402,
      body: '{"error":{"code":"PLAN_LIMIT_REACHED","message":"Limit.","details":{"limit":3}}}',
      expected: { code: 'PLAN_LIMIT_REACHED', message: 'Limit.', details: { limit: 3 } },
    },
    {
      name: 'HTML error page',
      status: 503,
      body: '<html>Service Unavailable</html>',
      expected: { code: 'HTTP_ERROR', message: HTTP, details: null },
    },
    {
      name: 'code that is not a string',
      status: 400,
      body: '{"error":{"code":42,"message":"Bad."}}',
      expected: { code: 'HTTP_ERROR', message: HTTP, details: null },
    },
    {
      name: 'message missing',
      status: 400,
      body: '{"error":{"code":"BAD"}}',
      expected: { code: 'HTTP_ERROR', message: HTTP, details: null },
    },
    {
      name: 'error that is a string',
      status: 404,
      body: '{"error":"NOT_FOUND"}',
      expected: { code: 'HTTP_ERROR', message: HTTP, details: null },
    },
    {
      name: 'empty body',
      status: 500,
      body: '',
      expected: { code: 'HTTP_ERROR', message: HTTP, details: null },
    },
  ])('a $status with $name', async ({ status, body, expected }) => {
    respond = () => new Response(body, { status });
    const error = await failure(request('/notes'));
    expectApiError(error, status, expected.code, expected.message);
    expect((error as ApiRequestError).details).toEqual(expected.details);
  });

  it('a connection that fails is NETWORK_ERROR', async () => {
    respond = () => Promise.reject(new TypeError('Failed to fetch'));
    expectApiError(await failure(request('/notes')), 0, 'NETWORK_ERROR', NETWORK);
  });

  it('sends nothing while the system reports itself offline', async () => {
    vi.stubGlobal('navigator', { onLine: false });
    expectApiError(await failure(request('/notes')), 0, 'NETWORK_ERROR', NETWORK);
    expect(calls).toHaveLength(0);
  });

  it('clears its timer once answered', async () => {
    vi.useFakeTimers();
    await request('/notes');
    expect(vi.getTimerCount()).toBe(0);
  });
});

describe('request shape', () => {
  it('goes to the API base followed by the path as given', async () => {
    await apiRequest('/notes?q=a b', token);
    expect(calls[0].url).toBe('http://127.0.0.1:4000/notes?q=a b');
    expect(calls[0].init.method).toBe('GET');
  });

  it('lets the caller replace Accept but never Authorization', async () => {
    await apiRequest('/notes', token, {
      method: 'POST',
      headers: {
        accept: 'text/plain',
        Authorization: 'Bearer forged',
        'Content-Type': 'application/json',
      },
      body: '{"a":1}',
    });
    const headers = new Headers(calls[0].init.headers);
    expect(headers.get('accept')).toBe('text/plain');
    expect(headers.get('authorization')).toBe('Bearer secret-token');
    expect(headers.get('content-type')).toBe('application/json');
    expect(calls[0].init.method).toBe('POST');
    expect(calls[0].init.body).toBe('{"a":1}');
  });

  it('sets no Content-Type of its own', async () => {
    const form = new FormData();
    form.append('file', new Blob(['x']), 'x.wav');
    await apiRequest('/uploads', token, { method: 'POST', body: form });
    expect(new Headers(calls[0].init.headers).has('content-type')).toBe(false);
    expect(calls[0].init.body).toBe(form);
  });

  it('publicRequest asks for JSON and carries no token', async () => {
    await publicRequest('/upload-config', { headers: { 'X-Trace': '1' } });
    const headers = new Headers(calls[0].init.headers);
    expect(headers.get('accept')).toBe('application/json');
    expect(headers.get('x-trace')).toBe('1');
    expect(headers.has('authorization')).toBe(false);
  });
});

describe('missing token', () => {
  it.each([null, undefined, ''])('token %j gives UNAUTHORIZED before any request', async (value) => {
    const getToken = async () => value;
    for (const request of [
      apiRequest('/notes', getToken),
      downloadBlob('/notes/n1/export', getToken),
    ]) {
      expectApiError(await failure(request), 401, 'UNAUTHORIZED', 'Authentication is required.');
    }
    expect(calls).toHaveLength(0);
  });
});

describe('time-outs', () => {
  beforeEach(() => {
    vi.useFakeTimers();
    respond = hangUntilAborted;
  });

  it('cuts an ordinary request at 30 s and cancels it', async () => {
    const outcome = track(apiRequest('/notes', token));
    await vi.advanceTimersByTimeAsync(29_999);
    expect(outcome.settled).toBe(false);
    await vi.advanceTimersByTimeAsync(1);
    expectApiError(outcome.error, 0, 'NETWORK_ERROR', NETWORK);
    expect(calls[0].init.signal?.aborted).toBe(true);
  });

  it('lets a form upload run past 30 s and cuts it at 600 s', async () => {
    const form = new FormData();
    form.append('file', new Blob(['wav']), 'draft.wav');
    const outcome = track(apiRequest('/uploads', token, { method: 'POST', body: form }));
    await vi.advanceTimersByTimeAsync(30_001);
    expect(outcome.settled).toBe(false);
    expect(calls[0].init.signal?.aborted).toBe(false);
    await vi.advanceTimersByTimeAsync(600_000 - 30_001);
    expectApiError(outcome.error, 0, 'NETWORK_ERROR', NETWORK);
    expect(calls[0].init.signal?.aborted).toBe(true);
  });

  it('covers getting the token', async () => {
    const outcome = track(apiRequest('/notes', () => new Promise<string>(() => {})));
    await vi.advanceTimersByTimeAsync(30_000);
    expectApiError(outcome.error, 0, 'NETWORK_ERROR');
    expect(calls).toHaveLength(0);
  });

  it('covers reading the body', async () => {
    respond = () => new Response(new ReadableStream({ start() {} }), { status: 200 });
    const outcome = track(publicRequest('/notes'));
    await vi.advanceTimersByTimeAsync(30_000);
    expectApiError(outcome.error, 0, 'NETWORK_ERROR');
  });
});

describe('cancellation', () => {
  function expectCanceled(error: unknown) {
    expect(error).not.toBeInstanceOf(ApiRequestError);
    expect((error as Error).name).toBe('AbortError');
    expect((error as Error).message).toBe('The request was canceled.');
  }

  it('an already cancelled signal sends nothing and asks for no token', async () => {
    const getToken = vi.fn(token);
    const controller = new AbortController();
    controller.abort();
    expectCanceled(await failure(apiRequest('/notes', getToken, { signal: controller.signal })));
    expect(getToken).not.toHaveBeenCalled();
    expectCanceled(await failure(downloadBlob('/file', getToken, controller.signal)));
    expect(calls).toHaveLength(0);
  });

  it('cancelling while the token is fetched never sends the request', async () => {
    const pendingToken = deferred<string>();
    const controller = new AbortController();
    const request = apiRequest('/notes', () => pendingToken.promise, { signal: controller.signal });
    controller.abort();
    expectCanceled(await failure(request));
    pendingToken.resolve('late-token');
    await new Promise((r) => setTimeout(r, 0));
    expect(calls).toHaveLength(0);
  });

  it('cancelling while waiting for the answer cancels the request', async () => {
    respond = hangUntilAborted;
    const controller = new AbortController();
    const request = publicRequest('/notes', { signal: controller.signal });
    await vi.waitFor(() => expect(calls).toHaveLength(1));
    controller.abort();
    expectCanceled(await failure(request));
    expect(calls[0].init.signal?.aborted).toBe(true);
  });
});

describe('downloadBlob', () => {
  it('returns the bytes and sends the token when given a getter', async () => {
    respond = () => new Response(new Uint8Array([1, 2, 3]), { status: 200 });
    const blob = await downloadBlob('/notes/n1/export', token);
    expect(new Uint8Array(await blob.arrayBuffer())).toEqual(new Uint8Array([1, 2, 3]));
    expect(new Headers(calls[0].init.headers).get('authorization')).toBe('Bearer secret-token');
  });

  it('sends no header at all without a getter, and ignores the offline flag', async () => {
    vi.stubGlobal('navigator', { onLine: false });
    respond = () => new Response('bytes', { status: 200 });
    await expect(downloadBlob('/shared/abc/file').then((b) => b.text())).resolves.toBe('bytes');
    expect(calls[0].init.headers).toBeUndefined();
  });

  it('reads a service error like the JSON requests', async () => {
    respond = () => new Response('{"error":{"code":"NOT_FOUND","message":"Gone."}}', { status: 404 });
    expectApiError(await failure(downloadBlob('/file', token)), 404, 'NOT_FOUND', 'Gone.');
  });

  it('a connection that fails, also mid-body, is NETWORK_ERROR', async () => {
    respond = () => Promise.reject(new TypeError('Failed to fetch'));
    expectApiError(await failure(downloadBlob('/file')), 0, 'NETWORK_ERROR');
    respond = () =>
      new Response(
        new ReadableStream({
          start(controller) {
            controller.enqueue(new Uint8Array([1]));
            controller.error(new TypeError('connection reset'));
          },
        }),
        { status: 200 },
      );
    expectApiError(await failure(downloadBlob('/file')), 0, 'NETWORK_ERROR');
  });
});
