import { useEffect, useState } from 'react';
import { invoke } from '../shell/native';
import { subscribe } from './subscribe';
import type { Snapshot } from './types';

/** What a component takes of the snapshot; it renders again only when this changes. */
export type CaptureView<T> = (snapshot: Snapshot) => T;

const sameView = (a: unknown, b: unknown): boolean => {
  if (Object.is(a, b)) return true;
  if (typeof a !== 'object' || typeof b !== 'object' || a === null || b === null) return false;
  const keys = Object.keys(a);
  return (
    keys.length === Object.keys(b).length &&
    keys.every((key) => Object.is((a as Record<string, unknown>)[key], (b as Record<string, unknown>)[key]))
  );
};

/**
 * The latest recording state: every `capture-state` event replaces it, and
 * one `capture_state` answer fills it in until the first event arrives.
 * With `view`, only that part of it is kept, so that a page which only
 * follows whether a recording runs is not rendered again ten times a second.
 */
export function useCaptureState(): Snapshot | null;
export function useCaptureState<T>(view: CaptureView<T>): T | null;
export function useCaptureState<T>(view?: CaptureView<T>): T | Snapshot | null {
  const [snapshot, setState] = useState<T | Snapshot | null>(null);

  useEffect(() => {
    let active = true;
    let shown: T | null = null;
    const setSnapshot = (next: Snapshot) => {
      if (!view) {
        setState(next);
        return;
      }
      // Compared here, not in React's updater, so that an unchanged view costs no render at all.
      const picked = view(next);
      if (shown !== null && sameView(shown, picked)) return;
      shown = picked;
      setState(picked);
    };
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
    // The view is read once: a page keeps one way of looking at the snapshot.
  }, []);

  return snapshot;
}
