// @vitest-environment jsdom
import { QueryClient } from '@tanstack/react-query';
import { afterEach, describe, expect, it, vi } from 'vitest';
import { ApiRequestError, networkError, type StreamEvent, type StreamEventHandler } from '../../api';
import { readClientState, writeClientState } from '../clientState';
import { applyInvestigationEvent, initialLive, type LiveInvestigation } from '../investigations/liveState';
import { runInvestigationStream, type StreamLoopOptions } from '../investigations/streamLoop';
import { workstreamKeys } from '../queryKeys';
import type { InvestigationRecord } from '../types';

const ev = (event: string, data: Record<string, unknown> = {}): StreamEvent => ({ event, data });

describe('applying investigation events', () => {
  it('takes each numbered event once, in order', () => {
    const events = [
      ev('status', { sequence: 1, activity: 'searching' }),
      ev('delta', { sequence: 2, text: 'Ship ' }),
      ev('reasoning', { sequence: 3, text: 'Looked at two Notes.' }),
      ev('delta', { sequence: 4, text: 'first.' }),
      // A reconnection replays what was already applied.
      ev('delta', { sequence: 3, text: 'Ship ' }),
      ev('delta', { sequence: 4, text: 'first.' }),
      ev('delta', { text: 'no number' }),
      ev('delta', { sequence: 5, text: 42 }),
      ev('error', { sequence: 6, message: 'Slow source.' }),
    ];
    const live = events.reduce(applyInvestigationEvent, initialLive(1));
    expect(live).toEqual({ attempt: 1, text: 'Ship first.', reasoning: 'Looked at two Notes.', activity: 'searching', sequence: 6, error: 'Slow source.' });
  });

  it('clears the texts on reset but keeps the attempt, and the next delta starts a new text', () => {
    const before = [ev('delta', { sequence: 1, text: 'Old' }), ev('reasoning', { sequence: 2, text: 'r' }), ev('status', { sequence: 3, activity: 'writing' })].reduce(
      applyInvestigationEvent,
      initialLive(2),
    );
    const reset = applyInvestigationEvent(before, ev('reset', { sequence: 4 }));
    expect(reset).toEqual({ ...initialLive(2), sequence: 4 });
    expect(applyInvestigationEvent(reset, ev('delta', { sequence: 5, text: 'New' })).text).toBe('New');
  });
});

type StreamCall = { after: number; onEvent: StreamEventHandler; signal?: AbortSignal };

function harness(record: Partial<InvestigationRecord['investigation']> = {}) {
  const client = new QueryClient();
  const recordKey = workstreamKeys.investigation('w', 'i');
  const liveKey = workstreamKeys.investigationLive('w', 'i');
  client.setQueryData<InvestigationRecord>(recordKey, {
    investigation: { id: 'i', status: 'running', attempt: 1, conversationId: 'c', turnId: 't', question: 'q', reasoningMode: 'standard', error: null, scope: { type: 'workstream' }, ...record },
    response: null,
    evidenceEligible: true,
    freshness: 'current',
  });
  const calls: StreamCall[] = [];
  const script: ((call: StreamCall) => Promise<void>)[] = [];
  const stream = vi.fn(async (_t: unknown, _w: string, _i: string, after: number, onEvent: StreamEventHandler, signal?: AbortSignal) => {
    const call = { after, onEvent, signal };
    calls.push(call);
    const step = script.shift();
    if (!step) throw new Error('no more scripted streams');
    await step(call);
  });
  const waits: number[] = [];
  const live = () => readClientState<LiveInvestigation>(client, liveKey, initialLive());
  const run = (overrides: Partial<StreamLoopOptions> = {}) =>
    runInvestigationStream({
      client,
      workstreamId: 'w',
      investigationId: 'i',
      attempt: 1,
      getToken: async () => 'tok',
      signal: new AbortController().signal,
      isCurrent: () => true,
      isActive: () => true,
      stream: stream as unknown as StreamLoopOptions['stream'],
      wait: async (ms) => void waits.push(ms),
      ...overrides,
    });
  return { client, recordKey, liveKey, calls, script, waits, live, run };
}

describe('the investigation stream loop', () => {
  it('reconnects after a failure from the last applied sequence number, and ends with the stream', async () => {
    const h = harness();
    h.script.push(
      async ({ onEvent }) => {
        await onEvent(ev('delta', { sequence: 1, text: 'A' }));
        await onEvent(ev('delta', { sequence: 2, text: 'B' }));
        throw networkError();
      },
      async ({ onEvent }) => {
        await onEvent(ev('delta', { sequence: 2, text: 'B' }));
        await onEvent(ev('delta', { sequence: 3, text: 'C' }));
      },
    );
    await expect(h.run()).resolves.toBe('ended');
    expect(h.calls.map((c) => c.after)).toEqual([0, 2]);
    expect(h.waits).toEqual([1_500]);
    expect(h.live().text).toBe('ABC');
  });

  it.each([
    ['a 404', new ApiRequestError('Gone', 404, 'NOT_FOUND')],
    ['a 410', new ApiRequestError('Gone', 410, 'GONE')],
  ])('stops retrying after %s', async (_name, error) => {
    const h = harness();
    h.script.push(async () => {
      throw error;
    });
    await expect(h.run()).resolves.toBe('stopped');
    expect(h.calls).toHaveLength(1);
    expect(h.waits).toEqual([]);
  });

  it('stops retrying once the investigation is no longer worked on', async () => {
    const h = harness();
    let active = true;
    h.script.push(async () => {
      active = false;
      throw networkError();
    });
    await expect(h.run({ isActive: () => active })).resolves.toBe('stopped');
    expect(h.calls).toHaveLength(1);
  });

  it('keeps retrying a server failure while the investigation runs', async () => {
    const h = harness();
    for (let i = 0; i < 3; i += 1) {
      h.script.push(async () => {
        throw new ApiRequestError('Busy', 503, 'SERVICE_UNAVAILABLE');
      });
    }
    h.script.push(async () => {});
    await expect(h.run()).resolves.toBe('ended');
    expect(h.waits).toEqual([1_500, 1_500, 1_500]);
  });

  it('drops what a superseded loop still delivers', async () => {
    const h = harness();
    let current = true;
    h.script.push(async ({ onEvent }) => {
      await onEvent(ev('delta', { sequence: 1, text: 'mine' }));
      current = false;
      await onEvent(ev('delta', { sequence: 2, text: ' stale' }));
      await onEvent(ev('complete'));
    });
    const invalidate = vi.spyOn(h.client, 'invalidateQueries');
    await h.run({ isCurrent: () => current });
    expect(h.live()).toMatchObject({ text: 'mine', sequence: 1 });
    expect(invalidate).not.toHaveBeenCalled();
  });

  it('starts a new attempt from nothing, and a late event of the old attempt changes nothing', async () => {
    const h = harness({ attempt: 2 });
    writeClientState(h.client, h.liveKey, initialLive(), () => ({ ...initialLive(1), text: 'old answer', sequence: 9 }));
    h.script.push(async ({ onEvent }) => {
      await onEvent(ev('delta', { sequence: 1, text: 'new' }));
    });
    await h.run({ attempt: 2 });
    expect(h.calls[0]!.after).toBe(0);
    expect(h.live()).toMatchObject({ attempt: 2, text: 'new', sequence: 1 });

    // A loop still streaming attempt 1 when attempt 2 took the state over.
    const old = harness({ attempt: 1 });
    old.script.push(async ({ onEvent }) => {
      await onEvent(ev('delta', { sequence: 1, text: 'A' }));
      writeClientState(old.client, old.liveKey, initialLive(), () => initialLive(2));
      await onEvent(ev('delta', { sequence: 2, text: 'B' }));
    });
    await old.run({ attempt: 1 });
    expect(old.live()).toEqual(initialLive(2));
  });

  it('refetches the record and the conversations when told of completion', async () => {
    const h = harness();
    h.script.push(async ({ onEvent }) => {
      await onEvent(ev('complete', { investigationId: 'i' }));
    });
    const invalidate = vi.spyOn(h.client, 'invalidateQueries');
    await h.run();
    expect(invalidate.mock.calls.map(([filters]) => filters?.queryKey)).toEqual([
      ['workstream-investigation', 'w', 'i'],
      ['assistant-conversation', 'c'],
      ['assistant-conversations'],
    ]);
  });

  it('ends without reconnecting when the view goes away', async () => {
    const h = harness();
    const controller = new AbortController();
    h.script.push(async () => {
      controller.abort();
      throw new DOMException('The request was aborted.', 'AbortError');
    });
    await expect(h.run({ signal: controller.signal })).resolves.toBe('aborted');
    expect(h.calls).toHaveLength(1);
  });
});

describe('client state', () => {
  afterEach(() => vi.useRealTimers());

  it('survives more than five minutes without anyone showing it, unlike an ordinary query', async () => {
    vi.useFakeTimers();
    const client = new QueryClient();
    const live = workstreamKeys.investigationLive('w', 'i');
    const view = workstreamKeys.briefView('w');
    writeClientState(client, live, initialLive(), () => ({ ...initialLive(1), text: 'kept' }));
    writeClientState<{ investigationId?: string }>(client, view, {}, () => ({ investigationId: 'i' }));
    client.setQueryData(['memory-overview', 'u', 'w'], { x: 1 });
    await vi.advanceTimersByTimeAsync(6 * 60_000);
    expect(client.getQueryData(['memory-overview', 'u', 'w'])).toBeUndefined();
    expect(readClientState<LiveInvestigation>(client, live, initialLive()).text).toBe('kept');
    expect(client.getQueryData(view)).toEqual({ investigationId: 'i' });
    expect(client.getQueryState(live)!.isInvalidated).toBe(false);
  });
});
