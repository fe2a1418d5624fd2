// Where the history popover opens, from the controls' rectangle and the window.

export interface PopoverPlacement {
  left: number;
  width: number;
  top?: number;
  bottom?: number;
  maxHeight: number;
}

const EDGE = 16;
const GAP = 8;
const ROOM_MARGIN = 24;
const MIN_ROOM_BELOW = 256;
const MAX_WIDTH = 384;
const MAX_HEIGHT = 544;

export function historyPopoverPlacement(
  controls: { top: number; bottom: number; right: number },
  windowWidth: number,
  windowHeight: number,
): PopoverPlacement {
  const width = Math.max(0, Math.min(MAX_WIDTH, windowWidth - 2 * EDGE));
  const right = Math.min(Math.max(controls.right, EDGE + width), windowWidth - EDGE);
  const left = Math.max(EDGE, right - width);
  const below = windowHeight - controls.bottom;
  const above = controls.top;
  if (below < MIN_ROOM_BELOW && above > below) {
    return {
      left,
      width,
      bottom: windowHeight - controls.top + GAP,
      maxHeight: Math.max(0, Math.min(MAX_HEIGHT, above - ROOM_MARGIN)),
    };
  }
  return {
    left,
    width,
    top: controls.bottom + GAP,
    maxHeight: Math.max(0, Math.min(MAX_HEIGHT, below - ROOM_MARGIN)),
  };
}
