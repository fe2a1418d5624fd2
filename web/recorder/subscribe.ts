import { listen } from '../shell/native';

/**
 * Subscribes to a native event and returns the function that ends the
 * subscription, also when it is called before the subscription stands.
 * `onReady` runs once the subscription stands and only while it is wanted.
 */
export function subscribe<T>(event: string, handler: (payload: T) => void, onReady?: () => void): () => void {
  let wanted = true;
  let stop: (() => void) | undefined;
  // Started inside a promise so that a bridge failing at once is a rejection
  // like any other, never an exception out of the caller's effect.
  Promise.resolve()
    .then(() => listen<T>(event, (payload) => wanted && handler(payload)))
    .then(
      (unlisten) => {
        const end = typeof unlisten === 'function' ? unlisten : () => {};
        if (!wanted) {
          end();
          return;
        }
        stop = end;
        onReady?.();
      },
      () => {},
    );
  return () => {
    wanted = false;
    stop?.();
  };
}
