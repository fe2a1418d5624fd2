import { useEffect, useState } from 'react';
import { invoke, listen } from '../shell/native';
import type { Snapshot } from './types';

/**
 * The latest recording state: every `capture-state` event replaces it, and
 * one `capture_state` answer fills it in until the first event arrives.
 */
export function useCaptureState(): Snapshot | null {
  const [snapshot, setSnapshot] = useState<Snapshot | null>(null);

  useEffect(() => {
    let active = true;
    let stop: (() => void) | undefined;
    // Events counted since the subscription began: an answer to a request
    // made before the latest event is older than that event and would undo
    // it (for instance the recorder's final snapshot).
    let events = 0;

    listen<Snapshot>('capture-state', (payload) => {
      events += 1;
      if (active) setSnapshot(payload);
    }).then(
      (unlisten) => {
        if (!active) {
          unlisten();
          return;
        }
        stop = unlisten;
        const seen = events;
        invoke<Snapshot>('capture_state').then(
          (answer) => {
            if (active && events === seen) setSnapshot(answer);
          },
          () => {},
        );
      },
      () => {},
    );

    return () => {
      active = false;
      stop?.();
    };
  }, []);

  return snapshot;
}
