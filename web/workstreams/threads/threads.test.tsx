// @vitest-environment jsdom
import { cleanup, fireEvent, render, screen } from '@testing-library/react';
import { afterEach, describe, expect, it, vi } from 'vitest';
import type { MemoryFact, Thread, ThreadDetail } from '../types';
import { ThreadList } from './ThreadList';
import { ThreadReader } from './ThreadReader';
import { ThreadSummary } from './ThreadSummary';

afterEach(() => cleanup());

const fact = (i: number): MemoryFact => ({ id: `f${i}`, type: i % 2 ? 'task' : 'decision', title: `Item ${i}`, sourceCount: i === 1 ? 1 : 3 });

function thread(id: string, overrides: Partial<Thread> = {}): Thread {
  return {
    id,
    name: `Thread ${id}`,
    summary: `About ${id}`,
    status: 'active',
    isSystem: false,
    factCount: 2,
    evidenceCount: 1,
    factIds: [],
    anchors: [],
    ...overrides,
  };
}

describe('ThreadSummary', () => {
  it('lists three of seven active threads, counted as such', () => {
    const threads = Array.from({ length: 7 }, (_, i) => thread(`t${i}`));
    threads.unshift(thread('done', { status: 'settled' }));
    render(<ThreadSummary threads={threads} heading="Connected threads" description="" onAskThread={() => {}} onOpenThread={() => {}} onShowAll={() => {}} />);
    expect(screen.getByText('3 open threads')).toBeTruthy();
    expect(screen.getAllByRole('button', { name: /^Open thread: / }).map((b) => b.getAttribute('aria-label'))).toEqual([
      'Open thread: Thread t0',
      'Open thread: Thread t1',
      'Open thread: Thread t2',
    ]);
    expect(screen.getAllByText('2 items · 1 source excerpt')).toHaveLength(3);
  });
});

function list(threads: Thread[], extra: Partial<Parameters<typeof ThreadList>[0]> = {}) {
  const props = {
    threads,
    focusedThreadIds: null,
    onAskThread: vi.fn(),
    onOpenThread: vi.fn(),
    onShowSources: vi.fn(),
    onShowAllThreads: vi.fn(),
    onCreateThread: vi.fn(),
    onRestoreAiOrganization: vi.fn(),
    isCreating: false,
    isRestoringAi: false,
    ...extra,
  };
  render(<ThreadList {...props} />);
  return props;
}

describe('ThreadList', () => {
  it('finds a thread by an anchor title and says when nothing matches', () => {
    list([thread('a', { anchors: [{ id: 'x', type: 'risk', title: 'Vendor lock-in', sourceCount: 2 }] }), thread('b')]);
    fireEvent.change(screen.getByRole('searchbox', { name: 'Search threads' }), { target: { value: 'LOCK-IN' } });
    expect(screen.getByRole('button', { name: 'Open thread: Thread a' })).toBeTruthy();
    expect(screen.queryByRole('button', { name: 'Open thread: Thread b' })).toBeNull();
    expect(screen.getByRole('button', { name: 'Show sources for Vendor lock-in' }).textContent).toContain('(2 sources)');
    fireEvent.change(screen.getByRole('searchbox', { name: 'Search threads' }), { target: { value: 'nothing' } });
    expect(screen.getByText('No active threads match “nothing”.')).toBeTruthy();
  });

  it('opens a thread from the card but not from a control inside it', () => {
    const props = list([thread('a', { anchors: [{ id: 'x', type: 'risk', title: 'Risky', sourceCount: 1 }] })]);
    fireEvent.click(screen.getByRole('button', { name: 'Show sources for Risky' }));
    expect(props.onOpenThread).not.toHaveBeenCalled();
    expect(props.onShowSources).toHaveBeenCalled();
    fireEvent.click(screen.getByText('About a'));
    expect(props.onOpenThread).toHaveBeenCalledTimes(1);
  });

  it('creates a thread from a trimmed name and asks before rebuilding', () => {
    const props = list([thread('a')]);
    fireEvent.click(screen.getByRole('button', { name: 'New thread' }));
    const create = screen.getByRole('button', { name: 'Create thread' }) as HTMLButtonElement;
    expect(create.disabled).toBe(true);
    fireEvent.change(screen.getByRole('textbox', { name: 'New thread name' }), { target: { value: '  Release checklist ' } });
    fireEvent.click(create);
    expect(props.onCreateThread).toHaveBeenCalledWith('Release checklist');
    fireEvent.click(screen.getByRole('button', { name: 'Rebuild AI threads' }));
    expect(screen.getByText('Rebuild the AI threads and clear manual thread changes?')).toBeTruthy();
    fireEvent.click(screen.getByRole('button', { name: 'Confirm rebuild AI threads' }));
    expect(props.onRestoreAiOrganization).toHaveBeenCalled();
  });

  it('describes a system thread without anchors', () => {
    list([thread('s', { isSystem: true, factCount: 4 })]);
    expect(screen.getByText('4 items needs a clearer place.')).toBeTruthy();
  });
});

function detail(facts: number, overrides: Partial<ThreadDetail> = {}): ThreadDetail {
  return { ...thread('r'), facts: Array.from({ length: facts }, (_, i) => fact(i)), evidence: [{}, {}], ...overrides };
}

function reader(t: ThreadDetail, all: Thread[]) {
  const props = {
    thread: t,
    allThreads: all,
    onBack: vi.fn(),
    onAskThread: vi.fn(),
    onRenameThread: vi.fn(),
    onSetStatus: vi.fn(),
    onMoveFact: vi.fn(),
    onDeleteThread: vi.fn(),
    isUpdating: false,
    isMovingFact: false,
    isDeleting: false,
  };
  render(<ThreadReader {...props} />);
  return props;
}

describe('ThreadReader', () => {
  it('shows twelve of thirteen items with a toggle for the rest', () => {
    reader(detail(13), [thread('r')]);
    expect(screen.getByText('13 items')).toBeTruthy();
    expect(screen.getByText('2 source excerpts')).toBeTruthy();
    expect(screen.getAllByText(/^Item \d+$/)).toHaveLength(12);
    fireEvent.click(screen.getByRole('button', { name: 'Show all 13 items' }));
    expect(screen.getAllByText(/^Item \d+$/)).toHaveLength(13);
    expect(screen.getByRole('button', { name: 'Show fewer items' })).toBeTruthy();
  });

  it('offers organizing only when there is another thread', () => {
    reader(detail(3), [thread('r')]);
    expect(screen.queryByRole('button', { name: 'Organize items' })).toBeNull();
    cleanup();
    const props = reader(detail(3), [thread('r'), thread('other')]);
    fireEvent.click(screen.getByRole('button', { name: 'Organize items' }));
    expect(screen.getByText('Move only the items that belong in another thread.')).toBeTruthy();
    fireEvent.click(screen.getByRole('button', { name: 'Move Item 0 to another thread' }));
    fireEvent.click(screen.getByRole('option', { name: 'Move to Thread other' }));
    expect(props.onMoveFact).toHaveBeenCalledWith('f0', 'other');
  });

  it('gives the system thread no rename, status or remove actions', () => {
    reader(detail(2, { isSystem: true, name: 'Needs organizing' }), [thread('r')]);
    for (const name of ['Rename thread', 'Mark as done', 'Remove thread']) expect(screen.queryByRole('button', { name })).toBeNull();
    expect(screen.getByText('About r')).toBeTruthy();
  });

  it('renames with the trimmed name, changes status and confirms removal', () => {
    const props = reader(detail(2), [thread('r')]);
    fireEvent.click(screen.getByRole('button', { name: 'Rename thread' }));
    fireEvent.change(screen.getByRole('textbox', { name: 'Thread name' }), { target: { value: '  Renamed  ' } });
    fireEvent.click(screen.getByRole('button', { name: 'Save thread name' }));
    expect(props.onRenameThread).toHaveBeenCalledWith('Renamed');
    fireEvent.click(screen.getByRole('button', { name: 'Mark as done' }));
    expect(props.onSetStatus).toHaveBeenCalledWith('settled');
    fireEvent.click(screen.getByRole('button', { name: 'Remove thread' }));
    fireEvent.click(screen.getByRole('button', { name: 'Confirm remove thread' }));
    expect(props.onDeleteThread).toHaveBeenCalledWith('r');
  });
});
