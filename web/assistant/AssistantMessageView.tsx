import { RotateCcw } from 'lucide-react';
import { useMemo } from 'react';
import { Button, QuorviMark } from '../kit';
import { AssistantProgress } from './AssistantProgress';
import { answerOf } from './chatMessages';
import { AnswerMessage, type AnswerCitation } from './markdown';
import { previewSegments } from './previewSegments';
import type { AssistantChatMessage, ProgressScope, ServiceCitation } from './types';

export interface AssistantMessageViewProps {
  message: AssistantChatMessage;
  scope: ProgressScope;
  mapCitations: (citations: ServiceCitation[] | undefined) => AnswerCitation[];
  onRetry?: () => void;
  retryDisabled?: boolean;
  showUsedNotesSummary?: boolean;
}

/** One assistant reply of a question panel: progress, error with retry, or the answer. */
export function AssistantMessageView({
  message,
  scope,
  mapCitations,
  onRetry,
  retryDisabled = false,
  showUsedNotesSummary = false,
}: AssistantMessageViewProps) {
  const answer = answerOf(message);
  const hasText = answer.answer !== '';
  const streaming = message.status === 'streaming';
  // Mapped once per list of citations, so the answer's finished parts are not drawn again.
  const citations = useMemo(() => mapCitations(answer.citations), [mapCitations, answer.citations]);
  // A long preview is drawn in segments, so each delta parses only the growing tail.
  const hasSegments = (answer.answerSegments?.length ?? 0) > 0;
  const segments = useMemo(
    () => (streaming && !hasSegments ? previewSegments(answer.answer) : answer.answerSegments),
    [streaming, hasSegments, answer.answer, answer.answerSegments],
  );
  const working = message.status === 'working' || (message.status === 'streaming' && !hasText);
  const hadProcess = (message.activities?.length ?? 0) > 0 || Boolean(message.reasoningSummary);

  return (
    <div className="flex items-start gap-2.5">
      <QuorviMark className="mt-0.5 size-7 shrink-0 rounded-full border border-border bg-card p-1" />
      <div role="group" aria-label="Quorvi answered" className="min-w-0 flex-1">
        {working ? (
          <AssistantProgress
            scope={scope}
            activities={message.activities}
            activity={message.currentActivity}
            reasoningSummary={message.reasoningSummary}
          />
        ) : message.status === 'error' ? (
          <div
            role="alert"
            className="flex flex-wrap items-center gap-2 rounded-lg border border-danger-border bg-danger-surface px-3 py-2 text-sm text-danger-text"
          >
            <span className="min-w-0 flex-1">{message.message}</span>
            {message.turnId && onRetry ? (
              <Button variant="secondary" size="sm" className="h-8 sm:h-8" disabled={retryDisabled} onClick={onRetry}>
                <RotateCcw aria-hidden="true" className="size-3.5" />
                Retry
              </Button>
            ) : null}
          </div>
        ) : (
          <>
            {hadProcess ? (
              <AssistantProgress
                scope={scope}
                activities={message.activities}
                reasoningSummary={message.reasoningSummary}
                complete
                className="mb-1"
              />
            ) : null}
            <AnswerMessage
              answer={answer.answer}
              answerSegments={segments}
              citations={citations}
              streaming={streaming}
              showUsedNotesSummary={showUsedNotesSummary}
              showNoSources={false}
              createdAt={message.createdAt}
            />
          </>
        )}
      </div>
    </div>
  );
}
