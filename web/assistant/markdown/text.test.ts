import { describe, expect, it } from 'vitest';
import {
  cleanExcerpt,
  convertTexDelimiters,
  escapeUnbalancedMath,
  isSafeLink,
  normalizeAnswerText,
  prepareAnswerText,
} from './text';

describe('normalizeAnswerText', () => {
  it.each([
    ['  line one\r\nline two\r\n  ', 'line one\nline two'],
    ['a\0b', 'ab'],
    ['\r\n\0', ''],
  ])('%j gives %j', (input, expected) => {
    expect(normalizeAnswerText(input)).toBe(expected);
  });
});

describe('convertTexDelimiters', () => {
  it.each([
    ['inline \\(x^2\\) here', 'inline $x^2$ here'],
    ['\\[a+b\\]', '$$\na+b\n$$'],
    ['two \\(a\\) and \\(b\\)', 'two $a$ and $b$'],
    ['shortest \\[a\\] then \\[b\\]', 'shortest $$\na\n$$ then $$\nb\n$$'],
    ['escaped \\\\(x\\\\) stays', 'escaped \\\\(x\\\\) stays'],
    ['```\n\\(x\\)\n```', '```\n\\(x\\)\n```'],
    ['~~~\n\\(x\\)', '~~~\n\\(x\\)'],
    ['unclosed \\(x', 'unclosed \\(x'],
  ])('%j gives %j', (input, expected) => {
    expect(convertTexDelimiters(input)).toBe(expected);
  });
});

describe('escapeUnbalancedMath', () => {
  it.each([
    ['two prices', 'It costs $5 or $10 now', 'It costs \\$5 or \\$10 now'],
    ['superscript is mathematics', 'so $x^2$ holds', 'so $x^2$ holds'],
    ['equation is mathematics', 'then $1 + 2 = 3$', 'then $1 + 2 = 3$'],
    ['plain number is mathematics', 'the value $5$ here', 'the value $5$ here'],
    ['number and one letter', 'a length $3 m$ here', 'a length $3 m$ here'],
    ['digit then letter', 'take $2x$ twice', 'take $2x$ twice'],
    ['currency then mathematics', 'pay $5 and $x$', 'pay \\$5 and $x$'],
    ['currency closed by a price', 'from $5 to $6', 'from \\$5 to \\$6'],
    ['unclosed single dollar', 'a $ sign', 'a \\$ sign'],
    ['balanced display', '$$\na\n$$', '$$\na\n$$'],
    ['unclosed display escapes both dollars', 'start $$ a+b', 'start \\$\\$ a+b'],
    ['already escaped', 'a \\$5 b', 'a \\$5 b'],
    ['unclosed parenthesis delimiter', 'see \\(x + 1', 'see \\\\(x + 1'],
    ['unclosed bracket delimiter', 'see \\[x + 1', 'see \\\\[x + 1'],
    ['stray closing delimiter is left alone', 'x \\) y', 'x \\) y'],
    ['fenced code is left alone', '```\n$5 and $$\n```', '```\n$5 and $$\n```'],
    ['unclosed fence is left alone', 'cost $5\n```\n$5', 'cost \\$5\n```\n$5'],
    ['inline code is ordinary text', '`$5`', '`\\$5`'],
  ])('%s', (_name, input, expected) => {
    expect(escapeUnbalancedMath(input)).toBe(expected);
  });

  it('stays linear on long runs of prices', () => {
    const text = Array.from({ length: 20_000 }, (_, i) => `$${i}`).join(' ');
    const started = Date.now();
    const out = escapeUnbalancedMath(text);
    expect(out.startsWith('\\$0 \\$1 ')).toBe(true);
    expect(Date.now() - started).toBeLessThan(2000);
  });
});

describe('prepareAnswerText', () => {
  it('converts, then escapes what stays unbalanced', () => {
    expect(prepareAnswerText('\r\n \\(a\\) costs $5 ')).toBe('$a$ costs \\$5');
  });
});

describe('isSafeLink', () => {
  it.each([
    ['https://example.com', true],
    ['HTTPS://EXAMPLE.COM', true],
    ['mailto:a@example.com', true],
    ['MAILTO:A@EXAMPLE.COM', true],
    ['http://example.com', false],
    ['javascript:alert(1)', false],
    ['data:text/html,x', false],
    ['/notes/1', false],
    ['#top', false],
    ['', false],
    [undefined, false],
  ])('%j is %j', (target, expected) => {
    expect(isSafeLink(target)).toBe(expected);
  });
});

describe('cleanExcerpt', () => {
  it.each([
    ['metadata and headings go', 'Title: Weekly sync\nMode: meeting\n## Agenda\nWe agreed to ship.', 'We agreed to ship.'],
    ['metadata in any letter case', 'INPUT TYPE: audio\nCreated at: today\nUpdated At: now\nText', 'Text'],
    ['only metadata falls back to the whole', 'Title: Weekly sync\nMode: meeting', 'Title: Weekly sync\nMode: meeting'],
    ['only headings end empty', '# One\n## Two', ''],
    ['stored file names go', 'See a1b2c3d4e5f6g7_final-v2.PDF for more', 'See for more'],
    ['short names stay', 'See notes.pdf', 'See notes.pdf'],
    ['inline heading becomes a break', 'Intro text ## Details here\nNext', 'Intro text\n\nNext'],
    ['inline dashes become list items', 'Plans - ship it - tell support', 'Plans\n- ship it\n- tell support'],
    ['bold and code markers go', 'Use **bold** and __this__ with `code` .', 'Use bold and this with code.'],
    ['spaces collapse and blank lines shrink', 'a   b\n\n\n\nc , d', 'a b\n\nc, d'],
    ['lone hyphen line stays', 'a\n-\nb', 'a\n-\nb'],
  ])('%s', (_name, input, expected) => {
    expect(cleanExcerpt(input)).toBe(expected);
  });
});
