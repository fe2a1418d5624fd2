import { useQuery, useQueryClient } from '@tanstack/react-query';
import { ArrowLeft, Plus } from 'lucide-react';
import { useCallback } from 'react';
import { Link, useNavigate, useParams, useSearchParams } from 'react-router';
import { useQuorviAuth } from '../../auth';
import { ErrorAlert } from '../../kit';
import { errorText } from '../../shell/errorText';
import { writeClientState } from '../clientState';
import { getBrief, getInvestigation, listThreads, listWorkstreams } from '../endpoints';
import { workstreamKeys } from '../queryKeys';
import type { BriefScope } from '../types';
import { WorkstreamChat } from './WorkstreamChat';

interface BriefViewLike {
  versionId: string | null;
  angleId: string | null;
  observationId: string | null;
  scrollTop: number;
  windowY: number;
  investigationId: string | null;
  threadId?: string | null;
}

const INITIAL_VIEW: BriefViewLike = { versionId: null, angleId: null, observationId: null, scrollTop: 0, windowY: 0, investigationId: null, threadId: null };

export function scopeLabel(scope: BriefScope | { type: string } | null | undefined): string {
  if (!scope) return 'Adaptive history';
  if (scope.type === 'recent') return `Recent ${(scope as { count?: number }).count ?? ''} sources`.replace('  ', ' ');
  if (scope.type === 'dates') return 'Custom dates';
  if (scope.type === 'thread') return 'Thread scope';
  return 'Adaptive history';
}

export function WorkstreamChatPage() {
  const { workstreamId = '' } = useParams();
  const [query] = useSearchParams();
  const navigate = useNavigate();
  const client = useQueryClient();
  const { userId, getToken } = useQuorviAuth();
  const investigationId = query.get('investigation');
  const briefId = investigationId ? null : query.get('brief');
  const angleId = query.get('angle');
  const threadQuery = query.get('thread');
  const base = `/workstreams/${encodeURIComponent(workstreamId)}`;

  const record = useQuery({
    queryKey: workstreamKeys.investigation(workstreamId, investigationId ?? ''),
    queryFn: () => getInvestigation(getToken, workstreamId, investigationId!),
    enabled: Boolean(investigationId),
  });
  const chatBrief = useQuery({
    queryKey: workstreamKeys.chatBrief(workstreamId, briefId ?? '', angleId),
    queryFn: () => getBrief(getToken, workstreamId, { version: briefId, angle: angleId }),
    enabled: Boolean(briefId),
  });
  const projects = useQuery({
    queryKey: workstreamKeys.projects(userId),
    queryFn: () => listWorkstreams(getToken),
    enabled: Boolean(userId),
  });
  const workstream = projects.data?.projects.find((p) => p.id === workstreamId) ?? null;

  const brief = chatBrief.data?.brief ?? null;
  const origin =
    record.data?.origin ??
    (brief
      ? {
          briefId: brief.id,
          angleId: brief.selectedAngleId ?? null,
          label: brief.angles.find((a) => a.id === brief.selectedAngleId)?.label ?? 'Workstream overview',
        }
      : null);
  const scope = record.data?.investigation.scope ?? brief?.scope ?? null;
  const threadId = (scope && scope.type === 'thread' ? (scope as { threadId: string }).threadId : null) ?? threadQuery;
  const threads = useQuery({
    queryKey: workstreamKeys.threads(userId, workstreamId),
    queryFn: () => listThreads(getToken, workstreamId),
    enabled: Boolean(userId) && Boolean(threadId),
  });
  const threadName = threadId ? (threads.data?.threads.find((t) => t.id === threadId)?.name ?? null) : null;
  const empty = workstream?.sourceCount === 0;

  const backLabel = empty
    ? 'All Workstreams'
    : investigationId || briefId
      ? 'Back to brief'
      : threadId
        ? `Back to thread: ${threadName ?? 'Selected thread'}`
        : 'Back to Workstream';

  const goBack = () => {
    if (!empty) {
      writeClientState<BriefViewLike>(client, workstreamKeys.briefView(workstreamId), INITIAL_VIEW, (view) =>
        origin
          ? { ...view, versionId: origin.briefId, angleId: origin.angleId, investigationId: null }
          : investigationId
            ? { ...view, investigationId: null }
            : view,
      );
    }
    navigate(empty ? '/workstreams' : base, threadId && !empty ? { state: { returnThreadId: threadId } } : undefined);
  };

  const overline = ['Chat', ...(threadId || origin ? [workstream?.name ?? ''] : []), ...(origin ? [scopeLabel(scope)] : [])]
    .filter(Boolean)
    .join(' · ');
  const title = origin?.label ?? threadName ?? workstream?.name ?? 'Chat';
  const tooltip = [workstream?.name, origin?.label ?? threadName, origin ? scopeLabel(scope) : null].filter(Boolean).join(' · ');

  const accepted = useCallback(
    (id: string) => navigate(`${base}/chat?investigation=${encodeURIComponent(id)}`, { replace: true }),
    [base, navigate],
  );
  const onNew = useCallback(() => {
    const keep = new URLSearchParams();
    if (origin) {
      keep.set('brief', origin.briefId);
      if (origin.angleId) keep.set('angle', origin.angleId);
    } else if (threadId) keep.set('thread', threadId);
    const search = keep.toString();
    navigate(`${base}/chat${search ? `?${search}` : ''}`, { replace: true });
  }, [base, navigate, origin, threadId]);

  const header = (
    <div className="flex min-w-0 items-center gap-2">
      <button
        type="button"
        aria-label={backLabel}
        title={backLabel}
        onClick={goBack}
        className="inline-flex size-9 shrink-0 items-center justify-center rounded-md text-secondary-text hover:bg-soft-surface"
      >
        <ArrowLeft aria-hidden="true" className="size-4" />
      </button>
      <div className="min-w-0">
        <p className="truncate text-xs text-muted-text">{overline}</p>
        <h1 className="truncate font-semibold text-primary-text" title={tooltip}>
          {title}
        </h1>
      </div>
      {empty ? (
        <Link
          to={base}
          state={{ manageNotes: true }}
          className="ml-2 inline-flex h-8 items-center gap-1 rounded-md border border-border bg-card px-2 text-sm text-primary-text hover:bg-soft-surface"
        >
          <Plus aria-hidden="true" className="size-4" />
          Add sources
        </Link>
      ) : null}
    </div>
  );

  return (
    <div className="flex h-[calc(100dvh-48px)] min-h-0 flex-col">
      {chatBrief.isError ? (
        <div className="px-4 pt-3">
          <ErrorAlert title={errorText(chatBrief.error)} />
        </div>
      ) : null}
      <div className="flex min-h-0 flex-1">
        <WorkstreamChat
          key={workstreamId}
          projectId={workstreamId}
          threadId={threadId}
          threadName={threadName}
          disabled={!workstream || (Boolean(briefId) && !chatBrief.data)}
          isActive
          investigationId={investigationId}
          onInvestigationAccepted={accepted}
          briefArtifact={briefId ? { briefId, angleId } : null}
          standalone
          emptyProject={empty}
          contextHeader={header}
          onNewChat={onNew}
        />
      </div>
    </div>
  );
}
