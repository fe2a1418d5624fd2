import { useRef } from 'react';
import {
  SIDEBAR_DEFAULT,
  SIDEBAR_MAX,
  SIDEBAR_MIN,
  clampSidebarWidth,
  keyboardWidth,
} from './sidebarWidth';

export function SidebarResizer({ width, setWidth }: { width: number; setWidth: (width: number) => void }) {
  const drag = useRef<{ x: number; width: number } | null>(null);
  return (
    <div
      role="separator"
      tabIndex={0}
      aria-label="Resize sidebar"
      aria-orientation="vertical"
      aria-controls="desktop-sidebar"
      aria-valuemin={SIDEBAR_MIN}
      aria-valuemax={SIDEBAR_MAX}
      aria-valuenow={width}
      className="absolute top-0 -right-1 z-20 h-full w-2 cursor-col-resize touch-none focus-visible:bg-insight-teal/40 focus-visible:outline-none"
      onPointerDown={(event) => {
        if (event.button !== 0) return;
        drag.current = { x: event.clientX, width };
        event.currentTarget.setPointerCapture?.(event.pointerId);
      }}
      onPointerMove={(event) => {
        const start = drag.current;
        if (!start) return;
        setWidth(clampSidebarWidth(start.width + (event.clientX - start.x)));
      }}
      onPointerUp={() => {
        drag.current = null;
      }}
      onLostPointerCapture={() => {
        drag.current = null;
      }}
      onDoubleClick={() => setWidth(SIDEBAR_DEFAULT)}
      onKeyDown={(event) => {
        const next = keyboardWidth(event.key, width);
        if (next === null) return;
        event.preventDefault();
        setWidth(next);
      }}
    />
  );
}
