import { useEffect, useState } from 'react';
import { stillUpdatingIn } from './logic';

/** True once a running build started more than 90 s ago; a timer flips it without a reload. */
export function useStillUpdating(status: string | undefined, startedAt: string | undefined): boolean {
  const [still, setStill] = useState(false);
  useEffect(() => {
    setStill(false);
    if (status !== 'running') return;
    const wait = stillUpdatingIn(startedAt, Date.now());
    if (wait === null) return;
    if (wait === 0) {
      setStill(true);
      return;
    }
    const timer = setTimeout(() => setStill(true), wait);
    return () => clearTimeout(timer);
  }, [status, startedAt]);
  return still;
}
