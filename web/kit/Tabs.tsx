import * as TabsPrimitive from '@radix-ui/react-tabs';
import { useLayoutEffect, useRef, useState, type ComponentProps } from 'react';
import { cn } from './cn';

export const Tabs = TabsPrimitive.Root;

interface IndicatorBox {
  left: number;
  top: number;
  width: number;
  height: number;
}

export function TabsList({ className, children, ...props }: ComponentProps<typeof TabsPrimitive.List>) {
  const list = useRef<HTMLDivElement>(null);
  const [box, setBox] = useState<IndicatorBox | null>(null);

  // The indicator follows the active trigger: when the active state moves
  // (an attribute change) and when the list itself changes size.
  useLayoutEffect(() => {
    const element = list.current;
    if (!element) return;
    const measure = () => {
      const active = element.querySelector<HTMLElement>('[role="tab"][data-state="active"]');
      setBox(
        active
          ? {
              left: active.offsetLeft,
              top: active.offsetTop,
              width: active.offsetWidth,
              height: active.offsetHeight,
            }
          : null,
      );
    };
    measure();
    const mutations = new MutationObserver(measure);
    mutations.observe(element, { attributes: true, attributeFilter: ['data-state'], subtree: true, childList: true });
    const resizes = typeof ResizeObserver === 'undefined' ? undefined : new ResizeObserver(measure);
    resizes?.observe(element);
    return () => {
      mutations.disconnect();
      resizes?.disconnect();
    };
  }, []);

  return (
    <TabsPrimitive.List
      ref={list}
      className={cn('relative inline-flex items-center gap-1 rounded-md bg-soft-surface p-1', className)}
      {...props}
    >
      <span
        aria-hidden="true"
        className="tabs-slider-indicator pointer-events-none absolute top-0 left-0 rounded bg-card shadow-sm"
        style={{
          opacity: box ? 1 : 0,
          width: box?.width ?? 0,
          height: box?.height ?? 0,
          transform: `translate(${box?.left ?? 0}px, ${box?.top ?? 0}px)`,
        }}
      />
      {children}
    </TabsPrimitive.List>
  );
}

export function TabsTrigger({ className, ...props }: ComponentProps<typeof TabsPrimitive.Trigger>) {
  return (
    <TabsPrimitive.Trigger
      className={cn(
        'relative z-10 inline-flex h-9 items-center justify-center gap-2 rounded px-3 text-sm font-medium text-secondary-text transition-colors focus-visible:outline-2 focus-visible:outline-insight-teal disabled:opacity-50 data-[state=active]:text-primary-text',
        className,
      )}
      {...props}
    />
  );
}

export function TabsContent({ className, ...props }: ComponentProps<typeof TabsPrimitive.Content>) {
  return <TabsPrimitive.Content className={cn('focus-visible:outline-none', className)} {...props} />;
}
