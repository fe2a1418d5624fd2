import { useEffect, useId, useRef, useState, type ClipboardEvent, type FormEvent } from 'react';
import { Button, cn } from '../../kit';
import type { RecordingContextInput } from '../types';
import {
  ADDITIONAL_MAX,
  INCLUDED_TEXT,
  PEOPLE_MAX,
  contextRequest,
  errorMessage,
  peopleFieldValue,
  peoplePrompt,
  type RecordingContext,
} from './context';

export interface RecordingContextFormProps {
  mode: string;
  context: RecordingContext | null | undefined;
  included?: boolean;
  submitLabel: string;
  submitting?: boolean;
  error?: unknown;
  onSubmit: (input: RecordingContextInput) => void;
  onCancel?: () => void;
  onEdit?: () => void;
  compact?: boolean;
  inlinePrompt?: boolean;
}

const field =
  'w-full rounded-md border border-border bg-card px-3 text-sm text-primary-text placeholder:text-muted-text focus-visible:outline-2 focus-visible:outline-insight-teal';

export function RecordingContextForm({
  mode,
  context,
  included = false,
  submitLabel,
  submitting = false,
  error,
  onSubmit,
  onCancel,
  onEdit,
  compact = false,
  inlinePrompt = false,
}: RecordingContextFormProps) {
  const savedPeople = context?.people ?? '';
  const savedAdditional = context?.additionalContext ?? '';
  const [people, setPeople] = useState(() => peopleFieldValue(savedPeople));
  const [additional, setAdditional] = useState(savedAdditional);
  const [showAdditional, setShowAdditional] = useState(savedAdditional.trim() !== '');
  const edited = useRef(false);
  const peopleId = useId();
  const additionalId = useId();

  // Until the user types, the fields follow the saved context.
  useEffect(() => {
    if (edited.current) return;
    setPeople(peopleFieldValue(savedPeople));
    setAdditional(savedAdditional);
    setShowAdditional(savedAdditional.trim() !== '');
  }, [savedPeople, savedAdditional]);

  const markEdited = () => {
    if (edited.current) return;
    edited.current = true;
    onEdit?.();
  };

  // Names pasted one per line join into the single-line field.
  const pastePeople = (event: ClipboardEvent<HTMLInputElement>) => {
    const text = event.clipboardData.getData('text');
    if (!/\r?\n/.test(text)) return;
    event.preventDefault();
    const input = event.currentTarget;
    const joined = text.trim().split(/\r?\n/).map((line) => line.trim()).filter(Boolean).join(', ');
    const start = input.selectionStart ?? people.length;
    const end = input.selectionEnd ?? people.length;
    markEdited();
    setPeople((people.slice(0, start) + joined + people.slice(end)).slice(0, PEOPLE_MAX));
  };

  const canSubmit = (people.trim() !== '' || additional.trim() !== '') && !submitting;
  const submit = (event: FormEvent<HTMLFormElement>) => {
    event.preventDefault();
    if (!canSubmit) return;
    onSubmit(contextRequest(people, additional, included));
  };

  const message = error ? errorMessage(error) : null;
  const prompt = peoplePrompt(mode);
  const toggle = (
    <button
      type="button"
      className="text-sm font-medium text-insight-text hover:underline"
      aria-expanded={showAdditional}
      onClick={() => setShowAdditional((open) => !open)}
    >
      {showAdditional ? '− Hide anything else that might help' : '+ Add anything else that might help'}
    </button>
  );
  const cost = (
    <p className="text-xs text-muted-text">{included ? INCLUDED_TEXT : 'Uses 1 Note generation · no extra recording minutes'}</p>
  );
  const buttons = (
    <div className="flex shrink-0 gap-2">
      {onCancel ? (
        <Button type="button" variant="secondary" size="sm" disabled={submitting} onClick={onCancel}>
          Cancel
        </Button>
      ) : null}
      <Button type="submit" variant="teal" size="sm" disabled={!canSubmit}>
        {submitting ? 'Updating' : included ? submitLabel : `${submitLabel} · 1 generation`}
      </Button>
    </div>
  );
  const peopleInput = (
    <input
      id={peopleId}
      type="text"
      value={people}
      maxLength={PEOPLE_MAX}
      placeholder="Alex, Sam, Taylor"
      onPaste={pastePeople}
      onChange={(event) => {
        markEdited();
        setPeople(event.target.value);
      }}
      className={cn(field, 'h-10')}
    />
  );
  const additionalArea = showAdditional ? (
    <div className="flex flex-col gap-1">
      <label htmlFor={additionalId} className="text-sm font-medium text-primary-text">
        Anything else that might help
      </label>
      <textarea
        id={additionalId}
        value={additional}
        maxLength={ADDITIONAL_MAX}
        rows={compact ? 2 : 3}
        placeholder="Sam owns the launch checklist."
        onChange={(event) => {
          markEdited();
          setAdditional(event.target.value);
        }}
        className={cn(field, 'py-2')}
      />
    </div>
  ) : null;
  const alert = message ? (
    <p role="alert" className="text-sm text-danger-text">
      {message}
    </p>
  ) : null;

  if (inlinePrompt) {
    return (
      <form onSubmit={submit} className="flex flex-col gap-3">
        <div className="flex flex-col gap-2 sm:flex-row sm:items-center">
          <label htmlFor={peopleId} className="shrink-0 text-sm font-medium text-primary-text">
            {prompt}
          </label>
          {peopleInput}
        </div>
        {additionalArea}
        {alert}
        <div className="flex flex-wrap items-center justify-between gap-3">
          {toggle}
          <div className="flex flex-wrap items-center gap-3">
            {cost}
            {buttons}
          </div>
        </div>
      </form>
    );
  }

  return (
    <form onSubmit={submit} className={cn('flex flex-col', compact ? 'gap-2' : 'gap-3')}>
      <div className="flex flex-col gap-1">
        <label htmlFor={peopleId} className="text-sm font-medium text-primary-text">
          {prompt}
        </label>
        {peopleInput}
      </div>
      <div>{toggle}</div>
      {additionalArea}
      {cost}
      {alert}
      <div className="flex justify-end">{buttons}</div>
    </form>
  );
}
