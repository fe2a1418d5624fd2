import {
  AppWindow,
  BookOpen,
  Calendar,
  ChartColumn,
  CircleCheck,
  CircleQuestionMark,
  Lightbulb,
  Link,
  Lock,
  Server,
  Users,
  type LucideIcon,
} from 'lucide-react';
import { cn } from '../../kit';

/** The reading-icon names the service uses, shared with full notes. */
export const READING_ICONS: Record<string, LucideIcon> = {
  server: Server,
  browser: AppWindow,
  lock: Lock,
  link: Link,
  calendar: Calendar,
  people: Users,
  idea: Lightbulb,
  check: CircleCheck,
  question: CircleQuestionMark,
  book: BookOpen,
  chart: ChartColumn,
};

export function hasReadingIcon(name: unknown): boolean {
  return typeof name === 'string' && Object.hasOwn(READING_ICONS, name);
}

/** Nothing for an unknown or missing name. */
export function ReadingIcon({ name, className }: { name: unknown; className?: string }) {
  if (!hasReadingIcon(name)) return null;
  const Icon = READING_ICONS[name as string]!;
  return <Icon aria-hidden="true" className={cn('size-4', className)} />;
}
