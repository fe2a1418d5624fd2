import type { StreamEvent, TokenGetter } from '../api';
import { newClientMessageId } from './clientMessageId';
import { INTERRUPTED_MESSAGE, interruptedError, streamTurn } from './streamTurn';
import type {
  AskLibraryInput,
  AskNoteInput,
  AskOptions,
  AssistantCallbacks,
  FinalAnswer,
  KnownTurn,
} from './types';

const NEW_CONVERSATION_PATH = '/assistant/conversations/stream';

function followUpPath(conversationId: string): string {
  return `/assistant/conversations/${encodeURIComponent(conversationId)}/stream`;
}

function retryPath(conversationId: string, turnId: string): string {
  return `/assistant/conversations/${encodeURIComponent(conversationId)}/turns/${encodeURIComponent(turnId)}/retry/stream`;
}

function isObject(value: unknown): value is Record<string, unknown> {
  return typeof value === 'object' && value !== null && !Array.isArray(value);
}

/**
 * Gathers what one turn's events say: the streamed text and reasoning go to
 * the callbacks as they grow, the final answer replaces the streamed preview.
 */
export function collectAnswer(callbacks: AssistantCallbacks = {}) {
  let answerText = '';
  let summary = '';
  let final: FinalAnswer | undefined;
  let failure: Error | undefined;

  const handle = async ({ event, data }: StreamEvent) => {
    const fields = isObject(data) ? data : undefined;
    switch (event) {
      case 'status':
        if (typeof fields?.activity === 'string') await callbacks.onStatus?.(fields.activity);
        break;
      case 'reasoning':
        if (typeof fields?.text === 'string') {
          summary += fields.text;
          await callbacks.onReasoning?.(summary);
        }
        break;
      case 'accepted':
        // The ids alone make the conversation and turn known; a title is a bonus.
        if (typeof fields?.conversationId === 'string' && typeof fields.turnId === 'string') {
          await callbacks.onAccepted?.({
            conversationId: fields.conversationId,
            turnId: fields.turnId,
            ...(typeof fields.title === 'string' ? { title: fields.title } : {}),
          });
        }
        break;
      case 'delta':
      case 'block-delta':
        if (typeof fields?.text === 'string') {
          answerText += fields.text;
          await callbacks.onDelta?.(answerText);
        }
        break;
      case 'complete':
        final = (fields ?? { answer: answerText }) as FinalAnswer;
        break;
      case 'error':
        failure = new Error(
          typeof fields?.message === 'string' && fields.message !== '' ? fields.message : INTERRUPTED_MESSAGE,
        );
        break;
      default:
        break;
    }
  };

  const result = (): FinalAnswer => {
    if (failure) throw failure;
    if (!final) throw interruptedError();
    return final;
  };

  return { handle, result };
}

async function runTurn(
  path: string,
  getToken: TokenGetter,
  body: Record<string, unknown> | undefined,
  options: AskOptions,
  known?: KnownTurn,
): Promise<FinalAnswer> {
  const collector = collectAnswer(options);
  await streamTurn(
    path,
    getToken,
    body === undefined
      ? { method: 'POST' }
      : {
          method: 'POST',
          headers: { 'Content-Type': 'application/json' },
          body: JSON.stringify(body),
          signal: options.signal,
        },
    collector.handle,
    known,
  );
  return collector.result();
}

export function askNote(
  input: AskNoteInput,
  getToken: TokenGetter,
  options: AskOptions = {},
): Promise<FinalAnswer> {
  const clientMessageId = input.clientMessageId ?? newClientMessageId();
  const reasoningMode = input.reasoningMode ?? 'standard';
  if (input.conversationId) {
    return runTurn(
      followUpPath(input.conversationId),
      getToken,
      { question: input.question, clientMessageId, reasoningMode },
      options,
    );
  }
  const scope: Record<string, unknown> = { type: 'note', jobId: input.jobId };
  if (input.sharedNoteToken) scope.sharedNoteToken = input.sharedNoteToken;
  return runTurn(NEW_CONVERSATION_PATH, getToken, { scope, question: input.question, clientMessageId, reasoningMode }, options);
}

export function askLibrary(
  input: AskLibraryInput,
  getToken: TokenGetter,
  options: AskOptions = {},
): Promise<FinalAnswer> {
  const clientMessageId = input.clientMessageId ?? newClientMessageId();
  const reasoningMode = input.reasoningMode ?? 'standard';
  if (input.conversationId) {
    return runTurn(
      followUpPath(input.conversationId),
      getToken,
      {
        question: input.question,
        clientMessageId,
        scopeSnapshot: input.scopeSnapshot ?? { scope: input.scope },
        reasoningMode,
      },
      options,
    );
  }
  return runTurn(
    NEW_CONVERSATION_PATH,
    getToken,
    { scope: { type: 'library', scope: input.scope }, question: input.question, clientMessageId, reasoningMode },
    options,
  );
}

/** Asks again for a failed turn; a broken retry stream falls back to polling that turn. */
export function retryTurn(
  conversationId: string,
  turnId: string,
  getToken: TokenGetter,
  callbacks: AssistantCallbacks = {},
): Promise<FinalAnswer> {
  return runTurn(retryPath(conversationId, turnId), getToken, undefined, callbacks, { conversationId, turnId });
}
