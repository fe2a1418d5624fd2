import { Check, Copy } from 'lucide-react';
import { memo, useEffect, useRef, useState } from 'react';
import { Button, cn, copyText } from '../../kit';

export const COPIED_MS = 1_600;

export interface CopyButtonProps {
  /** Names what is copied: "Copy <label>", "<label> copied". */
  label: string;
  text: string;
  className?: string;
}

export const CopyButton = memo(function CopyButton({ label, text, className }: CopyButtonProps) {
  const [state, setState] = useState<'idle' | 'copied' | 'failed'>('idle');
  const timer = useRef<ReturnType<typeof setTimeout> | undefined>(undefined);
  useEffect(() => () => clearTimeout(timer.current), []);
  const value = text.trim();
  const settle = (next: 'copied' | 'failed') => {
    setState(next);
    clearTimeout(timer.current);
    timer.current = setTimeout(() => setState('idle'), COPIED_MS);
  };
  const tooltip = state === 'copied' ? `${label} copied` : state === 'failed' ? `Could not copy ${label}` : `Copy ${label}`;
  return (
    <Button
      variant="ghost"
      size="icon"
      aria-label={`Copy ${label}`}
      title={tooltip}
      disabled={value === ''}
      className={cn('size-9 text-muted-text sm:size-8', className)}
      onClick={() => {
        copyText(value).then(
          () => settle('copied'),
          () => settle('failed'),
        );
      }}
    >
      {state === 'copied' ? (
        <Check aria-hidden="true" className="size-4 text-success" />
      ) : (
        <Copy aria-hidden="true" className="size-4" />
      )}
      <span className="sr-only" aria-live="polite">
        {state === 'copied' ? `${label} copied` : state === 'failed' ? `Could not copy ${label}` : ''}
      </span>
    </Button>
  );
});
