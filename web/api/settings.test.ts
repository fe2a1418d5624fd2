import { describe, expect, it } from 'vitest';
import { resolveApiBase } from './settings';

describe('API base', () => {
  it.each([
    ['https://api.quorvi.test', false, 'https://api.quorvi.test'],
    ['  https://api.quorvi.test/  ', true, 'https://api.quorvi.test'],
    ['https://api.quorvi.test///', true, 'https://api.quorvi.test'],
    ['', false, 'http://127.0.0.1:4000'],
    [' / ', false, 'http://127.0.0.1:4000'],
  ])('%j (production %s) gives %j', (value, production, expected) => {
    expect(resolveApiBase(value, production)).toBe(expected);
  });

  it.each(['', '   ', '//'])('a production build refuses %j', (value) => {
    expect(() => resolveApiBase(value, true)).toThrow('API_BASE_URL is required in production.');
  });
});
