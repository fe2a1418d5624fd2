import { Search, X } from 'lucide-react';
import { useRef } from 'react';
import { cn } from './cn';

export interface SearchInputProps {
  ariaLabel: string;
  placeholder?: string;
  value: string;
  onChange: (value: string) => void;
  clearLabel: string;
  className?: string;
  autoFocus?: boolean;
}

export function SearchInput({
  ariaLabel,
  placeholder,
  value,
  onChange,
  clearLabel,
  className,
  autoFocus,
}: SearchInputProps) {
  const input = useRef<HTMLInputElement>(null);
  return (
    <div className={cn('relative flex items-center', className)}>
      <Search aria-hidden="true" className="pointer-events-none absolute left-3 size-4 text-muted-text" />
      <input
        ref={input}
        type="search"
        aria-label={ariaLabel}
        placeholder={placeholder}
        value={value}
        autoFocus={autoFocus}
        onChange={(event) => onChange(event.target.value)}
        className="h-11 w-full rounded-md border border-border bg-card pr-10 pl-9 text-sm text-primary-text placeholder:text-muted-text focus-visible:outline-2 focus-visible:outline-insight-teal sm:h-10 [&::-webkit-search-cancel-button]:appearance-none"
      />
      {value !== '' ? (
        <button
          type="button"
          aria-label={clearLabel}
          title={clearLabel}
          onClick={() => {
            onChange('');
            input.current?.focus();
          }}
          className="absolute right-1.5 inline-flex size-8 items-center justify-center rounded text-muted-text hover:bg-soft-surface hover:text-primary-text"
        >
          <X aria-hidden="true" className="size-4" />
        </button>
      ) : null}
    </div>
  );
}
