import type { ReactNode } from 'react';
import { Button, Modal } from '../../kit';
import { INCLUDED_TEXT, REFRESH_FAILED } from './context';

export interface RefreshNoteDialogProps {
  open: boolean;
  onClose: () => void;
  onConfirm: () => void;
  pending?: boolean;
  error?: unknown;
  included?: boolean;
  children?: ReactNode;
}

export function RefreshNoteDialog({
  open,
  onClose,
  onConfirm,
  pending = false,
  error,
  included = false,
  children,
}: RefreshNoteDialogProps) {
  const message = error ? (error instanceof Error && error.message ? error.message : REFRESH_FAILED) : null;
  return (
    <Modal
      open={open}
      title="Refresh note?"
      closeLabel="Close refresh confirmation"
      closeDisabled={pending}
      onClose={onClose}
    >
      <div className="flex flex-col gap-4 text-sm">
        <div className="space-y-1 text-secondary-text">
          <p>{included ? INCLUDED_TEXT : 'Uses 1 Note generation from your monthly allowance.'}</p>
          <p>Your saved transcript is reused. No extra recording minutes.</p>
        </div>
        {children}
        {message ? (
          <p role="alert" className="rounded-md border border-danger-border bg-danger-surface px-3 py-2 text-danger-text">
            {message}
          </p>
        ) : null}
        <div className="flex flex-wrap justify-end gap-2">
          <Button variant="secondary" disabled={pending} onClick={onClose}>
            Cancel
          </Button>
          <Button variant="teal" disabled={pending} onClick={onConfirm}>
            {pending ? 'Refreshing' : included ? 'Update note' : 'Refresh note · 1 generation'}
          </Button>
        </div>
      </div>
    </Modal>
  );
}
