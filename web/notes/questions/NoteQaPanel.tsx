import { Maximize2, MessageSquareText, Minimize2 } from 'lucide-react';
import { useEffect, useRef, useState, type FormEvent } from 'react';
import { askNote, retryTurn } from '../../assistant/assistantStream';
import { AssistantMessageView } from '../../assistant/AssistantMessageView';
import {
  COULD_NOT_ANSWER,
  errorText,
  finalToAnswer,
  finishedCount,
  messagesFromConversation,
  updateAssistant,
  withStatus,
  withStreamedText,
  workingMessage,
} from '../../assistant/chatMessages';
import { CopyConversationButton } from '../../assistant/CopyConversationButton';
import { AssistantConversation } from '../../assistant/history/AssistantConversation';
import { AssistantPanel } from '../../assistant/panel/AssistantPanel';
import { QuestionComposer } from '../../assistant/QuestionComposer';
import { StreamedTextQueue } from '../../assistant/streamedTextQueue';
import type { ChatMessage, Conversation, ReasoningMode } from '../../assistant/types';
import { UserMessage } from '../../assistant/UserMessage';
import { useQuorviAuth } from '../../auth';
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
  const { getToken } = useQuorviAuth();
  const [question, setQuestion] = useState('');
  const [messages, setMessages] = useState<ChatMessage[]>([]);
  const [conversationId, setConversationId] = useState<string | null>(null);
  const [asking, setAsking] = useState(false);
  const [retrying, setRetrying] = useState<string | null>(null);
  const busy = useRef(false);
  const counter = useRef(0);
  const queue = useRef(new StreamedTextQueue());
  const abort = useRef<AbortController | null>(null);
  const input = useRef<HTMLTextAreaElement | null>(null);
  const end = useRef<HTMLDivElement>(null);
  // The conversation id as the stream reports it, before state catches up.
  const conversation = useRef<string | null>(null);

  useEffect(() => () => abort.current?.abort(), []);

  const afterTurn = () => {
    requestAnimationFrame(() => {
      end.current?.scrollIntoView?.({ block: 'end' });
      input.current?.focus({ preventScroll: true });
    });
  };

  const ask = async (event: FormEvent<HTMLFormElement>, mode: ReasoningMode) => {
    event.preventDefault();
    const text = question.trim();
    if (text === '' || busy.current) return;
    busy.current = true;
    setAsking(true);
    counter.current += 1;
    const assistantId = `assistant-message-${counter.current}`;
    setMessages((current) => [
      ...current,
      { id: `user-message-${counter.current}`, role: 'user', content: text, createdAt: new Date().toISOString() },
      workingMessage(assistantId),
    ]);
    setQuestion('');
    const controller = new AbortController();
    abort.current = controller;
    const change = (fn: Parameters<typeof updateAssistant>[2]) =>
      setMessages((current) =>
        updateAssistant(current, assistantId, (message) =>
          message.status === 'working' || message.status === 'streaming' ? fn(message) : message,
        ),
      );
    try {
      const final = await askNote(
        {
          jobId,
          sharedNoteToken: shareToken ?? undefined,
          question: text,
          conversationId: conversation.current ?? undefined,
          reasoningMode: mode,
        },
        getToken,
        {
          signal: controller.signal,
          onAccepted: ({ conversationId: accepted, turnId }) => {
            conversation.current = accepted;
            setConversationId(accepted);
            change((message) => ({ ...message, turnId }));
          },
          onStatus: (activity) => change((message) => withStatus(message, activity)),
          onReasoning: (summary) => change((message) => ({ ...message, reasoningSummary: summary })),
          onDelta: (full) =>
            queue.current.enqueue(assistantId, full, (increment) =>
              change((message) => withStreamedText(message, increment)),
            ),
        },
      );
      await queue.current.waitFor(assistantId);
      change((message) => ({ ...message, status: 'done', answer: finalToAnswer(final), createdAt: new Date().toISOString() }));
    } catch (error) {
      if (controller.signal.aborted) return;
      change((message) => ({ ...message, status: 'error', message: errorText(error) }));
    } finally {
      queue.current.reset(assistantId);
      if (abort.current === controller) abort.current = null;
      busy.current = false;
      setAsking(false);
      afterTurn();
    }
  };

  const retry = async (messageId: string, turnId: string) => {
    const id = conversation.current;
    if (!id || retrying) return;
    setRetrying(messageId);
    const change = (fn: Parameters<typeof updateAssistant>[2]) =>
      setMessages((current) => updateAssistant(current, messageId, fn));
    change((message) => ({ ...message, status: 'working', activities: [], currentActivity: undefined, message: undefined }));
    try {
      const final = await retryTurn(id, turnId, getToken);
      change((message) => ({ ...message, status: 'done', answer: finalToAnswer(final), createdAt: new Date().toISOString() }));
    } catch (error) {
      change((message) => ({ ...message, status: 'error', message: errorText(error) || COULD_NOT_ANSWER }));
    } finally {
      setRetrying(null);
    }
  };

  const startNew = () => {
    abort.current?.abort();
    conversation.current = null;
    setConversationId(null);
    setMessages([]);
  };

  const showConversation = (saved: Conversation) => {
    abort.current?.abort();
    conversation.current = saved.id;
    setConversationId(saved.id);
    setMessages(messagesFromConversation(saved, 'note'));
  };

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
                retryDisabled={retrying !== null}
                onRetry={
                  message.turnId && conversationId ? () => void retry(message.id, message.turnId!) : undefined
                }
              />
            ) : null,
          )}
        </div>
      )}
      <div ref={end} />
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
            onNew={startNew}
            onSelect={showConversation}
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
          value={question}
          placeholder="Ask about decisions, blockers, actions..."
          submitLabel="Ask"
          submittingLabel="Asking"
          isSubmitting={asking}
          inputRef={input}
          onChange={(value) => setQuestion(value)}
          onSubmit={(event, mode) => void ask(event, mode)}
        />
      }
    />
  );
}
