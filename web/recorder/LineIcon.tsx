import {
  BookOpen,
  Check,
  ChevronDown,
  ChevronLeft,
  ChevronRight,
  ChevronUp,
  Circle,
  GripVertical,
  LoaderCircle,
  Mic,
  MonitorSpeaker,
  Pause,
  Play,
  RotateCcw,
  Sparkles,
  Square,
  Users,
  type LucideIcon,
} from 'lucide-react';
import { cn } from '../kit';

const ICONS = {
  spark: Sparkles,
  people: Users,
  book: BookOpen,
  microphone: Mic,
  system: MonitorSpeaker,
  record: Circle,
  check: Check,
  stop: Square,
  grip: GripVertical,
  pause: Pause,
  play: Play,
  restart: RotateCcw,
  spinner: LoaderCircle,
  'chevron-up': ChevronUp,
  'chevron-down': ChevronDown,
  'chevron-left': ChevronLeft,
  'chevron-right': ChevronRight,
} satisfies Record<string, LucideIcon>;

export type LineIconName = keyof typeof ICONS;

/** A small decorative line icon; its meaning is always carried by a text or label beside it. */
export function LineIcon({ name, size = 16, className }: { name: LineIconName; size?: number; className?: string }) {
  const Icon = ICONS[name];
  return (
    <Icon
      aria-hidden="true"
      width={size}
      height={size}
      strokeWidth={1.75}
      className={cn('shrink-0', name === 'spinner' && 'animate-spin', className)}
    />
  );
}
