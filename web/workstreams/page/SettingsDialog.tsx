import { useQueryClient } from '@tanstack/react-query';
import { useEffect, useRef, useState } from 'react';
import { useQuorviAuth } from '../../auth';
import { Button, Modal } from '../../kit';
import { errorText } from '../../shell/errorText';
import { AnimatedDots } from '../AnimatedDots';
import { deleteWorkstream, updateWorkstream } from '../endpoints';
import { workstreamKeys } from '../queryKeys';
import type { Workstream } from '../types';

export interface SettingsDialogProps {
  workstream: Workstream;
  onClose: () => void;
  /** After a successful delete, before the page leaves. */
  onDeleted: () => void;
  onRenameError: (error: unknown) => void;
  onDeleteError: (error: unknown) => void;
}

const MAX_TEXT = 8_000;

export function SettingsDialog({ workstream, onClose, onDeleted, onRenameError, onDeleteError }: SettingsDialogProps) {
  const { userId, getToken } = useQuorviAuth();
  const client = useQueryClient();
  const [name, setName] = useState(workstream.name);
  const [focus, setFocus] = useState(workstream.focus ?? '');
  const [instructions, setInstructions] = useState(workstream.instructions ?? '');
  const [saving, setSaving] = useState<'name' | 'focus' | 'instructions' | null>(null);
  const [error, setError] = useState<string | null>(null);
  const [focusError, setFocusError] = useState<string | null>(null);
  const [confirmDelete, setConfirmDelete] = useState(false);
  const [deleting, setDeleting] = useState(false);
  const nameField = useRef<HTMLInputElement>(null);
  useEffect(() => nameField.current?.focus(), []);

  const projectsKey = workstreamKeys.projects(userId);
  const description = workstream.description ?? null;

  const saveName = async (kind: 'name' | 'instructions') => {
    setSaving(kind);
    setError(null);
    try {
      await updateWorkstream(
        getToken,
        workstream.id,
        kind === 'name' ? { name: name.trim(), description } : { instructions: instructions.trim() || null, description },
      );
      onClose();
      void client.invalidateQueries({ queryKey: projectsKey });
    } catch (failure) {
      setError(errorText(failure));
      onRenameError(failure);
    } finally {
      setSaving(null);
    }
  };

  const saveFocus = async () => {
    setSaving('focus');
    setFocusError(null);
    try {
      const reply = await updateWorkstream(getToken, workstream.id, { focus: focus.trim() || null });
      const project = reply.project;
      if (project) {
        client.setQueryData<{ projects: Workstream[] }>(projectsKey, (data) =>
          data ? { projects: data.projects.map((p) => (p.id === project.id ? project : p)) } : data,
        );
        setFocus(project.focus ?? '');
      }
      void client.invalidateQueries({ queryKey: workstreamKeys.latestRun(userId, workstream.id) });
    } catch (failure) {
      setFocusError(errorText(failure));
      void client.invalidateQueries({ queryKey: projectsKey });
    } finally {
      setSaving(null);
    }
  };

  const remove = async () => {
    setDeleting(true);
    try {
      await deleteWorkstream(getToken, workstream.id);
      client.setQueryData<{ projects: Workstream[] }>(projectsKey, (data) =>
        data ? { projects: data.projects.filter((p) => p.id !== workstream.id) } : data,
      );
      onDeleted();
      void client.invalidateQueries({ queryKey: projectsKey });
    } catch (failure) {
      onDeleteError(failure);
      setDeleting(false);
    }
  };

  const nameChanged = name.trim() !== '' && name.trim() !== workstream.name;
  const focusChanged = focus.trim() !== (workstream.focus ?? '');
  const instructionsChanged = instructions.trim() !== (workstream.instructions ?? '');
  const busyLabel = (
    <>
      Saving
      <AnimatedDots />
    </>
  );

  return (
    <Modal open title="Manage workstream" closeLabel="Close workstream settings" closeDisabled={deleting} onClose={onClose} className="max-w-xl">
      <div className="flex flex-col gap-5 text-sm">
        <div className="flex flex-col gap-2">
          <label className="flex flex-col gap-1">
            <span className="font-medium text-primary-text">Name</span>
            <input
              ref={nameField}
              aria-label="Current workstream name"
              maxLength={120}
              value={name}
              onChange={(event) => setName(event.target.value)}
              className="h-10 rounded-md border border-border bg-card px-3"
            />
          </label>
          {nameChanged ? (
            <Button size="sm" className="w-fit" disabled={saving !== null} onClick={() => void saveName('name')}>
              {saving === 'name' ? busyLabel : 'Save'}
            </Button>
          ) : null}
          {error ? (
            <p role="alert" className="text-danger-text">
              {error}
            </p>
          ) : null}
        </div>

        <div className="flex flex-col gap-2">
          <label htmlFor="workstream-focus" className="font-medium text-primary-text">
            Workstream focus
          </label>
          <p className="text-xs text-muted-text">Describe what to gather from these sources. Optional.</p>
          <textarea
            id="workstream-focus"
            maxLength={MAX_TEXT}
            rows={3}
            placeholder="e.g. Gather decisions, plans, and blockers for our launch project."
            value={focus}
            onChange={(event) => setFocus(event.target.value)}
            className="rounded-md border border-border bg-card p-2"
          />
          <Button size="sm" variant="secondary" className="w-fit" disabled={!focusChanged || saving !== null} onClick={() => void saveFocus()}>
            {saving === 'focus' ? busyLabel : 'Save and rebuild'}
          </Button>
          {focusError ? (
            <p role="alert" className="text-danger-text">
              {focusError}
            </p>
          ) : null}
        </div>

        <div className="flex flex-col gap-2">
          <label htmlFor="workstream-instructions" className="font-medium text-primary-text">
            Project instructions
          </label>
          <p className="text-xs text-muted-text">Tell Chat what to keep in mind for this workstream.</p>
          <textarea
            id="workstream-instructions"
            maxLength={MAX_TEXT}
            rows={3}
            placeholder="For example: keep planning replies concise and call out unresolved assumptions."
            value={instructions}
            onChange={(event) => setInstructions(event.target.value)}
            className="rounded-md border border-border bg-card p-2"
          />
          {instructionsChanged ? (
            <Button size="sm" variant="secondary" className="w-fit" disabled={saving !== null} onClick={() => void saveName('instructions')}>
              {saving === 'instructions' ? busyLabel : 'Save instructions'}
            </Button>
          ) : null}
        </div>

        <div className="border-t border-border pt-4">
          {confirmDelete ? (
            <div className="flex flex-col gap-2 rounded-md border border-danger-border bg-danger-surface p-3">
              <p className="font-semibold text-danger-text">Delete this workstream?</p>
              <p className="text-danger-strong">Its memory, tasks, and change history will be removed. Your Notes stay in the library.</p>
              <div className="flex gap-2">
                <Button variant="secondary" size="sm" disabled={deleting} onClick={() => setConfirmDelete(false)}>
                  Keep workstream
                </Button>
                <Button size="sm" className="bg-danger hover:bg-danger/90" disabled={deleting} onClick={() => void remove()}>
                  {deleting ? (
                    <>
                      Deleting
                      <AnimatedDots />
                    </>
                  ) : (
                    'Delete workstream'
                  )}
                </Button>
              </div>
            </div>
          ) : (
            <Button variant="ghost" size="sm" onClick={() => setConfirmDelete(true)}>
              Delete workstream
            </Button>
          )}
        </div>
      </div>
    </Modal>
  );
}
