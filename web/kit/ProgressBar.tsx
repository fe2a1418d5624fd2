import * as ProgressPrimitive from '@radix-ui/react-progress';
import type { ComponentProps } from 'react';
import { cn } from './cn';

export function ProgressBar({
  value = 0,
  className,
  ...props
}: Omit<ComponentProps<typeof ProgressPrimitive.Root>, 'value'> & { value?: number }) {
  return (
    <ProgressPrimitive.Root
      value={value}
      className={cn('relative h-2 w-full overflow-hidden rounded-full bg-soft-surface', className)}
      {...props}
    >
      <ProgressPrimitive.Indicator
        className="h-full w-full bg-insight-teal transition-transform duration-500 ease-out"
        style={{ transform: `translateX(${value - 100}%)` }}
      />
    </ProgressPrimitive.Root>
  );
}
