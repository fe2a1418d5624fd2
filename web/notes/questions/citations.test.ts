import { describe, expect, it } from 'vitest';
import { noteCitation } from './citations';

describe('note answer citations', () => {
  it('shows a web citation by its title and address', () => {
    expect(noteCitation({ id: 'w1', kind: 'web', title: 'Docs', url: 'https://example.test' }, 0)).toEqual({
      id: 'w1',
      noteMeta: 'Web',
      sourceTypeLabel: 'Web source',
      sourceTitle: 'Docs',
      excerpt: 'https://example.test',
    });
  });

  it.each([
    [{ kind: 'transcript', title: ' Part two ' }, 'Part two', 'Transcript'],
    [{ kind: 'summary', title: '' }, 'Summary', 'Summary'],
    [{ kind: 'source', label: 'SOURCE:  Rubric.pdf' }, 'Rubric.pdf', 'Attached source'],
    [{ kind: 'source', label: 'source:' }, 'Attached source', 'Attached source'],
    [{ kind: 'mind_map' }, 'Mind map', 'Mind map'],
  ])('names the source %j %j (%s)', (source, sourceTitle, label) => {
    const shown = noteCitation({ id: 'c', kind: 'note', note: { id: 'job_1', title: '  **Sync** ' }, source, excerpt: 'x' }, 0);
    expect(shown).toMatchObject({ sourceTitle, sourceTypeLabel: label, noteMeta: label, noteTitle: 'Sync', noteId: 'job_1' });
  });

  it('falls back to "Untitled note" and numbers citations without an id', () => {
    expect(noteCitation({ kind: 'note', note: {}, source: { kind: 'study' } }, 2)).toMatchObject({
      id: 'citation-3',
      noteTitle: 'Untitled note',
      sourceTitle: 'Study notes',
    });
  });
});
