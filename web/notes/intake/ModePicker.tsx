import { Check } from 'lucide-react';
import { useId } from 'react';
import { cn } from '../../kit';
import type { NoteMode } from '../types';
import { NOTE_MODE_CHOICES } from './modes';

export function ModePicker({
  value,
  onChange,
  disabled = false,
}: {
  value: NoteMode;
  onChange: (mode: NoteMode) => void;
  disabled?: boolean;
}) {
  const headingId = useId();
  const name = useId();
  return (
    <section aria-labelledby={headingId} className="flex flex-col gap-3">
      <h2 id={headingId} className="text-sm font-semibold text-primary-text">
        Note mode
      </h2>
      <div role="radiogroup" aria-labelledby={headingId} className="flex flex-col gap-2">
        {NOTE_MODE_CHOICES.map((choice) => {
          const chosen = choice.value === value;
          return (
            <label
              key={choice.value}
              className={cn(
                'relative flex cursor-pointer items-start gap-3 rounded-lg border border-border bg-card p-3 transition-colors hover:border-muted-text focus-within:outline-2 focus-within:outline-insight-teal',
                chosen && 'border-insight-action bg-soft-teal hover:border-insight-action',
                disabled && 'pointer-events-none opacity-60',
              )}
            >
              <input
                type="radio"
                name={name}
                value={choice.value}
                checked={chosen}
                disabled={disabled}
                onChange={() => onChange(choice.value)}
                className="sr-only"
              />
              <span className="flex min-w-0 flex-1 flex-col gap-0.5">
                <span className="text-sm font-semibold text-primary-text">{choice.label}</span>
                <span className="text-xs text-secondary-text">{choice.description}</span>
              </span>
              <span
                aria-hidden="true"
                className={cn(
                  'mt-0.5 inline-flex size-5 shrink-0 items-center justify-center rounded-full border',
                  chosen ? 'border-insight-action bg-insight-action text-white' : 'border-border bg-card',
                )}
              >
                {chosen ? <Check className="size-3.5" /> : null}
              </span>
            </label>
          );
        })}
      </div>
    </section>
  );
}
