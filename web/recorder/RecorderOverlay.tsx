import { useEffect, useRef, useState, type PointerEvent } from 'react';
import { invoke } from '../shell/native';
import { RecorderControls, type DragHandlers } from './RecorderControls';
import { subscribe } from './subscribe';
import { METER_SEGMENTS, litSegments } from './format';
import { COLLAPSED_LAYOUT, type OverlayLayout, type Snapshot } from './types';
import { useCaptureState } from './useCaptureState';
import './recorder.css';

export const OVERLAY_FALLBACK_STATUS = 'Use the Quorvi status menu to stop recording.';

function isLayout(value: unknown): value is OverlayLayout {
  if (typeof value !== 'object' || value === null) return false;
  const layout = value as Record<string, unknown>;
  return (
    typeof layout.expanded === 'boolean' && typeof layout.growsRight === 'boolean' && typeof layout.growsDown === 'boolean'
  );
}

const isCollapsed = (layout: OverlayLayout) => !layout.expanded && !layout.growsRight && !layout.growsDown;

interface DraggedPointer {
  id: number;
  x: number;
  y: number;
}

// What the controls show changes far less often than the snapshot: the timer counts whole
// seconds and a meter shows eight steps. The stop button follows each snapshot by itself.
const overlayView = (snapshot: Snapshot): Snapshot => ({
  ...snapshot,
  elapsedMs: Math.floor(snapshot.elapsedMs / 1000) * 1000,
  microphone: snapshot.microphone === null ? null : litSegments(snapshot.microphone) / METER_SEGMENTS,
  system: snapshot.system === null ? null : litSegments(snapshot.system) / METER_SEGMENTS,
});

/** The whole page of the recording-controls window. */
export function RecorderOverlay() {
  const snapshot = useCaptureState(overlayView);
  const [layout, setLayout] = useState<OverlayLayout>(COLLAPSED_LAYOUT);
  const [status, setStatus] = useState('');
  const dragged = useRef<DraggedPointer | null>(null);
  const recording = snapshot?.recording === true;

  useEffect(
    () =>
      subscribe<unknown>('capture-expanded', (payload) => {
        if (isLayout(payload)) {
          setLayout({ expanded: payload.expanded, growsRight: payload.growsRight, growsDown: payload.growsDown });
        }
      }),
    [],
  );

  // Between recordings the window is hidden and falls back to collapsed.
  useEffect(() => {
    if (recording) return;
    if (!isCollapsed(layout)) setLayout(COLLAPSED_LAYOUT);
    setStatus('');
    dragged.current = null;
  }, [recording, layout]);

  const run = (command: string, args?: Record<string, unknown>) => {
    setStatus('');
    invoke(command, args).catch(() => setStatus(OVERLAY_FALLBACK_STATUS));
  };

  // Moves are sent as the change since the last event, in screen points with
  // y growing downward; the native side moves the window by as much.
  const follow = (event: PointerEvent<HTMLElement>) => {
    const pointer = dragged.current;
    if (!pointer || pointer.id !== event.pointerId) return;
    const dx = event.screenX - pointer.x;
    const dy = event.screenY - pointer.y;
    dragged.current = { id: pointer.id, x: event.screenX, y: event.screenY };
    if (dx !== 0 || dy !== 0) invoke('capture_move_overlay', { dx, dy }).catch(() => {});
  };

  const dragHandlers: DragHandlers = {
    onPointerDown(event) {
      if (event.button !== 0 || !event.isPrimary) return;
      event.preventDefault();
      try {
        event.currentTarget.setPointerCapture(event.pointerId);
      } catch {
        // A pointer that is already gone cannot be captured; moves still follow it.
      }
      dragged.current = { id: event.pointerId, x: event.screenX, y: event.screenY };
    },
    onPointerMove: follow,
    onPointerUp: follow,
    onLostPointerCapture(event) {
      if (dragged.current?.id === event.pointerId) dragged.current = null;
    },
  };

  if (!snapshot || !recording) return null;

  return (
    <div className="recorder-overlay h-screen w-screen select-none">
      <RecorderControls
        state={snapshot}
        layout={layout}
        onPause={() => run('capture_pause')}
        onStop={() => run('capture_stop')}
        onExpand={() => run('capture_overlay', { expanded: !layout.expanded })}
        dragHandlers={dragHandlers}
      />
      <p role="status" className="sr-only">
        {status}
      </p>
    </div>
  );
}
