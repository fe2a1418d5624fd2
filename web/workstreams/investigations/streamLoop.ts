import type { QueryClient } from '@tanstack/react-query';
import { isApiRequestError, type StreamEvent, type TokenGetter } from '../../api';
import { writeClientState, readClientState } from '../clientState';
import { streamInvestigationEvents } from '../endpoints';
import { workstreamKeys } from '../queryKeys';
import type { InvestigationRecord } from '../types';
import { applyInvestigationEvent, initialLive, type LiveInvestigation } from './liveState';

export const STREAM_RETRY_MS = 1_500;

/** Statuses of a service answer that will not change by asking again. */
const PERMANENT_STATUSES = new Set([404, 410]);

export function isRecordActive(record: InvestigationRecord | undefined, failed: boolean): boolean {
  if (failed) return false;
  const status = record?.investigation.status;
  return record === undefined || status === 'queued' || status === 'running';
}

export interface StreamLoopOptions {
  client: QueryClient;
  workstreamId: string;
  investigationId: string;
  /** The record's attempt this loop streams. */
  attempt: number;
  getToken: TokenGetter;
  signal: AbortSignal;
  /** False once a newer loop has taken over; what an older one still delivers is dropped. */
  isCurrent: () => boolean;
  /** Whether the investigation is still being worked on, read at each failure. */
  isActive: () => boolean;
  stream?: typeof streamInvestigationEvents;
  wait?: (ms: number, signal: AbortSignal) => Promise<void>;
}

export type StreamLoopEnd = 'ended' | 'stopped' | 'aborted' | 'superseded';

function abortableWait(ms: number, signal: AbortSignal): Promise<void> {
  return new Promise((resolve) => {
    if (signal.aborted) return resolve();
    const timer = setTimeout(done, ms);
    function done() {
      clearTimeout(timer);
      signal.removeEventListener('abort', done);
      resolve();
    }
    signal.addEventListener('abort', done, { once: true });
  });
}

/**
 * Follows one attempt of an investigation through its event stream: opens it
 * after the last applied sequence number, and after a failure waits and opens
 * it again from where it got to, for as long as the investigation is worked
 * on. A normal end of the stream ends the loop.
 */
export async function runInvestigationStream(options: StreamLoopOptions): Promise<StreamLoopEnd> {
  const { client, workstreamId: w, investigationId: id, attempt, signal, isCurrent } = options;
  const stream = options.stream ?? streamInvestigationEvents;
  const wait = options.wait ?? abortableWait;
  const liveKey = workstreamKeys.investigationLive(w, id);
  const recordKey = workstreamKeys.investigation(w, id);

  if (readClientState<LiveInvestigation>(client, liveKey, initialLive()).attempt !== attempt) {
    writeClientState(client, liveKey, initialLive(), () => initialLive(attempt));
  }

  const dropped = () => signal.aborted || !isCurrent();

  const onEvent = async (event: StreamEvent) => {
    if (dropped()) return;
    if (event.event === 'complete') {
      const record = client.getQueryData<InvestigationRecord>(recordKey);
      const refetches = [client.invalidateQueries({ queryKey: recordKey })];
      if (record) {
        refetches.push(
          client.invalidateQueries({ queryKey: workstreamKeys.conversation(record.investigation.conversationId) }),
          client.invalidateQueries({ queryKey: workstreamKeys.conversations() }),
        );
      }
      await Promise.allSettled(refetches);
      return;
    }
    writeClientState<LiveInvestigation>(client, liveKey, initialLive(), (live) =>
      live.attempt === attempt ? applyInvestigationEvent(live, event) : live,
    );
  };

  for (;;) {
    if (signal.aborted) return 'aborted';
    if (!isCurrent()) return 'superseded';
    const after = readClientState<LiveInvestigation>(client, liveKey, initialLive()).sequence;
    try {
      await stream(options.getToken, w, id, after, onEvent, signal);
      return 'ended';
    } catch (error) {
      if (signal.aborted) return 'aborted';
      if (isApiRequestError(error) && PERMANENT_STATUSES.has(error.status)) return 'stopped';
    }
    if (!options.isActive()) return 'stopped';
    await wait(STREAM_RETRY_MS, signal);
    if (signal.aborted) return 'aborted';
    if (!options.isActive()) return 'stopped';
  }
}
