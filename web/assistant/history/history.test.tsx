// @vitest-environment jsdom
import { act, cleanup, fireEvent, render, screen, waitFor, within } from '@testing-library/react';
import { afterEach, describe, expect, it, vi } from 'vitest';
import { fakeSession, testQueryClient, withSession } from '../../testing/session';
import { historyPopoverPlacement } from '../panel/popoverPlacement';
import { scriptService, turn } from '../testing';
import type { Conversation } from '../types';
import { AssistantConversation } from './AssistantConversation';
import { mergeOlderTurns } from './mergeTurns';

afterEach(() => cleanup());

function deferred<T>() {
  let resolve!: (value: T) => void;
  const promise = new Promise<T>((r) => (resolve = r));
  return { promise, resolve };
}

const rows = [
  { id: 'a', title: 'Chat A', lastMessageAt: '2026-03-04T10:00:00Z' },
  { id: 'b', title: 'Chat B', lastMessageAt: '2026-03-03T10:00:00Z' },
];

function setup(conversation: (id: string, url: URL) => Conversation | Promise<Conversation>, selectedId?: string) {
  const listed: string[] = [];
  const deleted: string[] = [];
  const service = scriptService({
    conversation: (_request, url) => conversation(url.pathname.split('/').pop()!, url),
    other: (request) => {
      if (request.method === 'GET' && request.path.startsWith('/assistant/conversations?')) {
        listed.push(request.path);
        return { conversations: rows.filter((r) => !deleted.includes(r.id)), nextCursor: null };
      }
      if (request.method === 'DELETE') {
        deleted.push(request.path.split('/').pop()!);
        return { deleted: true };
      }
      return undefined;
    },
  });
  const onSelect = vi.fn();
  const onNew = vi.fn();
  const view = render(
    withSession(
      fakeSession(),
      testQueryClient(),
      <AssistantConversation scope="note" jobId="job_1" selectedId={selectedId} onNew={onNew} onSelect={onSelect} />,
    ),
  );
  return { service, onSelect, onNew, listed, deleted, view };
}

async function openHistory() {
  fireEvent.click(screen.getByRole('button', { name: 'History' }));
  return screen.findByRole('button', { name: /^Chat A/ });
}

describe('opening saved chats', () => {
  it('lists the chats of the scope and opens one', async () => {
    const { onSelect, listed } = setup((id) => ({ id, turns: [turn()] }));
    await openHistory();
    expect(listed[0]).toBe('/assistant/conversations?scope=note&jobId=job_1');
    const history = screen.getByRole('dialog', { name: 'History' });
    expect(within(history).getByRole('button', { name: /^Chat B/ }).textContent).toContain('Mar 3');
    fireEvent.click(within(history).getByRole('button', { name: /^Chat A/ }));
    await waitFor(() => expect(onSelect).toHaveBeenCalledWith(expect.objectContaining({ id: 'a' })));
    expect(screen.queryByRole('dialog', { name: 'History' })).toBeNull();
  });

  it('a late reply for A after B was opened still shows B', async () => {
    const replyA = deferred<Conversation>();
    const { onSelect, onNew } = setup((id) => (id === 'a' ? replyA.promise : { id, turns: [turn({ id: 'tb' })] }));
    fireEvent.click(await openHistory());
    // While A is on its way the rows are disabled; a new chat leaves A behind.
    await waitFor(() => expect((screen.getByRole('button', { name: /^Chat A/ }) as HTMLButtonElement).disabled).toBe(true));
    fireEvent.click(screen.getByRole('button', { name: 'New chat' }));
    expect(onNew).toHaveBeenCalledTimes(1);
    await openHistory();
    fireEvent.click(screen.getByRole('button', { name: /^Chat B/ }));
    await waitFor(() => expect(onSelect).toHaveBeenCalledTimes(1));
    await act(async () => replyA.resolve({ id: 'a', turns: [turn()] }));
    expect(onSelect).toHaveBeenCalledTimes(1);
    expect(onSelect.mock.calls[0]![0].id).toBe('b');
  });

  it('follows a pending turn every 2 s until it finishes', async () => {
    vi.useFakeTimers({ shouldAdvanceTime: true });
    try {
      let reads = 0;
      const { onSelect } = setup((id) => ({ id, turns: [turn(++reads < 3 ? { status: 'pending', answer: null } : {})] }));
      fireEvent.click(await openHistory());
      await waitFor(() => expect(onSelect).toHaveBeenCalledTimes(1));
      await act(async () => vi.advanceTimersByTimeAsync(2_000));
      await waitFor(() => expect(onSelect).toHaveBeenCalledTimes(2));
      await act(async () => vi.advanceTimersByTimeAsync(2_000));
      await waitFor(() => expect(onSelect).toHaveBeenCalledTimes(3));
      expect(onSelect.mock.calls[2]![0].turns[0].status).toBe('completed');
      await act(async () => vi.advanceTimersByTimeAsync(6_000));
      expect(onSelect).toHaveBeenCalledTimes(3);
    } finally {
      vi.useRealTimers();
    }
  });

  it('loads older turns and merges them by ordinal, each once', async () => {
    const { onSelect } = setup((id, url) =>
      url.searchParams.get('turnCursor') === 'older'
        ? { id, turns: [turn({ id: 't1', ordinal: 1 }), turn({ id: 't2', ordinal: 2 })] }
        : { id, turns: [turn({ id: 't2', ordinal: 2 }), turn({ id: 't3', ordinal: 3 })], nextTurnCursor: 'older' },
    );
    fireEvent.click(await openHistory());
    const older = await screen.findByRole('button', { name: 'Load older' });
    fireEvent.click(older);
    await waitFor(() => expect(onSelect).toHaveBeenCalledTimes(2));
    const merged = onSelect.mock.calls[1]![0] as Conversation;
    expect(merged.turns.map((t) => t.id)).toEqual(['t1', 't2', 't3']);
    expect(merged.nextTurnCursor ?? null).toBeNull();
    expect(screen.queryByRole('button', { name: 'Load older' })).toBeNull();
  });
});

describe('deleting', () => {
  async function deleteByKeyboard(title: string) {
    await openHistory();
    const more = screen.getByRole('button', { name: `More options for ${title}` });
    more.focus();
    fireEvent.click(more);
    const item = await screen.findByRole('menuitem', { name: 'Delete chat' });
    expect(screen.getByRole('menu', { name: `Options for ${title}` })).toBeTruthy();
    await waitFor(() => expect(document.activeElement).toBe(item));
    fireEvent.keyDown(item, { key: 'Escape' });
    expect(screen.queryByRole('menu')).toBeNull();
    expect(document.activeElement).toBe(more);
    fireEvent.click(more);
    fireEvent.click(await screen.findByRole('menuitem', { name: 'Delete chat' }));
    const confirm = screen.getByRole('group', { name: `Confirm delete ${title}` });
    await waitFor(() => expect(document.activeElement).toBe(within(confirm).getByRole('button', { name: 'Cancel' })));
    fireEvent.click(within(confirm).getByRole('button', { name: 'Delete' }));
  }

  it('deleting the chat on screen empties the view through onNew', async () => {
    const { onNew, deleted } = setup((id) => ({ id, turns: [] }), 'a');
    await deleteByKeyboard('Chat A');
    await waitFor(() => expect(deleted).toEqual(['a']));
    await waitFor(() => expect(onNew).toHaveBeenCalledTimes(1));
    await waitFor(() => expect(document.activeElement).toBe(screen.getByRole('button', { name: 'History' })));
  });

  it('deleting another chat leaves the view alone and the list refreshed', async () => {
    const { onNew, deleted, listed } = setup((id) => ({ id, turns: [] }), 'a');
    await deleteByKeyboard('Chat B');
    await waitFor(() => expect(deleted).toEqual(['b']));
    await waitFor(() => expect(screen.queryByRole('button', { name: /^Chat B/ })).toBeNull());
    expect(listed.length).toBeGreaterThan(1);
    expect(onNew).not.toHaveBeenCalled();
    await waitFor(() => expect(document.activeElement).toBe(screen.getByRole('region', { name: 'Saved chats' })));
  });

  it('Cancel returns focus to the row’s menu button', async () => {
    setup((id) => ({ id, turns: [] }));
    await openHistory();
    fireEvent.click(screen.getByRole('button', { name: 'More options for Chat A' }));
    fireEvent.click(await screen.findByRole('menuitem', { name: 'Delete chat' }));
    fireEvent.click(screen.getByRole('button', { name: 'Cancel' }));
    await waitFor(() => expect(document.activeElement).toBe(screen.getByRole('button', { name: 'More options for Chat A' })));
  });
});

describe('history popover placement', () => {
  it.each([
    ['below when there is room', { top: 100, bottom: 140, right: 900 }, 1200, 800, { top: 148, left: 516, width: 384, maxHeight: 544 }],
    ['above with little room below and more above', { top: 600, bottom: 640, right: 900 }, 1200, 800, { bottom: 208, maxHeight: 544 }],
    ['below when little room both ways but more below', { top: 100, bottom: 140, right: 900 }, 1200, 330, { top: 148, maxHeight: 166 }],
    ['kept 16 px from the left edge', { top: 10, bottom: 40, right: 200 }, 1200, 800, { left: 16 }],
    ['kept 16 px from the right edge on a narrow window', { top: 10, bottom: 40, right: 390 }, 360, 800, { left: 16, width: 328 }],
  ])('%s', (_name, controls, width, height, expected) => {
    expect(historyPopoverPlacement(controls, width, height)).toMatchObject(expected);
  });
});

describe('mergeOlderTurns', () => {
  it('keeps each turn once, the first copy, ordered by ordinal, with the older page’s cursor', () => {
    const open: Conversation = { id: 'c', turns: [turn({ id: 't3', ordinal: 3, answer: 'open copy' })], nextTurnCursor: 'x' };
    const newest: Conversation = { id: 'c', title: 'New title', turns: [turn({ id: 't3', ordinal: 3 }), turn({ id: 't4', ordinal: 4 })], nextTurnCursor: 'x' };
    const older: Conversation = { id: 'c', turns: [turn({ id: 't2', ordinal: 2 })], nextTurnCursor: 'y' };
    const merged = mergeOlderTurns(open, newest, older);
    expect(merged.turns.map((t) => [t.id, t.answer])).toEqual([['t2', 'Stored answer'], ['t3', 'open copy'], ['t4', 'Stored answer']]);
    expect(merged.title).toBe('New title');
    expect(merged.nextTurnCursor).toBe('y');
  });
});
