import { CircleExclamationPoint } from 'lucide-react';
import type { HTMLAttributes, ReactNode } from 'react';
import { cn } from './cn';

export function Alert({ className, ...props }: HTMLAttributes<HTMLDivElement>) {
  return (
    <div
      role="alert"
      className={cn('rounded-md border border-border bg-card p-3 text-sm', className)}
      {...props}
    />
  );
}

export function AlertTitle({ className, ...props }: HTMLAttributes<HTMLParagraphElement>) {
  return <p className={cn('font-semibold', className)} {...props} />;
}

export function AlertDescription({ className, ...props }: HTMLAttributes<HTMLParagraphElement>) {
  return <p className={cn('mt-1', className)} {...props} />;
}

export function ErrorAlert({ title, description }: { title: ReactNode; description?: ReactNode }) {
  return (
    <Alert className="border-danger-border bg-danger-surface text-danger-text">
      <CircleExclamationPoint aria-hidden="true" className="mb-2 size-5" />
      <AlertTitle>{title}</AlertTitle>
      {description ? (
        <AlertDescription className="text-danger-strong">{description}</AlertDescription>
      ) : null}
    </Alert>
  );
}
