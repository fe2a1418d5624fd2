import { useCallback, useRef, useState } from 'react';

export const SIDEBAR_WIDTH_KEY = 'quorvi.desktop.sidebar-width';
export const SIDEBAR_MIN = 168;
export const SIDEBAR_DEFAULT = 218;
export const SIDEBAR_MAX = 360;
export const SIDEBAR_STEP = 16;
export const SIDEBAR_SAVE_DELAY_MS = 150;

export function clampSidebarWidth(width: number): number {
  return Math.min(Math.max(width, SIDEBAR_MIN), SIDEBAR_MAX);
}

/** The stored text, or null when nothing is stored. */
export function parseSidebarWidth(stored: string | null): number {
  const width = Number(stored ?? SIDEBAR_DEFAULT);
  return Number.isFinite(width) ? clampSidebarWidth(width) : SIDEBAR_DEFAULT;
}

function readStoredWidth(): number {
  try {
    return parseSidebarWidth(window.localStorage.getItem(SIDEBAR_WIDTH_KEY));
  } catch {
    return SIDEBAR_DEFAULT;
  }
}

/** The width the resizer's key gives, or null for a key it does not handle. */
export function keyboardWidth(key: string, width: number): number | null {
  switch (key) {
    case 'ArrowLeft':
      return clampSidebarWidth(width - SIDEBAR_STEP);
    case 'ArrowRight':
      return clampSidebarWidth(width + SIDEBAR_STEP);
    case 'Home':
      return SIDEBAR_MIN;
    case 'End':
      return SIDEBAR_MAX;
    default:
      return null;
  }
}

export function useSidebarWidth(): [number, (width: number) => void] {
  const [width, setWidthState] = useState(readStoredWidth);
  const timer = useRef<ReturnType<typeof setTimeout> | undefined>(undefined);

  // Only the last width of a quick series (a drag) is written.
  const setWidth = useCallback((next: number) => {
    setWidthState(next);
    clearTimeout(timer.current);
    timer.current = setTimeout(() => {
      try {
        window.localStorage.setItem(SIDEBAR_WIDTH_KEY, String(next));
      } catch {
        // storage full or unavailable: the width just isn't remembered
      }
    }, SIDEBAR_SAVE_DELAY_MS);
  }, []);

  return [width, setWidth];
}
