import { Check, Copy, LoaderCircle } from 'lucide-react';
import { createContext, useContext, useEffect, useRef, useState } from 'react';
import { cn, copyText } from '../../kit';

// Inside comparison cards and item bodies the surrounding block copies as a
// whole, so nested blocks switch their own controls off.
export const CopyControlsContext = createContext(true);

export interface CopyControlProps {
  text: string | (() => string);
  label: string;
  disabled?: boolean;
  className?: string;
}

type CopyState = 'idle' | 'copying' | 'copied' | 'failed';

const COPIED_FOR_MS = 2500;

export function CopyControl({ text, label, disabled = false, className }: CopyControlProps) {
  const shown = useContext(CopyControlsContext);
  const [state, setState] = useState<CopyState>('idle');
  const [failedText, setFailedText] = useState('');
  const timer = useRef<ReturnType<typeof setTimeout> | undefined>(undefined);
  const mounted = useRef(true);

  useEffect(() => {
    mounted.current = true;
    return () => {
      mounted.current = false;
      clearTimeout(timer.current);
    };
  }, []);

  if (!shown) return null;

  const copy = async () => {
    const value = typeof text === 'function' ? text() : text;
    clearTimeout(timer.current);
    setState('copying');
    try {
      await copyText(value);
      if (!mounted.current) return;
      setState('copied');
      timer.current = setTimeout(() => {
        if (mounted.current) setState('idle');
      }, COPIED_FOR_MS);
    } catch {
      if (!mounted.current) return;
      setFailedText(value);
      setState('failed');
    }
  };

  const Icon = state === 'copied' ? Check : state === 'copying' ? LoaderCircle : Copy;
  return (
    <span className={cn('copy-control relative inline-flex', className)}>
      <button
        type="button"
        aria-label={label}
        title={state === 'copied' ? 'Copied' : label}
        aria-busy={state === 'copying' || undefined}
        disabled={disabled || state === 'copying'}
        onClick={() => void copy()}
        className="copy-control-button inline-flex size-8 pointer-coarse:size-11 items-center justify-center rounded-md text-muted-text transition-colors hover:bg-soft-surface hover:text-primary-text focus-visible:outline-2 focus-visible:outline-offset-2 focus-visible:outline-insight-teal disabled:pointer-events-none disabled:opacity-50"
      >
        <Icon
          aria-hidden="true"
          className={cn('size-4', state === 'copying' && 'animate-spin', state === 'copied' && 'text-success')}
        />
      </button>
      <span className="sr-only" role="status" aria-live="polite">
        {state === 'copied' ? `${label}: copied` : ''}
      </span>
      {state === 'failed' ? (
        <span className="copy-control-panel absolute right-0 top-full z-20 mt-1 flex w-72 flex-col gap-2 rounded-md border border-border bg-card p-3 text-left text-sm shadow-lg">
          <span role="alert" className="text-danger-text">
            Could not copy. Select the text below.
          </span>
          <textarea
            aria-label="Text to copy"
            readOnly
            rows={4}
            value={failedText}
            onFocus={(event) => event.currentTarget.select()}
            className="w-full resize-none rounded border border-border bg-card p-2 font-mono text-xs text-primary-text"
          />
        </span>
      ) : null}
    </span>
  );
}
