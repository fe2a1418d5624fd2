import { describe, expect, it } from 'vitest';
import { boldMarkdown, boldPieces, cleanDisplayText, cleanList, cleanMultilineText, matchStretches } from './text';

describe('cleanDisplayText', () => {
  it.each([
    ['  plain  ', 'plain'],
    ['**Launch** plan', 'Launch plan'],
    ['__Owner__ and `code`', 'Owner and code'],
    ['a ** b', 'a ** b'],
    ['**bold *with* star**', '**bold *with* star**'],
    ['`snake_case` name', 'snake_case name'],
    ['Line one\n  line   two', 'Line one line two'],
    ['Wait , what ? Yes !', 'Wait, what? Yes!'],
    ['Ends here .', 'Ends here.'],
  ])('%j → %j', (input, expected) => {
    expect(cleanDisplayText(input)).toBe(expected);
  });

  it.each([
    ['', undefined, 'Review this note for details.'],
    ['  -  ', undefined, 'Review this note for details.'],
    ['   ', 'Untitled note', 'Untitled note'],
    ['-', '', ''],
    [null, 'Summary', 'Summary'],
    ['****', 'Summary', '****'],
  ])('%j with fallback %j → %j', (input, fallback, expected) => {
    expect(cleanDisplayText(input, fallback)).toBe(expected);
  });

  it('cleans lists item by item and drops items without text', () => {
    expect(cleanList(['  One ', '-', '', '**Two**', 3])).toEqual(['One', 'Two']);
    expect(cleanList(undefined)).toEqual([]);
  });

  it('cleans transcripts line by line, keeping one blank line at most', () => {
    expect(cleanMultilineText('\r\nAmara:  hello , there\r\n-\n\n\n\nPriya: **yes**\n')).toBe('Amara: hello, there\n-\n\nPriya: yes');
  });
});

describe('bold phrases', () => {
  it.each([
    ['each phrase bold at its first occurrence', 'ship it, ship it now', ['ship it'], '**ship it**, ship it now'],
    ['at the same start only the longer is bold', 'launch date holds', ['launch', 'launch date'], '**launch date** holds'],
    ['a phrase starting inside an accepted one is skipped', 'billing dry run passes', ['billing dry', 'dry run passes'], '**billing dry** run passes'],
    ['blank and missing phrases are ignored', 'keep calm', [' ', 'absent', 42], 'keep calm'],
    ['phrases in text order whatever their list order', 'a b c', ['c', 'a'], '**a** b **c**'],
  ])('%s', (_name, text, phrases, expected) => {
    expect(boldMarkdown(text, phrases)).toBe(expected);
  });

  it('splits into pieces for display', () => {
    expect(boldPieces('one two', ['two'])).toEqual([
      { text: 'one ', bold: false },
      { text: 'two', bold: true },
    ]);
  });
});

describe('match stretches', () => {
  const match = (text: string, ranges: { start: number; end: number }[]) => ({
    section: 'transcript',
    excerpt: '',
    text,
    ranges,
    fingerprint: 'f',
  });

  it('offsets valid ranges by the text’s position, skipping invalid and overlapping ones', () => {
    const source = 'Intro. The vendor contract is late.';
    expect(
      matchStretches(
        source,
        match('vendor contract', [
          { start: 0, end: 6 },
          { start: 3, end: 9 },
          { start: 7, end: 15 },
          { start: -1, end: 2 },
          { start: 5, end: 5 },
          { start: 10, end: 16 },
        ]),
      ),
    ).toEqual([
      { start: 11, end: 17 },
      { start: 18, end: 26 },
    ]);
  });

  it('gives nothing when the text does not occur', () => {
    expect(matchStretches('abc', match('zzz', [{ start: 0, end: 1 }]))).toEqual([]);
  });
});
