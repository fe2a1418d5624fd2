import { beforeEach, describe, expect, it, vi } from 'vitest';
import { ApiRequestError, publicRequest, streamEvents, type StreamEvent } from '.';

// Stands in for the page's XMLHttpRequest; tests drive its events by hand.
class FakeXhr {
  static last: FakeXhr;
  method = '';
  url = '';
  headers: Record<string, string> = {};
  sent: unknown = undefined;
  aborted = false;
  status = 0;
  responseText = '';
  responseHeaders = '';
  onprogress: (() => void) | null = null;
  onload: (() => void) | null = null;
  onerror: (() => void) | null = null;
  onabort: (() => void) | null = null;

  constructor() {
    FakeXhr.last = this;
  }
  open(method: string, url: string) {
    this.method = method;
    this.url = url;
  }
  setRequestHeader(name: string, value: string) {
    this.headers[name] = value;
  }
  send(body: unknown) {
    this.sent = body;
  }
  abort() {
    this.aborted = true;
    this.onabort?.();
  }
  getAllResponseHeaders() {
    return this.responseHeaders;
  }
  receive(text: string) {
    this.status = 200;
    this.responseText += text;
    this.onprogress?.();
  }
  complete(status: number, text = '', headers = '') {
    this.status = status;
    this.responseText += text;
    this.responseHeaders = headers;
    this.onload?.();
  }
}

const token = async () => 'secret-token';

let pageFetch: ReturnType<typeof vi.fn>;

beforeEach(() => {
  vi.stubGlobal('XMLHttpRequest', FakeXhr);
  pageFetch = vi.fn(async () => new Response('{"maxBytes":1}', { status: 200 }));
  vi.stubGlobal('fetch', pageFetch);
});

async function started(): Promise<FakeXhr> {
  await vi.waitFor(() => expect(FakeXhr.last?.sent).not.toBeUndefined());
  return FakeXhr.last;
}

function begin(options = {}, handler: (e: StreamEvent) => unknown = () => {}) {
  FakeXhr.last = undefined as unknown as FakeXhr;
  const call = streamEvents('/assistant/ask', token, options, handler as () => void);
  const outcome = call.then(
    () => ({ ok: true as const }),
    (error: unknown) => ({ ok: false as const, error }),
  );
  return { call, outcome };
}

describe('without a replacement fetch', () => {
  it('JSON requests use the page’s own fetch', async () => {
    await expect(publicRequest('/upload-config')).resolves.toEqual({ maxBytes: 1 });
    expect(pageFetch).toHaveBeenCalledWith('http://127.0.0.1:4000/upload-config', expect.anything());
  });

  it('event streams are read through XMLHttpRequest with the request as given', async () => {
    const { outcome } = begin({
      method: 'POST',
      body: '{"question":"Why?"}',
      headers: { 'Content-Type': 'application/json' },
    });
    const xhr = await started();
    expect(pageFetch).not.toHaveBeenCalled();
    expect(xhr.method).toBe('POST');
    expect(xhr.url).toBe('http://127.0.0.1:4000/assistant/ask');
    expect(xhr.headers).toEqual({
      accept: 'text/event-stream',
      authorization: 'Bearer secret-token',
      'content-type': 'application/json',
    });
    expect(xhr.sent).toBe('{"question":"Why?"}');
    xhr.complete(200);
    expect(await outcome).toEqual({ ok: true });
  });

  it('a body that is not text is not sent', async () => {
    const form = new FormData();
    begin({ method: 'POST', body: form });
    expect((await started()).sent).toBeNull();
  });
});

describe('readEventsByXhr', () => {
  it('delivers frames in order across progress reports, then the last frame', async () => {
    const log: string[] = [];
    const { outcome } = begin({}, async ({ event, data }) => {
      log.push(`start ${event} ${JSON.stringify(data)}`);
      await new Promise((r) => setTimeout(r, 1));
      log.push(`end ${JSON.stringify(data)}`);
    });
    const xhr = await started();
    xhr.receive('event: delta\r\ndata: 1\r\n\r\nda');
    xhr.receive('ta: 2\r\n\r');
    xhr.receive('\ndata: "tail"');
    xhr.complete(200);
    expect(await outcome).toEqual({ ok: true });
    expect(log).toEqual([
      'start delta 1',
      'end 1',
      'start message 2',
      'end 2',
      'start message "tail"',
      'end "tail"',
    ]);
  });

  it.each([
    [409, '{"error":{"code":"ASSISTANT_TURN_ACTIVE","message":"Busy.","details":{"turn":"t1"}}}', {
      code: 'ASSISTANT_TURN_ACTIVE',
      message: 'Busy.',
      details: { turn: 't1' },
    }],
    [502, '<html>Bad Gateway</html>', { code: 'HTTP_ERROR', details: null }],
    [304, '', { code: 'HTTP_ERROR', details: null }],
  ])('a %i answer is an ApiRequestError', async (status, text, expected) => {
    const { outcome } = begin();
    (await started()).complete(status, text, 'content-type: application/json\r\nx-request-id: r1\r\n');
    const result = await outcome;
    expect(result.ok).toBe(false);
    if (result.ok) return;
    expect(result.error).toBeInstanceOf(ApiRequestError);
    expect(result.error).toMatchObject({ status, ...expected });
  });

  it('a connection error is NETWORK_ERROR', async () => {
    const { outcome } = begin();
    (await started()).onerror?.();
    expect(await outcome).toMatchObject({ ok: false, error: { code: 'NETWORK_ERROR', status: 0 } });
  });

  it('the caller’s signal aborts the request', async () => {
    const controller = new AbortController();
    const { outcome } = begin({ signal: controller.signal });
    const xhr = await started();
    controller.abort();
    const result = await outcome;
    expect(xhr.aborted).toBe(true);
    expect(result.ok).toBe(false);
    if (result.ok) return;
    expect(result.error).not.toBeInstanceOf(ApiRequestError);
    expect(result.error).toMatchObject({ name: 'AbortError', message: 'The request was aborted.' });
  });

  it('a failing handler fails the call, stops the request and delivers nothing more', async () => {
    const boom = new Error('handler failed');
    const seen: unknown[] = [];
    const { outcome } = begin({}, ({ data }) => {
      seen.push(data);
      if (data === 1) throw boom;
    });
    const xhr = await started();
    xhr.receive('data: 1\n\ndata: 2\n\n');
    expect(await outcome).toEqual({ ok: false, error: boom });
    xhr.receive('data: 3\n\n');
    await new Promise((r) => setTimeout(r, 0));
    expect(seen).toEqual([1]);
    expect(xhr.aborted).toBe(true);
  });
});
