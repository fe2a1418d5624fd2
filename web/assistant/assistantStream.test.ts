import { afterEach, describe, expect, it, vi } from 'vitest';
import { ApiRequestError, setApiFetch } from '../api';
import { askLibrary, askNote, retryTurn } from './assistantStream';
import { POLL_DEADLINE_MS, STREAM_IDLE_MS } from './streamTurn';
import { accepted, frame, scriptService, token, turn, type ScriptedStream } from './testing';
import type { Conversation } from './types';

afterEach(() => {
  vi.useRealTimers();
});

const complete = frame('complete', { conversationId: 'c1', turnId: 't1', answer: 'Streamed final', citations: [] });
const consent = {
  status: 403,
  body: { error: { code: 'AI_CONSENT_REQUIRED', message: 'Allow AI processing to ask the assistant.' } },
};
const turnActive = {
  status: 409,
  body: { error: { code: 'ASSISTANT_TURN_ACTIVE', message: 'This answer is still being written.' } },
};
const unavailable = { status: 503, body: { error: { code: 'SERVICE_UNAVAILABLE', message: 'Busy.' } } };

function conversationWith(...turns: Conversation['turns']): () => Conversation {
  return () => ({ id: 'c1', turns });
}

function ask(stream: ScriptedStream, stored = turn()) {
  const service = scriptService({ streams: [stream], conversation: conversationWith(stored) });
  const result = askNote({ jobId: 'job_1', question: 'What was decided?' }, token);
  return { service, result };
}

describe('streamTurn outcomes', () => {
  it.each<{ name: string; stream: ScriptedStream; stored?: ReturnType<typeof turn>; answer?: string; error?: string; polls: number }>([
    { name: 'complete in the stream', stream: { frames: [accepted(), complete] }, answer: 'Streamed final', polls: 0 },
    { name: 'accepted, then dropped: the stored answer', stream: { frames: [accepted()], end: 'drop' }, answer: 'Stored answer', polls: 1 },
    {
      name: 'accepted, error event, dropped: the stored turn decides',
      stream: { frames: [accepted(), frame('error', { message: 'Stream hiccup' })], end: 'drop' },
      stored: turn({ status: 'failed', answer: null, errorMessage: 'The model gave up.' }),
      error: 'The model gave up.',
      polls: 1,
    },
    {
      name: 'accepted, failed turn without a message',
      stream: { frames: [accepted()], end: 'end' },
      stored: turn({ status: 'failed', answer: null, errorMessage: null }),
      error: 'The assistant response was interrupted.',
      polls: 1,
    },
    { name: 'network failure before accepted', stream: { networkError: true }, error: 'Quorvi couldn’t connect. Try again in a moment.', polls: 0 },
    { name: 'drop before accepted', stream: { frames: [frame('status', { activity: 'searching' })], end: 'drop' }, error: 'The response was interrupted. Try again.', polls: 0 },
    { name: 'error event before accepted', stream: { frames: [frame('error', { message: 'No notes to search.' })] }, error: 'No notes to search.', polls: 0 },
    { name: 'error event without a message', stream: { frames: [frame('error', {})] }, error: 'The assistant response was interrupted.', polls: 0 },
    { name: 'stream ends with nothing', stream: { frames: [] }, error: 'The assistant response was interrupted.', polls: 0 },
    { name: 'consent refused', stream: consent, error: 'Allow AI processing to ask the assistant.', polls: 0 },
    { name: '503 before the stream', stream: unavailable, error: 'Busy.', polls: 0 },
    { name: 'turn active without a known turn', stream: turnActive, error: 'This answer is still being written.', polls: 0 },
  ])('$name', async ({ stream, stored, answer, error, polls }) => {
    const { service, result } = ask(stream, stored);
    if (answer) await expect(result).resolves.toMatchObject({ answer });
    else await expect(result).rejects.toThrow(error);
    expect(service.polls()).toHaveLength(polls);
  });

  it('keeps the service error with its status and code', async () => {
    const { result } = ask(consent);
    const error = await result.catch((e: unknown) => e);
    expect(error).toBeInstanceOf(ApiRequestError);
    expect(error).toMatchObject({ status: 403, code: 'AI_CONSENT_REQUIRED' });
  });

  it.each([
    ['turn still active', turnActive],
    ['503 before the stream', unavailable],
    ['network failure', { networkError: true }],
  ])('a retry whose request fails (%s) polls the retried turn', async (_name, stream) => {
    const service = scriptService({ streams: [stream], conversation: conversationWith(turn({ id: 't9' })) });
    await expect(retryTurn('c1', 't9', token)).resolves.toMatchObject({ answer: 'Stored answer', turnId: 't9' });
    expect(service.requests[0]).toMatchObject({ method: 'POST', path: '/assistant/conversations/c1/turns/t9/retry/stream', body: undefined });
    expect(service.requests[0]!.headers.has('Content-Type')).toBe(false);
  });

  it('a caller abort raises the abort at once and never polls', async () => {
    const service = scriptService({ streams: [{ frames: [accepted()], end: 'silent' }], conversation: conversationWith(turn()) });
    const controller = new AbortController();
    const result = askNote({ jobId: 'job_1', question: 'Q' }, token, {
      signal: controller.signal,
      onAccepted: () => controller.abort(),
    });
    await expect(result).rejects.toMatchObject({ name: 'AbortError' });
    expect(service.polls()).toHaveLength(0);
  });
});

describe('callbacks', () => {
  it('hands on accumulated text and reasoning, and the final answer replaces the preview', async () => {
    scriptService({
      streams: [
        {
          frames: [
            accepted('c1', 't1', 'Launch'),
            frame('status', { activity: 'Searching' }),
            frame('reasoning', { text: 'Look at ' }),
            frame('reasoning', { text: 'the plan.' }),
            frame('delta', { text: 'The launch ' }),
            frame('block-delta', { text: 'moved.' }),
            frame('complete', { answer: 'The launch moved to May.', citations: [] }),
          ],
        },
      ],
    });
    const deltas: string[] = [];
    const reasoning: string[] = [];
    const accepts: unknown[] = [];
    const statuses: string[] = [];
    const final = await askNote({ jobId: 'j', question: 'Q' }, token, {
      onDelta: (text) => void deltas.push(text),
      onReasoning: (text) => void reasoning.push(text),
      onAccepted: (a) => void accepts.push(a),
      onStatus: (s) => void statuses.push(s),
    });
    expect(deltas).toEqual(['The launch ', 'The launch moved.']);
    expect(reasoning).toEqual(['Look at ', 'Look at the plan.']);
    expect(accepts).toEqual([{ conversationId: 'c1', turnId: 't1', title: 'Launch' }]);
    expect(statuses).toEqual(['Searching']);
    expect(final.answer).toBe('The launch moved to May.');
  });

  it('an accepted event without a title still hands on the ids', async () => {
    scriptService({ streams: [{ frames: [frame('accepted', { conversationId: 'c7', turnId: 't7' }), complete] }] });
    const accepts: unknown[] = [];
    await askNote({ jobId: 'j', question: 'Q' }, token, { onAccepted: (a) => void accepts.push(a) });
    expect(accepts).toEqual([{ conversationId: 'c7', turnId: 't7' }]);
  });

  it('waits for each callback before handling the next event', async () => {
    scriptService({ streams: [{ frames: [frame('delta', { text: 'a' }), frame('delta', { text: 'b' }), complete] }] });
    const order: string[] = [];
    await askNote({ jobId: 'j', question: 'Q' }, token, {
      onDelta: async (text) => {
        order.push(`start ${text}`);
        await new Promise((resolve) => setTimeout(resolve, 5));
        order.push(`end ${text}`);
      },
    });
    expect(order).toEqual(['start a', 'end a', 'start ab', 'end ab']);
  });
});

describe('request bodies', () => {
  it.each([
    {
      name: 'note, new conversation, shared',
      run: () => askNote({ jobId: 'job 1', sharedNoteToken: 'shr', question: 'Q', clientMessageId: 'm1' }, token),
      path: '/assistant/conversations/stream',
      body: { scope: { type: 'note', jobId: 'job 1', sharedNoteToken: 'shr' }, question: 'Q', clientMessageId: 'm1', reasoningMode: 'standard' },
    },
    {
      name: 'note follow-up',
      run: () => askNote({ jobId: 'j', question: 'Q', conversationId: 'c/1', clientMessageId: 'm1', reasoningMode: 'deep' }, token),
      path: '/assistant/conversations/c%2F1/stream',
      body: { question: 'Q', clientMessageId: 'm1', reasoningMode: 'deep' },
    },
    {
      name: 'library, new conversation',
      run: () => askLibrary({ scope: selection, question: 'Q', clientMessageId: 'm1' }, token),
      path: '/assistant/conversations/stream',
      body: { scope: { type: 'library', scope: selection }, question: 'Q', clientMessageId: 'm1', reasoningMode: 'standard' },
    },
    {
      name: 'library follow-up',
      run: () => askLibrary({ scope: selection, question: 'Q', conversationId: 'c1', clientMessageId: 'm1' }, token),
      path: '/assistant/conversations/c1/stream',
      body: { question: 'Q', clientMessageId: 'm1', scopeSnapshot: { scope: selection }, reasoningMode: 'standard' },
    },
  ])('$name', async ({ run, path, body }) => {
    const service = scriptService({ streams: [{ frames: [complete] }] });
    await run();
    expect(service.requests[0]).toMatchObject({ method: 'POST', path, body });
    expect(service.requests[0]!.headers.get('Content-Type')).toBe('application/json');
    expect(service.requests[0]!.headers.get('Accept')).toBe('text/event-stream');
  });

  it('makes a UUID client message id', async () => {
    const service = scriptService({ streams: [{ frames: [complete] }] });
    await askNote({ jobId: 'j', question: 'Q' }, token);
    expect((service.requests[0]!.body as { clientMessageId: string }).clientMessageId).toMatch(/^[0-9a-f-]{36}$/);
  });
});

const selection = { type: 'selected_notes' as const, jobIds: ['a', 'b'], mode: null, dateFrom: null, dateTo: null, titleQuery: null };

describe('polling', () => {
  it('follows nextTurnCursor to a turn on the second page', async () => {
    const service = scriptService({
      streams: [{ frames: [accepted('c1', 't150')], end: 'drop' }],
      conversation: (_request, url) =>
        url.searchParams.get('turnCursor') === 'page2'
          ? { id: 'c1', turns: [turn({ id: 't150', ordinal: 150, answer: 'Found on page 2' })] }
          : { id: 'c1', turns: [turn({ id: 't1' })], nextTurnCursor: 'page2' },
    });
    await expect(askNote({ jobId: 'j', question: 'Q' }, token)).resolves.toMatchObject({ answer: 'Found on page 2' });
    expect(service.polls().map((r) => r.path)).toEqual([
      '/assistant/conversations/c1?turnLimit=100',
      '/assistant/conversations/c1?turnCursor=page2&turnLimit=100',
    ]);
  });

  it('a turn in no page is interrupted', async () => {
    scriptService({ streams: [{ frames: [accepted('c1', 'gone')], end: 'drop' }], conversation: conversationWith(turn()) });
    await expect(askNote({ jobId: 'j', question: 'Q' }, token)).rejects.toThrow('The assistant response was interrupted.');
  });

  it('waits 1.5 s between polls until the turn completes', async () => {
    vi.useFakeTimers();
    let reads = 0;
    const service = scriptService({
      streams: [{ frames: [accepted()], end: 'drop' }],
      conversation: () => ({ id: 'c1', turns: [turn(++reads < 3 ? { status: 'pending', answer: null } : {})] }),
    });
    const result = askNote({ jobId: 'j', question: 'Q' }, token);
    await vi.advanceTimersByTimeAsync(1_499);
    expect(service.polls()).toHaveLength(1);
    await vi.advanceTimersByTimeAsync(1);
    expect(service.polls()).toHaveLength(2);
    await vi.advanceTimersByTimeAsync(1_500);
    await expect(result).resolves.toMatchObject({ answer: 'Stored answer' });
  });

  it('gives up when the turn is still pending after the deadline', async () => {
    vi.useFakeTimers();
    scriptService({
      streams: [{ frames: [accepted()], end: 'drop' }],
      conversation: conversationWith(turn({ status: 'pending', answer: null })),
    });
    const result = askNote({ jobId: 'j', question: 'Q' }, token);
    const settled = result.catch((e: Error) => e);
    await vi.advanceTimersByTimeAsync(POLL_DEADLINE_MS - 2_000);
    let done = false;
    void settled.then(() => (done = true));
    await vi.advanceTimersByTimeAsync(0);
    expect(done).toBe(false);
    await vi.advanceTimersByTimeAsync(3_000);
    expect(await settled).toMatchObject({ message: 'The assistant response was interrupted.' });
  });

  it('keeps polling through a short outage', async () => {
    vi.useFakeTimers();
    let reads = 0;
    scriptService({
      streams: [{ frames: [accepted()], end: 'drop' }],
      conversation: () => (++reads === 1 ? unavailable : { id: 'c1', turns: [turn()] }),
    });
    const result = askNote({ jobId: 'j', question: 'Q' }, token);
    await vi.advanceTimersByTimeAsync(1_500);
    await expect(result).resolves.toMatchObject({ answer: 'Stored answer' });
  });

  it('an abort during the wait ends polling with the abort reason', async () => {
    vi.useFakeTimers();
    const service = scriptService({
      streams: [{ frames: [accepted()], end: 'drop' }],
      conversation: conversationWith(turn({ status: 'pending', answer: null })),
    });
    const controller = new AbortController();
    const result = askNote({ jobId: 'j', question: 'Q' }, token, { signal: controller.signal });
    const settled = result.catch((e: unknown) => e);
    await vi.advanceTimersByTimeAsync(500);
    expect(service.polls()).toHaveLength(1);
    const reason = new Error('Closed the panel');
    controller.abort(reason);
    expect(await settled).toBe(reason);
    await vi.advanceTimersByTimeAsync(5_000);
    expect(service.polls()).toHaveLength(1);
  });
});

describe('a stream that goes quiet', () => {
  it('after accepted counts as dropped after 90 s and the stored turn decides', async () => {
    vi.useFakeTimers();
    const service = scriptService({ streams: [{ frames: [accepted(), frame('delta', { text: 'Half' })], end: 'silent' }], conversation: conversationWith(turn()) });
    const result = askNote({ jobId: 'j', question: 'Q' }, token);
    await vi.advanceTimersByTimeAsync(STREAM_IDLE_MS - 1);
    expect(service.polls()).toHaveLength(0);
    await vi.advanceTimersByTimeAsync(1);
    await expect(result).resolves.toMatchObject({ answer: 'Stored answer' });
    expect(service.requests[0]!.signal?.aborted).toBe(true);
  });

  it('before accepted fails with the stream error', async () => {
    vi.useFakeTimers();
    const service = scriptService({ streams: [{ frames: [frame('status', { activity: 'understanding' })], end: 'silent' }] });
    const result = askNote({ jobId: 'j', question: 'Q' }, token);
    const settled = result.catch((e: unknown) => e);
    await vi.advanceTimersByTimeAsync(STREAM_IDLE_MS);
    expect(await settled).toMatchObject({ code: 'STREAM_UNAVAILABLE', message: 'The response was interrupted. Try again.' });
    expect(service.polls()).toHaveLength(0);
  });

  it('every event restarts the 90 s', async () => {
    vi.useFakeTimers();
    let push: (text: string) => void = () => {};
    let close: () => void = () => {};
    const encoder = new TextEncoder();
    setApiFetch((async () =>
      new Response(
        new ReadableStream({
          start(controller) {
            push = (text) => controller.enqueue(encoder.encode(text));
            close = () => controller.close();
          },
        }),
      )) as typeof fetch);
    const result = askNote({ jobId: 'j', question: 'Q' }, token);
    let settled = false;
    void result.then(
      () => (settled = true),
      () => (settled = true),
    );
    await vi.advanceTimersByTimeAsync(60_000);
    push(frame('status', { activity: 'searching' }));
    await vi.advanceTimersByTimeAsync(60_000);
    expect(settled).toBe(false);
    push(complete);
    close();
    await vi.advanceTimersByTimeAsync(0);
    await expect(result).resolves.toMatchObject({ answer: 'Streamed final' });
  });
});
