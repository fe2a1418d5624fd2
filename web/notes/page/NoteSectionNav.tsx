import { useEffect, useState, type MouseEvent } from 'react';
import { cn } from '../../kit';

export interface NoteSectionItem {
  /** The id of the element to jump to. */
  id: string;
  label: string;
}

export interface NoteSectionNavProps {
  items: readonly NoteSectionItem[];
  /** The accessible name of the navigation. */
  label: string;
  className?: string;
}

export const SPY_ROOT_MARGIN = '-18% 0px -64% 0px';
export const SPY_THRESHOLDS = [0, 0.15, 0.35];

function prefersReducedMotion(): boolean {
  return typeof window.matchMedia === 'function' && window.matchMedia('(prefers-reduced-motion: reduce)').matches;
}

/** "On this page": jumps to a section and marks the one being read. */
export function NoteSectionNav({ items, label, className }: NoteSectionNavProps) {
  const [active, setActive] = useState<string | null>(items[0]?.id ?? null);
  const shown = active !== null && items.some((item) => item.id === active) ? active : (items[0]?.id ?? null);
  const ids = items.map((item) => item.id).join('\u0000');

  useEffect(() => {
    if (typeof IntersectionObserver === 'undefined') return;
    const observer = new IntersectionObserver(
      (entries) => {
        let best: IntersectionObserverEntry | null = null;
        for (const entry of entries) {
          if (!entry.isIntersecting) continue;
          if (!best || entry.intersectionRatio > best.intersectionRatio) best = entry;
        }
        if (best) setActive(best.target.id);
      },
      { rootMargin: SPY_ROOT_MARGIN, threshold: SPY_THRESHOLDS },
    );
    for (const id of ids.split('\u0000')) {
      const element = id ? document.getElementById(id) : null;
      if (element) observer.observe(element);
    }
    return () => observer.disconnect();
  }, [ids]);

  const jump = (event: MouseEvent, id: string) => {
    event.preventDefault();
    const element = document.getElementById(id);
    if (!element) return;
    element.scrollIntoView({ block: 'start', behavior: prefersReducedMotion() ? 'auto' : 'smooth' });
    const { pathname, search } = window.location;
    window.history.replaceState(window.history.state, '', `${pathname}${search}#${id}`);
    setActive(id);
  };

  return (
    <nav aria-label={label} className={cn('text-sm', className)}>
      <p className="mb-2 text-xs font-semibold tracking-wide text-muted-text uppercase">On this page</p>
      <ul className="flex flex-col gap-0.5 border-l border-border">
        {items.map((item) => {
          const current = item.id === shown;
          return (
            <li key={item.id}>
              <a
                href={`#${item.id}`}
                aria-current={current ? 'location' : undefined}
                onClick={(event) => jump(event, item.id)}
                className={cn(
                  '-ml-px block border-l-2 py-1.5 pr-2 pl-3 leading-snug transition-colors focus-visible:outline-2 focus-visible:outline-insight-teal',
                  current
                    ? 'border-insight-teal font-medium text-insight-strong'
                    : 'border-transparent text-secondary-text hover:text-primary-text',
                )}
              >
                {item.label}
              </a>
            </li>
          );
        })}
      </ul>
    </nav>
  );
}
