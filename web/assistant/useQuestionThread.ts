import { useEffect, useRef, useState, type FormEvent } from 'react';
import { useQuorviAuth } from '../auth';
import type { TokenGetter } from '../api';
import { retryTurn } from './assistantStream';
import {
  errorText,
  finalToAnswer,
  messagesFromConversation,
  updateAssistant,
  withStatus,
  withStreamedText,
  workingMessage,
} from './chatMessages';
import { StreamedTextQueue } from './streamedTextQueue';
import type { AskOptions, ChatMessage, Conversation, FinalAnswer, ReasoningMode } from './types';

/** Sends one question of the thread: a new conversation without an id, a follow-up with one. */
export type AskTurn = (
  question: string,
  conversationId: string | undefined,
  mode: ReasoningMode,
  getToken: TokenGetter,
  options: AskOptions,
) => Promise<FinalAnswer>;

/**
 * One question-and-answer thread of a panel: the composer's text, the messages with the
 * answer streaming into the last one, retries of failed turns, a new thread and a saved one.
 * The conversation id is also kept in a ref, since the stream reports it before state
 * catches up; callbacks of a turn that has left working or streaming change nothing; a
 * thread replaced while a turn streams stops that stream.
 */
export function useQuestionThread(askTurn: AskTurn, idPrefix: string) {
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
  const inputRef = useRef<HTMLTextAreaElement | null>(null);
  const endRef = useRef<HTMLDivElement>(null);
  const conversation = useRef<string | null>(null);

  useEffect(() => () => abort.current?.abort(), []);

  const afterTurn = () => {
    requestAnimationFrame(() => {
      endRef.current?.scrollIntoView?.({ block: 'end' });
      inputRef.current?.focus({ preventScroll: true });
    });
  };

  const follow = (id: string | null) => {
    conversation.current = id;
    setConversationId(id);
  };

  const ask = async (event: FormEvent<HTMLFormElement>, mode: ReasoningMode, disabled = false) => {
    event.preventDefault();
    const text = question.trim();
    if (text === '' || busy.current || disabled) return;
    busy.current = true;
    setAsking(true);
    counter.current += 1;
    const assistantId = `${idPrefix}-${counter.current}-answer`;
    setMessages((current) => [
      ...current,
      { id: `${idPrefix}-${counter.current}-question`, role: 'user', content: text, createdAt: new Date().toISOString() },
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
      const final = await askTurn(text, conversation.current ?? undefined, mode, getToken, {
        signal: controller.signal,
        onAccepted: ({ conversationId: accepted, turnId }) => {
          follow(accepted);
          change((message) => ({ ...message, turnId }));
        },
        onStatus: (activity) => change((message) => withStatus(message, activity)),
        onReasoning: (summary) => change((message) => ({ ...message, reasoningSummary: summary })),
        onDelta: (full) =>
          queue.current.enqueue(assistantId, full, (increment) => change((message) => withStreamedText(message, increment))),
      });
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
    change((message) => ({ ...message, status: 'working', activities: [], currentActivity: undefined, message: undefined, turnId }));
    try {
      const final = await retryTurn(id, turnId, getToken);
      change((message) => ({ ...message, status: 'done', answer: finalToAnswer(final), createdAt: new Date().toISOString() }));
    } catch (error) {
      change((message) => ({ ...message, status: 'error', message: errorText(error) }));
    } finally {
      setRetrying(null);
    }
  };

  const startNew = () => {
    abort.current?.abort();
    follow(null);
    setMessages([]);
  };

  const show = (saved: Conversation) => {
    abort.current?.abort();
    follow(saved.id);
    setMessages(messagesFromConversation(saved, 'note'));
  };

  /** The retry of an assistant message, when it has a turn in a conversation. */
  const retryOf = (message: ChatMessage) =>
    message.role === 'assistant' && message.turnId && conversationId
      ? () => void retry(message.id, message.turnId!)
      : undefined;

  return {
    question,
    setQuestion,
    messages,
    conversationId,
    asking,
    retrying,
    inputRef,
    endRef,
    ask,
    retryOf,
    startNew,
    show,
  };
}
