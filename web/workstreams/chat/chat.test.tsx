// @vitest-environment jsdom
import { cleanup, render, screen, waitFor } from '@testing-library/react';
import { MemoryRouter } from 'react-router';
import { afterEach, describe, expect, it, vi } from 'vitest';
import { accepted, frame, scriptService, type ScriptedStream } from '../../assistant/testing';
import type { AssistantChatMessage, Conversation } from '../../assistant/types';
import { fakeSession, testQueryClient, withSession } from '../../testing/session';
import type { WorkingMemoryEntry } from '../types';
import { MEMORY_POLL_WAITS_MS, conversationSignature, memorySignature, nextFollow, pollMemory, readChatEvent } from './logic';
import { WorkstreamChat } from './WorkstreamChat';

afterEach(() => {
  cleanup();
  vi.useRealTimers();
});

function working(): AssistantChatMessage {
  return { id: 'm', role: 'assistant', status: 'working', activities: [] };
}

function play(events: [string, unknown][]): AssistantChatMessage {
  let message = working();
  for (const [event, data] of events) {
    const effect = readChatEvent({ event, data });
    if (effect.kind === 'change') message = effect.change(message);
  }
  return message;
}

const answerOf = (m: AssistantChatMessage) => (typeof m.answer === 'object' ? m.answer : { answer: m.answer ?? '' });

describe('chat stream events', () => {
  it.each<[string, [string, unknown][], (m: AssistantChatMessage) => void]>([
    ['ready starts an empty answer with its citations', [['ready', { citations: [{ id: 'c1' }] }]], (m) => {
      expect(answerOf(m)).toMatchObject({ answer: '', citations: [{ id: 'c1' }] });
      expect(m.status).toBe('working');
    }],
    ['segments build in order', [['block-start', { index: 0, citationIds: ['c1'] }], ['block-delta', { index: 0, text: 'One ' }], ['block-delta', { index: 0, text: 'two' }], ['block', {}], ['block-delta', { index: 1, text: 'Next' }], ['block-end', {}]], (m) => {
      expect(answerOf(m).answerSegments).toEqual([{ markdown: 'One two', citationIds: ['c1'] }, { markdown: 'Next', citationIds: [] }]);
      expect(m.status).toBe('streaming');
    }],
    ['a block-delta for a segment that never started is ignored', [['block-delta', { index: 2, text: 'lost' }]], (m) => {
      expect(m.status).toBe('working');
      expect(m.answer).toBeUndefined();
    }],
    ['status records each listed activity once; an unlisted one is ignored', [['status', { activity: 'searching' }], ['status', { activity: 'dreaming' }], ['status', { activity: 'searching' }], ['status', { activity: 'writing' }]], (m) => {
      expect(m.activities).toEqual(['searching', 'writing']);
      expect(m.currentActivity).toBe('writing');
    }],
    ['streaming turns the message to streaming with an empty answer', [['status', { activity: 'streaming' }]], (m) => {
      expect(m.status).toBe('streaming');
      expect(answerOf(m).answer).toBe('');
    }],
    ['reasoning and deltas accumulate', [['reasoning', { text: 'Look ' }], ['reasoning', { text: 'closer' }], ['delta', { text: 'A' }], ['delta', { text: 'B' }]], (m) => {
      expect(m.reasoningSummary).toBe('Look closer');
      expect(answerOf(m).answer).toBe('AB');
    }],
    ['a citation is added once', [['citation', { id: 'w1', kind: 'web' }], ['citation', { id: 'w1', kind: 'web' }]], (m) => {
      expect(answerOf(m).citations).toHaveLength(1);
      expect(m.status).toBe('streaming');
    }],
    ['an event the client does not know changes nothing', [['delta', { text: 'Kept' }], ['summary-card', { message: 'new' }]], (m) => {
      expect(answerOf(m).answer).toBe('Kept');
      expect(m.status).toBe('streaming');
    }],
  ])('%s', (_name, events, check) => check(play(events)));

  it('reads accepted and complete as their own outcomes, and unknown events as nothing to do', () => {
    expect(readChatEvent({ event: 'accepted', data: { conversationId: 'c', turnId: 't' } })).toEqual({ kind: 'accepted', conversationId: 'c', turnId: 't' });
    expect(readChatEvent({ event: 'complete', data: { answer: 'x' } })).toMatchObject({ kind: 'complete' });
    expect(readChatEvent({ event: 'future-event', data: { message: 'boom' } })).toEqual({ kind: 'ignore' });
  });
});

describe('following the bottom', () => {
  it.each([
    ['scrolling up 5 px stops', true, 500, 495, 200, false],
    ['scrolling up 4 px keeps following', true, 500, 496, 200, true],
    ['scrolling down 5 px near the end resumes', false, 400, 405, 96, true],
    ['scrolling down far from the end does not', false, 400, 405, 97, false],
    ['scrolling down 4 px near the end does not', false, 400, 404, 10, false],
  ])('%s', (_name, following, from, to, distance, expected) => {
    expect(nextFollow(following, from, to, distance)).toBe(expected);
  });
});

describe('project memory after an answer', () => {
  const entry = (content: string): WorkingMemoryEntry => ({ id: 'm1', kind: 'preference', content, updatedAt: '2026-01-01', sources: [] });

  it('asks after 0, 0.5, 1, 2, 4 and 8 s of waiting, the last 15.5 s after the answer', async () => {
    vi.useFakeTimers();
    const times: number[] = [];
    const start = Date.now();
    const done = pollMemory({
      baseline: memorySignature([]),
      isCurrent: () => true,
      fetch: async () => {
        times.push(Date.now() - start);
        return [] as WorkingMemoryEntry[];
      },
    });
    await vi.advanceTimersByTimeAsync(20_000);
    expect(await done).toBe(false);
    expect(times).toEqual([0, 500, 1_500, 3_500, 7_500, 15_500]);
    expect(MEMORY_POLL_WAITS_MS.reduce((a: number, b: number) => a + b, 0)).toBe(15_500);
  });

  it('stops as soon as the list differs from the one taken when the question was sent', async () => {
    let calls = 0;
    const changed = await pollMemory({
      baseline: memorySignature([entry('old')]),
      isCurrent: () => true,
      wait: async () => {},
      fetch: async () => (++calls >= 3 ? [entry('new')] : [entry('old')]),
    });
    expect(changed).toBe(true);
    expect(calls).toBe(3);
  });

  it('stops when a newer poll has started', async () => {
    let current = true;
    let calls = 0;
    await pollMemory({
      baseline: '[]',
      isCurrent: () => current,
      wait: async () => {},
      fetch: async () => {
        calls += 1;
        current = false;
        return [];
      },
    });
    expect(calls).toBe(1);
  });
});

describe('saved conversations', () => {
  it('a poll that brings the same turns has the same signature', () => {
    const a = { id: 'c', turns: [{ id: 't', status: 'pending' }] };
    expect(conversationSignature(a)).toBe(conversationSignature({ ...a, turns: [{ id: 't', status: 'pending' }] }));
    expect(conversationSignature(a)).not.toBe(conversationSignature({ ...a, turns: [{ id: 't', status: 'completed', answer: 'x' }] }));
  });
});

// ---- the component against a scripted service ----------------------------------------------------

function serve(streams: ScriptedStream[], conversation: () => Conversation, latest: { id: string }[] = []) {
  return scriptService({
    streams,
    conversation,
    other: (_request, url) => {
      if (url.pathname.endsWith('/working-memory')) return { memories: [] };
      if (url.pathname === '/assistant/conversations') return { conversations: latest.map((c) => ({ ...c, title: 'Chat', lastMessageAt: '' })), nextCursor: null };
      if (url.pathname === '/billing/me') return { billing: { capabilities: { deepReasoning: false }, usage: {} } };
      return { ok: true };
    },
  });
}

function renderChat() {
  return render(
    withSession(
      fakeSession(),
      testQueryClient(),
      <MemoryRouter>
        <WorkstreamChat projectId="w1" isActive />
      </MemoryRouter>,
    ),
  );
}

async function ask(text: string) {
  const box = await screen.findByRole('textbox', { name: 'Question for this workstream' });
  const { fireEvent } = await import('@testing-library/react');
  fireEvent.change(box, { target: { value: text } });
  fireEvent.submit(box.closest('form')!);
}

describe('WorkstreamChat', () => {
  it('a stream that drops after accepted is decided by the stored turn', async () => {
    const service = serve(
      [{ frames: [accepted('c1', 't1'), frame('status', { activity: 'writing' }), frame('delta', { text: 'Partial' })], end: 'drop' }],
      () => ({ id: 'c1', turns: [{ id: 't1', ordinal: 1, status: 'completed', answer: 'Stored workstream answer', citations: [] }] }),
    );
    renderChat();
    await ask('What is next?');
    await screen.findByText('Stored workstream answer');
    const stream = service.requests.find((r) => r.path === '/assistant/conversations/stream')!;
    expect(stream.body).toMatchObject({ scope: { type: 'workstream', projectId: 'w1' }, question: 'What is next?', reasoningMode: 'standard' });
  });

  it('an unknown event does not end the answer', async () => {
    serve(
      [{ frames: [accepted('c1', 't1'), frame('brand-new-event', { message: 'not an error' }), frame('delta', { text: 'Hello' }), frame('complete', { conversationId: 'c1', turnId: 't1', answer: 'Hello there', citations: [] })] }],
      () => ({ id: 'c1', turns: [] }),
    );
    renderChat();
    await ask('Hi');
    await screen.findByText('Hello there');
    expect(screen.queryByText('not an error')).toBeNull();
    expect(screen.queryByRole('group', { name: 'Request failed' })).toBeNull();
  });

  it('leaving the chat aborts the running stream', async () => {
    const service = serve([{ frames: [accepted('c1', 't1')], end: 'silent' }], () => ({ id: 'c1', turns: [] }));
    const view = renderChat();
    await ask('Long one');
    await waitFor(() => expect(service.requests.some((r) => r.path === '/assistant/conversations/stream')).toBe(true));
    const stream = service.requests.find((r) => r.path === '/assistant/conversations/stream')!;
    expect(stream.signal?.aborted).toBe(false);
    view.unmount();
    expect(stream.signal?.aborted).toBe(true);
  });

  it('opens the latest saved conversation once', async () => {
    const service = serve([], () => ({ id: 'c9', turns: [{ id: 't9', ordinal: 1, status: 'completed', userContent: 'Earlier question', answer: 'Earlier answer', citations: [] }] }), [{ id: 'c9' }]);
    renderChat();
    await screen.findByText('Earlier answer');
    await new Promise((resolve) => setTimeout(resolve, 50));
    expect(service.requests.filter((r) => r.method === 'GET' && r.path.startsWith('/assistant/conversations/c9'))).toHaveLength(1);
  });
});

describe('a saved conversation still being answered', () => {
  it('is shown once per change, not rebuilt on every refresh of the history', async () => {
    let active = 0;
    const pending: Conversation = { id: 'c1', turns: [{ id: 't1', ordinal: 1, status: 'pending', userContent: 'Still thinking?' }] };
    scriptService({
      conversation: () => pending,
      other: (_request, url) => {
        if (url.pathname.endsWith('/investigations/active')) {
          active += 1;
          return { investigation: null };
        }
        if (url.pathname.endsWith('/working-memory')) return { memories: [] };
        if (url.pathname === '/assistant/conversations') return { conversations: [{ id: 'c1', title: 'Pending chat', lastMessageAt: '' }], nextCursor: null };
        return { ok: true };
      },
    });
    render(
      withSession(
        fakeSession(),
        testQueryClient(),
        <MemoryRouter>
          <WorkstreamChat projectId="w1" isActive standalone contextHeader={<span>Header</span>} />
        </MemoryRouter>,
      ),
    );
    const { fireEvent } = await import('@testing-library/react');
    const row = await screen.findByTitle('Pending chat');
    fireEvent.click(row);
    await screen.findByText('Still thinking?');
    // The history refreshes the pending conversation every 2 s; nothing changed, so nothing is rebuilt.
    await new Promise((resolve) => setTimeout(resolve, 4_500));
    expect(active).toBe(1);
  }, 10_000);
});
