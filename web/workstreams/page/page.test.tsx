// @vitest-environment jsdom
import { act, renderHook } from '@testing-library/react';
import { afterEach, describe, expect, it, vi } from 'vitest';
import type { Task, TaskPage } from '../../notes/tasks/types';
import type { SourceInventory, Workstream } from '../types';
import { incompleteText, nextHidden, pageFlags, redirectTarget, statusRow, withCountDelta, withTasks, type FlagInput } from './logic';
import { useStillUpdating } from './useStillUpdating';

afterEach(() => vi.useRealTimers());

const workstream = (over: Partial<Workstream> = {}): Workstream => ({
  id: 'w1',
  name: 'Launch',
  description: null,
  instructions: null,
  focus: null,
  appliedFocus: null,
  sourceCount: 2,
  readySourceCount: 2,
  noteCount: 2,
  updatedAt: '',
  latestRun: null,
  hasCompletedSnapshot: true,
  ...over,
});

const input = (over: Partial<FlagInput> = {}): FlagInput => ({
  workstream: workstream(),
  buildStarted: false,
  run: { status: 'completed', startedAt: '2026-01-01T00:00:00Z', factCount: 4 },
  runLoaded: true,
  runFailed: false,
  buildPending: false,
  inventory: { sources: [], sourceCapacity: { used: 2, limit: 20, remaining: 18 }, updating: false },
  readingBrief: true,
  latestBriefExists: true,
  latestBriefPending: false,
  ...over,
});

function row(over: Partial<FlagInput> = {}, still = false) {
  const flags = pageFlags(input(over));
  const i = input(over);
  return statusRow({ flags, latestBriefPending: false, overviewLoaded: true, run: i.run, still, briefShown: true, workstream: i.workstream });
}

describe('redirects', () => {
  it.each([
    ['a Workstream without sources goes to its chat', { workstream: workstream({ sourceCount: 0 }) }, '/workstreams/w%201/chat'],
    ['unless the add-sources dialog is open', { workstream: workstream({ sourceCount: 0 }), addSourcesOpen: true }, null],
    ['an id not in the loaded list goes back to the list', { workstream: null }, '/workstreams'],
    ['not while the list is refetching', { workstream: null, listFetching: true }, null],
    ['not before the list loaded', { workstream: null, listLoaded: false }, null],
    ['a Workstream with sources stays', {}, null],
  ])('%s', (_name, over, target) => {
    expect(redirectTarget({ id: 'w 1', workstream: workstream(), addSourcesOpen: false, listLoaded: true, listFetching: false, ...over })).toBe(target);
  });
});

describe('the status row', () => {
  it('shows the update while a build runs, and "Still updating" once 90 s passed', () => {
    const running = { run: { status: 'running', startedAt: '2026-01-01T00:00:00Z', factCount: 0 } };
    expect(row(running)).toEqual({ kind: 'updating', still: false, briefShown: true });
    expect(row(running, true)).toMatchObject({ kind: 'updating', still: true });
  });

  it.each([
    [0, 'Some sources still need another try.'],
    [1, 'One Note still needs another try.'],
    [3, '3 Notes still need another try.'],
  ])('"Update incomplete" with %i failed Notes', (failed, text) => {
    const inventory: SourceInventory = {
      sources: Array.from({ length: failed }, (_, i) => ({ id: `n${i}`, kind: 'note', title: '', createdAt: '', refreshStatus: 'failed' })),
      sourceCapacity: { used: 3, limit: 20, remaining: 17 },
      updating: false,
    };
    const result = row({ workstream: workstream({ refreshStatus: 'failed' }), inventory });
    expect(result).toEqual({ kind: 'incomplete', failedNotes: failed });
    expect(incompleteText(failed)).toBe(text);
  });

  it('a pending focus outranks an update; a failed run and an empty focused build have their own lines', () => {
    expect(row({ workstream: workstream({ focus: 'Launch risks', appliedFocus: null }) })).toEqual({ kind: 'focus', failed: false });
    expect(row({ run: { status: 'failed', startedAt: '', factCount: 0 } })).toEqual({ kind: 'failed' });
    expect(row({ workstream: workstream({ focus: 'x', appliedFocus: 'x' }), run: { status: 'completed', startedAt: '', factCount: 0 } })).toEqual({ kind: 'no-match' });
    expect(row()).toBeNull();
  });

  it('after creation the page is building until a run is known', () => {
    const flags = pageFlags(input({ buildStarted: true, run: null, runLoaded: false, readingBrief: false, latestBriefExists: false, workstream: workstream({ hasCompletedSnapshot: false }) }));
    expect(flags.building).toBe(true);
    expect(flags.firstBuild).toBe(true);
  });
});

describe('"Still updating"', () => {
  it('turns on 90 s after the run started, without a reload', () => {
    vi.useFakeTimers();
    vi.setSystemTime(new Date('2026-01-01T00:00:30Z'));
    const { result } = renderHook(() => useStillUpdating('running', '2026-01-01T00:00:00Z'));
    expect(result.current).toBe(false);
    act(() => vi.advanceTimersByTime(59_000));
    expect(result.current).toBe(false);
    act(() => vi.advanceTimersByTime(1_000));
    expect(result.current).toBe(true);
  });

  it('is off for a build that is not running', () => {
    vi.useFakeTimers();
    vi.setSystemTime(new Date('2026-01-01T01:00:00Z'));
    const { result } = renderHook(() => useStillUpdating('completed', '2026-01-01T00:00:00Z'));
    expect(result.current).toBe(false);
  });
});

describe('tasks', () => {
  const task = (id: string, status: 'todo' | 'done' = 'todo') => ({ id, status, title: id }) as Task;
  const pages = (...lists: Task[][]) => ({
    pageParams: lists.map((_, i) => (i === 0 ? null : `c${i}`)),
    pages: lists.map((tasks, i): TaskPage => ({ tasks, counts: { active: 3, needsReview: 1, closed: 0 }, nextCursor: i === lists.length - 1 ? null : `c${i + 1}` })),
  });

  it('count changes reach every page and never go below zero', () => {
    const next = withCountDelta(pages([task('a')], [task('b')]), { active: -4, needsReview: 0, closed: 1 })!;
    expect(next.pages.map((p) => p.counts)).toEqual([
      { active: 0, needsReview: 1, closed: 1 },
      { active: 0, needsReview: 1, closed: 1 },
    ]);
  });

  it('a new list goes back into the pages, each keeping its size and the last taking the rest', () => {
    const next = withTasks(pages([task('a'), task('b')], [task('c')]), [task('a'), task('c'), task('d'), task('e')])!;
    expect(next.pages.map((p) => p.tasks.map((t) => t.id))).toEqual([['a', 'c'], ['d', 'e']]);
  });

  it('a to-do task that leaves the list is hidden from attention; one that comes back shows again', () => {
    const hidden = nextHidden(new Set(), [task('a'), task('b'), task('x', 'done')], [task('b')]);
    expect([...hidden]).toEqual(['a']);
    expect([...nextHidden(hidden, [task('b')], [task('a'), task('b')])]).toEqual([]);
  });
});
