// @vitest-environment jsdom
import { cleanup, render } from '@testing-library/react';
import { afterEach, describe, expect, it, vi } from 'vitest';
import { KnowledgeBackdrop } from './KnowledgeBackdrop';
import { NOTE_CENTRES, SIGNALS, edgeWidth, frameDots, motionAllowed, signalPoint, type Point } from './knowledgeField';

afterEach(cleanup);

// A straight path from (0, 0) to (256, 0), one unit per sample.
const line: Point[] = Array.from({ length: 257 }, (_, i) => [i, 0] as const);

describe('signal arithmetic', () => {
  it.each([
    [{ path: 0, period: 1000, phase: 0, reverse: false } as const, 500, 128],
    [{ path: 0, period: 1000, phase: 250, reverse: false } as const, 0, 64],
    [{ path: 0, period: 1000, phase: 0, reverse: true } as const, 250, 192],
    [{ path: 0, period: 1000, phase: 0, reverse: false } as const, 1001, 0.256],
  ])('%j at clock %d sits at x %d', (signal, clock, x) => {
    expect(signalPoint(line, clock, signal)[0]).toBeCloseTo(x, 6);
  });

  it.each([
    [800, 16, 96],
    [1504, 16, 128],
    [2000, 16, (2000 - 1376) / 2 + 64],
  ])('edge width for %d px at %d px per rem is %d', (width, rem, expected) => {
    expect(edgeWidth(width, rem)).toBeCloseTo(expected, 6);
  });

  it.each([
    [true, true, false, true],
    [false, true, true, false],
    [false, false, true, true],
    [false, false, false, false],
  ])('always %s, reduced %s, wide %s: motion %s', (always, reduced, wide, expected) => {
    expect(motionAllowed(always, reduced, wide)).toBe(expected);
  });

  it('no dot is drawn over a note card, and dots fade in from the edges', () => {
    const [cx, cy] = NOTE_CENTRES[0];
    const onNote: Point[] = Array.from({ length: 257 }, () => [cx + 10, cy - 20] as const);
    expect(frameDots([onNote, onNote], 0, 1200, 900, 96)).toEqual([]);

    const free: Point[] = Array.from({ length: 257 }, () => [300, 500] as const);
    const dots = frameDots([free, free], 0, 1200, 900, 96);
    // Two columns of tiles are visible at x 300 and 900, each with every signal.
    expect(dots.map((dot) => dot.x).sort((a, b) => a - b)).toEqual(
      Array(SIGNALS.length).fill(300).concat(Array(SIGNALS.length).fill(900)),
    );
    for (const dot of dots) {
      expect(dot.alpha).toBeCloseTo(0.5 - 0.32, 6);
      expect(dot.blur).toBeCloseTo(3, 6);
    }
    const nearEdge = frameDots([[...line].map(() => [20, 500] as const), line], 0, 1200, 900, 96)[0];
    expect(nearEdge.alpha).toBeCloseTo(0.5 - 0.32 * (20 / 96), 6);
  });
});

describe('KnowledgeBackdrop', () => {
  function stubMedia(matches: (query: string) => boolean) {
    vi.stubGlobal('matchMedia', (query: string) => ({
      matches: matches(query),
      media: query,
      addEventListener: () => {},
      removeEventListener: () => {},
    }));
  }

  it('with reduced motion it stays still and draws no dots', () => {
    stubMedia((query) => query.includes('reduce'));
    const drawImage = vi.fn();
    vi.spyOn(HTMLCanvasElement.prototype, 'getContext').mockReturnValue({
      clearRect: () => {},
      setTransform: () => {},
      drawImage,
      globalAlpha: 1,
    } as unknown as CanvasRenderingContext2D);
    const { container } = render(<KnowledgeBackdrop />);
    const backdrop = container.querySelector('.public-knowledge-backdrop') as HTMLElement;
    expect(backdrop.dataset.motion).toBe('paused');
    expect(backdrop.getAttribute('aria-hidden')).toBe('true');
    expect(container.querySelectorAll('svg')).toHaveLength(3);
    expect(drawImage).not.toHaveBeenCalled();
  });

  it('alwaysAnimate runs even with reduced motion', () => {
    stubMedia((query) => query.includes('reduce'));
    vi.spyOn(HTMLCanvasElement.prototype, 'getContext').mockReturnValue(null);
    const { container } = render(<KnowledgeBackdrop alwaysAnimate />);
    expect((container.querySelector('.public-knowledge-backdrop') as HTMLElement).dataset.motion).toBe('running');
  });
});
