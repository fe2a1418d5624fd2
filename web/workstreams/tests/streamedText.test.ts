import { describe, expect, it } from 'vitest';
import { StreamedTextQueue, deliverIncrement } from '../investigations';

describe('StreamedTextQueue', () => {
  it.each([
    { name: 'a growing text delivers only what is new', feed: ['Hel', 'Hello', 'Hello!'], delivered: ['Hel', 'lo', '!'] },
    { name: 'the same text again delivers nothing', feed: ['Hi', 'Hi'], delivered: ['Hi'] },
    { name: 'two more characters deliver just those', feed: ['Ship it', 'Ship it.!'], delivered: ['Ship it', '.!'] },
    { name: 'a text that does not continue becomes the new base', feed: ['Draft one', 'Other', 'Other text'], delivered: ['Draft one', ' text'] },
    { name: 'an empty first text delivers nothing', feed: ['', 'A'], delivered: ['A'] },
  ])('$name', async ({ feed, delivered }) => {
    const queue = new StreamedTextQueue();
    const seen: string[] = [];
    for (const text of feed) queue.enqueue('m1', text, (piece) => void seen.push(piece));
    await queue.waitFor('m1');
    expect(seen).toEqual(delivered);
  });

  it('keeps each message in order, even past a slow or failing delivery', async () => {
    const queue = new StreamedTextQueue();
    const seen: string[] = [];
    queue.enqueue('a', 'x', async (piece) => {
      await new Promise((r) => setTimeout(r, 20));
      seen.push(`a:${piece}`);
    });
    queue.enqueue('a', 'xy', () => {
      throw new Error('apply failed');
    });
    queue.enqueue('a', 'xyz', (piece) => void seen.push(`a:${piece}`));
    queue.enqueue('b', 'q', (piece) => void seen.push(`b:${piece}`));
    await Promise.all([queue.waitFor('a'), queue.waitFor('b')]);
    expect(seen).toEqual(['b:q', 'a:x', 'a:z']);
  });

  it('forgets a message on reset, so the same text is delivered again', async () => {
    const queue = new StreamedTextQueue();
    const seen: string[] = [];
    queue.enqueue('m', 'Done', (p) => void seen.push(p));
    await queue.waitFor('m');
    queue.reset('m');
    queue.enqueue('m', 'Done', (p) => void seen.push(p));
    await queue.waitFor('m');
    expect(seen).toEqual(['Done', 'Done']);
    await expect(queue.waitFor('never')).resolves.toBeUndefined();
  });

  it('hands a single increment on only when it is not empty', () => {
    const seen: string[] = [];
    deliverIncrement('', (p) => seen.push(p));
    deliverIncrement('abc', (p) => seen.push(p));
    expect(seen).toEqual(['abc']);
  });
});
