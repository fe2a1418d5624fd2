// @vitest-environment jsdom
import { act, cleanup, fireEvent, render, screen, within } from '@testing-library/react';
import { afterEach, describe, expect, it, vi } from 'vitest';
import { fakeService, fakeSession, testQueryClient, withSession } from '../../testing/session';
import type { Task } from '../tasks/types';
import type { Job } from '../types';
import { MatchHighlighter } from './MatchHighlighter';
import { NoteMarkdown } from './NoteMarkdown';
import { NoteResultView } from './NoteResultView';
import { ReadingDetails } from './ReadingDetails';
import { SummaryCard } from './SummaryCard';
import { CHUNK_LINES, TranscriptCard, transcriptChunks } from './TranscriptCard';
import type { NoteResult, NoteSummary, SearchMatch } from './types';

afterEach(cleanup);

function match(text: string, section = 'summary', ranges = [{ start: 0, end: text.length }], fingerprint = 'f1'): SearchMatch {
  return { section, excerpt: text, text, ranges, fingerprint };
}

describe('NoteMarkdown', () => {
  it.each([
    ['[site](http://example.com)', null],
    ['[run](javascript:alert(1))', null],
    ['[file](file:///etc/passwd)', null],
    ['[page](/notes/1)', null],
    ['[site](https://example.com)', 'https://example.com'],
    ['[mail](MAILTO:ana@example.com)', 'MAILTO:ana@example.com'],
  ])('%s', (markdown, live) => {
    const { container } = render(<NoteMarkdown markdown={markdown} />);
    const link = container.querySelector('a');
    if (live === null) {
      expect(link).toBeNull();
      expect(container.textContent).toMatch(/site|run|file|page/);
    } else {
      expect(link?.getAttribute('href')).toBe(live);
      expect(link?.getAttribute('target')).toBe('_blank');
      expect(link?.getAttribute('rel')).toContain('noreferrer');
    }
  });

  it('drops raw HTML and images, moves headings down a level and keeps tables and task lists', () => {
    const { container } = render(
      <NoteMarkdown
        markdown={'# Title\n\n## Part\n\n<script>alert(1)</script><b>raw</b>\n\n![x](https://example.com/x.png)\n\n| a | b |\n|---|---|\n| 1 | 2 |\n\n- [x] done\n\n~~old~~'}
      />,
    );
    expect(container.querySelector('h1')).toBeNull();
    expect(container.querySelector('h2')?.textContent).toBe('Title');
    expect(container.querySelector('h3')?.textContent).toBe('Part');
    expect(container.querySelector('script, b, img')).toBeNull();
    expect(container.querySelector('table td')?.getAttribute('dir')).toBe('auto');
    expect(container.querySelector('input[type="checkbox"]')).not.toBeNull();
    expect(container.querySelector('del')?.textContent).toBe('old');
  });

  it('marks the ranges of a match found in the source', () => {
    const { container } = render(
      <NoteMarkdown markdown={'Intro.\n\nThe vendor contract is **late** now.'} match={match('contract is **late**', 'transcript', [{ start: 0, end: 8 }, { start: 14, end: 18 }])} />,
    );
    expect([...container.querySelectorAll('mark[data-note-match]')].map((m) => m.textContent)).toEqual(['contract', 'late']);
  });

  it('footnote ids stay unique across two texts on one page, and their links work', () => {
    const { container } = render(
      <>
        <NoteMarkdown markdown={'One[^1]\n\n[^1]: First.'} />
        <NoteMarkdown markdown={'Two[^1]\n\n[^1]: Second.'} />
      </>,
    );
    const ids = [...container.querySelectorAll('[id]')].map((e) => e.id);
    expect(ids).toHaveLength(6);
    expect(new Set(ids).size).toBe(ids.length);
    for (const ref of container.querySelectorAll('[aria-describedby]')) {
      expect(ids).toContain(ref.getAttribute('aria-describedby'));
    }
    const refs = [...container.querySelectorAll('a[data-footnote-ref]')];
    expect(refs).toHaveLength(2);
    for (const ref of refs) expect(container.querySelector(`[id="${ref.getAttribute('href')!.slice(1)}"]`)).not.toBeNull();
  });
});

function longSummary(): NoteSummary {
  const bullets = Array.from({ length: 13 }, (_, i) => `Takeaway ${i}`);
  return {
    title: 'Plan',
    summary: 'The plan holds.',
    summaryEmphasis: ['plan holds'],
    keyTopics: ['Dates'],
    bulletNotes: bullets,
    takeawayEmphasis: [],
    featuredTakeaways: ['Takeaway 0'],
    sections: [
      { id: 's-a', title: 'Dates', summary: '', emphasis: [], relatedTopics: [], relatedTopicRefs: [0], takeaways: bullets.slice(0, 4), takeawayRefs: [0, 1, 2, 3] },
      { id: 's-b', title: 'People', summary: '', emphasis: [], relatedTopics: [], relatedTopicRefs: [], takeaways: bullets.slice(4), takeawayRefs: [4, 5, 6, 7, 8, 9, 10, 11, 12] },
    ],
  };
}

describe('SummaryCard', () => {
  it('a long summary shows two takeaways per section and a toggle for the rest', () => {
    render(<SummaryCard summary={longSummary()} />);
    // "Takeaway 0" is featured, so the first section holds 3 of its own.
    const dates = screen.getByRole('list', { name: 'Dates takeaways' });
    expect(within(dates).getAllByRole('listitem').map((li) => li.textContent)).toEqual(['Takeaway 1', 'Takeaway 2']);
    const toggle = screen.getByRole('button', { name: 'Show more Dates' });
    expect(toggle.textContent).toBe('Show 1 more');
    fireEvent.click(toggle);
    expect(within(dates).getAllByRole('listitem')).toHaveLength(3);
    expect(screen.getByRole('button', { name: 'Show less Dates' }).textContent).toBe('Show less');
    expect(screen.getByRole('link', { name: 'Dates' }).getAttribute('href')).toBe('#s-a');
    expect(screen.getByText('plan holds').tagName).toBe('STRONG');
  });

  it('a new search hit opens the sections holding it', () => {
    const { rerender } = render(<SummaryCard summary={longSummary()} />);
    rerender(<SummaryCard summary={longSummary()} match={match('Takeaway 11', 'summary', [{ start: 0, end: 11 }], 'hit-1')} />);
    expect(screen.getByRole('button', { name: 'Show less People' })).toBeTruthy();
    expect(screen.getByRole('button', { name: 'Show more Dates' })).toBeTruthy();
  });
});

describe('TranscriptCard', () => {
  const transcript = { fullText: 'we ship friday\nok', namedText: 'Ana: We ship Friday\nBen: ok' };

  it('shows the named text, or the full text when only it holds a transcript hit', () => {
    const { container, rerender } = render(<TranscriptCard transcript={transcript} />);
    expect(container.textContent).toContain('Ana: We ship Friday');
    rerender(<TranscriptCard transcript={transcript} match={match('ship friday', 'transcript', [{ start: 5, end: 11 }])} />);
    expect(container.textContent).toContain('we ship friday');
    expect(container.querySelector('mark[data-note-match]')?.textContent).toBe('friday');
  });

  it('draws a long transcript in blocks that keep every line, blank ones included, and marks across them', () => {
    const lines = Array.from({ length: 200 }, (_, i) => (i % 61 === 59 || i % 61 === 60 ? '' : `Line ${i}`));
    const text = lines.join('\n').replace(/\n{3,}/g, '\n\n');
    const chunks = transcriptChunks(text);
    expect(chunks.map((c) => c.text).join('\n')).toBe(text);
    for (const chunk of chunks.slice(0, -1)) {
      expect(chunk.text.endsWith('\n')).toBe(false);
      expect(chunk.lines).toBeGreaterThanOrEqual(CHUNK_LINES);
      expect(text.slice(chunk.start, chunk.start + chunk.text.length)).toBe(chunk.text);
    }
    // A hit from the last line of the first block into the second.
    const from = chunks[0]!.start + chunks[0]!.text.lastIndexOf('\n') + 1;
    const to = chunks[1]!.start + chunks[1]!.text.indexOf('Line') + 'Line'.length;
    const hit = text.slice(from, to);
    const { container } = render(
      <TranscriptCard transcript={{ fullText: text, namedText: null }} match={match(hit, 'transcript', [{ start: 0, end: hit.length }])} />,
    );
    expect(container.querySelectorAll('.transcript-chunk').length).toBe(chunks.length);
    expect([...container.querySelectorAll('mark')].map((m) => m.textContent)).toEqual([
      text.slice(from, chunks[1]!.start - 1),
      text.slice(chunks[1]!.start, to),
    ]);
  });

  it('reads a reading report in the singular and plural', () => {
    const report = (n: number) => ({ unit: 'page', totalUnits: n, coverage: n === 3 ? 'partial' : 'full', pages: [{ page: 2, status: 'blank', warnings: ['Empty page.'] }], warnings: [] });
    const { rerender } = render(<ReadingDetails report={report(1)} />);
    fireEvent.click(screen.getByRole('button', { name: 'Document reading details' }));
    expect(screen.getByText('1 page processed')).toBeTruthy();
    rerender(<ReadingDetails report={report(3)} />);
    expect(screen.getByText('3 pages processed · Some content could not be read')).toBeTruthy();
    expect(screen.getByText('Page 2 · Blank')).toBeTruthy();
  });
});

function result(mode: Job['mode'], over: Partial<NoteResult> = {}): NoteResult {
  const tasks: Task[] = [
    { id: 't1', title: 'Book the venue', owner: null, dueDate: null, status: 'todo', createdAt: '2026-03-01T00:00:00Z', updatedAt: '2026-03-01T00:00:00Z', completedAt: null },
  ];
  return {
    job: { id: 'job_1', mode, status: 'completed', inputType: 'text', title: null, createdAt: '2026-03-01T00:00:00Z', updatedAt: '2026-03-01T00:00:00Z', errorMessage: null },
    summary: { title: 'Sync', summary: 'We met.', summaryEmphasis: [], keyTopics: [], bulletNotes: ['One'], takeawayEmphasis: [] },
    transcript: { fullText: 'hello', namedText: null },
    mindMap: { nodes: [], edges: [] },
    tasks,
    general: { themes: ['Care', '-'], ideaClusters: [] },
    study: { concepts: ['ATP'], definitions: [{ term: '', definition: 'A carrier.' }] },
    actions: { decisions: [], blockers: ['Agency'] },
    ...over,
  };
}

describe('NoteResultView', () => {
  it.each([
    ['general', ['note-summary', 'note-general-notes', 'note-mind-map', 'note-transcript'], 'Next steps'],
    ['study', ['note-summary', 'note-mind-map', 'note-study-material', 'note-transcript'], 'Review checklist'],
    ['meeting', ['note-summary', 'note-mind-map', 'note-actions', 'note-transcript'], 'Action items'],
  ] as const)('%s: its sections in order and its checklist', (mode, sections, heading) => {
    fakeService({});
    const { container } = render(withSession(fakeSession(), testQueryClient(), <NoteResultView result={result(mode)} />));
    expect([...container.querySelectorAll('section[id^="note-"]')].map((s) => s.id)).toEqual(sections);
    expect(screen.getByRole('heading', { level: 3, name: heading })).toBeTruthy();
    expect(screen.getByRole('heading', { level: 1 }).textContent).toBe('Sync');
  });

  it('meeting: empty decisions read as not captured; a shared Note lists tasks read-only with the shared player', () => {
    const { container } = render(
      withSession(
        fakeSession(),
        testQueryClient(),
        <NoteResultView
          result={result('meeting', { job: { ...result('meeting').job, inputType: 'audio' } })}
          shared={{ recording: <p>Shared player</p> }}
        />,
      ),
    );
    expect(screen.getByText('No decisions were captured.')).toBeTruthy();
    expect(screen.queryByRole('button', { name: 'Add task' })).toBeNull();
    expect(screen.getByRole('img', { name: 'To do' })).toBeTruthy();
    expect(container.querySelector('#note-recording')?.textContent).toBe('Shared player');
  });

  it('a hit in the notes opens the checklist on the tab of the first task holding it', () => {
    const done = result('general');
    done.tasks = [{ ...done.tasks[0]!, status: 'done', completedAt: '2026-03-02T00:00:00Z' }];
    render(withSession(fakeSession(), testQueryClient(), <NoteResultView result={done} match={match('the venue', 'notes')} />));
    expect(screen.getByRole('tab', { name: /Done/ }).getAttribute('aria-selected')).toBe('true');
    expect(screen.getByRole('list', { name: 'Done tasks' }).textContent).toContain('Book the venue');
  });

  it('renders nothing for an unknown mode', () => {
    const { container } = render(
      withSession(fakeSession(), testQueryClient(), <NoteResultView result={result('general', { job: { ...result('general').job, mode: 'poem' as never } })} />),
    );
    expect(container.innerHTML).toBe('');
  });
});

describe('MatchHighlighter', () => {
  it('scrolls to the first mark once per match, and again for a new match', async () => {
    const scroll = vi.fn();
    Element.prototype.scrollIntoView = scroll;
    vi.stubGlobal('requestAnimationFrame', (cb: FrameRequestCallback) => setTimeout(() => cb(0), 0));
    vi.stubGlobal('cancelAnimationFrame', (id: number) => clearTimeout(id));
    const content = (m: SearchMatch) => (
      <MatchHighlighter tab="overview" match={m}>
        <TranscriptCard transcript={{ fullText: 'alpha beta gamma', namedText: null }} match={m} />
      </MatchHighlighter>
    );
    const { rerender } = render(content(match('beta')));
    await act(() => new Promise((r) => setTimeout(r, 5)));
    rerender(content(match('beta')));
    await act(() => new Promise((r) => setTimeout(r, 5)));
    expect(scroll).toHaveBeenCalledTimes(1);
    expect(scroll).toHaveBeenCalledWith({ block: 'center', behavior: 'instant' });
    rerender(content(match('gamma', 'transcript', undefined, 'f2')));
    await act(() => new Promise((r) => setTimeout(r, 5)));
    expect(scroll).toHaveBeenCalledTimes(2);
  });
});
