import type { ReactNode } from 'react';
import { cn } from '../../kit';
import { CopyButton } from './CopyButton';
import { boldPieces } from './text';

/** Text with the given phrases in bold. */
export function Emphasized({ text, phrases }: { text: string; phrases?: readonly unknown[] | null }) {
  return (
    <>
      {boldPieces(text, phrases).map((piece, i) =>
        piece.bold ? (
          <strong key={i} className="font-semibold text-primary-text">
            {piece.text}
          </strong>
        ) : (
          piece.text
        ),
      )}
    </>
  );
}

/** A titled block of a card, with its copy button. */
export function Block({
  title,
  copyText,
  children,
  level = 3,
  className,
}: {
  title: string;
  copyText?: string;
  children: ReactNode;
  level?: 2 | 3;
  className?: string;
}) {
  const Heading = level === 2 ? 'h2' : 'h3';
  return (
    <div className={cn('flex min-w-0 flex-col gap-2', className)}>
      <div className="flex items-center gap-2">
        <Heading
          className={cn('min-w-0 flex-1 font-semibold text-primary-text', level === 2 ? 'text-lg' : 'text-base')}
        >
          {title}
        </Heading>
        {copyText !== undefined ? <CopyButton label={title} text={copyText} /> : null}
      </div>
      {children}
    </div>
  );
}

export function NoteCard({ id, children, className }: { id: string; children: ReactNode; className?: string }) {
  return (
    <section
      id={id}
      className={cn('scroll-mt-24 rounded-lg border border-border bg-card p-4 sm:p-5', className)}
    >
      {children}
    </section>
  );
}

export function Muted({ children }: { children: ReactNode }) {
  return <p className="text-sm text-muted-text">{children}</p>;
}

export function Chips({ items, label }: { items: readonly string[]; label: string }) {
  return (
    <ul aria-label={label} className="grid grid-cols-1 gap-2 sm:grid-cols-2 xl:grid-cols-3">
      {items.map((item, i) => (
        <li
          key={i}
          dir="auto"
          className="rounded-md border border-insight-border bg-soft-teal px-3 py-2 text-sm text-insight-strong"
        >
          {item}
        </li>
      ))}
    </ul>
  );
}
