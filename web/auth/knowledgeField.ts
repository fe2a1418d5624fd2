// Geometry and motion of the sign-in backdrop's travelling signals, kept
// apart from the canvas so the rules can be checked without one.

export const TILE_WIDTH = 600;
export const TILE_HEIGHT = 840;
export const SAMPLE_COUNT = 257;

export const LINK_PATHS = [
  'M134 80V146Q134 178 166 178H462Q494 178 494 210V268Q494 300 462 300H248Q216 300 216 332V388Q216 420 184 420H166Q134 420 134 388V80Z',
  'M462 432V488Q462 520 430 520H132Q100 520 100 552V708Q100 740 132 740H284Q316 740 316 708V620Q316 588 348 588H430Q462 588 462 556V432Z',
] as const;
export const CONNECTOR_PATH =
  'M494 250H538Q570 250 570 282V400Q570 432 538 432H462M134 0V50M316 698V770Q316 810 276 810H174Q134 810 134 840';
export const DOTTED_PATH = 'M0 432H100M100 432H134M494 178H600';
export const PAPER_PATH =
  'M-21-30H8Q9-30 10-29L22-17Q23-16 23-15V28Q23 30 21 30H-21Q-23 30-23 28V-28Q-23-30-21-30Z';
export const PAPER_LINES_PATH = 'M9-29V-18Q9-16 11-16H22M-12-5H12M-12 4H12M-12 13H4';
export const NOTE_CENTRES: readonly (readonly [number, number])[] = [
  [134, 80],
  [376, 178],
  [216, 338],
  [462, 432],
  [100, 556],
  [316, 668],
];
export const LINK_DOTS: readonly (readonly [number, number])[] = [
  [494, 250],
  [316, 770],
];

export interface Signal {
  path: 0 | 1;
  period: number;
  phase: number;
  reverse: boolean;
}

export const SIGNALS: readonly Signal[] = [
  { path: 0, period: 18_000, phase: 4_000, reverse: false },
  { path: 1, period: 26_000, phase: 12_000, reverse: false },
  { path: 0, period: 32_000, phase: 22_000, reverse: true },
];

export type Point = readonly [number, number];

export interface Dot {
  x: number;
  y: number;
  alpha: number;
  blur: number;
}

/** The width over which the two layers fade into each other, in px. */
export function edgeWidth(width: number, remPx: number): number {
  return Math.max(6 * remPx, (width - 86 * remPx) / 2 + 4 * remPx);
}

export function motionAllowed(alwaysAnimate: boolean, reducedMotion: boolean, wide: boolean): boolean {
  return alwaysAnimate || (!reducedMotion && wide);
}

/** Position of a signal along its path's samples at the given clock. */
export function signalPoint(samples: readonly Point[], clock: number, signal: Signal): Point {
  const cycle = (((clock + signal.phase) % signal.period) + signal.period) % signal.period;
  let along = cycle / signal.period;
  if (signal.reverse) along = 1 - along;
  const scaled = along * (samples.length - 1);
  const low = Math.floor(scaled);
  const high = Math.min(low + 1, samples.length - 1);
  const t = scaled - low;
  const [x0, y0] = samples[low];
  const [x1, y1] = samples[high];
  return [x0 + (x1 - x0) * t, y0 + (y1 - y0) * t];
}

function nearNote([x, y]: Point): boolean {
  return NOTE_CENTRES.some(([cx, cy]) => Math.abs(x - cx) <= 26 && Math.abs(y - cy) <= 33);
}

/**
 * Every dot of one frame on a canvas of the given size (px), whose top lies
 * `scrollTop` px below the field's origin.
 */
export function frameDots(
  samples: readonly (readonly Point[])[],
  clock: number,
  width: number,
  height: number,
  edge: number,
  scrollTop = 0,
): Dot[] {
  const dots: Dot[] = [];
  if (samples.length < 2 || samples.some((path) => path.length < 2)) return dots;
  const firstRow = Math.floor(scrollTop / TILE_HEIGHT) - 1;
  const lastRow = Math.floor((scrollTop + height) / TILE_HEIGHT);
  const columns = Math.ceil(width / TILE_WIDTH);
  const points = SIGNALS.map((signal) => signalPoint(samples[signal.path], clock, signal)).filter(
    (point) => !nearNote(point),
  );
  for (let row = firstRow; row <= lastRow; row += 1) {
    for (let column = 0; column <= columns; column += 1) {
      for (const [px, py] of points) {
        const x = column * TILE_WIDTH + px;
        const y = row * TILE_HEIGHT + py - scrollTop;
        if (x < -4 || x > width + 4 || y < -4 || y > height + 4) continue;
        const e = Math.min(1, Math.min(x, width - x) / edge);
        const closeness = Math.max(0, e);
        dots.push({ x, y, alpha: 0.5 - 0.32 * closeness, blur: 3 * closeness });
      }
    }
  }
  return dots;
}
