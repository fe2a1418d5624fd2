import { useSyncExternalStore } from 'react';

/** Follows a media query; `fallback` when the platform has no media queries. */
export function useMediaQuery(query: string, fallback: boolean): boolean {
  return useSyncExternalStore(
    (onChange) => {
      if (typeof window === 'undefined' || typeof window.matchMedia !== 'function') return () => {};
      const list = window.matchMedia(query);
      list.addEventListener('change', onChange);
      return () => list.removeEventListener('change', onChange);
    },
    () => (typeof window === 'undefined' || typeof window.matchMedia !== 'function' ? fallback : window.matchMedia(query).matches),
    () => fallback,
  );
}

export const WIDE_HISTORY_QUERY = '(min-width: 1280px) and (min-height: 760px)';
export const LARGE_SCREEN_QUERY = '(min-width: 1024px)';

export function useWideHistory(): boolean {
  return useMediaQuery(WIDE_HISTORY_QUERY, true);
}

export function useLargeScreen(): boolean {
  return useMediaQuery(LARGE_SCREEN_QUERY, true);
}
