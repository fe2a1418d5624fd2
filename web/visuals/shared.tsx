import {
  BookOpen,
  Calendar,
  ChartColumn,
  Check,
  ChevronRight,
  CircleHelp,
  Globe,
  Lightbulb,
  Link,
  LockKeyhole,
  Server,
  Users,
  type LucideIcon,
} from 'lucide-react';
import type { ReactNode } from 'react';
import { AnswerMarkdown } from '../assistant/markdown/AnswerMarkdown';
import { CopyControlsContext } from '../assistant/markdown/CopyControl';
import { cn } from '../kit';
import type { ItemEmphasis } from './types';

export const itemIcons: Record<string, LucideIcon> = {
  server: Server,
  browser: Globe,
  lock: LockKeyhole,
  link: Link,
  calendar: Calendar,
  people: Users,
  idea: Lightbulb,
  check: Check,
  question: CircleHelp,
  book: BookOpen,
  chart: ChartColumn,
};

export function VisualSection({
  title,
  aside,
  children,
  className,
}: {
  title: string;
  aside?: ReactNode;
  children: ReactNode;
  className?: string;
}) {
  return (
    <section
      aria-label={title}
      className={cn('assistant-interactive flex min-w-0 flex-col gap-3 rounded-xl border border-border bg-card p-4', className)}
    >
      <div className="flex flex-wrap items-baseline justify-between gap-2">
        <h3 className="text-base font-semibold text-primary-text">{title}</h3>
        {aside}
      </div>
      {children}
    </section>
  );
}

export function VisualMarkdown({ markdown, copyControls = true }: { markdown: string; copyControls?: boolean }) {
  if (!markdown?.trim()) return null;
  const body = <AnswerMarkdown answer={markdown} fullWidth inheritTypography />;
  return copyControls ? body : <CopyControlsContext.Provider value={false}>{body}</CopyControlsContext.Provider>;
}

export function MoreDetail({ summary = 'More detail', markdown, copyControls = true }: { summary?: string; markdown?: string; copyControls?: boolean }) {
  if (!markdown?.trim()) return null;
  return (
    <details className="visual-details rounded-md border border-border/70 bg-soft-surface/50 px-3 py-2 text-sm">
      <summary className="flex cursor-pointer items-center gap-1.5 font-medium text-secondary-text">
        <ChevronRight aria-hidden="true" className="visual-chevron size-4" />
        {summary}
      </summary>
      <div className="mt-2 text-secondary-text">
        <VisualMarkdown markdown={markdown} copyControls={copyControls} />
      </div>
    </details>
  );
}

const BADGE_TONES: Record<ItemEmphasis | 'default', string> = {
  caution: 'bg-warning-surface text-warning-text ring-warning',
  highlight: 'bg-logo-blue/10 text-logo-blue ring-logo-blue',
  default: 'bg-soft-teal text-insight-action ring-insight-border',
};

export function ItemBadge({ icon, emphasis, position }: { icon?: string; emphasis?: ItemEmphasis; position: number }) {
  const Icon = icon ? itemIcons[icon] : undefined;
  const tone = emphasis === 'caution' || emphasis === 'highlight' ? BADGE_TONES[emphasis] : BADGE_TONES.default;
  return (
    <span
      aria-hidden="true"
      className={cn('inline-flex size-10 shrink-0 items-center justify-center rounded-full text-sm font-semibold ring-1', tone)}
    >
      {Icon ? <Icon className="size-5" /> : position}
    </span>
  );
}
