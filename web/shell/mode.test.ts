import { describe, expect, it } from 'vitest';
import { isOverlayMode } from './mode';

describe('isOverlayMode', () => {
  it.each([
    ['?recorder', true],
    ['?recorder=', true],
    ['?recorder=1', true],
    ['?theme=light&recorder', true],
    ['recorder', true],
    ['', false],
    ['?', false],
    ['?window=recorder', false],
    ['?recorders', false],
    ['?Recorder', false],
  ])('%j is overlay mode: %s', (search, expected) => {
    expect(isOverlayMode(search)).toBe(expected);
  });
});
