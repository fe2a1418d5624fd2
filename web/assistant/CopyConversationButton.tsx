import { CopyControl, answerToText } from './markdown';
import type { ChatMessage } from './types';

function answerText(answer: unknown): string {
  if (typeof answer === 'string') return answerToText(answer, undefined);
  if (typeof answer === 'object' && answer !== null) {
    const { answer: text, answerSegments } = answer as { answer?: unknown; answerSegments?: unknown };
    return answerToText(typeof text === 'string' ? text : '', Array.isArray(answerSegments) ? answerSegments : undefined);
  }
  return '';
}

export function conversationToText(messages: ChatMessage[]): string {
  const parts: string[] = [];
  for (const message of messages) {
    if (message.role === 'user') {
      parts.push(`You\n${message.content}`);
    } else if (message.role === 'assistant' && (message.status === undefined || message.status === 'done')) {
      const text = answerText(message.answer);
      if (text !== '') parts.push(`Quorvi\n${text}`);
    }
  }
  return parts.join('\n\n');
}

function isBusy(message: ChatMessage): boolean {
  return (
    message.role === 'assistant-typing' ||
    (message.role === 'assistant' && (message.status === 'working' || message.status === 'streaming'))
  );
}

export function CopyConversationButton({ messages }: { messages: ChatMessage[] }) {
  const text = conversationToText(messages);
  if (text === '') return null;
  return <CopyControl text={text} label="Copy conversation" disabled={messages.some(isBusy)} />;
}
