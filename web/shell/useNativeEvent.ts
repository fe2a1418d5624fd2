import { useEffect, useLayoutEffect, useRef } from 'react';
import { listen } from './native';

/**
 * Subscribes to a native event for as long as the component is mounted. The
 * subscription arrives asynchronously, so one that lands after unmount is
 * ended at once.
 */
export function useNativeEvent<T = unknown>(event: string, handler: (payload: T) => void, target?: string): void {
  const latest = useRef(handler);
  useLayoutEffect(() => {
    latest.current = handler;
  });

  useEffect(() => {
    let ended = false;
    let stop: (() => void) | undefined;
    listen<T>(event, (payload) => latest.current(payload), target).then(
      (unlisten) => {
        if (ended) unlisten();
        else stop = unlisten;
      },
      () => {},
    );
    return () => {
      ended = true;
      stop?.();
    };
  }, [event, target]);
}
