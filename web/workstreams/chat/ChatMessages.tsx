import { RotateCcw } from 'lucide-react';
import { useMemo } from 'react';
import { AssistantProgress } from '../../assistant/AssistantProgress';
import { answerOf } from '../../assistant/chatMessages';
import { AnswerMessage } from '../../assistant/markdown';
import { previewSegments } from '../../assistant/previewSegments';
import type { AssistantChatMessage } from '../../assistant/types';
import { Button, QuorviMark, cn } from '../../kit';
import { InvestigationProgress } from '../investigations/InvestigationProgress';
import { chatCitations } from './logic';

export type ChatEntry = AssistantChatMessage & { investigationId?: string | null; attempt?: number };

export interface ChatAssistantMessageProps {
  message: ChatEntry;
  /** The followed investigation's live state, for its own turn. */
  progress?: { queued: boolean; activity: string | null; reasoning: string; availability?: string | null } | null;
  retryLabel: string;
  retrying: boolean;
  retryDisabled: boolean;
  onRetry?: () => void;
}

export function ChatAssistantMessage({ message, progress, retryLabel, retrying, retryDisabled, onRetry }: ChatAssistantMessageProps) {
  const answer = answerOf(message);
  const streaming = message.status === 'streaming';
  const hasText = answer.answer !== '' || (answer.answerSegments ?? []).some((s) => s.markdown !== '');
  const citations = useMemo(() => chatCitations(answer.citations), [answer.citations]);
  const hasSegments = (answer.answerSegments?.length ?? 0) > 0;
  const segments = useMemo(
    () => (streaming && !hasSegments ? previewSegments(answer.answer) : answer.answerSegments),
    [streaming, hasSegments, answer.answer, answer.answerSegments],
  );
  const working = message.status === 'working' || (streaming && !hasText);
  const done = message.status === 'done';
  const error = message.status === 'error';

  return (
    <div className="flex items-start gap-2.5">
      {done ? (
        <QuorviMark className="mt-0.5 size-7 shrink-0 rounded-full border border-border bg-card p-1" />
      ) : (
        <span className="mt-0.5 size-7 shrink-0" aria-hidden="true" />
      )}
      <div role="group" aria-label={error ? 'Request failed' : 'Quorvi answered'} className="min-w-0 flex-1">
        {working || (streaming && progress) ? (
          <InvestigationProgress
            queued={progress?.queued ?? false}
            activity={progress ? progress.activity : (message.currentActivity ?? null)}
            reasoning={progress ? progress.reasoning : (message.reasoningSummary ?? '')}
            availability={progress?.availability}
          />
        ) : null}
        {error ? (
          <div className="flex flex-wrap items-center gap-2 rounded-lg border border-danger-border bg-danger-surface px-3 py-2 text-sm text-danger-text">
            <span className="min-w-0 flex-1">{message.message}</span>
            {message.turnId && onRetry ? (
              <Button
                variant="ghost"
                size="icon"
                className="size-8 sm:size-8"
                aria-label={retrying && retryLabel !== 'Retry' ? 'Retrying' : retryLabel}
                title={retryLabel}
                disabled={retryDisabled}
                onClick={onRetry}
              >
                <RotateCcw aria-hidden="true" className={cn('size-4', retrying && 'animate-spin')} />
              </Button>
            ) : null}
          </div>
        ) : null}
        {(done || (streaming && hasText)) && !working ? (
          <>
            {done && message.reasoningSummary ? (
              <AssistantProgress
                scope="workstream"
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
              fullWidth
              streaming={streaming}
              showNoSources={false}
              createdAt={message.createdAt}
            />
          </>
        ) : null}
      </div>
    </div>
  );
}
