import { activityToPhase } from './activities';
import type { ActivityKey, AssistantChatMessage, ChatMessage, Conversation, FinalAnswer, MessageAnswer } from './types';

export const COULD_NOT_ANSWER = 'Couldn’t answer. Retry.';
export const SOMETHING_WENT_WRONG = 'Something went wrong.';

export function errorText(error: unknown): string {
  return error instanceof Error && error.message ? error.message : SOMETHING_WENT_WRONG;
}

export function isAssistant(message: ChatMessage): message is AssistantChatMessage {
  return message.role === 'assistant';
}

/** Changes one assistant message, leaving every other message as it is. */
export function updateAssistant(
  messages: ChatMessage[],
  id: string,
  change: (message: AssistantChatMessage) => AssistantChatMessage,
): ChatMessage[] {
  return messages.map((message) => (message.id === id && isAssistant(message) ? change(message) : message));
}

export function withActivity(message: AssistantChatMessage, key: ActivityKey): AssistantChatMessage {
  const activities = message.activities ?? [];
  return {
    ...message,
    activities: activities.includes(key) ? activities : [...activities, key],
    currentActivity: key,
  };
}

export function withStatus(message: AssistantChatMessage, activity: string): AssistantChatMessage {
  return withActivity(message, activityToPhase(activity));
}

export function answerOf(message: AssistantChatMessage): MessageAnswer {
  const answer = message.answer;
  if (typeof answer === 'string') return { answer };
  return answer ?? { answer: '' };
}

export function answerTextOf(message: AssistantChatMessage): string {
  return answerOf(message).answer;
}

/** Appends streamed text; the first text starts from an empty grounded answer. */
export function withStreamedText(message: AssistantChatMessage, increment: string): AssistantChatMessage {
  const current =
    typeof message.answer === 'object' && message.answer !== null
      ? message.answer
      : { answer: typeof message.answer === 'string' ? message.answer : '', grounding: 'note', sourceKinds: ['note'], answerSegments: [], citations: [] };
  return withActivity(
    { ...message, status: 'streaming', answer: { ...current, answer: current.answer + increment } },
    'streaming',
  );
}

export function finalToAnswer(final: FinalAnswer): MessageAnswer {
  return {
    answer: typeof final.answer === 'string' ? final.answer : '',
    grounding: final.grounding,
    sourceKinds: final.sourceKinds,
    answerSegments: final.answerSegments,
    citations: final.citations,
    matchedNotes: final.matchedNotes,
  };
}

export function workingMessage(id: string, turnId?: string): AssistantChatMessage {
  return { id, role: 'assistant', status: 'working', activities: [], turnId, createdAt: new Date().toISOString() };
}

/**
 * A saved conversation as messages: each turn's question, then its answer,
 * its failure, or a working message while it is still being answered.
 */
export function messagesFromConversation(conversation: Conversation, groundedAs: string): ChatMessage[] {
  const messages: ChatMessage[] = [];
  for (const turn of conversation.turns) {
    messages.push({
      id: `${turn.id}-user`,
      role: 'user',
      content: typeof turn.userContent === 'string' ? turn.userContent : '',
      createdAt: turn.createdAt ?? '',
    });
    const id = `${turn.id}-assistant`;
    if (turn.status === 'completed') {
      messages.push({
        id,
        role: 'assistant',
        status: 'done',
        turnId: turn.id,
        createdAt: turn.completedAt ?? turn.createdAt,
        answer: {
          answer: typeof turn.answer === 'string' ? turn.answer : '',
          grounding: turn.grounding === groundedAs ? groundedAs : 'general',
          sourceKinds: turn.sourceKinds,
          answerSegments: turn.answerSegments,
          citations: turn.citations,
          matchedNotes: turn.matchedNotes,
        },
      });
    } else if (turn.status === 'failed') {
      messages.push({
        id,
        role: 'assistant',
        status: 'error',
        turnId: turn.id,
        message: typeof turn.errorMessage === 'string' && turn.errorMessage ? turn.errorMessage : COULD_NOT_ANSWER,
      });
    } else {
      messages.push({ ...workingMessage(id, turn.id), createdAt: turn.createdAt });
    }
  }
  return messages;
}

export function finishedCount(messages: ChatMessage[]): number {
  return messages.filter((m) => isAssistant(m) && (m.status === 'done' || m.status === 'error')).length;
}
