import { Info } from 'lucide-react';
import { useId } from 'react';

/** A small "i" that shows its text on hover and keyboard focus, and always to assistive technology. */
export function InfoTip({ text, label = 'More information' }: { text: string; label?: string }) {
  const id = useId();
  return (
    <span className="group relative inline-flex">
      <span
        tabIndex={0}
        role="button"
        aria-label={label}
        aria-describedby={id}
        className="inline-flex size-6 items-center justify-center rounded-full text-muted-text hover:text-primary-text focus-visible:outline-2 focus-visible:outline-insight-teal"
      >
        <Info aria-hidden="true" className="size-4" />
      </span>
      <span
        id={id}
        role="tooltip"
        className="pointer-events-none absolute top-full left-1/2 z-20 mt-1 hidden w-64 -translate-x-1/2 rounded-md bg-primary-ink px-3 py-2 text-xs font-normal text-white shadow-lg group-hover:block group-focus-within:block"
      >
        {text}
      </span>
    </span>
  );
}
