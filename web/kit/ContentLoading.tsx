import { BookOpen, FileText, Layers, type LucideIcon } from 'lucide-react';
import { cn } from './cn';

export type ContentLoadingShape = 'chapters' | 'rows' | 'panel';

const ROW_ICONS: Record<ContentLoadingShape, (LucideIcon | null)[]> = {
  chapters: [BookOpen, Layers, FileText],
  rows: [FileText, FileText, FileText],
  panel: [null, null, null],
};

export function ContentLoading({
  label,
  shape = 'chapters',
  live = false,
  detail,
  className,
}: {
  label: string;
  shape?: ContentLoadingShape;
  live?: boolean;
  detail?: string;
  className?: string;
}) {
  return (
    <div className={cn('flex flex-col gap-4', className)}>
      <div role="status">
        {live ? (
          <>
            <h2 className="font-semibold text-primary-text">
              {label}
              <span aria-hidden="true">
                <span className="content-loading-dot">.</span>
                <span className="content-loading-dot">.</span>
                <span className="content-loading-dot">.</span>
              </span>
            </h2>
            {detail ? <p className="mt-1 text-sm text-secondary-text">{detail}</p> : null}
          </>
        ) : (
          <span className="sr-only">{label}</span>
        )}
      </div>
      <div aria-hidden="true" className="flex flex-col gap-3">
        {ROW_ICONS[shape].map((Icon, index) => (
          <div key={index} className="content-loading-row flex items-center gap-3">
            {Icon ? (
              <span className="inline-flex size-9 shrink-0 items-center justify-center rounded-md bg-soft-surface text-muted-text">
                <Icon className="size-4" />
              </span>
            ) : null}
            <div className="flex flex-1 flex-col gap-2">
              <span className="h-3 w-2/3 rounded bg-soft-surface" />
              <span className="h-3 w-1/2 rounded bg-soft-surface" />
            </div>
          </div>
        ))}
      </div>
    </div>
  );
}
