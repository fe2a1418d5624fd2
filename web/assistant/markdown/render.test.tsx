// @vitest-environment jsdom
import { act, cleanup, fireEvent, render, screen, within } from '@testing-library/react';
import { MemoryRouter } from 'react-router';
import { afterEach, describe, expect, it, vi } from 'vitest';
import * as kit from '../../kit';
import type { InteractiveContent } from '../../visuals/types';
import { AnswerMarkdown } from './AnswerMarkdown';
import { AnswerMessage } from './AnswerMessage';
import { answerToText, interactiveToText } from './answerText';
import { CopyControl, CopyControlsContext } from './CopyControl';
import type { AnswerCitation } from './types';

afterEach(() => {
  cleanup();
  vi.useRealTimers();
});

const markdown = (answer: string, props: Partial<Parameters<typeof AnswerMarkdown>[0]> = {}) =>
  render(<AnswerMarkdown answer={answer} {...props} />).container;

describe('AnswerMarkdown', () => {
  it('drops raw HTML and never renders images', () => {
    const root = markdown('Hello <b>bold</b> <script>alert(1)</script>\n\n<div class="x">block</div>\n\n![chart](https://example.com/a.png)');
    expect(root.querySelector('b, script, div.x, img')).toBeNull();
    expect(root.textContent).toContain('Hello');
    expect(root.innerHTML).not.toContain('<script');
    expect(root.textContent).not.toContain('block');
  });

  it('links only https and mailto targets, opening them in a new window without referrer', () => {
    const root = markdown(
      '[safe](https://example.com) [mail](MAILTO:a@example.com) [plain](http://example.com) [script](javascript:alert(1)) [rel](/notes/1)',
    );
    const links = [...root.querySelectorAll('a')];
    expect(links.map((a) => a.textContent)).toEqual(['safe', 'mail']);
    for (const link of links) {
      expect(link.getAttribute('target')).toBe('_blank');
      expect(link.getAttribute('rel')).toContain('noreferrer');
    }
    expect(root.textContent).toContain('plain');
    expect(root.textContent).toContain('script');
  });

  it('shows invalid TeX in place and renders the rest', () => {
    const root = markdown('Good $x^2$ then bad $\\frac{1}{$ and **after**');
    expect(root.querySelector('.katex-error')).not.toBeNull();
    expect(root.querySelectorAll('.katex').length).toBeGreaterThanOrEqual(1);
    expect(root.querySelector('strong')?.textContent).toBe('after');
  });

  it('keeps two prices as text and typesets real mathematics', () => {
    const root = markdown('From $5 to $10, while $a^2 + b^2 = c^2$.');
    expect(root.textContent).toContain('$5 to $10');
    expect(root.querySelectorAll('.katex').length).toBe(1);
  });

  it('renders headings of levels 1 to 3 as level-3 headings and keeps levels 4 to 6', () => {
    const root = markdown('# One\n\n## Two\n\n### Three\n\n#### Four');
    expect([...root.querySelectorAll('h1,h2,h3,h4')].map((h) => h.tagName)).toEqual(['H3', 'H3', 'H3', 'H4']);
  });

  it.each([
    ['after a final heading, not inside it', 'Text.\n\n## Closing', (root: HTMLElement, marker: Element) => {
      expect(root.querySelector('h3')!.contains(marker)).toBe(false);
      expect(root.querySelector('h3')!.nextElementSibling).toBe(marker);
    }],
    ['inside the last cell of a final table', 'Intro.\n\n| a | b |\n|---|---|\n| 1 | 2 |\n| 3 | last |', (root: HTMLElement, marker: Element) => {
      const cells = root.querySelectorAll('td');
      expect(cells[cells.length - 1].contains(marker)).toBe(true);
    }],
    ['at the end of the last paragraph', 'First.\n\nSecond line.', (root: HTMLElement, marker: Element) => {
      expect(root.querySelectorAll('p')[1].lastElementChild).toBe(marker);
    }],
    ['inside the last list item', '- one\n- two', (root: HTMLElement, marker: Element) => {
      expect(root.querySelectorAll('li')[1].contains(marker)).toBe(true);
    }],
  ])('places the citation numbers %s', (_name, answer, check) => {
    const root = markdown(answer, { trailing: <span data-testid="cites">[1]</span> });
    const marker = screen.getByTestId('cites');
    check(root, marker);
    expect(screen.getAllByTestId('cites')).toHaveLength(1);
  });

  it('shows the caret only while streaming', () => {
    const root = markdown('Partial answer', { streaming: true });
    expect(root.firstElementChild!.getAttribute('data-streaming')).toBe('true');
    expect(root.querySelector('.assistant-stream-caret')).not.toBeNull();
    cleanup();
    expect(markdown('Done answer').querySelector('.assistant-stream-caret')).toBeNull();
  });

  it('updates the blocks in place while text streams in', () => {
    const view = render(<AnswerMarkdown answer={'```\ncode\n```\n\nThe team'} streaming />);
    const block = view.container.querySelector('pre');
    const paragraph = view.container.querySelector('p');
    view.rerender(<AnswerMarkdown answer={'```\ncode\n```\n\nThe team agreed'} streaming />);
    expect(view.container.querySelector('pre')).toBe(block);
    expect(view.container.querySelector('p')).toBe(paragraph);
    expect(paragraph!.textContent).toBe('The team agreed');
  });

  it('gives code and quotes copy controls, and none where copy controls are off', () => {
    render(<AnswerMarkdown answer={'```js\nconst a = 1;\n```\n\n> quoted'} />);
    expect(screen.getByRole('button', { name: 'Copy code' })).toBeTruthy();
    expect(screen.getByRole('button', { name: 'Copy quoted text' })).toBeTruthy();
    cleanup();
    render(
      <CopyControlsContext.Provider value={false}>
        <AnswerMarkdown answer={'```\nx\n```'} />
      </CopyControlsContext.Provider>,
    );
    expect(screen.queryByRole('button', { name: 'Copy code' })).toBeNull();
  });

  it('copies the text of a code block', async () => {
    const copy = vi.spyOn(kit, 'copyText').mockResolvedValue();
    render(<AnswerMarkdown answer={'```python\nprint("$5")\n```'} />);
    await act(async () => fireEvent.click(screen.getByRole('button', { name: 'Copy code' })));
    expect(copy).toHaveBeenCalledWith('print("$5")\n');
  });
});

describe('CopyControl', () => {
  it('confirms a copy and returns to idle after 2.5 s', async () => {
    vi.useFakeTimers();
    vi.spyOn(kit, 'copyText').mockResolvedValue();
    render(<CopyControl text={() => 'hello'} label="Copy reply" />);
    const button = screen.getByRole('button', { name: 'Copy reply' });
    await act(async () => fireEvent.click(button));
    expect(button.getAttribute('title')).toBe('Copied');
    expect(screen.getByText('Copy reply: copied')).toBeTruthy();
    await act(async () => vi.advanceTimersByTime(2500));
    expect(button.getAttribute('title')).toBe('Copy reply');
  });

  it('offers the text to select when copying fails', async () => {
    vi.spyOn(kit, 'copyText').mockRejectedValue(new Error('denied'));
    render(<CopyControl text="the text" label="Copy reply" />);
    await act(async () => fireEvent.click(screen.getByRole('button', { name: 'Copy reply' })));
    expect(screen.getByRole('alert').textContent).toBe('Could not copy. Select the text below.');
    expect((screen.getByLabelText('Text to copy') as HTMLTextAreaElement).value).toBe('the text');
  });
});

const citations: AnswerCitation[] = [
  { id: 'a', sourceTitle: 'Sync notes', excerpt: 'Title: Sync\nWe agreed **to ship**.', noteTitle: 'Weekly sync', noteId: 'job 1', noteMeta: 'Meeting', sourceTypeLabel: 'Recording' },
  { id: 'b', sourceTitle: 'Plan', excerpt: '# Only a heading', sourceTypeLabel: 'plan ' },
];

const checklist: InteractiveContent = {
  layout: 'checklist',
  title: 'Launch checklist',
  items: [{ label: 'Tell support', markdown: 'Before Friday' }],
};

function message(props: Partial<Parameters<typeof AnswerMessage>[0]> = {}) {
  return render(
    <MemoryRouter>
      <AnswerMessage answer="Fallback answer" citations={citations} {...props} />
    </MemoryRouter>,
  );
}

describe('AnswerMessage', () => {
  it('numbers citations, lists the sources and opens a cited one at the top', () => {
    message({ answerSegments: [{ markdown: 'We ship.', citationIds: ['b', 'a', 'b', 'missing'] }] });
    const group = screen.getByRole('group', { name: 'Answer sources' });
    expect(within(group).getAllByRole('button').map((b) => b.textContent)).toEqual(['[2]', '[1]']);
    expect(screen.getByText('Sources used (2)')).toBeTruthy();
    expect(screen.getByText('These are the passages used for this answer.')).toBeTruthy();
    expect(screen.getByText('Source text unavailable.')).toBeTruthy();
    expect(screen.getByText('Recording')).toBeTruthy();
    expect(screen.queryByText('plan')).toBeNull(); // same as the title, ignoring case and space
    expect(screen.getByRole('link', { name: 'Weekly sync' }).getAttribute('href')).toBe('/notes/job%201');

    fireEvent.click(screen.getByRole('button', { name: 'Open source 2' }));
    const details = document.querySelector('details')!;
    expect(details.open).toBe(true);
    const entries = details.querySelectorAll('li');
    expect(entries[0].textContent).toContain('Plan');
    expect(entries[0].getAttribute('aria-current')).toBe('true');
  });

  it('shows a visual that two segments share once and copies it once', () => {
    const segments = [
      { markdown: 'First part.', citationIds: [], interactive: checklist },
      { markdown: 'Second part.', citationIds: [], interactive: { ...checklist } },
      { markdown: '  \r\n', citationIds: [], interactive: { ...checklist, title: 'Hidden' } },
    ];
    message({ answerSegments: segments });
    expect(screen.getAllByRole('region', { name: 'Launch checklist' })).toHaveLength(1);
    expect(screen.queryByRole('region', { name: 'Hidden' })).toBeNull();
    const text = answerToText('ignored', segments);
    expect(text.match(/Launch checklist/g)).toHaveLength(1);
    expect(text.startsWith('First part.\n\nLaunch checklist')).toBe(true);
  });

  it('labels context from an earlier chat', () => {
    message({ citations: [{ id: 'c', sourceTitle: 'Earlier', excerpt: 'x', kind: 'chat' }] });
    expect(screen.getByText('Earlier chat (1)')).toBeTruthy();
    expect(screen.getByText('Earlier chat context is shown separately from recorded Note sources.')).toBeTruthy();
  });

  it('says when nothing was found, but not while streaming, and summarises used notes', () => {
    message({ citations: [] });
    expect(screen.getByText('No source passages were found for this answer.')).toBeTruthy();
    expect(screen.getByRole('button', { name: 'Copy reply' })).toBeTruthy();
    cleanup();
    message({ citations: [], streaming: true });
    expect(screen.queryByText('No source passages were found for this answer.')).toBeNull();
    expect(screen.queryByRole('button', { name: 'Copy reply' })).toBeNull();
    cleanup();
    const many = ['A', 'B', 'B ', 'C', 'D', 'E'].map((noteTitle, i) => ({ id: `n${i}`, sourceTitle: 's', excerpt: 'x', noteTitle }));
    message({ citations: many, showUsedNotesSummary: true });
    expect(screen.getByText('Used notes')).toBeTruthy();
    expect(screen.getByText('+2 more')).toBeTruthy();
  });
});

describe('interactiveToText', () => {
  it.each<[string, InteractiveContent, string]>([
    ['canvas gives nothing', { layout: 'canvas', title: 'C', html: '<p>x</p>' }, ''],
    [
      'items with value and choices',
      { layout: 'practice', title: 'Quiz', items: [{ label: 'Q1', markdown: 'Pick', value: 0, choices: ['a', 'b'], detail: 'b is right' }] },
      'Quiz\n\nQ1\n\nPick\n\n0\n\na\nb\n\nb is right',
    ],
    [
      'table rows with details',
      { layout: 'table', title: 'T', columns: ['x', 'y'], rows: [{ cells: [{ markdown: '1' }, { markdown: '2' }], detail: 'd' }] },
      'T\n\nx\ty\n\n1\t2\nd',
    ],
    [
      'concept nodes and links',
      { layout: 'concept-map', title: 'M', nodes: [{ id: 'a', label: 'A', markdown: 'aa' }, { id: 'b', label: 'B', markdown: '' }], links: [{ from: 'a', to: 'b', label: 'feeds' }] },
      'M\n\nA\n\naa\n\nB\n\nA → feeds → B',
    ],
  ])('%s', (_name, content, expected) => {
    expect(interactiveToText(content)).toBe(expected);
  });
});
