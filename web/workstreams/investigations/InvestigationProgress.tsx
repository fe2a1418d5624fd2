import { ReasoningMarkdown } from '../../assistant/markdown';
import { ActivityStatus } from './ActivityStatus';
import { AvailabilityNotice } from './AvailabilityNotice';
import { activityLabel } from './liveState';

export interface InvestigationProgressProps {
  queued: boolean;
  activity: string | null | undefined;
  reasoning: string | null | undefined;
  complete?: boolean;
  availability?: string | null;
}

export function InvestigationProgress({ queued, activity, reasoning, complete = false, availability }: InvestigationProgressProps) {
  const showReasoning = Boolean(reasoning && reasoning.trim() !== '');
  return (
    <div className="flex flex-col gap-3">
      {complete ? null : availability && availability !== 'available' ? (
        <AvailabilityNotice subject="Investigations" availability={availability} queued={queued} />
      ) : (
        <ActivityStatus label={queued ? 'Waiting for the investigation to start' : activityLabel(activity)} />
      )}
      {showReasoning ? (
        // Keyed on completion so that the disclosure starts open while running and closed once done.
        <details key={complete ? 'done' : 'live'} open={!complete} className="rounded-lg border border-border bg-card px-3.5 py-2.5 text-sm">
          <summary className="cursor-pointer font-medium text-secondary-text">{complete ? 'Thinking' : 'Live analysis'}</summary>
          <div className="mt-2 text-secondary-text">
            <ReasoningMarkdown markdown={reasoning!} />
          </div>
        </details>
      ) : null}
    </div>
  );
}
