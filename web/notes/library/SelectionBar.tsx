import { Archive, ArchiveRestore, FolderInput, Layers, X } from 'lucide-react';
import { Button } from '../../kit';
import type { LibraryNote } from '../types';

export interface SelectionBarProps {
  notes: LibraryNote[];
  shared: boolean;
  onClear: () => void;
  onMove: () => void;
  onArchive: (archived: boolean) => void;
  onAddToWorkstream?: (jobIds: string[]) => void;
}

export function SelectionBar({ notes, shared, onClear, onMove, onArchive, onAddToWorkstream }: SelectionBarProps) {
  const allArchived = notes.every((n) => Boolean(n.archivedAt));
  const completed = notes.filter((n) => n.job.status === 'completed').map((n) => n.job.id);
  const add = completed.length;
  return (
    <div
      role="toolbar"
      aria-label="Selected Note actions"
      className="sticky top-14 z-20 flex flex-wrap items-center gap-2 rounded-lg border border-insight-border bg-soft-teal px-3 py-2 shadow-sm"
    >
      <p className="mr-auto text-sm font-semibold text-insight-strong">{notes.length} selected</p>
      <Button variant="ghost" size="sm" onClick={onClear}>
        <X aria-hidden="true" className="size-4" />
        Clear selection
      </Button>
      <Button variant="secondary" size="sm" onClick={onMove}>
        <FolderInput aria-hidden="true" className="size-4" />
        Move to folder
      </Button>
      <Button variant="secondary" size="sm" onClick={() => onArchive(!allArchived)}>
        {allArchived ? <ArchiveRestore aria-hidden="true" className="size-4" /> : <Archive aria-hidden="true" className="size-4" />}
        {allArchived ? 'Restore' : 'Archive'}
      </Button>
      {!shared && onAddToWorkstream && add > 0 ? (
        <Button variant="teal" size="sm" onClick={() => onAddToWorkstream(completed)}>
          <Layers aria-hidden="true" className="size-4" />
          {`Add ${add} ${add === 1 ? 'Note' : 'Notes'} to Workstream`}
        </Button>
      ) : null}
    </div>
  );
}
