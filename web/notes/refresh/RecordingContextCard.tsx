import { useState } from 'react';
import { Button, Modal } from '../../kit';
import type { RecordingContextInput } from '../types';
import { errorMessage, type RecordingContext } from './context';
import { RecordingContextForm } from './RecordingContextForm';

export interface RecordingContextCardProps {
  mode: string;
  context: RecordingContext | null | undefined;
  saving?: boolean;
  removing?: boolean;
  saveError?: unknown;
  removeError?: unknown;
  onSave: (input: RecordingContextInput) => void;
  /** Resolves once the removal went through; the confirmation then closes. */
  onRemove: () => Promise<unknown>;
}

export function RecordingContextCard({
  mode,
  context,
  saving = false,
  removing = false,
  saveError,
  removeError,
  onSave,
  onRemove,
}: RecordingContextCardProps) {
  const saved = Boolean(context);
  const [adding, setAdding] = useState(false);
  const [confirming, setConfirming] = useState(false);
  const busy = saving || removing;

  return (
    <section aria-labelledby="recording-context-card" className="rounded-lg border border-border bg-card p-4">
      <div className="mb-3 flex items-center justify-between gap-2">
        <h2 id="recording-context-card" className="text-base font-semibold text-primary-text">
          Recording context
        </h2>
        {saved ? (
          <Button
            variant="ghost"
            size="sm"
            aria-label="Remove recording context"
            disabled={busy}
            onClick={() => setConfirming(true)}
          >
            {removing ? 'Removing' : 'Remove'}
          </Button>
        ) : null}
      </div>
      {saved || adding ? (
        <RecordingContextForm
          mode={mode}
          context={context}
          submitLabel="Update note"
          submitting={saving}
          error={saveError}
          onSubmit={onSave}
          onCancel={saved ? undefined : () => setAdding(false)}
          compact
        />
      ) : (
        <Button variant="secondary" size="sm" onClick={() => setAdding(true)}>
          Add recording context
        </Button>
      )}
      <Modal
        open={confirming}
        title="Remove recording context?"
        closeLabel="Close removal confirmation"
        closeDisabled={removing}
        onClose={() => setConfirming(false)}
      >
        <div className="flex flex-col gap-4 text-sm">
          <p className="text-secondary-text">
            This updates the Note without your saved recording context. Uses 1 Note generation, with no extra recording
            minutes.
          </p>
          {removeError ? (
            <p role="alert" className="text-danger-text">
              {errorMessage(removeError)}
            </p>
          ) : null}
          <div className="flex justify-end gap-2">
            <Button variant="secondary" disabled={removing} onClick={() => setConfirming(false)}>
              Cancel
            </Button>
            <Button
              variant="teal"
              disabled={removing}
              onClick={() => {
                onRemove().then(
                  () => setConfirming(false),
                  () => {},
                );
              }}
            >
              {removing ? 'Removing' : 'Remove and update · 1 generation'}
            </Button>
          </div>
        </div>
      </Modal>
    </section>
  );
}
