import type { ReactNode } from 'react';
import type { NoteMode } from '../types';
import { cleanDisplayText } from './text';

export const MODE_LABELS: Record<NoteMode, string> = { general: 'General', meeting: 'Meeting', study: 'Study' };

export function modeLabel(mode: unknown): string {
  return typeof mode === 'string' && Object.hasOwn(MODE_LABELS, mode) ? MODE_LABELS[mode as NoteMode] : '';
}

function localDateTime(value: string): string | null {
  const time = Date.parse(value);
  if (Number.isNaN(time)) return null;
  return new Intl.DateTimeFormat(undefined, { dateStyle: 'medium', timeStyle: 'short' }).format(new Date(time));
}

export interface NoteHeaderProps {
  title: string | null | undefined;
  mode: NoteMode | string;
  timestamp: string | null | undefined;
  /** 1 on the Note's own page, 2 inside full notes. */
  headingLevel?: 1 | 2;
  actions?: ReactNode;
}

export function NoteHeader({ title, mode, timestamp, headingLevel = 1, actions }: NoteHeaderProps) {
  const Heading = headingLevel === 1 ? 'h1' : 'h2';
  const shown = timestamp ? localDateTime(timestamp) : null;
  const label = modeLabel(mode);
  return (
    // Wraps by the room it has, not by the window: beside the question panel a row of actions
    // would otherwise squeeze the title to a letter per line.
    <header className="flex flex-wrap items-start justify-between gap-x-4 gap-y-3">
      <div className="min-w-0 flex-[1_1_16rem]">
        <Heading
          dir="auto"
          className={
            headingLevel === 1
              ? 'text-2xl font-semibold break-words text-primary-text'
              : 'text-xl font-semibold break-words text-primary-text'
          }
        >
          {cleanDisplayText(title, 'Untitled note')}
        </Heading>
        {label ? (
          <span className="mt-2 inline-flex rounded-full border border-insight-border bg-soft-teal px-2.5 py-0.5 text-xs font-medium text-insight-text">
            {label}
          </span>
        ) : null}
      </div>
      <div className="flex min-w-0 flex-wrap items-center gap-2">
        {shown && timestamp ? (
          <time dateTime={timestamp} className="text-sm text-muted-text">
            {shown}
          </time>
        ) : null}
        {actions}
      </div>
    </header>
  );
}
