import { useEffect, useState } from 'react';

export const DOTS_STEP_MS = 360;

export interface AnimatedDotsProps {
  label?: string;
  testId?: string;
}

/** One, two, then three full stops, starting again at one: the busy mark of the Workstream screens. */
export function AnimatedDots({ label, testId }: AnimatedDotsProps) {
  const [count, setCount] = useState(1);
  useEffect(() => {
    const timer = setInterval(() => setCount((n) => (n % 3) + 1), DOTS_STEP_MS);
    return () => clearInterval(timer);
  }, []);
  const dots = '.'.repeat(count);
  return (
    <span
      data-testid={testId}
      className="inline-block w-[1.5ch] text-left"
      {...(label ? { role: 'status', 'aria-label': label } : { 'aria-hidden': true })}
    >
      {dots}
    </span>
  );
}

/** A busy button's text: the verb followed by the dots. */
export function BusyText({ verb }: { verb: string }) {
  return (
    <span>
      {verb}
      <AnimatedDots />
    </span>
  );
}
