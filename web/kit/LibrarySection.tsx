import type { ReactNode } from 'react';
import type { LibraryView } from './ViewToggle';

/** One group of a library (a date, a folder): a divided heading over its cards as a list or a grid. */
export function LibrarySection({ label, view, children }: { label: string; view: LibraryView; children: ReactNode }) {
  return (
    <section aria-label={label} className="flex flex-col gap-3">
      <div className="flex items-center gap-3">
        <span className="h-px flex-1 bg-border" />
        <h2 className="text-xs font-semibold tracking-wider text-muted-text uppercase">{label}</h2>
        <span className="h-px flex-1 bg-border" />
      </div>
      <ul
        className={
          view === 'grid' ? 'grid grid-cols-[repeat(auto-fill,minmax(min(20rem,100%),1fr))] gap-3' : 'flex flex-col gap-2'
        }
      >
        {children}
      </ul>
    </section>
  );
}
