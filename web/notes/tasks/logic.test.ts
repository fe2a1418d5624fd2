import { afterEach, beforeEach, describe, expect, it } from 'vitest';
import {
  countDelta,
  formatTaskDate,
  isCalendarDate,
  isOverdue,
  localToday,
  parseEvidencePassage,
  searchTasks,
  sortDone,
  sortTodo,
  taskHeadingId,
  taskSourceLabel,
  tasksMarkdown,
  workstreamOrder,
} from './logic';
import type { Task } from './types';

function task(id: string, over: Partial<Task> = {}): Task {
  return {
    id,
    title: id,
    owner: null,
    dueDate: null,
    status: 'todo',
    createdAt: '2026-03-01T09:00:00Z',
    updatedAt: '2026-03-01T09:00:00Z',
    completedAt: null,
    ...over,
  };
}

describe('today and overdue, in a fixed time zone', () => {
  const zone = process.env.TZ;
  beforeEach(() => {
    process.env.TZ = 'Pacific/Auckland';
  });
  afterEach(() => {
    process.env.TZ = zone;
  });

  it('today is the local calendar date, not the UTC one', () => {
    // 20:30 UTC on 4 March is already 5 March in Auckland (UTC+13).
    expect(localToday(new Date('2026-03-04T20:30:00Z'))).toBe('2026-03-05');
  });

  it.each([
    ['due yesterday, to do', { dueDate: '2026-03-04' }, true],
    ['due yesterday, done', { dueDate: '2026-03-04', status: 'done' as const }, false],
    ['due today', { dueDate: '2026-03-05' }, false],
    ['no due date', {}, false],
  ])('%s', (_name, over, overdue) => {
    const today = localToday(new Date('2026-03-04T20:30:00Z'));
    expect(isOverdue(task('t', over), today)).toBe(overdue);
  });
});

describe('sorting', () => {
  it('to do: dated first by date, then by creation; undated by creation; done tasks left out', () => {
    const list = [
      task('undated-late', { createdAt: '2026-03-02T00:00:00Z' }),
      task('apr', { dueDate: '2026-04-01' }),
      task('mar-b', { dueDate: '2026-03-10', createdAt: '2026-03-01T10:00:00Z' }),
      task('undated-early', { createdAt: '2026-02-01T00:00:00Z' }),
      task('mar-a', { dueDate: '2026-03-10', createdAt: '2026-03-01T08:00:00Z' }),
      task('done', { status: 'done', dueDate: '2026-01-01' }),
    ];
    expect(sortTodo(list).map((t) => t.id)).toEqual(['mar-a', 'mar-b', 'apr', 'undated-early', 'undated-late']);
  });

  it('done: latest finished first, falling back to the last update', () => {
    const list = [
      task('a', { status: 'done', completedAt: '2026-03-02T00:00:00Z' }),
      task('b', { status: 'done', completedAt: null, updatedAt: '2026-03-05T00:00:00Z' }),
      task('c', { status: 'done', completedAt: '2026-03-03T00:00:00Z' }),
      task('todo'),
    ];
    expect(sortDone(list).map((t) => t.id)).toEqual(['b', 'c', 'a']);
  });

  it('Workstream lists bring tasks being analysed to the front, order otherwise kept', () => {
    const list = [task('1', { lifecycle: 'active' }), task('2', { lifecycle: 'analyzing' }), task('3', { lifecycle: 'active' })];
    expect(workstreamOrder(list).map((t) => t.id)).toEqual(['2', '1', '3']);
  });
});

describe('search', () => {
  it('matches titles and owners, ignoring case and extra white space', () => {
    const list = [task('a', { title: 'Book the  venue', owner: 'Ana' }), task('b', { title: 'Send invoices', owner: 'Ben' })];
    expect(searchTasks(list, '  VENUE ').map((t) => t.id)).toEqual(['a']);
    expect(searchTasks(list, 'venue ana').map((t) => t.id)).toEqual(['a']);
    expect(searchTasks(list, 'ben').map((t) => t.id)).toEqual(['b']);
    expect(searchTasks(list, '')).toHaveLength(2);
  });
});

describe('source labels', () => {
  it.each([
    ['from three Notes, edited', { origin: 'note_derived', sourceNotes: [{ title: 'Kick-off' }, { title: 'B' }, { title: 'C' }], sourceLabel: 'Edited here' }, 'From “Kick-off” +2 more · Edited here'],
    ['from one Note', { origin: 'note_derived', sourceNotes: [{ title: 'Kick-off' }], sourceLabel: 'Kick-off' }, 'From “Kick-off”'],
    ['derived but without Notes', { origin: 'note_derived', sourceNotes: [], sourceLabel: 'Chat' }, 'Chat'],
    ['added by hand', { origin: null, sourceLabel: 'Added in Workstream' }, 'Added in Workstream'],
    ['nothing', {}, null],
  ])('%s', (_name, over, label) => {
    expect(taskSourceLabel(task('t', over as Partial<Task>))).toBe(label);
  });
});

describe('count deltas', () => {
  it.each([
    ['completing an active task', { lifecycle: 'active' }, { lifecycle: 'done', status: 'done' }, { active: -1, needsReview: 0, closed: 1 }],
    ['archiving a task under review', { lifecycle: 'needs_review', reviewState: 'open' }, { lifecycle: 'archived', reviewState: 'open' }, { active: 0, needsReview: 0, closed: 1 }],
    ['keeping a review', { lifecycle: 'active', reviewState: 'open' }, { lifecycle: 'active', reviewState: null }, { active: 0, needsReview: -1, closed: 0 }],
    ['an analysed task counts as active', { lifecycle: 'analyzing' }, { lifecycle: 'active' }, { active: 0, needsReview: 0, closed: 0 }],
  ])('%s', (_name, before, after, delta) => {
    expect(countDelta(task('t', before as Partial<Task>), task('t', after as Partial<Task>))).toEqual(delta);
  });

  it('a missing version is in no view', () => {
    expect(countDelta(null, task('t', { lifecycle: 'active' }))).toEqual({ active: 1, needsReview: 0, closed: 0 });
    expect(countDelta(task('t', { lifecycle: 'done' }), undefined)).toEqual({ active: 0, needsReview: 0, closed: -1 });
  });
});

describe('texts', () => {
  it('Markdown copy in the given order, with only the parts that are set', () => {
    const list = [
      task('a', { title: 'Book venue', owner: 'Ana', dueDate: '2026-04-01' }),
      task('b', { title: 'Send deck', status: 'done' }),
      task('c', { title: 'Call vendor', dueDate: '2026-04-02' }),
    ];
    expect(tasksMarkdown('Action items', list)).toBe(
      '## Action items\n\n- [ ] Book venue (Owner: Ana, Due: 2026-04-01)\n- [x] Send deck\n- [ ] Call vendor (Due: 2026-04-02)',
    );
  });

  it('Markdown copy of an empty list', () => {
    expect(tasksMarkdown('Next steps', [])).toBe('## Next steps\n\nNo tasks yet.');
  });

  it('heading ids', () => {
    expect(taskHeadingId('Review  checklist')).toBe('task-heading-review-checklist');
  });

  it.each([
    ['owner and due date', 'task', 'Draft the plan. Owner: Kai Lee. Due: 2026-05-02.', { text: 'Draft the plan.', owner: 'Kai Lee', dueDate: '2026-05-02' }],
    ['any case and spacing', 'task', 'Ship it. owner :Ana . DUE : 2026-01-09 .', { text: 'Ship it.', owner: 'Ana', dueDate: '2026-01-09' }],
    ['only a due date', 'task', 'Ship it. Due: 2026-01-09.', { text: 'Ship it.', owner: null, dueDate: '2026-01-09' }],
    ['a due date not last stays', 'task', 'Due: 2026-01-09. Then ship.', { text: 'Due: 2026-01-09. Then ship.', owner: null, dueDate: null }],
    ['other passages as they come', 'transcript', 'Owner: Ana.', { text: 'Owner: Ana.', owner: null, dueDate: null }],
  ])('evidence passage: %s', (_name, type, text, expected) => {
    expect(parseEvidencePassage(type, text)).toEqual(expected);
  });

  it('dates in US English read in UTC; unreadable ones unchanged', () => {
    expect(formatTaskDate('2026-03-04')).toBe('Mar 4, 2026');
    expect(formatTaskDate('2026-03-04T23:30:00-05:00')).toBe('Mar 5, 2026');
    expect(formatTaskDate('soon')).toBe('soon');
  });

  it('calendar dates', () => {
    expect(['2026-02-28', '2028-02-29', '2026-02-29', '2026-13-01', '26-01-01'].map(isCalendarDate)).toEqual([true, true, false, false, false]);
  });
});
