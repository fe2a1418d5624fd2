import { useState } from 'react';
import { useQuorviAuth } from '../../auth';
import { Button, ErrorAlert, Modal, SearchInput, cn } from '../../kit';
import { errorText } from '../../shell/errorText';
import { deleteJob, organizeNotes } from '../endpoints';
import type { Folder, LibraryScope } from '../types';

const UNFILED = '';

export interface MoveNotesDialogProps {
  jobIds: string[];
  folders: Folder[];
  scope?: LibraryScope;
  onClose: () => void;
  onMoved: () => void;
}

export function MoveNotesDialog({ jobIds, folders, scope, onClose, onMoved }: MoveNotesDialogProps) {
  const { getToken } = useQuorviAuth();
  const [search, setSearch] = useState('');
  const [choice, setChoice] = useState<string | null>(null);
  const [moving, setMoving] = useState(false);
  const [error, setError] = useState<string | null>(null);
  const count = jobIds.length;
  const needle = search.trim().toLocaleLowerCase();
  const shown = folders.filter((f) => f.name.toLocaleLowerCase().includes(needle));
  const chosenFolder = choice ? folders.find((f) => f.id === choice) : undefined;
  const chosenHidden = chosenFolder !== undefined && !shown.includes(chosenFolder);

  const move = async () => {
    if (choice === null) return;
    setMoving(true);
    setError(null);
    try {
      await organizeNotes(getToken, { jobIds, folderId: choice === UNFILED ? null : choice }, scope);
      onMoved();
    } catch (caught) {
      setError(errorText(caught));
      setMoving(false);
    }
  };

  const option = (value: string, label: string, detail?: string) => (
    <label
      key={value || 'unfiled'}
      className={cn(
        'flex min-h-11 cursor-pointer items-center gap-3 rounded-md border px-3 py-2 text-sm',
        choice === value ? 'border-insight-teal bg-soft-teal' : 'border-border hover:bg-soft-surface',
      )}
    >
      <input
        type="radio"
        name="move-target"
        value={value}
        checked={choice === value}
        onChange={() => setChoice(value)}
        className="accent-insight-action"
      />
      <span className="min-w-0 flex-1 truncate font-medium text-primary-text">{label}</span>
      {detail ? <span className="text-xs text-muted-text">{detail}</span> : null}
    </label>
  );

  return (
    <Modal open title="Move to folder" closeLabel="Close folder picker" closeDisabled={moving} onClose={onClose}>
      <div className="flex flex-col gap-4">
        <p className="text-sm text-secondary-text">
          {count === 1
            ? `${count} Note selected. Choose where to keep it.`
            : `${count} Notes selected. Choose where to keep them.`}
        </p>
        <SearchInput ariaLabel="Search folders" placeholder="Search folders" clearLabel="Clear folder search" value={search} onChange={setSearch} />
        <div role="radiogroup" aria-label="Folders" className="flex max-h-72 flex-col gap-1.5 overflow-y-auto">
          {option(UNFILED, 'Unfiled')}
          {shown.map((folder) => {
            const notes = folder.noteCount ?? 0;
            return option(folder.id, folder.name, `${notes} ${notes === 1 ? 'Note' : 'Notes'}`);
          })}
          {shown.length === 0 ? <p className="px-1 py-2 text-sm text-muted-text">No folders found.</p> : null}
        </div>
        {chosenHidden ? <p className="text-sm text-secondary-text">Selected: {chosenFolder.name}</p> : null}
        {error ? <ErrorAlert title="Notes not moved" description={error} /> : null}
        <div className="flex justify-end gap-2">
          <Button variant="secondary" disabled={moving} onClick={onClose}>
            Cancel
          </Button>
          <Button disabled={choice === null || moving} onClick={() => void move()}>
            {moving ? 'Moving…' : `Move ${count} ${count === 1 ? 'Note' : 'Notes'}`}
          </Button>
        </div>
      </div>
    </Modal>
  );
}

export interface DeleteNoteDialogProps {
  jobId: string;
  title: string;
  onClose: () => void;
  onDeleted: (jobId: string) => void;
}

export function DeleteNoteDialog({ jobId, title, onClose, onDeleted }: DeleteNoteDialogProps) {
  const { getToken } = useQuorviAuth();
  const [deleting, setDeleting] = useState(false);
  const [error, setError] = useState<string | null>(null);

  const remove = async () => {
    setDeleting(true);
    setError(null);
    try {
      await deleteJob(getToken, jobId);
      onDeleted(jobId);
    } catch (caught) {
      setError(errorText(caught));
      setDeleting(false);
    }
  };

  return (
    <Modal open title="Delete Note?" closeLabel="Close delete confirmation" closeDisabled={deleting} onClose={onClose}>
      <div className="flex flex-col gap-4">
        <p className="text-sm text-secondary-text">“{title}” will be removed from your library.</p>
        {error ? <ErrorAlert title="Change not saved" description={error} /> : null}
        <div className="flex justify-end gap-2">
          <Button variant="secondary" disabled={deleting} onClick={onClose}>
            Cancel
          </Button>
          <Button className="bg-danger hover:bg-danger-strong" disabled={deleting} onClick={() => void remove()}>
            {deleting ? 'Deleting' : 'Delete'}
          </Button>
        </div>
      </div>
    </Modal>
  );
}
