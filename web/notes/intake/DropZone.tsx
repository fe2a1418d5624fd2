import { Upload } from 'lucide-react';
import { useId, useRef, useState, type DragEvent } from 'react';
import { cn } from '../../kit';

export interface DropZoneProps {
  title: string;
  inputLabel: string;
  accept: string;
  hint: string;
  fileName: string | null;
  disabled?: boolean;
  onFile: (file: File) => void;
}

// A file input under a large target that also takes a dropped file (the first one only).
export function DropZone({ title, inputLabel, accept, hint, fileName, disabled = false, onFile }: DropZoneProps) {
  const input = useRef<HTMLInputElement>(null);
  const [over, setOver] = useState(false);
  const titleId = useId();

  const onDrop = (event: DragEvent<HTMLLabelElement>) => {
    event.preventDefault();
    setOver(false);
    if (disabled) return;
    const file = event.dataTransfer.files[0];
    if (file) onFile(file);
  };

  return (
    <label
      onDragOver={(event) => {
        event.preventDefault();
        if (!disabled) setOver(true);
      }}
      onDragLeave={() => setOver(false)}
      onDrop={onDrop}
      className={cn(
        'flex cursor-pointer flex-col items-center justify-center gap-2 rounded-lg border border-dashed border-border bg-background px-4 py-6 text-center transition-colors hover:border-insight-teal hover:bg-soft-teal/40 focus-within:outline-2 focus-within:outline-insight-teal',
        over && 'border-insight-teal bg-soft-teal',
        disabled && 'pointer-events-none opacity-60',
      )}
    >
      <span className="inline-flex size-10 items-center justify-center rounded-full bg-card text-insight-action shadow-sm">
        <Upload aria-hidden="true" className="size-5" />
      </span>
      <span id={titleId} className="text-sm font-semibold text-primary-text">
        {title}
      </span>
      <span className={cn('max-w-full truncate text-xs', fileName ? 'font-medium text-primary-text' : 'text-muted-text')}>
        {fileName ?? hint}
      </span>
      <input
        ref={input}
        type="file"
        accept={accept}
        aria-label={inputLabel}
        disabled={disabled}
        className="sr-only"
        onChange={(event) => {
          const file = event.currentTarget.files?.[0];
          // Cleared so that choosing the same file again still reports it.
          event.currentTarget.value = '';
          if (file) onFile(file);
        }}
      />
    </label>
  );
}
