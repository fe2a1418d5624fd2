import { LayoutGrid, List } from 'lucide-react';
import { Button } from './Button';

export type LibraryView = 'list' | 'grid';

export function ViewToggle({
  view,
  onChange,
  ariaLabel,
}: {
  view: LibraryView;
  onChange: (view: LibraryView) => void;
  ariaLabel: string;
}) {
  const choices = [
    { value: 'list', label: 'List view', Icon: List },
    { value: 'grid', label: 'Grid view', Icon: LayoutGrid },
  ] as const;
  return (
    <div role="group" aria-label={ariaLabel} className="inline-flex gap-1">
      {choices.map(({ value, label, Icon }) => (
        <Button
          key={value}
          size="icon"
          variant={view === value ? 'default' : 'ghost'}
          aria-label={label}
          title={label}
          aria-pressed={view === value}
          onClick={() => onChange(value)}
        >
          <Icon aria-hidden="true" className="size-4" />
        </Button>
      ))}
    </div>
  );
}
