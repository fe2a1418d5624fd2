import { Check, Undo2 } from 'lucide-react';
import { useId, useState } from 'react';
import { Button } from '../kit';
import { VisualMarkdown, VisualSection } from './shared';
import type { InteractiveContent } from './types';

interface QuestionState {
  choice?: number;
  checked?: boolean;
  revealed?: boolean;
}

export function PracticeVisual({ content }: { content: InteractiveContent }) {
  const items = content.items ?? [];
  const [current, setCurrent] = useState(0);
  const [states, setStates] = useState<QuestionState[]>(() => items.map(() => ({})));
  const groupName = useId();

  if (items.length === 0) return <VisualSection title={content.title}>{null}</VisualSection>;
  const at = Math.min(current, items.length - 1);
  const item = items[at];
  const state = states[at] ?? {};
  const update = (patch: QuestionState) =>
    setStates((all) => all.map((entry, index) => (index === at ? { ...entry, ...patch } : entry)));

  const choices = item.choices ?? [];
  const hasChoices = choices.length > 0;
  const hasDetail = Boolean(item.detail?.trim());
  const correct = state.checked && state.choice === item.answerIndex;
  const answerShown = Boolean(state.revealed || correct);
  const rightChoice =
    hasChoices && typeof item.answerIndex === 'number' ? choices[item.answerIndex] : undefined;

  return (
    <VisualSection
      title={content.title}
      aside={
        <span aria-live="polite" className="text-sm text-muted-text">
          {at + 1} of {items.length}
        </span>
      }
    >
      <div className="flex flex-col gap-3">
        <h4 className="font-semibold text-primary-text">{item.label}</h4>
        <VisualMarkdown markdown={item.markdown} />
        {hasChoices ? (
          <div role="radiogroup" aria-label={item.label} className="flex flex-col gap-2">
            {choices.map((choice, index) => (
              <label
                key={index}
                className="flex min-h-11 cursor-pointer items-center gap-3 rounded-md border border-border px-3 py-2 text-sm has-[:checked]:border-insight-action has-[:checked]:bg-soft-teal"
              >
                <input
                  type="radio"
                  name={`${groupName}-${at}`}
                  checked={state.choice === index}
                  onChange={() => update({ choice: index, checked: false })}
                  className="size-4 accent-insight-action"
                />
                <span>{choice}</span>
              </label>
            ))}
          </div>
        ) : null}
        <div className="flex flex-wrap items-center gap-2">
          {hasChoices ? (
            <Button variant="teal" size="sm" disabled={state.choice === undefined} onClick={() => update({ checked: true })}>
              Check answer
            </Button>
          ) : null}
          {hasDetail ? (
            <Button
              variant="secondary"
              size="sm"
              onClick={() =>
                answerShown ? update({ revealed: false, checked: false, choice: undefined }) : update({ revealed: true })
              }
            >
              {answerShown ? 'Try again' : 'Reveal answer'}
            </Button>
          ) : null}
          {state.checked ? (
            <span role="status" className={correct ? 'flex items-center gap-1 text-sm font-medium text-success-text' : 'flex items-center gap-1 text-sm font-medium text-warning-text'}>
              {correct ? <Check aria-hidden="true" className="size-4" /> : <Undo2 aria-hidden="true" className="size-4" />}
              {correct ? 'Correct' : 'Try again'}
            </span>
          ) : null}
        </div>
        {answerShown && (hasDetail || rightChoice !== undefined) ? (
          <div className="rounded-md border border-insight-border bg-soft-teal/60 p-3 text-sm">
            {rightChoice !== undefined ? <p className="mb-1 font-semibold text-primary-text">{rightChoice}</p> : null}
            {hasDetail ? <VisualMarkdown markdown={item.detail ?? ''} /> : null}
          </div>
        ) : null}
      </div>
      {items.length > 1 ? (
        <div className="flex justify-between gap-2 border-t border-border pt-3">
          <Button variant="secondary" size="sm" aria-label="Previous question" disabled={at === 0} onClick={() => setCurrent(at - 1)}>
            Previous
          </Button>
          <Button
            variant="secondary"
            size="sm"
            aria-label="Next question"
            disabled={at === items.length - 1}
            onClick={() => setCurrent(at + 1)}
          >
            Next
          </Button>
        </div>
      ) : null}
    </VisualSection>
  );
}
