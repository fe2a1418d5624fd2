import { useQuery, useQueryClient, type QueryKey } from '@tanstack/react-query';
import { useEffect, useRef } from 'react';
import type { TokenGetter } from '../../api';
import { getConversation } from '../../assistant/conversations';
import { useClientState } from '../clientState';
import { getInvestigation } from '../endpoints';
import { workstreamKeys } from '../queryKeys';
import type { InvestigationRecord } from '../types';
import { initialLive, type LiveInvestigation } from './liveState';
import { isRecordActive, runInvestigationStream } from './streamLoop';

export const RECORD_POLL_ACTIVE_MS = 1_500;
export const RECORD_POLL_IDLE_MS = 15_000;
export const CONVERSATION_POLL_MS = 3_000;

const NO_ID = '';

export function recordPollInterval(record: InvestigationRecord | undefined): number {
  const status = record?.investigation.status;
  return record === undefined || status === 'queued' || status === 'running' ? RECORD_POLL_ACTIVE_MS : RECORD_POLL_IDLE_MS;
}

/** Follows one investigation: its record, its conversation and the live text of its current attempt. */
export function useInvestigation(workstreamId: string, investigationId: string | null | undefined, getToken: TokenGetter) {
  const client = useQueryClient();
  const id = investigationId ?? NO_ID;
  const recordKey: QueryKey = workstreamKeys.investigation(workstreamId, id);

  const status = useQuery({
    queryKey: recordKey,
    queryFn: () => getInvestigation(getToken, workstreamId, id),
    enabled: Boolean(workstreamId && investigationId),
    refetchInterval: (query) => recordPollInterval(query.state.data as InvestigationRecord | undefined),
  });
  const record = status.data;
  const row = record?.investigation;
  const active = Boolean(investigationId) && isRecordActive(record, status.isError);

  const conversationId = row?.conversationId ?? NO_ID;
  const history = useQuery({
    queryKey: workstreamKeys.conversation(conversationId),
    queryFn: ({ signal }) => getConversation(getToken, conversationId, {}, signal),
    enabled: Boolean(row?.conversationId),
    refetchInterval: active ? CONVERSATION_POLL_MS : false,
  });

  const [cachedLive] = useClientState<LiveInvestigation>(workstreamKeys.investigationLive(workstreamId, id), initialLive());
  const live = row && cachedLive.attempt === row.attempt ? cachedLive : initialLive();

  // Each stream loop carries its generation: once a newer one starts, whatever
  // an older one still delivers is dropped.
  const generation = useRef(0);
  const tokenGetter = useRef(getToken);
  tokenGetter.current = getToken;
  const attempt = row?.attempt;
  const hasRecord = record !== undefined;

  useEffect(() => {
    if (!hasRecord || attempt === undefined || !investigationId) return;
    const mine = ++generation.current;
    const controller = new AbortController();
    void runInvestigationStream({
      client,
      workstreamId,
      investigationId,
      attempt,
      getToken: () => tokenGetter.current(),
      signal: controller.signal,
      isCurrent: () => generation.current === mine,
      isActive: () => {
        const state = client.getQueryState<InvestigationRecord>(workstreamKeys.investigation(workstreamId, investigationId));
        return isRecordActive(state?.data, state?.status === 'error');
      },
    });
    return () => controller.abort();
  }, [client, workstreamId, investigationId, attempt, hasRecord]);

  return {
    row,
    active,
    history,
    live,
    status,
    response: record && record.evidenceEligible ? record.response : null,
    recordKey,
    client,
  };
}
