import { describe, expect, it } from 'vitest';
import katex from './katexModule';

describe('the bundle’s KaTeX stand-in', () => {
  it('typesets like KaTeX and shows errors in place when asked to', () => {
    expect(katex.renderToString('x^2', { throwOnError: false })).toContain('class="katex"');
    expect(katex.renderToString('\\frac{1}{', { throwOnError: false })).toContain('katex-error');
    expect(() => katex.renderToString('\\frac{1}{', { throwOnError: true })).toThrow();
  });
});
