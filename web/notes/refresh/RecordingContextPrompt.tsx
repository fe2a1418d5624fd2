import { Sparkles, X } from 'lucide-react';
import { Button } from '../../kit';
import type { RecordingContextInput } from '../types';
import type { RecordingContext } from './context';
import { RecordingContextForm } from './RecordingContextForm';

export interface RecordingContextPromptProps {
  mode: string;
  context: RecordingContext | null | undefined;
  included?: boolean;
  submitting?: boolean;
  /** A dismissal is on its way. */
  dismissing?: boolean;
  error?: unknown;
  onSubmit: (input: RecordingContextInput) => void;
  onDismiss: () => void;
  onEdit?: () => void;
}

export function RecordingContextPrompt({
  mode,
  context,
  included = false,
  submitting = false,
  dismissing = false,
  error,
  onSubmit,
  onDismiss,
  onEdit,
}: RecordingContextPromptProps) {
  return (
    <section
      aria-labelledby="recording-context-prompt"
      className="rounded-lg border border-insight-border bg-soft-teal/60 p-4"
    >
      <div className="mb-3 flex items-start justify-between gap-2">
        <h2 id="recording-context-prompt" className="flex items-center gap-2 text-sm font-semibold text-primary-text">
          <Sparkles aria-hidden="true" className="size-4 text-insight-action" />
          Help Quorvi with a little extra context
        </h2>
        <Button
          variant="ghost"
          size="icon"
          aria-label="Dismiss recording context"
          title="Dismiss"
          disabled={submitting || dismissing}
          className="size-8 sm:size-8"
          onClick={onDismiss}
        >
          <X aria-hidden="true" className="size-4" />
        </Button>
      </div>
      <RecordingContextForm
        mode={mode}
        context={context}
        included={included}
        submitLabel="Update note"
        submitting={submitting}
        error={error}
        onSubmit={onSubmit}
        onEdit={onEdit}
        inlinePrompt
      />
    </section>
  );
}
