import { VisuallyHidden } from '@radix-ui/react-visually-hidden';
import { ArrowUp, Brain, LoaderCircle } from 'lucide-react';
import {
  useCallback,
  useLayoutEffect,
  useRef,
  useState,
  type ChangeEvent,
  type FormEvent,
  type KeyboardEvent,
  type Ref,
} from 'react';
import { useBilling } from '../account';
import { Button, cn } from '../kit';
import type { ReasoningMode } from './types';

export interface QuestionComposerProps {
  id: string;
  label: string;
  value: string;
  placeholder?: string;
  submitLabel: string;
  submitAriaLabel?: string;
  submittingLabel?: string;
  disabled?: boolean;
  isSubmitting?: boolean;
  className?: string;
  inputRef?: Ref<HTMLTextAreaElement>;
  onChange: (value: string, event: ChangeEvent<HTMLTextAreaElement>) => void;
  onKeyDown?: (event: KeyboardEvent<HTMLTextAreaElement>, mode: ReasoningMode) => void;
  onSubmit: (event: FormEvent<HTMLFormElement>, mode: ReasoningMode) => void;
}

const DEFAULT_MIN_HEIGHT = 44;
const DEFAULT_MAX_HEIGHT = 224;

function pixels(value: string, fallback: number): number {
  const parsed = Number.parseFloat(value);
  return Number.isFinite(parsed) && parsed > 0 ? parsed : fallback;
}

function fitHeight(area: HTMLTextAreaElement | null) {
  if (!area) return;
  const style = window.getComputedStyle(area);
  const min = pixels(style.minHeight, DEFAULT_MIN_HEIGHT);
  const max = pixels(style.maxHeight, DEFAULT_MAX_HEIGHT);
  area.style.height = 'auto';
  const height = Math.min(max, Math.max(min, area.scrollHeight));
  area.style.height = `${height}px`;
  area.style.overflowY = area.scrollHeight > max ? 'auto' : 'hidden';
}

/** Whether the plan offers Deep Reasoning, and how many such answers are left. */
export function deepReasoningState(billing: ReturnType<typeof useBilling>['data']) {
  // Read defensively: a plan record without these parts simply offers no Deep Reasoning.
  const offered = billing?.billing?.capabilities?.deepReasoning === true;
  const remaining = billing?.billing?.usage?.deepReasoningAnswers?.remaining ?? 0;
  return { offered, remaining, usable: offered && remaining > 0 };
}

export function QuestionComposer({
  id,
  label,
  value,
  placeholder,
  submitLabel,
  submitAriaLabel,
  submittingLabel = 'Asking',
  disabled = false,
  isSubmitting = false,
  className,
  inputRef,
  onChange,
  onKeyDown,
  onSubmit,
}: QuestionComposerProps) {
  const billing = useBilling();
  const deep = deepReasoningState(billing.data);
  const [chosen, setChosen] = useState<ReasoningMode>('standard');
  const mode: ReasoningMode = deep.usable ? chosen : 'standard';
  const area = useRef<HTMLTextAreaElement | null>(null);

  const setArea = useCallback(
    (element: HTMLTextAreaElement | null) => {
      area.current = element;
      if (typeof inputRef === 'function') inputRef(element);
      else if (inputRef) (inputRef as { current: HTMLTextAreaElement | null }).current = element;
    },
    [inputRef],
  );

  useLayoutEffect(() => fitHeight(area.current), [value]);
  useLayoutEffect(() => {
    const refit = () => fitHeight(area.current);
    window.addEventListener('resize', refit);
    window.visualViewport?.addEventListener('resize', refit);
    return () => {
      window.removeEventListener('resize', refit);
      window.visualViewport?.removeEventListener('resize', refit);
    };
  }, []);

  const canSubmit = value.trim() !== '' && !disabled && !isSubmitting;
  const on = mode === 'deep';
  const toggleName = !deep.usable
    ? 'Deep Reasoning is unavailable. No answers left this month.'
    : on
      ? 'Deep Reasoning on. Turn off for a standard answer.'
      : `Turn on Deep Reasoning. ${deep.remaining} answers left this month.`;
  const toggleTitle = deep.usable
    ? `${deep.remaining} Deep Reasoning answers left this month`
    : 'No Deep Reasoning answers left this month';

  return (
    <form
      className={cn('rounded-xl border border-border bg-card shadow-sm focus-within:border-insight-teal', className)}
      onSubmit={(event) => {
        event.preventDefault();
        if (!canSubmit) return;
        onSubmit(event, mode);
      }}
    >
      <VisuallyHidden asChild>
        <label htmlFor={id}>{label}</label>
      </VisuallyHidden>
      <textarea
        id={id}
        ref={setArea}
        value={value}
        rows={1}
        placeholder={placeholder}
        disabled={disabled}
        onChange={(event) => onChange(event.target.value, event)}
        onKeyDown={(event) => {
          if (onKeyDown) {
            onKeyDown(event, mode);
            return;
          }
          if (event.key === 'Enter' && !event.shiftKey && !event.nativeEvent.isComposing) {
            event.preventDefault();
            event.currentTarget.form?.requestSubmit();
          }
        }}
        className="block max-h-56 min-h-11 w-full resize-none bg-transparent px-3.5 pt-3 pb-1 text-sm text-primary-text outline-none placeholder:text-muted-text disabled:cursor-not-allowed"
      />
      <div role="toolbar" aria-label="Question actions" className="flex items-center gap-2 px-2 pb-2">
        {deep.offered ? (
          <button
            type="button"
            aria-pressed={on}
            aria-label={toggleName}
            title={toggleTitle}
            disabled={!deep.usable}
            onClick={() => setChosen((current) => (current === 'deep' ? 'standard' : 'deep'))}
            className={cn(
              'inline-flex h-8 items-center gap-1.5 rounded-full border px-2.5 text-xs font-medium transition-colors focus-visible:outline-2 focus-visible:outline-insight-teal disabled:cursor-not-allowed disabled:opacity-50',
              on
                ? 'border-insight-action bg-soft-teal text-insight-strong'
                : 'border-border text-secondary-text hover:bg-soft-surface',
            )}
          >
            <Brain aria-hidden="true" className="size-3.5" />
            Deep Reasoning
          </button>
        ) : null}
        <span className="min-w-0 flex-1 truncate text-xs text-muted-text">
          {on ? 'More thorough answer' : 'Press Enter to ask'}
        </span>
        <Button
          type="submit"
          size="sm"
          variant="teal"
          disabled={!canSubmit}
          aria-label={isSubmitting ? submittingLabel : submitAriaLabel}
          className="h-8 sm:h-8"
        >
          {isSubmitting ? (
            <>
              <LoaderCircle aria-hidden="true" className="size-4 animate-spin" />
              {submittingLabel}
            </>
          ) : (
            <>
              {submitLabel}
              <ArrowUp aria-hidden="true" className="size-4" />
            </>
          )}
        </Button>
      </div>
    </form>
  );
}
