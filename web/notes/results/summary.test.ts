import { describe, expect, it } from 'vitest';
import {
  definitionsCopyText,
  ideaClustersCopyText,
  isStructuredSummary,
  keyTopics,
  listCopyText,
  summaryCopyText,
  transcriptCopyText,
} from './summary';
import type { NoteSummary, SummarySection } from './types';

function section(id: string, takeawayRefs: number[], over: Partial<SummarySection> = {}): SummarySection {
  return { id, title: id, summary: '', emphasis: [], relatedTopics: [], relatedTopicRefs: [], takeaways: [], takeawayRefs, ...over };
}

function summary(bullets: string[], sections: SummarySection[], over: Partial<NoteSummary> = {}): NoteSummary {
  return {
    title: 'Sync',
    summary: 'We met.',
    summaryEmphasis: [],
    keyTopics: [],
    bulletNotes: bullets,
    takeawayEmphasis: [],
    sections,
    ...over,
  };
}

const seven = ['t0', 't1', 't2', 't3', 't4', 't5', 't6'];

describe('structured summary', () => {
  it.each([
    ['6 takeaways with valid sections are a flat list', seven.slice(0, 6), [section('a', [0, 1, 2]), section('b', [3, 4, 5])], false],
    ['7 takeaways whose refs are a permutation read as sections', seven, [section('a', [6, 2, 0]), section('b', [5, 1, 3, 4])], true],
    ['an index named twice', seven, [section('a', [0, 1, 2, 3]), section('b', [3, 4, 5, 6])], false],
    ['a takeaway left out', seven, [section('a', [0, 1, 2]), section('b', [3, 4, 5])], false],
    ['an index outside the list', seven, [section('a', [0, 1, 2, 3]), section('b', [4, 5, 7])], false],
    ['no sections', seven, [], false],
    // The service counts references in the list it sent: a blank bullet keeps its place.
    ['refs into the raw list around a dropped blank bullet', ['t0', '-', 't1', 't2', 't3', 't4', 't5', 't6'], [section('a', [0, 2, 3]), section('b', [4, 5, 6, 7])], true],
    ['a ref to the dropped bullet names nothing', ['t0', '  ', 't1', 't2', 't3', 't4', 't5', 't6'], [section('a', [0, 1, 2, 3]), section('b', [4, 5, 6, 7])], true],
    ['refs counted in the cleaned list miss the last takeaway', ['t0', '-', 't1', 't2', 't3', 't4', 't5', 't6'], [section('a', [0, 1, 2]), section('b', [3, 4, 5, 6])], false],
  ])('%s', (_name, bullets, sections, structured) => {
    expect(isStructuredSummary(summary(bullets, sections))).toBe(structured);
  });

  it('links a key topic to the first section naming it, by the topic’s place in the list sent', () => {
    const s = summary(seven, [section('a', [0, 1, 2, 3], { relatedTopicRefs: [2] }), section('b', [4, 5, 6], { relatedTopicRefs: [0, 2] })], {
      keyTopics: ['Dates', '-', 'Budget', 'Hiring'],
    });
    expect(keyTopics(s)).toEqual([
      { text: 'Dates', sectionId: 'b' },
      { text: 'Budget', sectionId: 'a' },
      { text: 'Hiring', sectionId: null },
    ]);
    expect(keyTopics({ ...s, bulletNotes: seven.slice(0, 6) }).every((t) => t.sectionId === null)).toBe(true);
  });
});

describe('copy texts', () => {
  it('list sections, with and without items', () => {
    expect(listCopyText('Themes', ['Growth', 'Care'])).toBe('## Themes\n\n- Growth\n- Care');
    expect(listCopyText('Decisions', [])).toBe('## Decisions\n\nNo items returned.');
  });

  it('idea clusters, with fallbacks', () => {
    expect(ideaClustersCopyText([{ label: '**Garden**', ideas: ['Beds', '-'] }, { label: '', ideas: [] }])).toBe(
      '## Idea clusters\n\n### Garden\n\n- Beds\n\n### Idea cluster\n\nNo ideas returned.',
    );
    expect(ideaClustersCopyText([])).toBe('## Idea clusters\n\nNo idea clusters returned.');
  });

  it('definitions: an empty term is copied as a bold "Definition"', () => {
    expect(definitionsCopyText([{ term: '', definition: 'A carrier.' }, { term: 'ATP', definition: ' ' }])).toBe(
      '## Definitions\n\n- **Definition** — A carrier.\n- **ATP** — Review this definition.',
    );
    expect(definitionsCopyText([])).toBe('## Definitions\n\nNo definitions returned.');
  });

  it('transcript lines end in hard breaks', () => {
    expect(transcriptCopyText('A: one\n\nB: two')).toBe('## Transcript\n\nA: one  \n  \nB: two  ');
    expect(transcriptCopyText('')).toBe('## Transcript\n\nNo transcript returned.');
  });

  it('a flat summary (general Note)', () => {
    const s = summary(['Start with **eight** beds.', '-', 'A shed for tools.'], [], {
      title: 'Garden ideas',
      summary: 'Turn the lot into a shared garden.',
      summaryEmphasis: ['shared garden'],
      keyTopics: ['Beds', 'Shed'],
      featuredTakeaways: ['A shed for tools.'],
    });
    expect(summaryCopyText(s)).toBe(
      [
        '# Garden ideas',
        '',
        'Turn the lot into a **shared garden**.',
        '',
        '## Key topics',
        '',
        '- Beds',
        '- Shed',
        '',
        '## Summary notes',
        '',
        '- Start with eight beds.',
        '- A shed for tools.',
      ].join('\n'),
    );
  });

  it('a structured summary (meeting Note)', () => {
    const bullets = ['Date holds.', 'Dry run Thursday.', 'Fallback one week.', 'Two more agents.', 'Agency asked.', 'Status page old.', 'Notes day before.'];
    const s = summary(
      bullets,
      [
        section('plan', [0, 2, 6], { title: 'Launch plan', summary: 'The date holds.', emphasis: ['date'], relatedTopics: ['Date', '-'] }),
        section('ops', [1, 5], { title: '', summary: '' }),
        section('people', [3, 4], { title: 'Support', summary: 'More people.' }),
      ],
      { title: '', summary: '', keyTopics: [], featuredTakeaways: ['Date holds.', 'Not a bullet.'] },
    );
    expect(summaryCopyText(s)).toBe(
      [
        '# Summary',
        '',
        'Review this note for details.',
        '',
        '## Key takeaways',
        '',
        '- Date holds.',
        '',
        '## Summary notes',
        '',
        '### Launch plan',
        '',
        'The **date** holds.',
        '',
        'Related topics: Date',
        '',
        '- Fallback one week.',
        '- Notes day before.',
        '',
        '### Summary section',
        '',
        '- Dry run Thursday.',
        '- Status page old.',
        '',
        '### Support',
        '',
        'More people.',
        '',
        '- Two more agents.',
        '- Agency asked.',
      ].join('\n'),
    );
  });
});
