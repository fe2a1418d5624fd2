import { ArrowRight } from 'lucide-react';
import { useId, useMemo, useState } from 'react';
import { cn } from '../kit';
import { LABEL_HEIGHT, NODE_HEIGHT, NODE_WIDTH, layoutConcepts } from './conceptLayout';
import { VisualMarkdown, VisualSection } from './shared';
import type { InteractiveContent } from './types';

const ACTION = 'var(--color-insight-action)';
const MUTED = 'var(--color-muted-text)';

export function ConceptMapVisual({ content }: { content: InteractiveContent }) {
  const nodes = useMemo(() => content.nodes ?? [], [content.nodes]);
  const links = useMemo(() => content.links ?? [], [content.links]);
  const layout = useMemo(() => layoutConcepts(nodes, links), [nodes, links]);
  const [selected, setSelected] = useState<number | null>(null);
  const markerId = `concept-arrow-${useId().replace(/[^a-zA-Z0-9_-]/g, '')}`;

  const chosen = selected !== null ? layout.nodes[selected] : undefined;
  const connections = selected !== null ? layout.links.filter((l) => l.from === selected || l.to === selected) : [];

  return (
    <VisualSection title={content.title}>
      <div
        role="region"
        aria-label={`${content.title} diagram`}
        tabIndex={0}
        className="max-h-[420px] overflow-auto rounded-lg border border-border bg-soft-surface/40 focus-visible:outline-2 focus-visible:outline-insight-teal"
      >
        <div className="relative mx-auto" style={{ width: layout.width, height: layout.height }}>
          <svg
            aria-hidden="true"
            width={layout.width}
            height={layout.height}
            className="absolute inset-0 overflow-visible"
          >
            <defs>
              {[
                ['active', ACTION],
                ['muted', MUTED],
              ].map(([kind, colour]) => (
                <marker
                  key={kind}
                  id={`${markerId}-${kind}`}
                  viewBox="0 0 10 10"
                  refX="9"
                  refY="5"
                  markerWidth="7"
                  markerHeight="7"
                  orient="auto-start-reverse"
                >
                  <path d="M0,0 L10,5 L0,10 z" fill={colour} />
                </marker>
              ))}
            </defs>
            {layout.links.map((placed, i) => {
              const active = selected !== null && (placed.from === selected || placed.to === selected);
              return (
                <polyline
                  key={i}
                  points={placed.points.map((p) => `${p.x},${p.y}`).join(' ')}
                  fill="none"
                  stroke={active ? ACTION : MUTED}
                  strokeWidth={1.5}
                  markerEnd={`url(#${markerId}-${active ? 'active' : 'muted'})`}
                />
              );
            })}
          </svg>
          {layout.links.map((placed, i) =>
            placed.link.label ? (
              <span
                key={i}
                aria-hidden="true"
                className="pointer-events-none absolute flex items-center justify-center px-1 text-center text-xs leading-tight text-secondary-text"
                style={{
                  left: placed.labelX - NODE_WIDTH / 2,
                  top: placed.labelY - LABEL_HEIGHT / 2,
                  width: NODE_WIDTH,
                  height: LABEL_HEIGHT,
                }}
              >
                <span className="line-clamp-2 rounded bg-card/90 px-1">{placed.link.label}</span>
              </span>
            ) : null,
          )}
          {layout.nodes.map((placed, i) => (
            <button
              key={i}
              type="button"
              title={placed.node.label}
              aria-pressed={selected === i}
              onClick={() => setSelected(selected === i ? null : i)}
              className={cn(
                'absolute flex items-center justify-center rounded-lg border bg-card px-3 text-center text-sm font-medium text-primary-text shadow-sm transition-colors hover:border-insight-action focus-visible:outline-2 focus-visible:outline-offset-2 focus-visible:outline-insight-teal',
                selected === i ? 'border-insight-action bg-soft-teal ring-1 ring-insight-action' : 'border-border',
              )}
              style={{
                left: placed.x - NODE_WIDTH / 2,
                top: placed.y - NODE_HEIGHT / 2,
                width: NODE_WIDTH,
                height: NODE_HEIGHT,
              }}
            >
              <span className="line-clamp-2">{placed.node.label}</span>
            </button>
          ))}
        </div>
      </div>
      <div className="rounded-lg border border-border p-3 text-sm" aria-live="polite">
        {chosen ? (
          <div className="flex flex-col gap-2">
            <h4 className="font-semibold text-primary-text">{chosen.node.label}</h4>
            <VisualMarkdown markdown={chosen.node.markdown} />
            {connections.length > 0 ? (
              <div className="flex flex-col gap-1.5">
                <h5 className="text-xs font-semibold uppercase tracking-wide text-muted-text">Connections</h5>
                <ul className="flex flex-col gap-1">
                  {connections.map((placed, i) => {
                    const other = placed.from === selected ? placed.to : placed.from;
                    return (
                      <li key={i}>
                        <button
                          type="button"
                          aria-label={`Explore ${layout.nodes[other].node.label}`}
                          onClick={() => setSelected(other)}
                          className="flex min-h-9 w-full flex-wrap items-center gap-1.5 rounded-md px-2 py-1 text-left hover:bg-soft-surface focus-visible:outline-2 focus-visible:outline-insight-teal"
                        >
                          <span className="font-medium">{layout.nodes[placed.from].node.label}</span>
                          <span className="text-muted-text">{placed.link.label}</span>
                          <ArrowRight aria-hidden="true" className="size-3.5 text-insight-action" />
                          <span className="font-medium">{layout.nodes[placed.to].node.label}</span>
                        </button>
                      </li>
                    );
                  })}
                </ul>
              </div>
            ) : null}
          </div>
        ) : (
          <p className="text-muted-text">Choose a concept to explore its explanation and connections.</p>
        )}
      </div>
    </VisualSection>
  );
}
