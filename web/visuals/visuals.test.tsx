// @vitest-environment jsdom
import { cleanup, fireEvent, render, screen, within } from '@testing-library/react';
import { afterEach, describe, expect, it } from 'vitest';
import { linkLabelWidth, layoutConcepts } from './conceptLayout';
import { InteractiveVisual } from './InteractiveVisual';
import { barShare } from './ItemsVisual';
import type { InteractiveContent, VisualItem } from './types';

afterEach(cleanup);

const show = (content: InteractiveContent) => render(<InteractiveVisual content={content} />);

const table = (rows: InteractiveContent['rows']): InteractiveContent => ({
  layout: 'table',
  title: 'Costs',
  columns: ['Item', 'Cost'],
  rows,
});

const bodyTexts = (column = 0) =>
  [...document.querySelectorAll('tbody tr')].map((row) => row.querySelectorAll('td')[column]?.textContent);

describe('TableVisual', () => {
  it.each([
    [
      'numeric sort values',
      [
        { cells: [{ markdown: 'ten' }, { markdown: '10', sortValue: 10 }] },
        { cells: [{ markdown: 'nine' }, { markdown: '9', sortValue: 9 }] },
        { cells: [{ markdown: 'hundred' }, { markdown: '100', sortValue: 100 }] },
      ],
      ['nine', 'ten', 'hundred'],
    ],
    [
      'texts with trailing numbers',
      [
        { cells: [{ markdown: 'Item 10' }, { markdown: 'a' }] },
        { cells: [{ markdown: 'Item 9' }, { markdown: 'b' }] },
        { cells: [{ markdown: 'Item 100' }, { markdown: 'c' }] },
      ],
      ['Item 9', 'Item 10', 'Item 100'],
    ],
  ])('sorts by %s, ascending first, then flips', (_name, rows, ascending) => {
    show(table(rows));
    const column = _name === 'numeric sort values' ? 1 : 0;
    const header = screen.getByRole('button', { name: column ? 'Sort by Cost' : 'Sort by Item' });
    expect(header.closest('th')!.getAttribute('aria-sort')).toBe('none');
    fireEvent.click(header);
    expect(header.closest('th')!.getAttribute('aria-sort')).toBe('ascending');
    expect(bodyTexts(0)).toEqual(ascending);
    fireEvent.click(header);
    expect(header.closest('th')!.getAttribute('aria-sort')).toBe('descending');
    expect(bodyTexts(0)).toEqual([...ascending].reverse());
  });

  it('keeps equal rows in their order in both directions', () => {
    show(table([
      { cells: [{ markdown: 'b' }, { markdown: '1' }] },
      { cells: [{ markdown: 'a' }, { markdown: '1' }] },
    ]));
    const header = screen.getByRole('button', { name: 'Sort by Cost' });
    fireEvent.click(header);
    expect(bodyTexts(0)).toEqual(['b', 'a']);
    fireEvent.click(header);
    expect(bodyTexts(0)).toEqual(['b', 'a']);
  });

  it('filters by cells and details, counts and says when nothing matches', () => {
    show(table([
      { cells: [{ markdown: 'Laptop' }, { markdown: '900' }] },
      { cells: [{ markdown: 'Desk' }, { markdown: '300' }], detail: 'Standing **model**' },
      { cells: [{ markdown: 'Chair' }, { markdown: '150' }] },
    ]));
    expect(screen.getByText('3 rows')).toBeTruthy();
    const field = screen.getByRole('searchbox', { name: 'Filter Costs' });
    expect(field.getAttribute('placeholder')).toBe('Filter rows…');
    fireEvent.change(field, { target: { value: '  MODEL ' } });
    expect(bodyTexts(0)[0]).toBe('Desk');
    expect(screen.getByText('1 of 3 rows')).toBeTruthy();
    fireEvent.change(field, { target: { value: 'zzz' } });
    expect(screen.getByText('No matching rows.')).toBeTruthy();
    expect(screen.getByText('0 of 3 rows')).toBeTruthy();
    expect(screen.getByRole('region', { name: 'Costs table' })).toBeTruthy();
  });

  it('says "row" for exactly one row', () => {
    show(table([{ cells: [{ markdown: 'x' }, { markdown: 'y' }] }]));
    expect(screen.getByText('1 row')).toBeTruthy();
  });
});

const quiz = (items: VisualItem[]): InteractiveContent => ({ layout: 'practice', title: 'Quiz', items });

describe('PracticeVisual', () => {
  it('offers only Reveal answer without choices and only Check answer without detail', () => {
    show(quiz([{ label: 'Explain', markdown: 'Why?', detail: 'Because.' }]));
    expect(screen.getByRole('button', { name: 'Reveal answer' })).toBeTruthy();
    expect(screen.queryByRole('button', { name: 'Check answer' })).toBeNull();
    cleanup();
    show(quiz([{ label: 'Pick', markdown: '', choices: ['a', 'b'], answerIndex: 1 }]));
    expect(screen.getByRole('button', { name: 'Check answer' })).toBeTruthy();
    expect(screen.queryByRole('button', { name: 'Reveal answer' })).toBeNull();
  });

  it('checks a choice, reveals the answer and starts over with Try again', () => {
    show(quiz([{ label: 'Pick', markdown: 'Which?', choices: ['Alpha', 'Beta'], answerIndex: 1, detail: 'Beta wins.' }]));
    const check = screen.getByRole('button', { name: 'Check answer' }) as HTMLButtonElement;
    expect(check.disabled).toBe(true);
    fireEvent.click(screen.getByLabelText('Alpha'));
    fireEvent.click(check);
    expect(screen.getByText('Try again', { selector: '[role=status]' })).toBeTruthy();
    fireEvent.click(screen.getByLabelText('Beta'));
    expect(screen.queryByRole('status')).toBeNull(); // a new choice clears the check
    fireEvent.click(check);
    expect(screen.getByRole('status').textContent).toContain('Correct');
    expect(screen.getByText('Beta wins.')).toBeTruthy();
    fireEvent.click(screen.getByRole('button', { name: 'Try again' }));
    expect(screen.queryByText('Beta wins.')).toBeNull();
    expect((screen.getByLabelText('Beta') as HTMLInputElement).checked).toBe(false);
  });

  it('moves between questions, each keeping its own state', () => {
    show(quiz([
      { label: 'First', markdown: '', choices: ['a', 'b'], answerIndex: 0 },
      { label: 'Second', markdown: '', choices: ['c', 'd'], answerIndex: 0 },
    ]));
    expect(screen.getByText('1 of 2')).toBeTruthy();
    expect((screen.getByRole('button', { name: 'Previous question' }) as HTMLButtonElement).disabled).toBe(true);
    fireEvent.click(screen.getByLabelText('b'));
    fireEvent.click(screen.getByRole('button', { name: 'Next question' }));
    expect(screen.getByRole('heading', { name: 'Second' })).toBeTruthy();
    expect((screen.getByRole('button', { name: 'Next question' }) as HTMLButtonElement).disabled).toBe(true);
    fireEvent.click(screen.getByRole('button', { name: 'Previous question' }));
    expect((screen.getByLabelText('b') as HTMLInputElement).checked).toBe(true);
  });
});

describe('concept maps', () => {
  const map: InteractiveContent = {
    layout: 'concept-map',
    title: 'Ideas',
    nodes: [
      { id: 'a', label: 'Gradient', markdown: 'Slope of the loss.' },
      { id: 'b', label: 'Loss', markdown: 'What we minimise.' },
      { id: '__proto__', label: 'Odd id', markdown: '' },
    ],
    links: [
      { from: 'a', to: 'b', label: 'reduces a very long relation label that cannot fit in one box at all' },
      { from: 'a', to: 'b', label: 'parallel' },
      { from: 'a', to: 'missing', label: 'dangling' },
    ],
  };

  it('lays out every node and the links that have both ends, reserving at most 176 for a label', () => {
    const layout = layoutConcepts(map.nodes!, map.links!);
    expect(layout.nodes).toHaveLength(3);
    expect(layout.links).toHaveLength(2);
    expect(layout.nodes.every((n) => Number.isFinite(n.x) && Number.isFinite(n.y))).toBe(true);
    expect(layout.links[0].points.length).toBeGreaterThan(1);
    expect(linkLabelWidth('x'.repeat(200))).toBe(176);
    expect(linkLabelWidth('ab')).toBe(48);
    expect(layoutConcepts([], [])).toMatchObject({ width: 224, height: 120 });
  });

  it('selects a node, lists its connections and follows one', () => {
    show(map);
    expect(screen.getByText('Choose a concept to explore its explanation and connections.')).toBeTruthy();
    fireEvent.click(screen.getByRole('button', { name: 'Gradient' }));
    expect(screen.getByRole('button', { name: 'Gradient' }).getAttribute('aria-pressed')).toBe('true');
    expect(screen.getByText('Slope of the loss.')).toBeTruthy();
    const explore = screen.getAllByRole('button', { name: 'Explore Loss' });
    expect(explore).toHaveLength(2);
    fireEvent.click(explore[0]);
    expect(screen.getByText('What we minimise.')).toBeTruthy();
    fireEvent.click(screen.getByRole('button', { name: 'Loss', pressed: true }));
    expect(screen.getByText('Choose a concept to explore its explanation and connections.')).toBeTruthy();
    expect(screen.getByRole('region', { name: 'Ideas diagram' })).toBeTruthy();
  });
});

describe('item layouts', () => {
  const items: VisualItem[] = [
    { label: 'Plan', markdown: 'Write it down', icon: 'no-such-icon' },
    { label: 'Build', markdown: 'Make it', icon: 'server', value: 0 },
  ];

  it('counts checked items and fills the progress bar', () => {
    show({ layout: 'checklist', title: 'Launch', items });
    expect(screen.getByText('0 of 2')).toBeTruthy();
    fireEvent.click(screen.getByRole('checkbox', { name: 'Plan' }));
    expect(screen.getByText('1 of 2')).toBeTruthy();
    expect(screen.getByRole('progressbar', { name: 'Launch completion' }).getAttribute('aria-valuenow')).toBe('1');
  });

  it('shows the position for an unknown icon', () => {
    show({ layout: 'steps', title: 'Steps', items });
    const badges = document.querySelectorAll('section ol > li span[aria-hidden="true"].rounded-full');
    expect(badges[0].textContent).toBe('1');
    expect(badges[1].querySelector('svg')).not.toBeNull();
  });

  it.each([
    [[0, 0], [0, 0]],
    [[undefined, undefined], [0, 0]],
    [[0.5, 0.25], [0.5, 0.25]],
    [[-20, 10], [1, 0.5]],
  ])('draws bars for values %j as shares %j without dividing by zero', (values, shares) => {
    const list = values.map((value, i) => ({ label: `v${i}`, markdown: '', value }));
    expect(list.map((item) => barShare(item.value, list))).toEqual(shares);
  });

  it('moves between tabs with the arrow keys, wrapping around, and keeps only the selected tab in the tab order', () => {
    show({ layout: 'tabs', title: 'Options', items });
    const tabs = within(screen.getByRole('tablist', { name: 'Options' })).getAllByRole('tab');
    expect(tabs.map((t) => t.tabIndex)).toEqual([0, -1]);
    fireEvent.keyDown(tabs[0], { key: 'ArrowLeft' });
    expect(tabs[1].getAttribute('aria-selected')).toBe('true');
    expect(document.activeElement).toBe(tabs[1]);
    expect(screen.getByRole('tabpanel').textContent).toContain('Make it');
    fireEvent.keyDown(tabs[1], { key: 'Home' });
    expect(tabs[0].getAttribute('aria-selected')).toBe('true');
  });

  it('turns copy controls off inside item bodies but keeps the item copy control', () => {
    show({ layout: 'accordion', title: 'FAQ', items: [{ label: 'Q', markdown: '```\ncode\n```' }] });
    expect(screen.getByRole('button', { name: 'Copy Q' })).toBeTruthy();
    expect(screen.queryByRole('button', { name: 'Copy code' })).toBeNull();
  });

  it('keeps its state when the same content renders again and starts fresh when it changes', () => {
    const content: InteractiveContent = { layout: 'checklist', title: 'Launch', items };
    const view = render(<InteractiveVisual content={content} />);
    fireEvent.click(screen.getByRole('checkbox', { name: 'Plan' }));
    view.rerender(<InteractiveVisual content={{ ...content, items: items.map((i) => ({ ...i })) }} />);
    expect(screen.getByText('1 of 2')).toBeTruthy();
    view.rerender(<InteractiveVisual content={{ ...content, items: [...items, { label: 'Ship', markdown: '' }] }} />);
    expect(screen.getByText('0 of 3')).toBeTruthy();
  });
});
