import { useState, type FormEvent } from 'react';
import { useQuorviAuth } from '../../auth';
import { Button, ErrorAlert, Modal } from '../../kit';
import { errorText } from '../../shell/errorText';
import { createFolder, deleteFolder, renameFolder } from '../endpoints';
import type { Folder, LibraryScope } from '../types';
import { figureFromLimitError, type FolderFigure } from './figure';

export const FOLDER_NAME_MAX = 120;

export interface EditedFolder {
  id?: string;
  name: string;
}

export interface FolderEditorProps {
  folder: EditedFolder;
  scope?: LibraryScope;
  onClose: () => void;
  onSaved: () => void;
  /** A create refused at the plan's folder limit, with the service's figure. */
  onLimitReached: (figure: FolderFigure) => void;
}

export function FolderEditor({ folder, scope, onClose, onSaved, onLimitReached }: FolderEditorProps) {
  const { getToken } = useQuorviAuth();
  const [name, setName] = useState(folder.name);
  const [saving, setSaving] = useState(false);
  const [error, setError] = useState<string | null>(null);
  const creating = folder.id === undefined;

  const submit = async (event: FormEvent) => {
    event.preventDefault();
    if (name.trim() === '' || saving) return;
    setSaving(true);
    setError(null);
    try {
      // Sent as typed: the service decides what to make of surrounding spaces.
      if (creating) await createFolder(getToken, name, scope);
      else await renameFolder(getToken, folder.id!, name, scope);
      onSaved();
    } catch (caught) {
      const figure = figureFromLimitError(caught);
      if (figure && creating) {
        onLimitReached(figure);
        return;
      }
      setError(errorText(caught));
      setSaving(false);
    }
  };

  return (
    <Modal open title={creating ? 'New folder' : 'Rename folder'} closeLabel="Close folder editor" onClose={onClose}>
      <form className="flex flex-col gap-4" onSubmit={submit}>
        <label className="flex flex-col gap-1.5 text-sm font-medium text-primary-text">
          Folder name
          <input
            data-autofocus=""
            required
            maxLength={FOLDER_NAME_MAX}
            value={name}
            onChange={(event) => setName(event.target.value)}
            className="h-11 rounded-md border border-border bg-card px-3 text-sm font-normal focus-visible:outline-2 focus-visible:outline-insight-teal sm:h-10"
          />
        </label>
        {error ? <ErrorAlert title="Folder not saved" description={error} /> : null}
        <div className="flex justify-end gap-2">
          <Button variant="secondary" onClick={onClose}>
            Cancel
          </Button>
          <Button type="submit" disabled={name.trim() === '' || saving}>
            {saving ? 'Saving…' : creating ? 'Create folder' : 'Save folder'}
          </Button>
        </div>
      </form>
    </Modal>
  );
}

export interface RemoveFolderDialogProps {
  folder: Pick<Folder, 'id' | 'name'>;
  scope?: LibraryScope;
  onClose: () => void;
  onRemoved: (folderId: string) => void;
}

export function RemoveFolderDialog({ folder, scope, onClose, onRemoved }: RemoveFolderDialogProps) {
  const { getToken } = useQuorviAuth();
  const [removing, setRemoving] = useState(false);
  const [error, setError] = useState<string | null>(null);

  const remove = async () => {
    setRemoving(true);
    setError(null);
    try {
      await deleteFolder(getToken, folder.id, scope);
      onRemoved(folder.id);
    } catch (caught) {
      setError(errorText(caught));
      setRemoving(false);
    }
  };

  return (
    <Modal open title="Remove folder" closeLabel="Close folder removal" onClose={onClose}>
      <div className="flex flex-col gap-4">
        <p className="text-sm text-secondary-text">Remove “{folder.name}”? Its Notes will stay in Unfiled.</p>
        {error ? <ErrorAlert title="Folder not removed" description={error} /> : null}
        <div className="flex justify-end gap-2">
          <Button variant="secondary" onClick={onClose}>
            Cancel
          </Button>
          <Button className="bg-danger hover:bg-danger-strong" disabled={removing} onClick={() => void remove()}>
            Remove folder
          </Button>
        </div>
      </div>
    </Modal>
  );
}
