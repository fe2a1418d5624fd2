// @vitest-environment jsdom
import { cleanup, fireEvent, render, screen, within } from '@testing-library/react';
import { afterEach, describe, expect, it, vi } from 'vitest';
import type { Candidate, Evidence } from '../types';
import { ChangesView } from './ChangesView';
import { ItemSourcesPanel } from './ItemSourcesPanel';
import { cleanPassageLabel, passageGroups } from './labels';
import { NeedsReview } from './NeedsReview';

afterEach(() => cleanup());

const candidates: Candidate[] = Array.from({ length: 20 }, (_, i) => ({
  id: `c${i}`,
  type: i === 4 ? 'possible_conflict' : 'changed_owner',
  title: `Change ${i + 1}`,
  description: i === 4 ? 'Two notes name different dates' : '',
  sourceCount: i === 0 ? 1 : 2,
}));

function changes(overrides: Partial<Parameters<typeof ChangesView>[0]> = {}) {
  return render(
    <ChangesView
      candidates={candidates}
      events={[]}
      isLoading={false}
      error={null}
      isUpdating={false}
      onShowCandidateSources={() => {}}
      onShowEventSources={() => {}}
      onUpdateStatus={() => {}}
      {...overrides}
    />,
  );
}

describe('ChangesView', () => {
  it('pages twenty candidates eight at a time', () => {
    changes();
    expect(screen.getByText('1-8 of 20')).toBeTruthy();
    expect(screen.getByText('Page 1 of 3')).toBeTruthy();
    expect((screen.getByRole('button', { name: 'Previous change page' }) as HTMLButtonElement).disabled).toBe(true);
    fireEvent.click(screen.getByRole('button', { name: 'Next change page' }));
    fireEvent.click(screen.getByRole('button', { name: 'Next change page' }));
    expect(screen.getByText('17-20 of 20')).toBeTruthy();
    expect(screen.getAllByRole('group', { name: /^Actions for / })).toHaveLength(4);
    expect((screen.getByRole('button', { name: 'Next change page' }) as HTMLButtonElement).disabled).toBe(true);
  });

  it('finds candidates by their type label and goes back to the first page on a search', () => {
    changes();
    fireEvent.click(screen.getByRole('button', { name: 'Next change page' }));
    fireEvent.change(screen.getByRole('searchbox', { name: 'Search changes' }), { target: { value: '  notes   DISAGREE ' } });
    expect(screen.getByText('1 of 1')).toBeTruthy();
    expect(screen.getByRole('button', { name: 'Show sources for Change 5' })).toBeTruthy();
    expect(screen.getByText('Notes disagree · 2 sources')).toBeTruthy();
  });

  it('switches to accepted changes with their counts and empty text', () => {
    changes();
    expect(screen.getByRole('button', { name: 'Review 20' }).getAttribute('aria-pressed')).toBe('true');
    fireEvent.click(screen.getByRole('button', { name: 'Accepted 0' }));
    expect(screen.getByText('No accepted changes yet.')).toBeTruthy();
    expect(screen.getByText('0 items')).toBeTruthy();
  });
});

describe('NeedsReview', () => {
  it('shows only the limit with a way to the rest, and reports decisions', () => {
    const onUpdate = vi.fn();
    const onMore = vi.fn();
    render(
      <NeedsReview candidates={candidates.slice(0, 5)} isLoading={false} error={null} isUpdating={false} onShowSources={() => {}} onUpdateStatus={onUpdate} limit={2} onShowMore={onMore} />,
    );
    expect(screen.getAllByRole('group', { name: /^Actions for / })).toHaveLength(2);
    expect(screen.getByText('New owner mentioned · 1 source')).toBeTruthy();
    fireEvent.click(screen.getByRole('button', { name: 'Dismiss Change 2' }));
    expect(onUpdate).toHaveBeenCalledWith(candidates[1], 'dismissed');
    fireEvent.click(screen.getByRole('button', { name: 'View all review items' }));
    expect(onMore).toHaveBeenCalled();
  });
});

const note = { title: 'Planning call', mode: 'meeting', createdAt: '2026-03-01T10:00:00Z' };
const evidence: Evidence[] = [
  { sourceKind: 'note', note, file: null, sourceLabel: 'Planning call - Key point 2', sourceText: 'Ana  owns the\nrelease.', timestampRef: '00:12' },
  { sourceKind: 'note', note, file: null, sourceLabel: 'Planning call', sourceText: 'Ana owns the release.', timestampRef: '00:12' },
  { sourceKind: 'note', note, file: null, sourceLabel: 'Planning call', sourceText: 'Ana owns the release.', timestampRef: '00:40' },
  { sourceKind: 'file', note: null, file: { id: 'f1', title: 'Roadmap.pdf' }, sourceLabel: 'Page 2', sourceText: 'Q3 plan' },
  { sourceKind: 'user_task', note: null, file: null, sourceLabel: '', sourceText: 'Call Ana' },
];

describe('passages', () => {
  it('groups by file, Note and task, dropping a repeated quote with the same time reference', () => {
    const groups = passageGroups(evidence);
    expect(groups.map((g) => [g.title, g.meta.split(' · ')[0], g.passages.length])).toEqual([
      ['Planning call', 'Meeting', 2],
      ['Roadmap.pdf', 'Uploaded file', 1],
      ['Workstream task', 'Added here', 1],
    ]);
  });

  it.each([
    ['Planning call - Action item 3', 'Planning call'],
    ['Planning call – Summary', 'Planning call – Summary'],
    ['Lecture 4 - transcript excerpt', 'Lecture 4'],
    ['Notes - Study concept 12', 'Notes'],
    [' - Excerpt', 'Source'],
    ['', 'Source'],
  ])('cleans the label %j to %j', (label, clean) => {
    expect(cleanPassageLabel(label)).toBe(clean);
  });
});

describe('ItemSourcesPanel', () => {
  const target = { kind: 'fact' as const, id: 'f', title: 'Ana owns the release' };

  it('opens the group a citation refers to and disables one that matches nothing', () => {
    render(
      <ItemSourcesPanel
        target={target}
        sources={evidence}
        isLoading={false}
        error={null}
        explanation={{
          state: 'ready',
          retryEligible: true,
          run: null,
          statements: [{ text: 'Ana took it over.', citationIds: ['a', 'b'] }],
          citations: [
            { id: 'a', kind: 'meeting', note: { title: 'Planning call' }, excerpt: 'ana owns the release' },
            { id: 'b', kind: 'file', file: { title: 'Roadmap.pdf' }, excerpt: 'Nothing like it' },
          ],
        }}
        isExplanationLoading={false}
        onRefresh={() => {}}
        onClose={() => {}}
      />,
    );
    expect((screen.getByRole('button', { name: 'Source 2' }) as HTMLButtonElement).disabled).toBe(true);
    const group = screen.getByRole('button', { name: /Planning call/ });
    expect(group.getAttribute('aria-expanded')).toBe('false');
    fireEvent.click(screen.getByRole('button', { name: 'Source 1' }));
    expect(group.getAttribute('aria-expanded')).toBe('true');
    expect(group.textContent).toContain('2 excerpts');
    expect(within(screen.getByRole('complementary', { name: 'Sources' })).getByText('Meeting', { exact: false })).toBeTruthy();
  });

  it('waits on a queued explanation with the refresh disabled', () => {
    render(
      <ItemSourcesPanel
        target={{ kind: 'candidate', id: 'c', title: 'Owner may have changed' }}
        sources={[]}
        isLoading={false}
        error={null}
        explanation={{ state: 'pending', retryEligible: true, run: { status: 'queued' }, statements: [], citations: [] }}
        isExplanationLoading={false}
        onRefresh={() => {}}
        onClose={() => {}}
      />,
    );
    expect(screen.getByRole('status', { name: 'Waiting to update the explanation' })).toBeTruthy();
    expect((screen.getByRole('button', { name: 'Refresh explanation' }) as HTMLButtonElement).disabled).toBe(true);
    expect(screen.getByText('See what your earlier and newer sources say.')).toBeTruthy();
    expect(screen.getByText('There are no source excerpts for this item.')).toBeTruthy();
    expect(screen.queryByText('No explanation is available for this item.')).toBeNull();
  });
});
