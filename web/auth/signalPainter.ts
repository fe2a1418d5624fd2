import type { Dot } from './knowledgeField';

// Paints the backdrop's signal dots so that a frame costs only what changed: each frame
// clears the squares the previous frame's dots covered and stamps the new dots from small
// pre-drawn sprites (a glow drawn once per blur step, not a shadow blur per dot and frame).
// The canvas then holds exactly what a full clear and redraw would give, but the page
// repaints a few small squares instead of the whole window.

export const DOT_RADIUS = 2.4;
export const MAX_GLOW = 3;
// Half the side of the square a dot and its glow cover, in CSS px.
export const DOT_HALF = Math.ceil(DOT_RADIUS + 2 * MAX_GLOW) + 1;
export const SPRITE_SIDE = 2 * DOT_HALF + 1;
// Glow steps between no glow and the largest one.
export const GLOW_STEPS = 8;

export interface PainterContext {
  clearRect(x: number, y: number, w: number, h: number): void;
  drawImage(image: CanvasImageSource, x: number, y: number, w: number, h: number): void;
  globalAlpha: number;
}

export type SpriteMaker = (blur: number) => CanvasImageSource | null;

export interface Rect {
  x: number;
  y: number;
  w: number;
  h: number;
}

export class SignalPainter {
  private drawn: Rect[] = [];
  private readonly sprites = new Map<number, CanvasImageSource | null>();

  constructor(
    private readonly context: PainterContext,
    private readonly makeSprite: SpriteMaker,
  ) {}

  /** Clears the whole canvas (after a resize, which empties it anyway, or to start over). */
  reset(width: number, height: number): void {
    this.context.clearRect(0, 0, width, height);
    this.drawn = [];
  }

  /** Replaces the previous frame's dots with these. */
  paint(dots: readonly Dot[]): void {
    for (const r of this.drawn) this.context.clearRect(r.x, r.y, r.w, r.h);
    this.drawn = [];
    const side = SPRITE_SIDE;
    for (const dot of dots) {
      const sprite = this.sprite(dot.blur);
      if (!sprite) continue;
      const x = dot.x - side / 2;
      const y = dot.y - side / 2;
      this.context.globalAlpha = dot.alpha;
      this.context.drawImage(sprite, x, y, side, side);
      // Whole pixels around it, so that clearing leaves no antialiased fringe behind.
      this.drawn.push({ x: Math.floor(x) - 1, y: Math.floor(y) - 1, w: side + 3, h: side + 3 });
    }
    this.context.globalAlpha = 1;
  }

  /** The squares the last frame covers. */
  covered(): readonly Rect[] {
    return this.drawn;
  }

  private sprite(blur: number): CanvasImageSource | null {
    const step = Math.round((Math.max(0, Math.min(MAX_GLOW, blur)) / MAX_GLOW) * GLOW_STEPS);
    if (!this.sprites.has(step)) this.sprites.set(step, this.makeSprite((step / GLOW_STEPS) * MAX_GLOW));
    return this.sprites.get(step)!;
  }
}

/** One dot with its glow, drawn once at the canvas's pixel ratio. */
export function dotSprite(colour: string, ratio: number, blur: number): HTMLCanvasElement | null {
  if (typeof document === 'undefined') return null;
  const side = SPRITE_SIDE;
  const sprite = document.createElement('canvas');
  sprite.width = Math.ceil(side * ratio);
  sprite.height = Math.ceil(side * ratio);
  const context = typeof sprite.getContext === 'function' ? sprite.getContext('2d') : null;
  if (!context) return null;
  context.scale(ratio, ratio);
  context.fillStyle = colour;
  context.shadowColor = colour;
  // As on the page's canvas: the blur is in device pixels, whatever the scale.
  context.shadowBlur = blur;
  context.beginPath();
  context.arc(side / 2, side / 2, DOT_RADIUS, 0, Math.PI * 2);
  context.fill();
  return sprite;
}
