import {
  ApiRequestError,
  isApiRequestError,
  streamEvents,
  type RequestOptions,
  type StreamEvent,
  type StreamEventHandler,
  type TokenGetter,
} from '../api';
import { STREAM_UNAVAILABLE_MESSAGE, abortedError, isAbortError } from '../api/errors';
import { getConversation } from './conversations';
import type { ConversationTurn, FinalAnswer, KnownTurn } from './types';

export const INTERRUPTED_MESSAGE = 'The assistant response was interrupted.';
export const POLL_DEADLINE_MS = 180_000;
export const POLL_INTERVAL_MS = 1_500;
export const POLL_TURN_LIMIT = 100;
// A sleeping laptop or a half-open connection leaves a stream that never ends
// and never speaks again; after this long without a word it counts as dropped.
export const STREAM_IDLE_MS = 90_000;

const RECOVERABLE_CODES = new Set(['ASSISTANT_TURN_NOT_RETRYABLE', 'ASSISTANT_TURN_ACTIVE']);

export function interruptedError(): Error {
  return new Error(INTERRUPTED_MESSAGE);
}

function isObject(value: unknown): value is Record<string, unknown> {
  return typeof value === 'object' && value !== null && !Array.isArray(value);
}

function abortReason(signal: AbortSignal): unknown {
  return signal.reason ?? abortedError();
}

function wait(ms: number, signal?: AbortSignal): Promise<void> {
  return new Promise((resolve, reject) => {
    if (signal?.aborted) {
      reject(abortReason(signal));
      return;
    }
    const onAbort = () => {
      clearTimeout(timer);
      reject(abortReason(signal!));
    };
    const timer = setTimeout(() => {
      signal?.removeEventListener('abort', onAbort);
      resolve();
    }, ms);
    signal?.addEventListener('abort', onAbort, { once: true });
  });
}

/** Reads the conversation page by page until one holds the turn. */
export async function findTurn(
  getToken: TokenGetter,
  known: KnownTurn,
  signal?: AbortSignal,
): Promise<ConversationTurn> {
  let cursor: string | undefined;
  const seen = new Set<string>();
  for (;;) {
    const conversation = await getConversation(
      getToken,
      known.conversationId,
      { turnLimit: POLL_TURN_LIMIT, turnCursor: cursor },
      signal,
    );
    const turn = conversation.turns?.find((candidate) => candidate.id === known.turnId);
    if (turn) return turn;
    const next = conversation.nextTurnCursor;
    // A cursor seen before would only walk the same pages again.
    if (typeof next !== 'string' || next === '' || seen.has(next)) throw interruptedError();
    seen.add(next);
    cursor = next;
  }
}

function finalAnswerOf(known: KnownTurn, turn: ConversationTurn): FinalAnswer {
  return {
    conversationId: known.conversationId,
    turnId: known.turnId,
    answer: turn.answer as string,
    grounding: turn.grounding ?? undefined,
    sourceKinds: turn.sourceKinds,
    answerSegments: turn.answerSegments,
    citations: turn.citations,
    matchedNotes: turn.matchedNotes,
  };
}

// A short outage while waiting (the network coming back after sleep, a busy
// service) is waited out like a pending turn; a refusal is final.
function isTransient(error: unknown): boolean {
  return isApiRequestError(error) && (error.status === 0 || error.status >= 500);
}

/** Waits for a stored turn to finish and gives its final answer. */
export async function pollTurn(getToken: TokenGetter, known: KnownTurn, signal?: AbortSignal): Promise<FinalAnswer> {
  const deadline = Date.now() + POLL_DEADLINE_MS;
  for (;;) {
    if (signal?.aborted) throw abortReason(signal);
    let turn: ConversationTurn | undefined;
    try {
      turn = await findTurn(getToken, known, signal);
    } catch (error) {
      if (signal?.aborted) throw abortReason(signal);
      if (!isTransient(error)) throw error;
    }
    if (turn?.status === 'completed' && typeof turn.answer === 'string') return finalAnswerOf(known, turn);
    if (turn?.status === 'failed') {
      throw new Error(typeof turn.errorMessage === 'string' && turn.errorMessage ? turn.errorMessage : INTERRUPTED_MESSAGE);
    }
    if (Date.now() >= deadline) throw interruptedError();
    await wait(POLL_INTERVAL_MS, signal);
    if (Date.now() >= deadline) throw interruptedError();
  }
}

function streamUnavailable(): ApiRequestError {
  return new ApiRequestError(STREAM_UNAVAILABLE_MESSAGE, 0, 'STREAM_UNAVAILABLE');
}

/**
 * Runs one assistant turn over an event stream. Once the service has accepted
 * the turn, a stream that breaks is only a lost fast path: the stored turn is
 * polled and decides the outcome.
 */
export async function streamTurn(
  path: string,
  getToken: TokenGetter,
  options: RequestOptions,
  onEvent: StreamEventHandler,
  knownTurn?: KnownTurn,
): Promise<void> {
  let known = knownTurn;
  let completed = false;
  let errorEvent: StreamEvent | undefined;
  let failure: unknown;

  const callerSignal = options.signal;
  const stream = new AbortController();
  const onCallerAbort = () => stream.abort(callerSignal?.reason);
  if (callerSignal?.aborted) stream.abort(callerSignal.reason);
  else callerSignal?.addEventListener('abort', onCallerAbort, { once: true });

  let idle = false;
  let idleTimer: ReturnType<typeof setTimeout> | undefined;
  const watch = () => {
    clearTimeout(idleTimer);
    idleTimer = setTimeout(() => {
      idle = true;
      stream.abort();
    }, STREAM_IDLE_MS);
  };

  try {
    watch();
    await streamEvents(path, getToken, { ...options, signal: stream.signal }, async (event) => {
      watch();
      if (event.event === 'accepted' && isObject(event.data)) {
        const { conversationId, turnId } = event.data;
        if (typeof conversationId === 'string' && typeof turnId === 'string') known = { conversationId, turnId };
      }
      if (event.event === 'error') {
        errorEvent = event;
      } else {
        await onEvent(event);
        if (event.event === 'complete') completed = true;
      }
      watch();
    });
  } catch (error) {
    const callerAborted = callerSignal?.aborted === true;
    if (callerAborted || (isAbortError(error) && !idle)) throw error;
    if (
      isApiRequestError(error) &&
      error.status >= 400 &&
      error.status <= 499 &&
      !RECOVERABLE_CODES.has(error.code)
    ) {
      throw error;
    }
    // A body that breaks off says nothing a person can act on; the client's
    // own stream sentence does.
    failure = idle || !isApiRequestError(error) ? streamUnavailable() : error;
  } finally {
    clearTimeout(idleTimer);
    callerSignal?.removeEventListener('abort', onCallerAbort);
  }

  if (completed) return;
  if (known) {
    const answer = await pollTurn(getToken, known, callerSignal);
    await onEvent({ event: 'complete', data: answer });
    return;
  }
  if (errorEvent) {
    await onEvent(errorEvent);
    return;
  }
  throw failure ?? interruptedError();
}
