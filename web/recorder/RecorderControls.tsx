import { useEffect, useRef, type PointerEventHandler } from 'react';
import { cn } from '../kit';
import { METER_SEGMENTS, formatElapsed, litSegments, stopBarPulse, stopBarsScale } from './format';
import { LineIcon, type LineIconName } from './LineIcon';
import { subscribe } from './subscribe';
import type { OverlayLayout, Snapshot } from './types';

export interface DragHandlers {
  onPointerDown: PointerEventHandler<HTMLElement>;
  onPointerMove: PointerEventHandler<HTMLElement>;
  onPointerUp: PointerEventHandler<HTMLElement>;
  onLostPointerCapture: PointerEventHandler<HTMLElement>;
}

export interface RecorderControlsProps {
  state: Snapshot;
  layout: OverlayLayout;
  onPause: () => void;
  onStop: () => void;
  onExpand: () => void;
  dragHandlers: DragHandlers;
}

export function LevelMeter({ value }: { value: number | null }) {
  const lit = litSegments(value);
  return (
    <div className="flex items-center gap-[3px]" aria-hidden="true" data-lit={lit}>
      {Array.from({ length: METER_SEGMENTS }, (_, n) => (
        <span
          key={n}
          data-on={n < lit ? 'true' : 'false'}
          className={cn('h-2.5 w-2 rounded-[2px]', n < lit ? 'bg-insight-teal' : 'bg-white/15')}
        />
      ))}
    </div>
  );
}

const STOP_BARS = [
  { height: 8, delay: 190 },
  { height: 13, delay: 90 },
  { height: 24, delay: 0 },
  { height: 13, delay: 90 },
  { height: 8, delay: 190 },
];

const reducedMotion = () =>
  typeof window !== 'undefined' && typeof window.matchMedia === 'function'
    ? window.matchMedia('(prefers-reduced-motion: reduce)').matches
    : false;

// Sets the bars' transforms directly: the stop button follows every snapshot (its level
// and its pulse) without rendering the controls again.
function drawStopBars(
  group: HTMLElement | null,
  bars: readonly (HTMLElement | null)[],
  microphone: number | null,
  system: number | null,
) {
  if (group) group.style.transform = `scaleY(${stopBarsScale(microphone, system).toFixed(3)})`;
  const now = reducedMotion() ? null : performance.now();
  STOP_BARS.forEach((bar, index) => {
    const element = bars[index];
    if (element) element.style.transform = now === null ? '' : `scaleY(${stopBarPulse(now, bar.delay).toFixed(3)})`;
  });
}

function StopButton({ microphone, system, onStop }: { microphone: number | null; system: number | null; onStop: () => void }) {
  const group = useRef<HTMLSpanElement>(null);
  const bars = useRef<(HTMLSpanElement | null)[]>([]);
  const first = useRef({ microphone, system });
  useEffect(() => {
    drawStopBars(group.current, bars.current, first.current.microphone, first.current.system);
    return subscribe<Snapshot>('capture-state', (snapshot) =>
      drawStopBars(group.current, bars.current, snapshot.microphone, snapshot.system),
    );
  }, []);
  return (
    <button
      type="button"
      aria-label="Stop recording"
      onClick={onStop}
      className="recorder-stop group relative flex size-9 items-center justify-center rounded-full bg-red-600 text-white hover:bg-red-500 focus-visible:outline-2 focus-visible:outline-offset-2 focus-visible:outline-insight-teal"
    >
      <span ref={group} className="recorder-stop-bars flex items-center gap-[2px]" aria-hidden="true">
        {STOP_BARS.map((bar, index) => (
          <span
            key={index}
            ref={(element) => {
              bars.current[index] = element;
            }}
            className="recorder-stop-bar w-[3px] rounded-full bg-white"
            style={{ height: `${bar.height}px` }}
          />
        ))}
      </span>
      <span className="recorder-stop-square absolute size-3 rounded-[2px] bg-white" aria-hidden="true" />
    </button>
  );
}

function SourceRow({
  label,
  detail,
  level,
  ready,
  paused,
}: {
  label: string;
  detail: string | null;
  level: number;
  ready: boolean;
  paused: boolean;
}) {
  return (
    <div className="flex items-center justify-between gap-3 rounded-md bg-white/5 px-3 py-2">
      <div className="min-w-0">
        <p className="text-xs font-medium text-white">{label}</p>
        {detail ? <p className="truncate text-[11px] text-white/60">{detail}</p> : null}
      </div>
      {ready ? (
        <LevelMeter value={paused ? 0 : level} />
      ) : (
        <span className="text-[11px] text-white/70">Reconnecting…</span>
      )}
    </div>
  );
}

// Expanded, the button points at the details; collapsed, it points the other way, so that
// the two states never look alike.
function expandIcon(layout: OverlayLayout): LineIconName {
  const towardDetails = layout.growsDown ? 'chevron-down' : 'chevron-up';
  if (layout.expanded) return towardDetails;
  return towardDetails === 'chevron-up' ? 'chevron-down' : 'chevron-up';
}

export function RecorderControls({ state, layout, onPause, onStop, onExpand, dragHandlers }: RecorderControlsProps) {
  const expandLabel = layout.expanded ? 'Collapse recording details' : 'Expand recording details';
  const toolbar = (
    <div className={cn('flex h-[50px] shrink-0 items-center gap-1.5 px-2', layout.growsRight ? 'justify-start' : 'justify-end')}>
      <span
        title="Drag to move the recorder"
        className="flex h-9 w-5 cursor-grab touch-none items-center justify-center text-white/50 active:cursor-grabbing"
        {...dragHandlers}
      >
        <LineIcon name="grip" />
      </span>
      <StopButton microphone={state.microphone} system={state.system} onStop={onStop} />
      <button
        type="button"
        aria-label={expandLabel}
        aria-expanded={layout.expanded}
        onClick={onExpand}
        className="flex size-9 items-center justify-center rounded-full text-white/80 hover:bg-white/10 focus-visible:outline-2 focus-visible:outline-insight-teal"
      >
        <LineIcon name={expandIcon(layout)} />
      </button>
    </div>
  );

  const details = layout.expanded ? (
    <div className="flex min-h-0 flex-1 flex-col gap-2 px-3 py-2">
      <div className="flex items-center justify-between gap-2">
        <div className="flex items-baseline gap-2">
          <span className="text-xs font-medium text-white/70">{state.paused ? 'Paused' : 'Recording'}</span>
          <span role="timer" aria-label="Elapsed time" className="text-lg font-semibold tabular-nums text-white">
            {formatElapsed(state.elapsedMs)}
          </span>
        </div>
        <button
          type="button"
          aria-label={state.paused ? 'Resume recording' : 'Pause recording'}
          onClick={onPause}
          className="flex size-8 items-center justify-center rounded-full bg-white/10 text-white hover:bg-white/20 focus-visible:outline-2 focus-visible:outline-insight-teal"
        >
          <LineIcon name={state.paused ? 'play' : 'pause'} />
        </button>
      </div>
      {state.microphone !== null ? (
        <SourceRow
          label="Microphone"
          detail={state.microphoneName}
          level={state.microphone}
          ready={state.microphoneReady}
          paused={state.paused}
        />
      ) : null}
      {state.system !== null ? (
        <SourceRow
          label="System audio"
          detail="Audio from other apps"
          level={state.system}
          ready={state.systemReady}
          paused={state.paused}
        />
      ) : null}
    </div>
  ) : null;

  // The panel is opaque: the window around it is transparent, and the web view does not
  // clear what it painted before, so a see-through panel would keep a ghost of older text.
  return (
    <div
      className={cn(
        'recorder-panel flex h-full w-full overflow-hidden rounded-[18px] bg-slate-900 text-white shadow-lg',
        layout.growsDown ? 'flex-col' : 'flex-col-reverse',
      )}
      data-expanded={layout.expanded}
      data-paused={state.paused}
      data-grows-right={layout.growsRight}
      data-grows-down={layout.growsDown}
    >
      {toolbar}
      {details}
    </div>
  );
}
