import { cn } from './cn';

export function QuorviMark({ className, animated = false }: { className?: string; animated?: boolean }) {
  return (
    <img
      src="/quorvi-mark.png"
      alt=""
      aria-hidden="true"
      draggable={false}
      decoding="async"
      className={cn(animated && 'logo-mark-animated', className)}
    />
  );
}
