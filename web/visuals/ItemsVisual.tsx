import { ArrowDown, ChevronRight } from 'lucide-react';
import { useId, useRef, useState, type KeyboardEvent } from 'react';
import { CopyControl } from '../assistant/markdown/CopyControl';
import { cn } from '../kit';
import { ChecklistVisual } from './ChecklistVisual';
import { PracticeVisual } from './PracticeVisual';
import { ItemBadge, MoreDetail, VisualMarkdown, VisualSection } from './shared';
import type { InteractiveContent, VisualItem } from './types';

// The item's own text with one copy control for it; blocks inside do not get their own.
function ItemBody({ item }: { item: VisualItem }) {
  if (!item.markdown?.trim() && !item.detail?.trim()) return null;
  return (
    <div className="relative flex flex-col gap-2 pr-10 text-sm text-secondary-text">
      <div className="absolute right-0 top-0">
        <CopyControl text={item.markdown ?? ''} label={`Copy ${item.label}`} disabled={!item.markdown?.trim()} />
      </div>
      <VisualMarkdown markdown={item.markdown} copyControls={false} />
      <MoreDetail markdown={item.detail} copyControls={false} />
    </div>
  );
}

function TabsLayout({ content, items }: { content: InteractiveContent; items: VisualItem[] }) {
  const [selected, setSelected] = useState(0);
  const tabs = useRef<(HTMLButtonElement | null)[]>([]);
  const base = useId();
  const at = Math.min(selected, items.length - 1);
  const move = (event: KeyboardEvent) => {
    const last = items.length - 1;
    let next: number;
    if (event.key === 'ArrowRight') next = at === last ? 0 : at + 1;
    else if (event.key === 'ArrowLeft') next = at === 0 ? last : at - 1;
    else if (event.key === 'Home') next = 0;
    else if (event.key === 'End') next = last;
    else return;
    event.preventDefault();
    setSelected(next);
    tabs.current[next]?.focus();
  };
  if (items.length === 0) return null;
  return (
    <div className="flex flex-col gap-3">
      <div role="tablist" aria-label={content.title} className="flex flex-wrap gap-1 border-b border-border" onKeyDown={move}>
        {items.map((item, index) => (
          <button
            key={index}
            ref={(element) => {
              tabs.current[index] = element;
            }}
            id={`${base}-tab-${index}`}
            type="button"
            role="tab"
            aria-selected={index === at}
            aria-controls={`${base}-panel`}
            tabIndex={index === at ? 0 : -1}
            onClick={() => setSelected(index)}
            className={cn(
              '-mb-px min-h-10 rounded-t-md border-b-2 px-3 py-2 text-sm font-medium focus-visible:outline-2 focus-visible:outline-insight-teal',
              index === at
                ? 'border-insight-action text-insight-action'
                : 'border-transparent text-secondary-text hover:text-primary-text',
            )}
          >
            {item.label}
          </button>
        ))}
      </div>
      <div
        id={`${base}-panel`}
        role="tabpanel"
        tabIndex={0}
        aria-labelledby={`${base}-tab-${at}`}
        className="rounded-md focus-visible:outline-2 focus-visible:outline-insight-teal"
      >
        <ItemBody item={items[at]} />
      </div>
    </div>
  );
}

function AccordionLayout({ items }: { items: VisualItem[] }) {
  return (
    <div className="flex flex-col divide-y divide-border rounded-lg border border-border">
      {items.map((item, index) => (
        <details key={index} className="visual-details group px-3 py-2">
          <summary className="flex min-h-10 cursor-pointer items-center gap-2 font-medium text-primary-text">
            <ChevronRight aria-hidden="true" className="visual-chevron size-4 text-muted-text" />
            {item.label}
          </summary>
          <div className="pb-2 pl-6 pt-1">
            <ItemBody item={item} />
          </div>
        </details>
      ))}
    </div>
  );
}

// The text a comparison card stands for: its quoted passages when it has any,
// else everything it says.
export function comparisonCopyText(body: HTMLElement | null): string {
  if (!body) return '';
  const trim = (text: string) => text.replace(/^\n+|\n+$/g, '');
  const read = (element: HTMLElement) => element.innerText ?? element.textContent ?? '';
  const quotes = [...body.querySelectorAll<HTMLElement>('blockquote')];
  if (quotes.length > 0) return quotes.map((quote) => trim(read(quote))).join('\n\n');
  return trim(read(body));
}

function ComparisonCard({ item, position }: { item: VisualItem; position: number }) {
  const body = useRef<HTMLDivElement>(null);
  return (
    <article className="flex flex-col gap-2 rounded-lg border border-border bg-card p-3">
      <div className="flex items-center gap-3">
        <ItemBadge icon={item.icon} emphasis={item.emphasis} position={position} />
        <h4 className="min-w-0 flex-1 font-semibold text-primary-text">{item.label}</h4>
        <CopyControl text={() => comparisonCopyText(body.current)} label={`Copy ${item.label}`} />
      </div>
      <div ref={body} className="text-sm text-secondary-text">
        <VisualMarkdown markdown={item.markdown} copyControls={false} />
      </div>
      <MoreDetail markdown={item.detail} copyControls={false} />
    </article>
  );
}

function ComparisonLayout({ items }: { items: VisualItem[] }) {
  return (
    <div className="grid grid-cols-1 gap-3 sm:grid-cols-2">
      {items.map((item, index) => (
        <div
          key={index}
          className={cn(index === items.length - 1 && items.length % 2 === 1 && 'sm:col-span-2')}
        >
          <ComparisonCard item={item} position={index + 1} />
        </div>
      ))}
    </div>
  );
}

export function barShare(value: number | undefined, items: VisualItem[]): number {
  if (typeof value !== 'number' || !Number.isFinite(value)) return 0;
  const largest = Math.max(
    1,
    ...items.map((item) => (typeof item.value === 'number' && Number.isFinite(item.value) ? Math.abs(item.value) : 0)),
  );
  return Math.abs(value) / largest;
}

function ChartLayout({ items }: { items: VisualItem[] }) {
  return (
    <ul className="flex flex-col gap-4">
      {items.map((item, index) => {
        const hasValue = typeof item.value === 'number' && Number.isFinite(item.value);
        return (
          <li key={index} className="flex flex-col gap-1.5">
            <div className="flex items-baseline justify-between gap-3 text-sm">
              <span className="font-medium text-primary-text">{item.label}</span>
              {hasValue ? <span className="tabular-nums text-secondary-text">{item.value!.toLocaleString()}</span> : null}
            </div>
            {hasValue ? (
              <div aria-hidden="true" className="h-3 overflow-hidden rounded-full bg-soft-surface">
                <div
                  className={cn('h-full rounded-full', item.value! < 0 ? 'bg-warning' : 'bg-insight-action')}
                  style={{ width: `${barShare(item.value, items) * 100}%` }}
                />
              </div>
            ) : null}
            <ItemBody item={item} />
          </li>
        );
      })}
    </ul>
  );
}

function FlowLayout({ items }: { items: VisualItem[] }) {
  return (
    <ol className="mx-auto flex w-full max-w-xl flex-col items-center">
      {items.map((item, index) => (
        <li key={index} className="flex w-full flex-col items-center">
          <div className="flex w-full flex-col items-center gap-2 rounded-lg border border-border bg-card p-3 text-center">
            <ItemBadge icon={item.icon} emphasis={item.emphasis} position={index + 1} />
            <h4 className="font-semibold text-primary-text">{item.label}</h4>
            <div className="w-full text-left">
              <ItemBody item={item} />
            </div>
          </div>
          {index < items.length - 1 ? <ArrowDown aria-hidden="true" className="my-1.5 size-5 text-muted-text" /> : null}
        </li>
      ))}
    </ol>
  );
}

function SequenceLayout({ items }: { items: VisualItem[] }) {
  return (
    <ol className="flex flex-col">
      {items.map((item, index) => (
        <li key={index} className="flex gap-3">
          <div className="flex flex-col items-center">
            <ItemBadge icon={item.icon} emphasis={item.emphasis} position={index + 1} />
            {index < items.length - 1 ? <span aria-hidden="true" className="w-px flex-1 bg-border" /> : null}
          </div>
          <div className="flex min-w-0 flex-1 flex-col gap-1 pb-5 pt-2">
            <h4 className="font-semibold text-primary-text">{item.label}</h4>
            <ItemBody item={item} />
          </div>
        </li>
      ))}
    </ol>
  );
}

export function ItemsVisual({ content }: { content: InteractiveContent }) {
  if (content.layout === 'checklist') return <ChecklistVisual content={content} />;
  if (content.layout === 'practice') return <PracticeVisual content={content} />;
  const items = content.items ?? [];
  let body;
  switch (content.layout) {
    case 'tabs':
      body = <TabsLayout content={content} items={items} />;
      break;
    case 'accordion':
      body = <AccordionLayout items={items} />;
      break;
    case 'comparison':
      body = <ComparisonLayout items={items} />;
      break;
    case 'chart':
      body = <ChartLayout items={items} />;
      break;
    case 'flow':
      body = <FlowLayout items={items} />;
      break;
    default:
      body = <SequenceLayout items={items} />;
  }
  return <VisualSection title={content.title}>{body}</VisualSection>;
}
