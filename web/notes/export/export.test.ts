import { readFileSync } from 'node:fs';
import { describe, expect, it } from 'vitest';
import type { NoteResult } from '../results/types';
import { SMALL_MEETING } from './fixtures/smallMeeting';
import { exportFileName, noteMarkdown } from './markdown';

const golden = readFileSync(new URL('./fixtures/smallMeeting.md', import.meta.url), 'utf8');

function titled(summaryTitle: string | null, jobTitle: string | null): NoteResult {
  return {
    ...SMALL_MEETING,
    summary: { ...SMALL_MEETING.summary, title: summaryTitle as string },
    job: { ...SMALL_MEETING.job, title: jobTitle },
  };
}

describe('Markdown export', () => {
  it('writes a small meeting exactly as the golden file', () => {
    expect(noteMarkdown(SMALL_MEETING)).toBe(golden);
  });

  it('falls back to "Quorvi note" and leaves out empty sections', () => {
    const bare: NoteResult = {
      ...titled('', null),
      summary: { title: '', summary: ' ', summaryEmphasis: [], keyTopics: [], bulletNotes: [], takeawayEmphasis: [] },
      transcript: { fullText: '', namedText: null },
      mindMap: { nodes: [], edges: [] },
      tasks: [],
      actions: { decisions: [], blockers: [] },
    };
    const text = noteMarkdown(bare);
    expect(text.startsWith('# Quorvi note\n\nMeeting · Mar 4, 2026\n\n')).toBe(true);
    expect(text).not.toMatch(/## (Summary|Action items|Decisions|Blockers|Mind map|Transcript)\b/);
    expect(text.endsWith('\n') && !text.endsWith('\n\n')).toBe(true);
    expect(exportFileName(bare)).toBe('quorvi-note.md');
  });

  it.each([
    ['Launch sync', null, 'launch-sync.md'],
    [null, '  Weekly  Review! ', 'weekly-review.md'],
    ['Éàü — Çñ!', null, 'eau-cn.md'],
    ['***', null, 'quorvi-note.md'],
    // The cut lands on a separator: it is dropped, never left dangling.
    [`${'a'.repeat(79)} b`, null, `${'a'.repeat(79)}.md`],
    [`${'word '.repeat(30)}`, null, `${'word-'.repeat(16).slice(0, 79)}.md`],
  ])('names the file for %j / %j as %s', (summaryTitle, jobTitle, expected) => {
    const name = exportFileName(titled(summaryTitle, jobTitle));
    expect(name).toBe(expected);
    expect(name.length).toBeLessThanOrEqual(83);
    expect(name).not.toMatch(/-\.md$/);
  });
});
