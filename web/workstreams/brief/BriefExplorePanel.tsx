import { useMutation, useQuery } from '@tanstack/react-query';
import { Check, MessagesSquare, Search } from 'lucide-react';
import { useEffect } from 'react';
import type { TokenGetter } from '../../api';
import { newClientMessageId } from '../../assistant/clientMessageId';
import { Button, cn } from '../../kit';
import { errorText } from '../../shell/errorText';
import { getActiveInvestigation, startInvestigation } from '../endpoints';
import { workstreamKeys } from '../queryKeys';
import type { Investigation } from '../types';
import { coverageLine } from './briefLogic';
import { ObservationEvidence } from './ObservationEvidence';
import { useWorkstreamBrief } from './useWorkstreamBrief';
import { WorkstreamSidePanel } from './WorkstreamSidePanel';

export const ACTIVE_INVESTIGATION_POLL_MS = 3_000;

export interface BriefExplorePanelProps {
  workstreamId: string;
  getToken: TokenGetter;
  threadId?: string | null;
  onOpenChat: () => void;
  onInvestigate: (investigation: Investigation) => void;
  onClose?: () => void;
}

export function BriefExplorePanel({ workstreamId, getToken, threadId, onOpenChat, onInvestigate, onClose }: BriefExplorePanelProps) {
  const { brief, view, setView } = useWorkstreamBrief(workstreamId, getToken, threadId ?? null);
  const active = useQuery({
    queryKey: workstreamKeys.activeInvestigation(workstreamId),
    queryFn: () => getActiveInvestigation(getToken, workstreamId),
    refetchInterval: ACTIVE_INVESTIGATION_POLL_MS,
  });
  const ask = useMutation({
    mutationFn: (question: { id: string; text: string }) =>
      startInvestigation(getToken, workstreamId, {
        question: question.text,
        questionId: question.id,
        briefId: brief!.id,
        ...(view.angleId ? { angleId: view.angleId } : {}),
        clientMessageId: newClientMessageId(),
      }),
    onSuccess: (reply) => {
      if (brief) setView({ versionId: brief.id });
      onInvestigate(reply.investigation);
    },
  });

  const observation =
    view.observationId && !view.investigationId ? brief?.observations?.find((o) => o.id === view.observationId) : undefined;

  const closeEvidence = (alsoClose: boolean) => {
    const id = view.observationId;
    setView({ observationId: null });
    requestAnimationFrame(() => {
      const buttons = document.querySelectorAll<HTMLElement>('[data-inspect-evidence]');
      Array.from(buttons).find((b) => b.getAttribute('data-inspect-evidence') === id)?.focus();
    });
    if (alsoClose) onClose?.();
  };

  useEffect(() => {
    if (!observation) return;
    const onKey = (event: KeyboardEvent) => {
      if (event.key !== 'Escape' || event.defaultPrevented) return;
      event.preventDefault();
      closeEvidence(false);
    };
    document.addEventListener('keydown', onKey);
    return () => document.removeEventListener('keydown', onKey);
  });

  if (observation && brief) {
    return (
      <WorkstreamSidePanel label="Observation evidence" title="Earlier → Recent" onClose={() => closeEvidence(true)} overlay>
        <ObservationEvidence brief={brief} observation={observation} />
      </WorkstreamSidePanel>
    );
  }

  const angles = Array.isArray(brief?.angles) ? brief!.angles : [];
  const questions = Array.isArray(brief?.questions) ? brief!.questions : [];
  const showAngles = !threadId || angles.length > 0;
  const activeInvestigation = active.data?.investigation ?? null;
  const choices = [{ id: null as string | null, label: 'Overview' }, ...angles.map((a) => ({ id: a.id as string | null, label: a.label }))];

  return (
    <WorkstreamSidePanel
      label="Brief exploration"
      title={threadId ? 'Explore this Thread' : 'Explore this Workstream'}
      onClose={onClose}
      overlay={Boolean(onClose)}
    >
      <div className="flex flex-col gap-5 text-sm">
        {brief ? (
          <>
            {showAngles ? (
              <section aria-labelledby="brief-angle-heading">
                <h3 id="brief-angle-heading" className="text-xs font-semibold tracking-wide text-muted-text uppercase">
                  Brief angle
                </h3>
                <div className="mt-2 flex flex-col gap-1.5">
                  {choices.map((choice) => {
                    const current = (view.angleId ?? null) === choice.id;
                    return (
                      <button
                        key={choice.id ?? 'overview'}
                        type="button"
                        aria-pressed={current}
                        onClick={() => setView({ versionId: brief.id, angleId: choice.id, observationId: null, investigationId: null })}
                        className={cn(
                          'flex min-h-10 items-center justify-between gap-2 rounded-md border px-3 py-2 text-left font-medium focus-visible:outline-2 focus-visible:outline-insight-teal',
                          current ? 'border-insight-action bg-soft-teal text-insight-strong' : 'border-border text-secondary-text hover:bg-soft-surface',
                        )}
                      >
                        <span>{choice.label}</span>
                        {current ? <Check aria-hidden="true" className="size-4 shrink-0" /> : null}
                      </button>
                    );
                  })}
                </div>
              </section>
            ) : null}
            {questions.length > 0 ? (
              <section aria-labelledby="look-closer-heading">
                <h3 id="look-closer-heading" className="text-xs font-semibold tracking-wide text-muted-text uppercase">
                  Look closer
                </h3>
                <div className="mt-2 flex flex-col gap-1.5">
                  {questions.map((question) => (
                    <button
                      key={question.id}
                      type="button"
                      disabled={ask.isPending}
                      onClick={() => ask.mutate(question)}
                      className="flex min-h-10 items-start gap-2 rounded-md border border-border px-3 py-2 text-left text-primary-text hover:border-insight-action hover:bg-soft-surface focus-visible:outline-2 focus-visible:outline-insight-teal disabled:opacity-50"
                    >
                      <Search aria-hidden="true" className="mt-0.5 size-4 shrink-0 text-insight-action" />
                      <span>{question.text}</span>
                    </button>
                  ))}
                </div>
              </section>
            ) : null}
            <p className="text-xs text-muted-text">{coverageLine(brief)}</p>
          </>
        ) : (
          <p className="text-secondary-text">Suggested angles and questions appear here when your brief is ready.</p>
        )}
        <div className="flex flex-col gap-2 border-t border-border pt-4">
          {activeInvestigation ? (
            <Button variant="secondary" onClick={() => onInvestigate(activeInvestigation)}>
              Open active investigation
            </Button>
          ) : null}
          <Button variant="teal" onClick={onOpenChat}>
            <MessagesSquare aria-hidden="true" className="size-4" />
            Open Chat
          </Button>
          {ask.error ? (
            <p role="alert" className="text-danger-text">
              {errorText(ask.error)}
            </p>
          ) : null}
        </div>
      </div>
    </WorkstreamSidePanel>
  );
}
