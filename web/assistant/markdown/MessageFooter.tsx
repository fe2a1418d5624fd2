import { cn } from '../../kit';
import { CopyControl } from './CopyControl';

export interface MessageFooterProps {
  text: string | (() => string);
  label: string;
  createdAt?: string | null;
  align?: 'left' | 'right';
}

function validDate(value: string | null | undefined): Date | undefined {
  if (!value) return undefined;
  const date = new Date(value);
  return Number.isNaN(date.getTime()) ? undefined : date;
}

export function MessageFooter({ text, label, createdAt, align = 'left' }: MessageFooterProps) {
  const date = validDate(createdAt);
  return (
    <div
      className={cn(
        'message-footer mt-1 flex items-center gap-1 text-xs text-muted-text',
        align === 'right' ? 'justify-end' : 'justify-start',
      )}
    >
      {date && createdAt ? (
        <time dateTime={createdAt} title={date.toLocaleString()}>
          {date.toLocaleTimeString([], { hour: 'numeric', minute: '2-digit' })}
        </time>
      ) : null}
      <CopyControl text={text} label={label} />
    </div>
  );
}
