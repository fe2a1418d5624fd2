import type { MemoryFact } from '../types';
import { itemLine } from './threadLogic';

export function ItemLine({ fact, onShowSources }: { fact: MemoryFact; onShowSources?: (fact: MemoryFact) => void }) {
  const line = itemLine(fact);
  const content = (
    <>
      <span className="shrink-0 text-xs font-semibold text-insight-text">{line.type}</span>
      <span className="min-w-0 flex-1 text-primary-text [overflow-wrap:anywhere]">{line.title}</span>
      <span className="shrink-0 text-xs text-muted-text">{line.sources}</span>
    </>
  );
  if (!onShowSources) return <span className="flex items-baseline gap-2 text-sm">{content}</span>;
  return (
    <button
      type="button"
      aria-label={`Show sources for ${line.title}`}
      onClick={() => onShowSources(fact)}
      className="flex w-full items-baseline gap-2 rounded px-1 py-1 text-left text-sm hover:bg-soft-surface focus-visible:outline-2 focus-visible:outline-insight-teal"
    >
      {content}
    </button>
  );
}
