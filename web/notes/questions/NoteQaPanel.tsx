import { Maximize2, MessageSquareText, Minimize2 } from 'lucide-react';
import { askNote } from '../../assistant/assistantStream';
import { AssistantMessageView } from '../../assistant/AssistantMessageView';
import { finishedCount } from '../../assistant/chatMessages';
import { CopyConversationButton } from '../../assistant/CopyConversationButton';
import { AssistantConversation } from '../../assistant/history/AssistantConversation';
import { AssistantPanel } from '../../assistant/panel/AssistantPanel';
import { QuestionComposer } from '../../assistant/QuestionComposer';
import { UserMessage } from '../../assistant/UserMessage';
import { useQuestionThread } from '../../assistant/useQuestionThread';
import { Button } from '../../kit';
import { noteCitations } from './citations';

export const QA_MIN_WIDTH = 360;

export interface NoteQaPanelProps {
  displayMode: 'panel' | 'page';
  open: boolean;
  jobId: string;
  shareToken?: string | null;
  noteTitle: string;
  onClose: () => void;
  onDisplayModeChange: (mode: 'panel' | 'page') => void;
  width: number;
  maxWidth: number;
  onWidthChange: (width: number) => void;
}

export function NoteQaPanel({
  displayMode,
  open,
  jobId,
  shareToken,
  noteTitle,
  onClose,
  onDisplayModeChange,
  width,
  maxWidth,
  onWidthChange,
}: NoteQaPanelProps) {
  const thread = useQuestionThread(
    (question, conversationId, reasoningMode, getToken, options) =>
      askNote({ jobId, sharedNoteToken: shareToken ?? undefined, question, conversationId, reasoningMode }, getToken, options),
    'note-question',
  );
  const { messages, conversationId } = thread;

  const page = displayMode === 'page';
  const body = (
    <div className="flex flex-col gap-4">
      {messages.length === 0 ? (
        <p className="rounded-lg border border-dashed border-border px-3 py-6 text-center text-sm text-muted-text">
          Questions and answers will appear here like a short message thread.
        </p>
      ) : (
        <div role="log" aria-label="Note conversation" className="flex flex-col gap-4">
          {messages.map((message) =>
            message.role === 'user' ? (
              <UserMessage key={message.id} content={message.content} createdAt={message.createdAt} />
            ) : message.role === 'assistant' ? (
              <AssistantMessageView
                key={message.id}
                message={message}
                scope="single-note"
                mapCitations={noteCitations}
                retryDisabled={thread.retrying !== null}
                onRetry={thread.retryOf(message)}
              />
            ) : null,
          )}
        </div>
      )}
      <div ref={thread.endRef} />
    </div>
  );

  return (
    <AssistantPanel
      title="Ask this note"
      label="Ask this note"
      icon={<MessageSquareText aria-hidden="true" className="size-4" />}
      description={page ? noteTitle : undefined}
      isOpen={open}
      onClose={onClose}
      desktopLayout={page ? 'page' : 'dock'}
      resize={page ? undefined : { label: 'Resize Ask this note', minWidth: QA_MIN_WIDTH, maxWidth, width, onWidthChange }}
      headerActions={
        <>
          <CopyConversationButton messages={messages} />
          <AssistantConversation
            scope="note"
            jobId={jobId}
            sharedNoteToken={shareToken ?? null}
            selectedId={conversationId}
            refreshRevision={finishedCount(messages)}
            onNew={thread.startNew}
            onSelect={thread.show}
          />
          <Button
            variant="ghost"
            size="icon"
            className="size-8 sm:size-8"
            aria-label={page ? 'Return chat to side panel' : 'Open full-screen chat'}
            title={page ? 'Return to side panel' : 'Open full screen'}
            onClick={() => onDisplayModeChange(page ? 'panel' : 'page')}
          >
            {page ? <Minimize2 aria-hidden="true" className="size-4" /> : <Maximize2 aria-hidden="true" className="size-4" />}
          </Button>
        </>
      }
      body={body}
      footer={
        <QuestionComposer
          id="job-assistant-question"
          label="Question for this note"
          value={thread.question}
          placeholder="Ask about decisions, blockers, actions..."
          submitLabel="Ask"
          submittingLabel="Asking"
          isSubmitting={thread.asking}
          inputRef={thread.inputRef}
          onChange={(value) => thread.setQuestion(value)}
          onSubmit={(event, mode) => void thread.ask(event, mode)}
        />
      }
    />
  );
}
