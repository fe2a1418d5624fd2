import { useQuery, type UseQueryResult } from '@tanstack/react-query';
import { useCallback, useEffect } from 'react';
import type { TokenGetter } from '../../api';
import { useClientState } from '../clientState';
import { getBrief } from '../endpoints';
import { workstreamKeys } from '../queryKeys';
import type { Brief, BriefReply, BriefRun } from '../types';
import { BRIEF_POLL_IDLE_MS, INITIAL_BRIEF_VIEW, followLatest, latestPollInterval, type BriefViewState } from './briefLogic';

export interface WorkstreamBrief {
  brief: Brief | null;
  latest: Brief | null;
  run: BriefRun | null;
  view: BriefViewState;
  setView: (fields: Partial<BriefViewState>) => void;
  beginInvestigation: (investigationId: string, fields?: Partial<BriefViewState>) => void;
  returnToBrief: () => void;
  latestQuery: UseQueryResult<BriefReply>;
  readingQuery: UseQueryResult<BriefReply>;
  updated: boolean;
  /** The thread whose brief is read: the given one, else the one the Workstream's scope was refreshed to. */
  threadId: string | null;
}

export function useWorkstreamBrief(workstreamId: string, getToken: TokenGetter, threadId?: string | null): WorkstreamBrief {
  const [view, update] = useClientState<BriefViewState>(workstreamKeys.briefView(workstreamId, threadId ?? null), INITIAL_BRIEF_VIEW);
  const thread = threadId ?? view.threadId ?? null;

  const latestQuery = useQuery({
    queryKey: workstreamKeys.latestBrief(workstreamId, thread),
    queryFn: () => getBrief(getToken, workstreamId, { thread }),
    enabled: workstreamId !== '',
    refetchOnWindowFocus: true,
    refetchInterval: (query) => latestPollInterval(query.state.data),
  });

  const versionId = view.versionId;
  const versionQuery = useQuery({
    queryKey: workstreamKeys.briefVersion(workstreamId, versionId ?? '', view.angleId, thread),
    queryFn: () => getBrief(getToken, workstreamId, { version: versionId, angle: view.angleId, thread }),
    enabled: workstreamId !== '' && versionId !== null,
    refetchOnWindowFocus: true,
    refetchInterval: BRIEF_POLL_IDLE_MS,
    // While another version or angle loads, what was shown stays, else the latest reply.
    placeholderData: (previous) => previous ?? latestQuery.data,
  });

  const setView = useCallback((fields: Partial<BriefViewState>) => update((current) => ({ ...current, ...fields })), [update]);
  const beginInvestigation = useCallback(
    (investigationId: string, fields: Partial<BriefViewState> = {}) =>
      update((current) => (current.investigationId ? { ...current, investigationId } : { ...current, ...fields, investigationId })),
    [update],
  );
  const returnToBrief = useCallback(() => update((current) => ({ ...current, investigationId: null })), [update]);

  const latest = latestQuery.data?.brief ?? null;
  useEffect(() => {
    const move = followLatest(view, latest);
    if (move) setView(move);
  }, [view, latest, setView]);

  const readingQuery = versionId !== null ? versionQuery : latestQuery;
  const brief = readingQuery.data?.brief ?? null;
  return {
    brief,
    latest,
    run: latestQuery.data?.run ?? null,
    view,
    setView,
    beginInvestigation,
    returnToBrief,
    latestQuery,
    readingQuery,
    updated: versionId !== null && latest !== null && latest.id !== versionId,
    threadId: thread,
  };
}
