import { useMutation } from '@tanstack/react-query';
import { RefreshCw, ScanSearch } from 'lucide-react';
import { useState, type ReactNode } from 'react';
import type { TokenGetter } from '../../api';
import { AnswerMarkdown } from '../../assistant/markdown';
import { Button, ContentLoading, ErrorAlert, QuorviMark, Select, cn } from '../../kit';
import { errorText } from '../../shell/errorText';
import { InteractiveVisual, type InteractiveContent } from '../../visuals';
import { refreshBrief } from '../endpoints';
import { ActivityStatus } from '../investigations/ActivityStatus';
import { AvailabilityNotice } from '../investigations/AvailabilityNotice';
import type { Brief, BriefScope, Thread } from '../types';
import {
  dateField,
  endOfDay,
  isRunActive,
  observationDelay,
  progressLabel,
  readyAnnouncement,
  readyEarly,
  refreshPlan,
  runIsRelevant,
  sameScope,
  scopeFromValue,
  scopeOptions,
  scopeValue,
  startOfDay,
} from './briefLogic';
import { ObservationEvidence, ObservationTag } from './ObservationEvidence';
import { useWideWindow } from './useWideWindow';
import { useWorkstreamBrief } from './useWorkstreamBrief';
import './brief.css';

export const NO_WORKSTREAM_BRIEF =
  'This Workstream doesn’t have a saved brief yet. Use the refresh icon above to prepare it. Future builds will update it automatically.';
export const NO_THREAD_BRIEF =
  'This Thread doesn’t have a saved brief yet. Use the refresh icon above to prepare it. Future Workstream builds will update it automatically.';

export interface WorkstreamBriefPanelProps {
  workstreamId: string;
  getToken: TokenGetter;
  onSelectEvidence?: () => void;
  threads?: Thread[];
  threadId?: string | null;
  sectionJump?: ReactNode;
}

export function WorkstreamBriefPanel({ workstreamId, getToken, onSelectEvidence, threads, threadId, sectionJump }: WorkstreamBriefPanelProps) {
  const inThread = Boolean(threadId);
  const state = useWorkstreamBrief(workstreamId, getToken, threadId ?? null);
  const { brief, latest, run, view, setView, latestQuery, readingQuery } = state;
  const wide = useWideWindow();
  const [chosen, setChosen] = useState<BriefScope | null>(null);

  const angle = view.angleId ? brief?.angles?.find((a) => a.id === view.angleId) : undefined;
  const appliedScope: BriefScope = inThread
    ? { type: 'thread', threadId: threadId! }
    : (chosen ?? brief?.scope ?? { type: 'adaptive' });
  const placeholder = readingQuery.isPlaceholderData;

  const refresh = useMutation({
    mutationFn: (plan: ReturnType<typeof refreshPlan>) =>
      refreshBrief(
        getToken,
        workstreamId,
        plan.body.scope,
        plan.body.briefId && plan.body.angleId ? { briefId: plan.body.briefId, angleId: plan.body.angleId } : undefined,
      ),
    onSuccess: (_reply, plan) => {
      const fields: Parameters<typeof setView>[0] = {};
      if (brief) fields.versionId = brief.id;
      if (!inThread) fields.threadId = plan.body.scope.type === 'thread' ? plan.body.scope.threadId : null;
      setView(fields);
      void latestQuery.refetch();
    },
  });

  const plan = refreshPlan({
    scope: appliedScope,
    chosen: inThread ? null : chosen,
    brief,
    angleId: view.angleId,
    inThread,
    latest: latestQuery.data,
    requestRunning: refresh.isPending,
    placeholder,
  });

  const relevant = runIsRelevant(run, inThread ? threadId! : null);
  const early = relevant && readyEarly(run, latest);
  const showProgress = relevant && isRunActive(run) && !early && !latestQuery.isError;
  const availability = latestQuery.data?.workerAvailability;
  const readingLoading = readingQuery.isPending || (readingQuery.isFetching && placeholder);
  const alert = latestQuery.error ?? (view.versionId ? readingQuery.error : null) ?? refresh.error;
  const runError = !alert && relevant && run?.errorMessage ? run.errorMessage : null;
  const announcement = readyAnnouncement(run, brief, early);
  const heading = angle?.label ?? (inThread ? 'Thread brief' : 'Workstream brief');
  const Heading = inThread ? 'h3' : 'h2';
  const scopeChanged = !inThread && chosen !== null && !sameScope(chosen, brief?.scope);
  const shownScope = inThread ? null : (chosen ?? brief?.scope ?? null);

  const chooseAngle = (angleId: string | null) =>
    brief && setView({ versionId: brief.id, angleId, observationId: null, investigationId: null });

  return (
    <section
      aria-labelledby={`brief-heading-${threadId ?? 'workstream'}`}
      aria-busy={placeholder || undefined}
      className="rounded-lg border border-border bg-card p-4 sm:p-5"
    >
      <header className="flex flex-wrap items-center gap-2">
        <Heading
          id={`brief-heading-${threadId ?? 'workstream'}`}
          className={cn('mr-auto flex min-w-0 items-center gap-2 font-semibold text-primary-text', inThread ? 'text-base' : 'text-lg')}
        >
          <QuorviMark className="size-5 shrink-0" />
          <span className="[overflow-wrap:anywhere]">{heading}</span>
        </Heading>
        {sectionJump}
        {inThread ? null : (
          <Select
            label="Brief history scope"
            labelVisible={false}
            value={scopeValue(shownScope)}
            options={scopeOptions(threads)}
            onChange={(value) => setChosen(scopeFromValue(value))}
            className="w-48"
          />
        )}
        <Button
          variant="ghost"
          size="icon"
          aria-label={plan.name}
          title={plan.name}
          disabled={plan.disabled}
          onClick={() => refresh.mutate(plan)}
        >
          <RefreshCw aria-hidden="true" className={cn('size-4', (refresh.isPending || showProgress) && 'animate-spin')} />
        </Button>
      </header>

      {shownScope?.type === 'dates' ? (
        <div className="mt-3 flex flex-wrap gap-3">
          <label className="flex flex-col gap-1 text-xs font-medium text-secondary-text">
            From
            <input
              type="date"
              aria-label="Brief start date"
              value={dateField(shownScope.from)}
              onChange={(event) => setChosen({ type: 'dates', from: startOfDay(event.target.value), to: shownScope.to ?? '' })}
              className="h-10 rounded-md border border-border bg-card px-2 text-sm text-primary-text"
            />
          </label>
          <label className="flex flex-col gap-1 text-xs font-medium text-secondary-text">
            Through
            <input
              type="date"
              aria-label="Brief end date"
              value={dateField(shownScope.to)}
              onChange={(event) => setChosen({ type: 'dates', from: shownScope.from ?? '', to: endOfDay(event.target.value) })}
              className="h-10 rounded-md border border-border bg-card px-2 text-sm text-primary-text"
            />
          </label>
        </div>
      ) : null}
      {scopeChanged ? <p className="mt-2 text-sm text-insight-text">Refresh to apply this scope.</p> : null}

      <p role="status" className="sr-only">
        {announcement}
      </p>

      <div className="mt-4 flex flex-col gap-4">
        {alert ? <ErrorAlert title={errorText(alert)} /> : runError ? <ErrorAlert title={runError} /> : null}
        {showProgress ? (
          availability && availability !== 'available' ? (
            <AvailabilityNotice subject="Brief updates" availability={availability} queued={run!.status === 'queued'} />
          ) : (
            <ActivityStatus label={progressLabel(run!)} />
          )
        ) : readingLoading && !brief ? (
          <ContentLoading label="Opening saved brief" shape="panel" />
        ) : null}
        {brief ? (
          <BriefBody
            key={`${brief.id}:${view.angleId ?? ''}`}
            brief={brief}
            angleId={view.angleId}
            openObservationId={view.observationId}
            wide={wide}
            onChooseAngle={chooseAngle}
            onInspect={(observationId) => {
              setView({ versionId: brief.id, observationId: view.observationId === observationId ? null : observationId });
              onSelectEvidence?.();
            }}
          />
        ) : !readingLoading && !showProgress && !alert ? (
          <p className="rounded-md bg-soft-surface px-3 py-3 text-sm text-secondary-text">{inThread ? NO_THREAD_BRIEF : NO_WORKSTREAM_BRIEF}</p>
        ) : null}
      </div>
    </section>
  );
}

function BriefBody({
  brief,
  angleId,
  openObservationId,
  wide,
  onChooseAngle,
  onInspect,
}: {
  brief: Brief;
  angleId: string | null;
  openObservationId: string | null;
  wide: boolean;
  onChooseAngle: (angleId: string | null) => void;
  onInspect: (observationId: string) => void;
}) {
  const angles = Array.isArray(brief.angles) ? brief.angles : [];
  return (
    <div className="workstream-reveal flex flex-col gap-4">
      {!wide && angles.length > 0 ? (
        <Select
          label="Brief angle"
          labelVisible={false}
          value={angleId ?? 'overview'}
          options={[{ value: 'overview', label: 'Overview' }, ...angles.map((a) => ({ value: a.id, label: a.label }))]}
          onChange={(value) => onChooseAngle(value === 'overview' ? null : value)}
          className="w-full sm:w-64"
        />
      ) : null}
      {brief.orientation?.text ? (
        <div className="workstream-orientation text-[0.95rem] leading-relaxed text-primary-text">
          <AnswerMarkdown answer={brief.orientation.text} fullWidth inheritTypography readingReveal />
        </div>
      ) : null}
      {(Array.isArray(brief.observations) ? brief.observations : []).map((observation, index) => {
        const open = openObservationId === observation.id;
        return (
          <section
            key={observation.id}
            aria-labelledby={`observation-${observation.id}`}
            data-observation={observation.id}
            className="workstream-reveal flex flex-col gap-2 border-t border-border pt-4"
            style={{ animationDelay: `${observationDelay(index)}ms` }}
          >
            <div className="flex items-start gap-2">
              <h3 id={`observation-${observation.id}`} className="min-w-0 flex-1 font-semibold text-primary-text [overflow-wrap:anywhere]">
                {observation.title}
              </h3>
              <ObservationTag kind={observation.kind} />
              <Button
                variant="ghost"
                size="icon"
                aria-label={`Inspect evidence for ${observation.title}`}
                title="Inspect evidence"
                aria-pressed={open}
                data-inspect-evidence={observation.id}
                className={cn('-mt-2', open && 'bg-soft-teal text-insight-action')}
                onClick={() => onInspect(observation.id)}
              >
                <ScanSearch aria-hidden="true" className="size-4" />
              </Button>
            </div>
            <div className="text-sm leading-relaxed text-secondary-text">
              <AnswerMarkdown answer={observation.text ?? ''} fullWidth inheritTypography readingReveal />
            </div>
            {observation.interactive ? <InteractiveVisual content={observation.interactive as InteractiveContent} /> : null}
            {!wide && open ? (
              <div className="rounded-lg border border-insight-border bg-soft-teal/30 p-3">
                <ObservationEvidence brief={brief} observation={observation} />
              </div>
            ) : null}
          </section>
        );
      })}
    </div>
  );
}
