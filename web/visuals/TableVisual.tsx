import { ArrowDown, ArrowUp, ArrowUpDown } from 'lucide-react';
import { useId, useMemo, useState } from 'react';
import { MoreDetail, VisualMarkdown, VisualSection } from './shared';
import type { InteractiveContent, TableCell, TableRow } from './types';

type Direction = 'ascending' | 'descending';

const collator = new Intl.Collator('en', { numeric: true });

function cellValue(cell: TableCell | undefined): number | string {
  if (!cell) return '';
  return cell.sortValue ?? cell.markdown ?? '';
}

export function compareCells(a: TableCell | undefined, b: TableCell | undefined): number {
  const x = cellValue(a);
  const y = cellValue(b);
  if (typeof x === 'number' && typeof y === 'number') return x - y;
  return collator.compare(String(x), String(y));
}

export function sortRows(rows: TableRow[], column: number, direction: Direction): TableRow[] {
  // Array.prototype.sort is stable, so equal rows keep their order in both directions.
  const sign = direction === 'ascending' ? 1 : -1;
  return [...rows].sort((a, b) => sign * compareCells(a.cells[column], b.cells[column]));
}

export function rowMatches(row: TableRow, filter: string): boolean {
  if (!filter) return true;
  const lower = (text: string | undefined) => (text ?? '').toLocaleLowerCase();
  return row.cells.some((cell) => lower(cell.markdown).includes(filter)) || lower(row.detail).includes(filter);
}

export function rowCountText(shown: number, total: number, filtering: boolean): string {
  const unit = total === 1 ? ' row' : ' rows';
  return filtering ? `${shown} of ${total}${unit}` : `${total}${unit}`;
}

export function TableVisual({ content }: { content: InteractiveContent }) {
  const columns = content.columns ?? [];
  const rows = useMemo(() => content.rows ?? [], [content.rows]);
  const [query, setQuery] = useState('');
  const [sort, setSort] = useState<{ column: number; direction: Direction } | null>(null);
  const filterId = useId();

  const filter = query.trim().toLocaleLowerCase();
  const shown = useMemo(() => {
    const matching = rows.filter((row) => rowMatches(row, filter));
    return sort ? sortRows(matching, sort.column, sort.direction) : matching;
  }, [rows, filter, sort]);

  const press = (column: number) =>
    setSort((current) =>
      current?.column === column
        ? { column, direction: current.direction === 'ascending' ? 'descending' : 'ascending' }
        : { column, direction: 'ascending' },
    );

  const width = Math.max(1, columns.length);
  return (
    <VisualSection
      title={content.title}
      aside={
        <span aria-live="polite" className="text-sm text-muted-text">
          {rowCountText(shown.length, rows.length, query !== '')}
        </span>
      }
    >
      <div>
        <label htmlFor={filterId} className="sr-only">
          Filter {content.title}
        </label>
        <input
          id={filterId}
          type="search"
          value={query}
          placeholder="Filter rows…"
          onChange={(event) => setQuery(event.target.value)}
          className="h-10 w-full max-w-sm rounded-md border border-border bg-card px-3 text-sm text-primary-text placeholder:text-muted-text focus-visible:outline-2 focus-visible:outline-offset-1 focus-visible:outline-insight-teal"
        />
      </div>
      <div
        role="region"
        aria-label={`${content.title} table`}
        tabIndex={0}
        className="overflow-x-auto rounded-lg border border-border focus-visible:outline-2 focus-visible:outline-insight-teal"
      >
        <table className="w-full min-w-[32rem] border-collapse text-sm">
          <thead className="bg-soft-surface">
            <tr>
              {columns.map((name, column) => {
                const state = sort?.column === column ? sort.direction : 'none';
                const Icon = state === 'ascending' ? ArrowUp : state === 'descending' ? ArrowDown : ArrowUpDown;
                return (
                  <th key={column} scope="col" aria-sort={state} className="p-0 text-left align-top font-semibold">
                    <button
                      type="button"
                      aria-label={`Sort by ${name}`}
                      onClick={() => press(column)}
                      className="flex w-full items-center gap-1.5 px-3 py-2 text-left hover:bg-border/40 focus-visible:outline-2 focus-visible:-outline-offset-2 focus-visible:outline-insight-teal"
                    >
                      <span>{name}</span>
                      <Icon aria-hidden="true" className={state === 'none' ? 'size-3.5 text-muted-text' : 'size-3.5 text-insight-action'} />
                    </button>
                  </th>
                );
              })}
            </tr>
          </thead>
          <tbody>
            {shown.map((row) => {
              const index = rows.indexOf(row);
              return [
                <tr key={`row-${index}`} className="border-t border-border align-top">
                  {columns.map((_, column) => (
                    <td key={column} className="px-3 py-2 align-top">
                      <VisualMarkdown markdown={row.cells[column]?.markdown ?? ''} />
                    </td>
                  ))}
                </tr>,
                row.detail?.trim() ? (
                  <tr key={`detail-${index}`} className="align-top">
                    <td colSpan={width} className="px-3 pb-3">
                      <MoreDetail summary="Details" markdown={row.detail} />
                    </td>
                  </tr>
                ) : null,
              ];
            })}
          </tbody>
        </table>
        {shown.length === 0 ? <p className="border-t border-border px-3 py-4 text-sm text-muted-text">No matching rows.</p> : null}
      </div>
    </VisualSection>
  );
}
