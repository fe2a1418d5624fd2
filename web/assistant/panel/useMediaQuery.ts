import { useSyncExternalStore } from 'react';

const lists = new Map<string, MediaQueryList>();

function mediaList(query: string): MediaQueryList | undefined {
  if (typeof window === 'undefined' || typeof window.matchMedia !== 'function') return undefined;
  let list = lists.get(query);
  if (!list) {
    list = window.matchMedia(query);
    lists.set(query, list);
  }
  return list;
}

// One subscription function per query, so React never has to resubscribe on a render.
const subscribers = new Map<string, (onChange: () => void) => () => void>();

function subscriberFor(query: string) {
  let subscribe = subscribers.get(query);
  if (!subscribe) {
    subscribe = (onChange) => {
      const list = mediaList(query);
      if (!list) return () => {};
      list.addEventListener('change', onChange);
      return () => list.removeEventListener('change', onChange);
    };
    subscribers.set(query, subscribe);
  }
  return subscribe;
}

/** Follows a media query; `fallback` when the platform has no media queries. */
export function useMediaQuery(query: string, fallback: boolean): boolean {
  return useSyncExternalStore(
    subscriberFor(query),
    () => mediaList(query)?.matches ?? fallback,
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
