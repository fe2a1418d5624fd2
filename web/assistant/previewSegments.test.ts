import { describe, expect, it } from 'vitest';
import { previewSegments } from './previewSegments';

const para = (n: number) => `Paragraph ${n} ${'words '.repeat(60)}`.trim();

describe('previewSegments', () => {
  it('keeps the text whole and the finished segments unchanged as the text grows', () => {
    const full = Array.from({ length: 12 }, (_, i) => para(i)).join('\n\n');
    let previous: string[] = [];
    for (let end = 50; end <= full.length; end += 137) {
      const text = full.slice(0, end);
      const parts = previewSegments(text).map((s) => s.markdown);
      expect(parts.join('\n')).toBe(text);
      // Every segment but the growing last one is what it was before.
      expect(parts.slice(0, previous.length - 1)).toEqual(previous.slice(0, -1));
      previous = parts;
    }
    expect(previous.length).toBeGreaterThanOrEqual(3);
  });

  it('never cuts inside fenced code or display mathematics', () => {
    const code = '```\n' + Array.from({ length: 40 }, (_, i) => `line ${i}\n`).join('\n') + '```';
    const math = '$$\n' + 'x + y \\\\\n\n'.repeat(150) + '$$';
    const text = `${para(1)}\n\n${para(2)}\n\n${code}\n\n${math}\n\n${para(3)}`;
    const parts = previewSegments(text).map((s) => s.markdown);
    expect(parts.join('\n')).toBe(text);
    for (const part of parts) {
      expect((part.match(/```/g) ?? []).length % 2).toBe(0);
      expect((part.match(/^\$\$$/gm) ?? []).length % 2).toBe(0);
    }
  });
});
