import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { ApiRequestError, setApiFetch, streamEvents, type StreamEvent } from '.';
import { parseEventFrame } from './events';

describe('parseEventFrame', () => {
  it.each([
    ['data: 42', { event: 'message', data: 42 }],
    ['data: a\ndata: b', { event: 'message', data: 'a\nb' }],
    ['event: delta\ndata: {"text":"Hi"}', { event: 'delta', data: { text: 'Hi' } }],
    ['event:   \ndata: 1', { event: 'message', data: 1 }],
    ['event: first\nevent: second\ndata: 1', { event: 'second', data: 1 }],
    [': comment\nid: 7\nretry: 100\n data: ignored\ndata:    kept', { event: 'message', data: 'kept' }],
    ['data: not json', { event: 'message', data: 'not json' }],
    ['data:', { event: 'message', data: '' }],
  ])('%j', (frame, expected) => {
    expect(parseEventFrame(frame)).toEqual(expected);
  });

  it.each(['event: ping', ': keep-alive', ''])('%j gives no event', (frame) => {
    expect(parseEventFrame(frame)).toBeNull();
  });
});

const encoder = new TextEncoder();

function bytes(text: string): Uint8Array {
  return encoder.encode(text);
}

function streamOf(chunks: Array<string | Uint8Array>): ReadableStream<Uint8Array> {
  return new ReadableStream({
    start(controller) {
      for (const chunk of chunks) controller.enqueue(typeof chunk === 'string' ? bytes(chunk) : chunk);
      controller.close();
    },
  });
}

let lastInit: RequestInit | undefined;
let respond: () => Response | Promise<Response>;
const token = async () => 'secret-token';

beforeEach(() => {
  lastInit = undefined;
  setApiFetch((async (_input: RequestInfo | URL, init?: RequestInit) => {
    lastInit = init;
    return respond();
  }) as typeof fetch);
});

afterEach(() => {
  vi.useRealTimers();
});

async function collect(chunks: Array<string | Uint8Array>): Promise<StreamEvent[]> {
  respond = () => new Response(streamOf(chunks), { status: 200 });
  const events: StreamEvent[] = [];
  await streamEvents('/assistant/turns/t1/events', token, {}, (event) => {
    events.push(event);
  });
  return events;
}

const euro = bytes('data: "Grüße €"\n\n');
const uAt = euro.indexOf(0xc3); // first byte of ü
const euroAt = euro.indexOf(0xe2); // first byte of €

describe('streamEvents framing', () => {
  it.each([
    {
      name: 'CR LF line ends',
      chunks: ['event: delta\r\ndata: 1\r\n\r\ndata: 2\r\n\r\n'],
      expected: [{ event: 'delta', data: 1 }, { event: 'message', data: 2 }],
    },
    {
      name: 'CR LF split across chunks',
      chunks: ['data: 1\r', '\n\r\n', 'data: 2\r\n\r', '\n'],
      expected: [{ event: 'message', data: 1 }, { event: 'message', data: 2 }],
    },
    {
      name: 'a frame split across chunks',
      chunks: ['da', 'ta: {"a"', ':1}\n', '\n'],
      expected: [{ event: 'message', data: { a: 1 } }],
    },
    {
      name: 'a last frame without a blank line',
      chunks: ['data: 1\n\ndata: "last"'],
      expected: [{ event: 'message', data: 1 }, { event: 'message', data: 'last' }],
    },
    {
      name: 'blank text after the last frame',
      chunks: ['data: 1\n\n\n  \n'],
      expected: [{ event: 'message', data: 1 }],
    },
    {
      name: 'frames without data between others',
      chunks: ['event: ping\n\n: comment\n\ndata: 1\n\n'],
      expected: [{ event: 'message', data: 1 }],
    },
    {
      name: 'multibyte characters split across chunks',
      chunks: [euro.slice(0, uAt + 1), euro.slice(uAt + 1, euroAt + 2), euro.slice(euroAt + 2)],
      expected: [{ event: 'message', data: 'Grüße €' }],
    },
  ])('$name', async ({ chunks, expected }) => {
    expect(await collect(chunks)).toEqual(expected);
  });
});

describe('streamEvents delivery', () => {
  it('awaits each handler call before the next and resolves after the last', async () => {
    respond = () => new Response(streamOf(['data: 1\n\ndata: 2\n\n', 'data: 3']), { status: 200 });
    const log: string[] = [];
    await streamEvents('/s', token, {}, async ({ data }) => {
      log.push(`start ${String(data)}`);
      await new Promise((r) => setTimeout(r, 1));
      log.push(`end ${String(data)}`);
    });
    expect(log).toEqual(['start 1', 'end 1', 'start 2', 'end 2', 'start 3', 'end 3']);
  });

  it('a failing handler ends the call with its error and releases the reader', async () => {
    const body = streamOf(['data: 1\n\ndata: 2\n\n']);
    respond = () => new Response(body, { status: 200 });
    const boom = new Error('handler failed');
    const seen: unknown[] = [];
    const call = streamEvents('/s', token, {}, ({ data }) => {
      seen.push(data);
      throw boom;
    });
    await expect(call).rejects.toBe(boom);
    expect(seen).toEqual([1]);
    expect(body.locked).toBe(false);
  });

  it('a failing read ends the call with its error and releases the reader', async () => {
    const readFailure = new TypeError('connection reset');
    const body = new ReadableStream<Uint8Array>({
      start(controller) {
        controller.enqueue(bytes('data: 1\n\n'));
        controller.error(readFailure);
      },
    });
    respond = () => new Response(body, { status: 200 });
    await expect(streamEvents('/s', token, {}, () => {})).rejects.toBe(readFailure);
    expect(body.locked).toBe(false);
  });
});

describe('streamEvents request', () => {
  it('asks for an event stream with the token and passes the caller’s signal', async () => {
    respond = () => new Response(streamOf([]), { status: 200 });
    const controller = new AbortController();
    await streamEvents(
      '/assistant/ask',
      token,
      { method: 'POST', body: '{"q":"?"}', headers: { Authorization: 'Bearer forged' }, signal: controller.signal },
      () => {},
    );
    const headers = new Headers(lastInit?.headers);
    expect(headers.get('accept')).toBe('text/event-stream');
    expect(headers.get('authorization')).toBe('Bearer secret-token');
    expect(lastInit?.method).toBe('POST');
    expect(lastInit?.body).toBe('{"q":"?"}');
    expect(lastInit?.signal).toBe(controller.signal);
  });

  it('no token gives UNAUTHORIZED before any request', async () => {
    await expect(streamEvents('/s', async () => null, {}, () => {})).rejects.toMatchObject({
      code: 'UNAUTHORIZED',
      status: 401,
    });
    expect(lastInit).toBeUndefined();
  });

  it.each([
    [409, '{"error":{"code":"ASSISTANT_TURN_ACTIVE","message":"Busy."}}', 'ASSISTANT_TURN_ACTIVE'],
    [502, '<html>Bad Gateway</html>', 'HTTP_ERROR'],
  ])('a %i answer is an ApiRequestError', async (status, body, code) => {
    respond = () => new Response(body, { status });
    const error = await streamEvents('/s', token, {}, () => {}).catch((e: unknown) => e);
    expect(error).toBeInstanceOf(ApiRequestError);
    expect(error).toMatchObject({ status, code });
  });

  it('a success without a body is STREAM_UNAVAILABLE', async () => {
    respond = () => new Response(null, { status: 200 });
    await expect(streamEvents('/s', token, {}, () => {})).rejects.toMatchObject({
      status: 200,
      code: 'STREAM_UNAVAILABLE',
      message: 'The response was interrupted. Try again.',
    });
  });

  it('limits getting the token to 30 s but not the stream itself', async () => {
    vi.useFakeTimers();
    const slowToken = streamEvents('/s', () => new Promise<string>(() => {}), {}, () => {});
    const tokenFailure = slowToken.catch((e: unknown) => e);
    await vi.advanceTimersByTimeAsync(30_000);
    expect(await tokenFailure).toMatchObject({ code: 'NETWORK_ERROR', status: 0 });

    let finishStream!: () => void;
    respond = () =>
      new Response(
        new ReadableStream({
          start(controller) {
            finishStream = () => controller.close();
          },
        }),
        { status: 200 },
      );
    let done = false;
    const longStream = streamEvents('/s', token, {}, () => {}).then(() => (done = true));
    await vi.advanceTimersByTimeAsync(700_000);
    expect(done).toBe(false);
    finishStream();
    await longStream;
    expect(done).toBe(true);
  });
});
