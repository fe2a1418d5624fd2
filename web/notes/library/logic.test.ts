import { afterEach, beforeEach, describe, expect, it } from 'vitest';
import type { LibraryNote } from '../types';
import { excerptPieces, noteTitle } from './cardText';
import { collectionParams, initialParams, pageRange, paramsFit, previousOffset } from './collections';
import { dateGroupOf, librarySections, localDayDifference } from './dateGroups';

function note(id: string, createdAt: string, extra: Partial<LibraryNote> = {}): LibraryNote {
  return {
    job: {
      id,
      mode: 'meeting',
      status: 'completed',
      inputType: 'audio',
      title: id,
      createdAt,
      updatedAt: createdAt,
      errorMessage: null,
    },
    pinnedAt: null,
    archivedAt: null,
    workstreamCount: 0,
    folder: null,
    ...extra,
  };
}

describe('date groups in local days', () => {
  const original = process.env.TZ;
  beforeEach(() => {
    // A zone with a daylight-saving change, so a day of 23 hours occurs.
    process.env.TZ = 'Europe/Berlin';
  });
  afterEach(() => {
    process.env.TZ = original;
  });

  it.each([
    ['23:59 yesterday, seen at 00:01', [2026, 5, 9, 23, 59], [2026, 5, 10, 0, 1], 'YESTERDAY'],
    ['later today', [2026, 5, 10, 23, 0], [2026, 5, 10, 0, 1], 'TODAY'],
    ['in the future', [2026, 6, 1], [2026, 5, 10], 'TODAY'],
    ['across the spring change (23-hour day)', [2026, 2, 28, 23, 30], [2026, 2, 29, 23, 30], 'YESTERDAY'],
    ['seven days across the autumn change', [2026, 9, 20, 12], [2026, 9, 27, 12], 'PREVIOUS 7 DAYS'],
    ['eight days', [2026, 5, 2], [2026, 5, 10], 'PREVIOUS 30 DAYS'],
    ['thirty days', [2026, 4, 11], [2026, 5, 10], 'PREVIOUS 30 DAYS'],
    ['last December, seen in January', [2025, 11, 3], [2026, 0, 20], 'DECEMBER 2025'],
    ['March of this year', [2026, 2, 3], [2026, 5, 10], 'MARCH'],
  ] as [string, number[], number[], string][])('%s', (_name, date, now, label) => {
    const local = (parts: number[]) => new Date(...(parts as [number, number, number, number?, number?]));
    expect(dateGroupOf(local(date), local(now), 'en-US').label).toBe(label);
  });

  it('counts the 23-hour day as one day', () => {
    expect(localDayDifference(new Date(2026, 2, 29, 0, 0), new Date(2026, 2, 30, 0, 0))).toBe(1);
    expect(dateGroupOf(new Date(2025, 11, 3), new Date(2026, 0, 20), 'en-US').key).toBe('month-2025-12');
  });

  it('sorts newest first, ties by job id descending, groups in first-seen order', () => {
    const now = new Date(2026, 5, 10, 12);
    const same = new Date(2026, 5, 10, 9).toISOString();
    const sections = librarySections(
      [note('job_a', same), note('job_old', new Date(2026, 1, 2).toISOString()), note('job_c', same), note('job_b', new Date(2026, 5, 9, 8).toISOString())],
      false,
      now,
      'en-US',
    );
    expect(sections.map((s) => [s.label, s.items.map((n) => n.job.id)])).toEqual([
      ['TODAY', ['job_c', 'job_a']],
      ['YESTERDAY', ['job_b']],
      ['FEBRUARY', ['job_old']],
    ]);
  });
});

describe('pinned, archived and search grouping', () => {
  const now = new Date(2026, 5, 10, 12);
  const today = new Date(2026, 5, 10, 9).toISOString();
  const notes = [
    note('job_1', today),
    note('job_pinned', new Date(2026, 0, 5).toISOString(), { pinnedAt: today }),
    note('job_pinned_archived', today, { pinnedAt: today, archivedAt: today }),
  ];

  it('pulls out pinned Notes, but an archived pinned Note stays in its date group', () => {
    const sections = librarySections(notes, false, now, 'en-US');
    expect(sections.map((s) => [s.label, s.items.map((n) => n.job.id)])).toEqual([
      ['Pinned', ['job_pinned']],
      ['TODAY', ['job_pinned_archived', 'job_1']],
    ]);
  });

  it('with a search lists everything under "Results" in the service order', () => {
    const sections = librarySections(notes, true, now, 'en-US');
    expect(sections).toEqual([{ key: 'results', label: 'Results', items: notes }]);
  });
});

describe('collections and paging', () => {
  it('turns collections into request parameters, always naming the page size', () => {
    expect(collectionParams('folder:f/1')).toEqual({ view: 'all', folderId: 'f/1' });
    expect(collectionParams('archived')).toEqual({ view: 'archived' });
    expect(initialParams('shared', 'unfiled')).toEqual({ scope: 'shared', view: 'unfiled', offset: 0, limit: 50 });
    expect(paramsFit(initialParams('own', 'folder:a'), 'own', 'folder:a')).toBe(true);
    expect(paramsFit(initialParams('own', 'folder:a'), 'own', 'folder:b')).toBe(false);
    expect(paramsFit(initialParams('own', 'all'), 'shared', 'all')).toBe(false);
  });

  it('steps back by 50 at most to 0 and names the range shown', () => {
    expect([previousOffset(120), previousOffset(30), previousOffset(0)]).toEqual([70, 0, 0]);
    expect(pageRange(50, { notes: new Array(50).fill(null), total: 188 })).toBe('51–100 of 188');
    expect(pageRange(150, { notes: new Array(38).fill(null), total: 188 })).toBe('151–188 of 188');
  });
});

describe('card texts', () => {
  it('names an untitled Note by mode and input, and falls back when the title is blank', () => {
    expect(noteTitle({ title: null, mode: 'study', inputType: 'document' })).toBe('Study document analysis');
    expect(noteTitle({ title: '  **Roadmap**  review ', mode: 'general', inputType: 'text' })).toBe('Roadmap review');
    expect(noteTitle({ title: '   ', mode: 'general', inputType: 'text' })).toBe('Untitled note');
  });

  const marks = (match: Parameters<typeof excerptPieces>[0]) =>
    excerptPieces(match).filter((p) => p.marked).map((p) => p.text);

  it.each([
    ['marks each range where the text occurs in the excerpt', [{ start: 4, end: 9 }, { start: 15, end: 20 }], ['alpha', 'gamma']],
    ['ignores invalid ranges', [{ start: -1, end: 3 }, { start: 5, end: 5 }, { start: 15, end: 99 }, { start: 1.5, end: 3 }, { start: 4, end: 9 }], ['alpha']],
    ['skips a range overlapping the one before', [{ start: 4, end: 14 }, { start: 10, end: 20 }], ['alpha beta']],
  ])('%s', (_name, ranges, expected) => {
    const match = { section: 'summary', excerpt: '…see the alpha beta gamma here…', text: 'the alpha beta gamma', ranges, fingerprint: 'f' };
    expect(marks(match)).toEqual(expected);
    expect(excerptPieces(match).map((p) => p.text).join('')).toBe(match.excerpt);
  });

  it('marks nothing when the text is not in the excerpt', () => {
    expect(marks({ section: 'notes', excerpt: 'something else', text: 'alpha', ranges: [{ start: 0, end: 5 }], fingerprint: 'f' })).toEqual([]);
  });
});
