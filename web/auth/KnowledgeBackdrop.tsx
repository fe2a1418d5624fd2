import { useEffect, useId, useRef } from 'react';
import {
  CONNECTOR_PATH,
  DOTTED_PATH,
  LINK_DOTS,
  LINK_PATHS,
  NOTE_CENTRES,
  PAPER_LINES_PATH,
  PAPER_PATH,
  SAMPLE_COUNT,
  TILE_HEIGHT,
  TILE_WIDTH,
  edgeWidth,
  frameDots,
  motionAllowed,
  type Point,
} from './knowledgeField';
import { SignalPainter, dotSprite } from './signalPainter';

const SIGNAL_COLOUR = '#0f766e';
const REDUCED_MOTION = '(prefers-reduced-motion: reduce)';
const WIDE = '(min-width: 768px) and (prefers-reduced-motion: no-preference)';
const SPOTLIGHT = '(min-width: 1024px) and (hover: hover) and (pointer: fine) and (prefers-reduced-motion: no-preference)';
// The signals move a few pixels a second: 24 frames a second look as smooth as the display's
// 60 and leave the web process idle most of the time.
export const FRAME_INTERVAL_MS = 1000 / 12;

// `blur` (px) blurs the tile inside the pattern: the browser draws a pattern's tile once and
// repeats it, whereas a CSS filter on the layer runs again over the whole window whenever
// anything above it (the signals' canvas) changes.
function KnowledgeFieldLayer({
  patternId,
  className,
  linkPaths,
  patternRef,
  blur,
}: {
  patternId: string;
  className: string;
  linkPaths?: (element: SVGPathElement | null, index: number) => void;
  patternRef?: (element: SVGPatternElement | null) => void;
  blur?: number;
}) {
  const filterId = `${patternId}-blur`;
  return (
    <svg className={className} width="100%" height="100%" aria-hidden="true" focusable="false">
      <defs>
        {blur ? (
          <filter id={filterId} x="-5%" y="-5%" width="110%" height="110%">
            <feGaussianBlur stdDeviation={blur} />
          </filter>
        ) : null}
        <pattern
          ref={patternRef}
          id={patternId}
          width={TILE_WIDTH}
          height={TILE_HEIGHT}
          patternUnits="userSpaceOnUse"
        >
          <g filter={blur ? `url(#${filterId})` : undefined}>
            <g fill="none" stroke="currentColor" strokeWidth={1.1} strokeLinecap="round" strokeLinejoin="round">
              {LINK_PATHS.map((d, index) => (
                <path key={d} d={d} ref={linkPaths ? (element) => linkPaths(element, index) : undefined} />
              ))}
              <path d={CONNECTOR_PATH} />
              <path d={DOTTED_PATH} strokeDasharray="1 8" />
            </g>
            <g strokeWidth={1.2} stroke="currentColor">
              {NOTE_CENTRES.map(([x, y]) => (
                <g key={`${x},${y}`} transform={`translate(${x} ${y})`}>
                  <path className="knowledge-field-paper" d={PAPER_PATH} />
                  <path d={PAPER_LINES_PATH} fill="none" strokeLinecap="round" />
                </g>
              ))}
            </g>
            {LINK_DOTS.map(([x, y]) => (
              <circle key={`${x},${y}`} className="knowledge-field-paper" cx={x} cy={y} r={4} stroke="none" />
            ))}
          </g>
        </pattern>
      </defs>
      <rect width="100%" height="100%" fill={`url(#${patternId})`} />
    </svg>
  );
}

function media(query: string): MediaQueryList | null {
  return typeof window.matchMedia === 'function' ? window.matchMedia(query) : null;
}

function sample(path: SVGPathElement | null): Point[] {
  if (!path || typeof path.getTotalLength !== 'function') return [];
  try {
    const length = path.getTotalLength();
    const points: Point[] = [];
    for (let i = 0; i < SAMPLE_COUNT; i += 1) {
      const point = path.getPointAtLength((length * i) / (SAMPLE_COUNT - 1));
      points.push([point.x, point.y]);
    }
    return points;
  } catch {
    return [];
  }
}

// A slowly animated field of linked note cards behind the sign-in screen.
export function KnowledgeBackdrop({ alwaysAnimate = false }: { alwaysAnimate?: boolean }) {
  const uid = useId().replace(/[^A-Za-z0-9_-]/g, '');
  const container = useRef<HTMLDivElement>(null);
  const canvas = useRef<HTMLCanvasElement>(null);
  const field = useRef<HTMLDivElement>(null);
  const links = useRef<(SVGPathElement | null)[]>([null, null]);
  const accentPattern = useRef<SVGPatternElement | null>(null);

  useEffect(() => {
    const box = container.current;
    const surface = canvas.current;
    if (!box || !surface) return;
    const context = typeof surface.getContext === 'function' ? surface.getContext('2d') : null;
    const reduced = media(REDUCED_MOTION);
    const wide = media(WIDE);
    const spotlight = media(SPOTLIGHT);
    const samples = [sample(links.current[0]), sample(links.current[1])];

    let width = 0;
    let height = 0;
    let edge = 96;
    let clock = 0;
    let last: number | null = null;
    let frame: number | null = null;
    let pause: ReturnType<typeof setTimeout> | null = null;
    let pointerFrame: number | null = null;
    let running = false;
    let ratio = 1;
    let painter: SignalPainter | null = null;

    const allowed = () => motionAllowed(alwaysAnimate, reduced?.matches ?? false, wide?.matches ?? false);

    const measure = () => {
      const rect = box.getBoundingClientRect();
      width = rect.width;
      height = rect.height;
      const remPx = parseFloat(getComputedStyle(document.documentElement).fontSize) || 16;
      edge = edgeWidth(width, remPx);
      box.style.setProperty('--knowledge-edge', `${edge}px`);
      const nextRatio = Math.min(2, window.devicePixelRatio || 1);
      surface.width = Math.round(width * nextRatio);
      surface.height = Math.round(height * nextRatio);
      context?.setTransform(nextRatio, 0, 0, nextRatio, 0, 0);
      // Resizing empties the canvas; sprites are drawn for the pixel ratio.
      if (context && (!painter || nextRatio !== ratio)) {
        painter = new SignalPainter(context, (blur) => dotSprite(SIGNAL_COLOUR, nextRatio, blur));
      }
      ratio = nextRatio;
      painter?.reset(width, height);
    };

    const alignAccent = () => {
      const rect = box.getBoundingClientRect();
      const x = ((rect.left % TILE_WIDTH) + TILE_WIDTH) % TILE_WIDTH;
      const y = ((rect.top % TILE_HEIGHT) + TILE_HEIGHT) % TILE_HEIGHT;
      accentPattern.current?.setAttribute('patternTransform', `translate(${x} ${y})`);
    };

    const draw = () => {
      if (!painter) return;
      if (!allowed()) {
        painter.paint([]);
        return;
      }
      const scrollTop = Math.max(0, -box.getBoundingClientRect().top);
      painter.paint(frameDots(samples, clock, width, height, edge, scrollTop));
    };

    const tick = (now: number) => {
      frame = null;
      if (last !== null) clock += now - last;
      last = now;
      draw();
      // The next frame waits for the interval, then for the display.
      if (running) {
        pause = setTimeout(() => {
          pause = null;
          if (running) frame = requestAnimationFrame(tick);
        }, FRAME_INTERVAL_MS);
      }
    };

    const stop = () => {
      if (frame !== null) cancelAnimationFrame(frame);
      if (pause !== null) clearTimeout(pause);
      frame = null;
      pause = null;
    };

    const evaluate = () => {
      const next = allowed() && document.visibilityState !== 'hidden';
      box.dataset.motion = next ? 'running' : 'paused';
      if (next === running) return;
      running = next;
      if (running) {
        last = null;
        frame = requestAnimationFrame(tick);
      } else {
        stop();
        draw();
      }
    };

    const setActive = (active: boolean, x = 0, y = 0) => {
      const element = field.current;
      if (!element) return;
      element.dataset.active = String(active);
      if (active) {
        element.style.setProperty('--knowledge-x', `${x}px`);
        element.style.setProperty('--knowledge-y', `${y}px`);
      }
    };

    const onPointerMove = (event: PointerEvent) => {
      if (event.pointerType === 'touch' || !spotlight?.matches) return;
      if (pointerFrame !== null) return;
      const { clientX, clientY } = event;
      pointerFrame = requestAnimationFrame(() => {
        pointerFrame = null;
        const rect = box.getBoundingClientRect();
        const inside =
          clientX >= rect.left && clientX <= rect.right && clientY >= rect.top && clientY <= rect.top + height;
        setActive(inside, clientX, clientY);
      });
    };
    const onPointerLeave = () => setActive(false);
    const onScroll = () => {
      alignAccent();
      setActive(false);
      if (!running) draw();
    };
    const onResize = () => {
      measure();
      alignAccent();
      if (!running) draw();
    };

    measure();
    alignAccent();
    evaluate();

    const queries = [reduced, wide, spotlight].filter((query): query is MediaQueryList => query !== null);
    for (const query of queries) query.addEventListener?.('change', evaluate);
    document.addEventListener('visibilitychange', evaluate);
    window.addEventListener('resize', onResize);
    window.addEventListener('scroll', onScroll, true);
    window.addEventListener('pointermove', onPointerMove);
    document.documentElement.addEventListener('pointerleave', onPointerLeave);
    return () => {
      for (const query of queries) query.removeEventListener?.('change', evaluate);
      document.removeEventListener('visibilitychange', evaluate);
      window.removeEventListener('resize', onResize);
      window.removeEventListener('scroll', onScroll, true);
      window.removeEventListener('pointermove', onPointerMove);
      document.documentElement.removeEventListener('pointerleave', onPointerLeave);
      running = false;
      stop();
      if (pointerFrame !== null) cancelAnimationFrame(pointerFrame);
    };
  }, [alwaysAnimate]);

  return (
    <div ref={container} className="public-knowledge-backdrop" data-motion="paused" aria-hidden="true">
      <canvas ref={canvas} className="knowledge-field-signals" />
      <div ref={field} className="knowledge-field">
        <KnowledgeFieldLayer
          patternId={`${uid}-base`}
          className="knowledge-field-base knowledge-field-sharp"
          linkPaths={(element, index) => {
            links.current[index] = element;
          }}
        />
        <KnowledgeFieldLayer patternId={`${uid}-soft`} className="knowledge-field-base knowledge-field-soft" blur={1.6} />
        <KnowledgeFieldLayer
          patternId={`${uid}-accent`}
          className="knowledge-field-accent"
          patternRef={(element) => {
            accentPattern.current = element;
          }}
        />
      </div>
    </div>
  );
}
