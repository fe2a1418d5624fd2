import { useMutation } from '@tanstack/react-query';
import { ArrowLeft, MessagesSquare, RefreshCw, Square } from 'lucide-react';
import { useMemo } from 'react';
import type { TokenGetter } from '../../api';
import { newClientMessageId } from '../../assistant/clientMessageId';
import { AnswerMessage } from '../../assistant/markdown';
import { Button, ErrorAlert } from '../../kit';
import { errorText } from '../../shell/errorText';
import { cancelInvestigation, startInvestigation } from '../endpoints';
import type { Investigation, InvestigationRecord } from '../types';
import { toAnswerCitation } from './citations';
import { InvestigationProgress } from './InvestigationProgress';
import { useInvestigation } from './useInvestigation';

export const EVIDENCE_CHANGED = 'Supporting evidence changed. Refresh to investigate again.';
export const NEW_CONTEXT = 'New context is available. This answer uses the accepted snapshot.';

export interface InvestigationPageProps {
  workstreamId: string;
  investigationId: string;
  getToken: TokenGetter;
  onBack: () => void;
  onContinueChat: (investigation: Investigation) => void;
  onInvestigate: (investigationId: string) => void;
}

export function InvestigationPage({
  workstreamId,
  investigationId,
  getToken,
  onBack,
  onContinueChat,
  onInvestigate,
}: InvestigationPageProps) {
  const { row, active, live, status, response, recordKey, client } = useInvestigation(workstreamId, investigationId, getToken);
  const record = status.data;

  const cancel = useMutation({
    mutationFn: () => cancelInvestigation(getToken, workstreamId, investigationId),
    onSuccess: (reply) => client.setQueryData<InvestigationRecord>(recordKey, reply),
  });
  const refresh = useMutation({
    mutationFn: (investigation: Investigation) =>
      startInvestigation(getToken, workstreamId, {
        question: investigation.question,
        reasoningMode: investigation.reasoningMode,
        refresh: true,
        conversationId: investigation.conversationId,
        investigationId: investigation.id,
        clientMessageId: newClientMessageId(),
      }),
    onSuccess: (reply) => onInvestigate(reply.investigation.id),
  });

  const citations = useMemo(() => (response?.citations ?? []).map(toAnswerCitation), [response]);
  const evidenceChanged = record?.evidenceEligible === false;
  const answerText = response ? response.answer : evidenceChanged ? '' : live.text;

  const error = evidenceChanged
    ? EVIDENCE_CHANGED
    : (row?.error ?? live.error ?? (refresh.error || cancel.error || status.error ? errorText(refresh.error ?? cancel.error ?? status.error) : null));
  const newContext = record?.freshness === 'new_context' && response !== null;

  return (
    <article aria-label="Investigation" className="flex flex-col gap-5">
      <header className="flex flex-wrap items-center gap-2">
        <Button variant="ghost" size="sm" onClick={onBack}>
          <ArrowLeft aria-hidden="true" className="size-4" />
          Back to brief
        </Button>
        <span className="flex-1" />
        {active ? (
          <Button variant="secondary" size="sm" disabled={cancel.isPending} onClick={() => cancel.mutate()}>
            <Square aria-hidden="true" className="size-3.5" />
            Stop
          </Button>
        ) : (
          <Button
            variant="ghost"
            size="icon"
            aria-label="Refresh investigation"
            title="Refresh investigation"
            disabled={refresh.isPending || !row}
            onClick={() => row && refresh.mutate(row)}
          >
            <RefreshCw aria-hidden="true" className={refresh.isPending ? 'size-4 animate-spin' : 'size-4'} />
          </Button>
        )}
        {row ? (
          <Button variant="secondary" size="sm" onClick={() => onContinueChat(row)}>
            <MessagesSquare aria-hidden="true" className="size-4" />
            Dig deeper in Chat
          </Button>
        ) : null}
      </header>

      <div className="flex flex-col gap-1">
        <p className="text-xs font-semibold tracking-wider text-insight-action uppercase">Investigation</p>
        <h2 className="text-xl font-semibold text-primary-text">{row ? row.question : 'Opening investigation'}</h2>
      </div>

      {active ? (
        <InvestigationProgress
          queued={!row || row.status === 'queued'}
          activity={live.activity}
          reasoning={live.reasoning}
          availability={record?.workerAvailability}
        />
      ) : null}

      {error ? <ErrorAlert title={error} /> : null}
      {newContext ? (
        <p role="note" className="rounded-md border border-insight-border bg-soft-teal/60 px-3 py-2 text-sm text-insight-strong">
          {NEW_CONTEXT}
        </p>
      ) : null}

      {answerText !== '' ? (
        <AnswerMessage
          answer={answerText}
          answerSegments={response?.answerSegments ?? null}
          citations={citations}
          fullWidth
          streaming={active}
          showNoSources={false}
        />
      ) : null}

    </article>
  );
}
