import { useEffect, useState } from 'react';
import { invoke } from '../shell/native';
import { subscribe } from './subscribe';
import type { Snapshot } from './types';

/**
 * The latest recording state: every `capture-state` event replaces it, and
 * one `capture_state` answer fills it in until the first event arrives.
 */
export function useCaptureState(): Snapshot | null {
  const [snapshot, setSnapshot] = useState<Snapshot | null>(null);

  useEffect(() => {
    let active = true;
    // Events seen since the subscription began. An answer to a request made
    // before the latest event is older than that event and must not undo it
    // (the recorder's final snapshot, for one).
    let events = 0;
    const unsubscribe = subscribe<Snapshot>(
      'capture-state',
      (payload) => {
        events += 1;
        if (active) setSnapshot(payload);
      },
      () => {
        const seen = events;
        Promise.resolve()
          .then(() => invoke<Snapshot>('capture_state'))
          .then(
            (answer) => {
              if (active && events === seen && answer) setSnapshot(answer);
            },
            () => {},
          );
      },
    );
    return () => {
      active = false;
      unsubscribe();
    };
  }, []);

  return snapshot;
}
