import { Check, ChevronDown, LoaderCircle } from 'lucide-react';
import { useId, useState } from 'react';
import { cn } from '../kit';
import { ReasoningMarkdown } from './markdown';
import { THINKING_STEP, progressStep, type ProgressStep } from './activities';
import type { ActivityKey, ProgressScope } from './types';
import './assistant.css';

export interface AssistantProgressProps {
  scope: ProgressScope;
  activities?: ActivityKey[];
  activity?: ActivityKey;
  reasoningSummary?: string;
  complete?: boolean;
  className?: string;
}

function distinct(keys: ActivityKey[]): ActivityKey[] {
  return [...new Set(keys)];
}

function stepsWord(count: number): string {
  return `${count} ${count === 1 ? 'step' : 'steps'}`;
}

/** The step shown for the current activity; the bar never moves back. */
export function currentProgress(
  scope: ProgressScope,
  activities: ActivityKey[],
  activity?: ActivityKey,
): ProgressStep | undefined {
  const current = activity ?? distinct(activities).at(-1);
  if (!current) return undefined;
  const step = progressStep(scope, current);
  const percents = [current, ...activities]
    .map((key) => progressStep(scope, key).percent)
    .filter((value): value is number => typeof value === 'number');
  return { ...step, percent: percents.length > 0 ? Math.max(...percents) : undefined };
}

export function ProgressCard({ step, reasoningSummary }: { step: ProgressStep; reasoningSummary?: string }) {
  const indeterminate = step.percent === undefined;
  return (
    <div
      role="status"
      aria-label={step.label}
      className="rounded-lg border border-insight-border bg-soft-teal/60 px-3.5 py-3 text-sm"
    >
      <div className="flex items-start gap-2.5">
        <LoaderCircle aria-hidden="true" className="assistant-spin mt-0.5 size-4 shrink-0 animate-spin text-insight-action" />
        <div className="min-w-0 flex-1">
          <p className="font-medium text-insight-strong">{step.label}</p>
          <p className="text-secondary-text">{step.detail}</p>
        </div>
      </div>
      {reasoningSummary ? (
        <div aria-live="polite" className="mt-2 border-l-2 border-insight-border pl-3">
          <ReasoningMarkdown markdown={reasoningSummary} />
        </div>
      ) : null}
      <div
        role="progressbar"
        aria-label={step.label}
        aria-valuemin={indeterminate ? undefined : 0}
        aria-valuemax={indeterminate ? undefined : 100}
        aria-valuenow={indeterminate ? undefined : step.percent}
        className="relative mt-3 h-1.5 w-full overflow-hidden rounded-full bg-white/80"
      >
        {indeterminate ? (
          <div className="assistant-progress-stripe absolute inset-y-0 left-0 rounded-full bg-insight-teal" />
        ) : (
          <div
            className="h-full rounded-full bg-insight-teal transition-[width] duration-500 ease-in-out"
            style={{ width: `${step.percent}%` }}
          />
        )}
      </div>
    </div>
  );
}

export function AnswerProcess({
  scope,
  activities,
  reasoningSummary,
  complete,
}: {
  scope: ProgressScope;
  activities: ActivityKey[];
  reasoningSummary?: string;
  complete: boolean;
}) {
  const [open, setOpen] = useState(false);
  const listId = useId();
  const keys = distinct(activities);
  if (keys.length === 0 && !reasoningSummary) return null;
  const text = complete
    ? reasoningSummary
      ? 'Thinking'
      : `Worked through ${stepsWord(keys.length)}`
    : `Answer process · ${stepsWord(keys.length)}`;
  return (
    <div className="mt-2 text-sm">
      <button
        type="button"
        aria-expanded={open}
        aria-controls={listId}
        aria-label={complete ? undefined : open ? 'Hide answer process' : 'Show answer process'}
        onClick={() => setOpen((value) => !value)}
        className="inline-flex items-center gap-1 rounded-md px-1.5 py-0.5 text-muted-text hover:bg-soft-surface hover:text-primary-text focus-visible:outline-2 focus-visible:outline-insight-teal"
      >
        {text}
        <ChevronDown aria-hidden="true" className={cn('size-3.5 transition-transform', open && 'rotate-180')} />
      </button>
      {open ? (
        <div id={listId} className="mt-2 space-y-2 rounded-md border border-border bg-card p-3">
          {reasoningSummary ? (
            <div role="group" aria-label="Reasoning summary">
              <p className="mb-1 text-xs font-semibold uppercase tracking-wide text-muted-text">Reasoning summary</p>
              <ReasoningMarkdown markdown={reasoningSummary} />
            </div>
          ) : null}
          {keys.length > 0 ? (
            <ol aria-label="Answer process" className="space-y-1">
              {keys.map((key) => (
                <li key={key} className="flex items-center gap-2 text-secondary-text">
                  <Check aria-hidden="true" className="size-3.5 text-success" />
                  {progressStep(scope, key).label}
                </li>
              ))}
            </ol>
          ) : null}
        </div>
      ) : null}
    </div>
  );
}

export function AssistantProgress({
  scope,
  activities = [],
  activity,
  reasoningSummary,
  complete = false,
  className,
}: AssistantProgressProps) {
  if (complete) {
    return (
      <div className={className}>
        <AnswerProcess scope={scope} activities={activities} reasoningSummary={reasoningSummary} complete />
      </div>
    );
  }
  const step = currentProgress(scope, activities, activity) ?? THINKING_STEP;
  return (
    <div className={className}>
      <ProgressCard step={step} reasoningSummary={reasoningSummary} />
      <AnswerProcess scope={scope} activities={activities} reasoningSummary={reasoningSummary} complete={false} />
    </div>
  );
}
