import { describe, expect, it, vi } from 'vitest';
import type { Dot } from './knowledgeField';
import { MAX_GLOW, SPRITE_SIDE, SignalPainter, type PainterContext } from './signalPainter';

function fakeContext() {
  const calls: { op: 'clear' | 'draw'; x: number; y: number; w: number; h: number; alpha?: number; sprite?: unknown }[] =
    [];
  const context: PainterContext = {
    globalAlpha: 1,
    clearRect: (x, y, w, h) => calls.push({ op: 'clear', x, y, w, h }),
    drawImage(sprite, x, y, w, h) {
      calls.push({ op: 'draw', x, y, w, h, alpha: this.globalAlpha, sprite });
    },
  };
  return { context, calls };
}

const dot = (x: number, y: number, blur = MAX_GLOW, alpha = 0.3): Dot => ({ x, y, blur, alpha });
const inside = (inner: { x: number; y: number; w: number; h: number }, outer: typeof inner) =>
  inner.x >= outer.x && inner.y >= outer.y && inner.x + inner.w <= outer.x + outer.w && inner.y + inner.h <= outer.y + outer.h;

describe('SignalPainter', () => {
  it('each frame clears only the squares of the previous dots, then stamps the new ones', () => {
    const { context, calls } = fakeContext();
    const painter = new SignalPainter(context, (blur) => ({ blur }) as unknown as CanvasImageSource);
    painter.paint([dot(100.4, 200.7), dot(640, 10, 0, 0.5)]);
    const first = calls.splice(0);
    expect(first.map((c) => c.op)).toEqual(['draw', 'draw']);
    expect(first.map((c) => c.alpha)).toEqual([0.3, 0.5]);
    // Centred on the dot, sub-pixel position kept.
    expect(first[0]!.x + SPRITE_SIDE / 2).toBeCloseTo(100.4, 6);
    expect(first[0]!.y + SPRITE_SIDE / 2).toBeCloseTo(200.7, 6);
    expect(context.globalAlpha).toBe(1);

    painter.paint([dot(104, 203)]);
    const second = calls.splice(0);
    const cleared = second.filter((c) => c.op === 'clear');
    expect(cleared).toHaveLength(2);
    // Every square drawn before is wholly cleared, and nothing larger than a dot is.
    for (const drawn of first) expect(cleared.some((c) => inside(drawn, c))).toBe(true);
    for (const c of cleared) expect(c.w).toBeLessThan(SPRITE_SIDE + 4);
    expect(second.filter((c) => c.op === 'draw')).toHaveLength(1);
    // Clearing comes first, so a new dot is never erased by an old square.
    expect(second.map((c) => c.op)).toEqual(['clear', 'clear', 'draw']);

    painter.paint([]);
    expect(calls.splice(0).map((c) => c.op)).toEqual(['clear']);
  });

  it('draws each glow step once and reuses it', () => {
    const { context, calls } = fakeContext();
    const make = vi.fn((blur: number) => ({ blur }) as unknown as CanvasImageSource);
    const painter = new SignalPainter(context, make);
    for (let frame = 0; frame < 5; frame += 1) painter.paint([dot(10, 10, 3), dot(50, 50, 2.99), dot(90, 90, 0)]);
    expect(make.mock.calls.map(([blur]) => blur).sort()).toEqual([0, MAX_GLOW]);
    expect(make).toHaveBeenCalledTimes(2);
    expect(calls.filter((c) => c.op === 'draw')).toHaveLength(15);
  });

  it('a reset clears the whole canvas and forgets the old squares', () => {
    const { context, calls } = fakeContext();
    const painter = new SignalPainter(context, () => ({}) as CanvasImageSource);
    painter.paint([dot(10, 10)]);
    calls.splice(0);
    painter.reset(800, 600);
    painter.paint([]);
    expect(calls).toEqual([{ op: 'clear', x: 0, y: 0, w: 800, h: 600 }]);
  });
});
