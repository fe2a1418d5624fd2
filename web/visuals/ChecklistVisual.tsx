import { Check } from 'lucide-react';
import { useId, useState } from 'react';
import { MoreDetail, VisualMarkdown, VisualSection } from './shared';
import type { InteractiveContent } from './types';

export function ChecklistVisual({ content }: { content: InteractiveContent }) {
  const items = content.items ?? [];
  const [checked, setChecked] = useState<boolean[]>(() => items.map(() => false));
  const base = useId();
  const done = checked.filter(Boolean).length;
  const share = items.length > 0 ? (done / items.length) * 100 : 0;

  return (
    <VisualSection
      title={content.title}
      aside={
        <span aria-live="polite" className="text-sm text-muted-text">
          {done} of {items.length}
        </span>
      }
    >
      <div
        role="progressbar"
        aria-label={`${content.title} completion`}
        aria-valuemin={0}
        aria-valuemax={items.length}
        aria-valuenow={done}
        className="h-2 overflow-hidden rounded-full bg-soft-surface"
      >
        <div className="visual-progress-fill h-full rounded-full bg-insight-action" style={{ width: `${share}%` }} />
      </div>
      <ul className="flex flex-col gap-2">
        {items.map((item, index) => {
          const id = `${base}-${index}`;
          return (
            <li key={index} className="rounded-lg border border-border p-3">
              <div className="flex items-start gap-3">
                <span className="relative mt-0.5 inline-flex size-6 shrink-0">
                  <input
                    id={id}
                    type="checkbox"
                    checked={checked[index] ?? false}
                    aria-describedby={item.markdown?.trim() ? `${id}-text` : undefined}
                    onChange={(event) => {
                      const value = event.target.checked;
                      setChecked((all) => all.map((entry, i) => (i === index ? value : entry)));
                    }}
                    className="peer size-6 cursor-pointer appearance-none rounded-full border-2 border-border bg-card checked:border-insight-action checked:bg-insight-action focus-visible:outline-2 focus-visible:outline-offset-2 focus-visible:outline-insight-teal"
                  />
                  <Check
                    aria-hidden="true"
                    className="pointer-events-none absolute inset-1 hidden size-4 text-white peer-checked:block"
                  />
                </span>
                <div className="flex min-w-0 flex-1 flex-col gap-1">
                  <label htmlFor={id} className="cursor-pointer font-medium text-primary-text">
                    {item.label}
                  </label>
                  <div id={`${id}-text`} className="text-sm text-secondary-text">
                    <VisualMarkdown markdown={item.markdown} />
                  </div>
                  <MoreDetail markdown={item.detail} />
                </div>
              </div>
            </li>
          );
        })}
      </ul>
    </VisualSection>
  );
}
