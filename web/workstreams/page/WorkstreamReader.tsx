import { useMutation, useQuery, useQueryClient } from '@tanstack/react-query';
import {
  ArrowLeft,
  ChevronsLeft,
  ChevronsRight,
  ClipboardCheck,
  GitBranch,
  History,
  LayoutList,
  LoaderCircle,
  MessagesSquare,
  Network,
  PanelRight,
  Plus,
  RefreshCw,
  Settings,
  FolderOpen,
} from 'lucide-react';
import { useCallback, useEffect, useLayoutEffect, useRef, useState, type ReactNode } from 'react';
import { Link, useLocation, useNavigate, useParams } from 'react-router';
import { useQuorviAuth } from '../../auth';
import { Button, ContentLoading, ErrorAlert, Select, cn } from '../../kit';
import { listJobs } from '../../notes/endpoints';
import { cleanDisplayText } from '../../notes/results/text';
import { TaskPanel } from '../../notes/tasks';
import type { Task, WorkstreamTaskViewName } from '../../notes/tasks/types';
import { errorText } from '../../shell/errorText';
import { AnimatedDots } from '../AnimatedDots';
import { BriefExplorePanel, WorkstreamBriefPanel, useWideWindow, useWorkstreamBrief } from '../brief';
import {
  getItemEvidence,
  getItemExplanation,
  getLatestRun,
  getMemoryGraph,
  getOverview,
  getSourceInventory,
  listCandidates,
  listChangeEvents,
  createThread,
  deleteThread,
  getThread,
  listThreads,
  listWorkstreamNotes,
  moveFactToThread,
  restoreAiThreads,
  updateThread,
  listWorkstreams,
  refreshItemExplanation,
  resolveCandidate,
  startWorkstreamRun,
} from '../endpoints';
import { InvestigationPage } from '../investigations/InvestigationPage';
import { KnowledgeMap, MapErrorBoundary } from '../map';
import { invalidateWorkstreamQueries, workstreamKeys } from '../queryKeys';
import { ChangesView, ItemSourcesPanel, NeedsAttention, NeedsReview, type ItemTarget } from '../review';
import { sourceInventorySignature } from '../sourceSignature';
import { AddSourcesDialog, WorkstreamSourcesPanel } from '../sources';
import { ThreadList, ThreadReader, ThreadSummary, type ThreadStatusView } from '../threads';
import type { Candidate, ChangeEvent, MemoryFact, Thread, Workstream } from '../types';
import { attentionList, nextHidden, pageFlags, redirectTarget, statusRow, type PageView } from './logic';
import { BuildingState, EmptyWorkstreams, RefreshFailed, StatusRowView } from './PageStates';
import { SettingsDialog } from './SettingsDialog';
import { useStillUpdating } from './useStillUpdating';
import { useWorkstreamTasks } from './useWorkstreamTasks';

export const INVENTORY_PAGE_POLL_MS = 1_500;
export const RUN_POLL_MS = 1_500;
export const THREADS_POLL_MS = 500;

interface ArrivalState {
  workstreamBuildStarted?: boolean;
  returnThreadId?: string;
  manageNotes?: boolean;
}

export interface WorkstreamReaderProps {
  pinBriefSections?: boolean;
}

type NavView = PageView | 'assistant';

const NAV: { value: NavView; label: string; icon: typeof LayoutList; tip: string; group: 'primary' | 'explore' | 'chat' }[] = [
  { value: 'overview', label: 'Review', icon: ClipboardCheck, tip: 'Pending decisions, questions, and possible changes', group: 'primary' },
  { value: 'tasks', label: 'Tasks', icon: LayoutList, tip: 'View and manage every task in this Workstream', group: 'primary' },
  { value: 'assistant', label: 'Ask Quorvi', icon: MessagesSquare, tip: 'Open Chat', group: 'chat' },
  { value: 'items', label: 'Threads', icon: GitBranch, tip: 'See the connected threads in this Workstream', group: 'explore' },
  { value: 'changes', label: 'History', icon: History, tip: 'Revisit possible and accepted changes', group: 'explore' },
  { value: 'sources', label: 'Sources', icon: FolderOpen, tip: 'The Notes and files this Workstream is built from', group: 'explore' },
  { value: 'map', label: 'Map', icon: Network, tip: 'How decisions, owners, and questions connect', group: 'explore' },
];

function useReducedMotion(): boolean {
  const [reduced, setReduced] = useState(() =>
    typeof window !== 'undefined' && typeof window.matchMedia === 'function' ? window.matchMedia('(prefers-reduced-motion: reduce)').matches : false,
  );
  useEffect(() => {
    if (typeof window === 'undefined' || typeof window.matchMedia !== 'function') return;
    const list = window.matchMedia('(prefers-reduced-motion: reduce)');
    const on = () => setReduced(list.matches);
    list.addEventListener?.('change', on);
    return () => list.removeEventListener?.('change', on);
  }, []);
  return reduced;
}

const nextFrame = (fn: () => void) => (typeof requestAnimationFrame === 'function' ? requestAnimationFrame(fn) : setTimeout(fn, 0));

export function WorkstreamReader({ pinBriefSections = false }: WorkstreamReaderProps) {
  const { workstreamId: w = '' } = useParams();
  const location = useLocation();
  const arrival = (location.state ?? {}) as ArrivalState;
  const navigate = useNavigate();
  const client = useQueryClient();
  const { userId, getToken } = useQuorviAuth();
  const wide = useWideWindow();
  const reducedMotion = useReducedMotion();

  const [view, setView] = useState<PageView>(arrival.returnThreadId ? 'items' : 'overview');
  const [openThread, setOpenThread] = useState<string | null>(arrival.returnThreadId ?? null);
  const [taskView, setTaskView] = useState<WorkstreamTaskViewName>('active');
  const [mapNode, setMapNode] = useState<string | null>(null);
  const [target, setTarget] = useState<ItemTarget | null>(null);
  const [navCollapsed, setNavCollapsed] = useState(false);
  const [exploreOpen, setExploreOpen] = useState(wide);
  const [settingsOpen, setSettingsOpen] = useState(false);
  const [addOpen, setAddOpen] = useState(Boolean(arrival.manageNotes));
  const [jump, setJump] = useState('brief');
  const [pageErrors, setPageErrors] = useState<Record<string, unknown>>({});
  const contentRef = useRef<HTMLDivElement>(null);
  const setError = (name: string, error: unknown) => setPageErrors((current) => ({ ...current, [name]: error }));
  const clearError = (name: string) => setPageErrors((current) => (name in current ? { ...current, [name]: undefined } : current));

  // ---- queries -------------------------------------------------------------------------------
  const projects = useQuery({ queryKey: workstreamKeys.projects(userId), queryFn: () => listWorkstreams(getToken), enabled: Boolean(userId) });
  const workstream: Workstream | null = projects.data?.projects.find((p) => p.id === w) ?? null;
  const jobs = useQuery({ queryKey: workstreamKeys.memoryJobs(userId), queryFn: () => listJobs(getToken), enabled: Boolean(userId) });
  const inventory = useQuery({
    queryKey: workstreamKeys.sourceInventory(userId, w),
    queryFn: () => getSourceInventory(getToken, w),
    enabled: Boolean(userId && workstream),
    refetchInterval: (query) => (query.state.data?.updating ? INVENTORY_PAGE_POLL_MS : false),
  });
  const projectNotes = useQuery({
    queryKey: workstreamKeys.projectNotes(userId, w),
    queryFn: () => listWorkstreamNotes(getToken, w),
    enabled: Boolean(userId && workstream),
  });
  const latestRun = useQuery({
    queryKey: workstreamKeys.latestRun(userId, w),
    queryFn: () => getLatestRun(getToken, w),
    enabled: Boolean(userId && workstream),
    refetchOnWindowFocus: true,
    refetchInterval: (query) => (query.state.data?.run?.status === 'running' ? RUN_POLL_MS : false),
  });
  const brief = useWorkstreamBrief(w, getToken);
  const memoryReady = Boolean(userId && workstream) && (latestRun.isSuccess || latestRun.isError);
  const overview = useQuery({ queryKey: workstreamKeys.overview(userId, w), queryFn: () => getOverview(getToken, w), enabled: memoryReady });
  const threads = useQuery({
    queryKey: workstreamKeys.threads(userId, w),
    queryFn: () => listThreads(getToken, w),
    enabled: memoryReady,
    refetchInterval: (query) => (query.state.data?.threads?.some((t) => t.summaryStatus === 'refreshing') ? THREADS_POLL_MS : false),
  });
  const threadDetail = useQuery({
    queryKey: workstreamKeys.thread(userId, w, openThread ?? ''),
    queryFn: () => getThread(getToken, w, openThread!),
    enabled: memoryReady && view === 'items' && Boolean(openThread),
  });
  const openDetail = threadDetail.data?.thread;
  const candidates = useQuery({
    queryKey: workstreamKeys.candidates(userId, w),
    queryFn: () => listCandidates(getToken, w, { status: 'unresolved' }),
    enabled: memoryReady,
  });
  const events = useQuery({
    queryKey: workstreamKeys.events(userId, w),
    queryFn: () => listChangeEvents(getToken, w),
    enabled: memoryReady && view === 'changes',
  });
  const graph = useQuery({ queryKey: workstreamKeys.graph(userId, w), queryFn: () => getMemoryGraph(getToken, w), enabled: memoryReady && view === 'map' });
  const projectNode = graph.data?.graph.nodes.find((n) => n.type === 'project')?.id ?? null;
  const mapItem = view === 'map' && mapNode && mapNode !== projectNode ? mapNode : null;
  const mapExplanation = useQuery({
    queryKey: workstreamKeys.explanation(userId, w, 'fact', mapItem ?? ''),
    queryFn: () => getItemExplanation(getToken, w, 'fact', mapItem!),
    enabled: memoryReady && Boolean(mapItem),
    refetchInterval: (query) => (query.state.data?.state === 'pending' ? 1_500 : false),
  });
  const mapEvidence = useQuery({
    queryKey: workstreamKeys.sources(userId, w, 'fact', mapItem ?? ''),
    queryFn: () => getItemEvidence(getToken, w, 'fact', mapItem!),
    enabled: memoryReady && Boolean(mapItem),
  });
  const targetEvidence = useQuery({
    queryKey: workstreamKeys.sources(userId, w, target?.kind ?? '', target?.id ?? ''),
    queryFn: () => getItemEvidence(getToken, w, target!.kind, target!.id),
    enabled: memoryReady && Boolean(target),
  });
  const targetExplanation = useQuery({
    queryKey: workstreamKeys.explanation(userId, w, target?.kind ?? '', target?.id ?? ''),
    queryFn: () => getItemExplanation(getToken, w, target!.kind, target!.id),
    enabled: memoryReady && Boolean(target),
    refetchInterval: (query) => (query.state.data?.state === 'pending' ? 1_500 : false),
  });
  const tasks = useWorkstreamTasks(userId, w, taskView, getToken, memoryReady);

  // ---- derived -------------------------------------------------------------------------------
  const run = latestRun.data?.run ?? null;
  const startBuild = useMutation({
    mutationFn: () => startWorkstreamRun(getToken, w),
    onSuccess: async () => {
      setTarget(null);
      setMapNode(null);
      await invalidateWorkstreamQueries(client, userId, w);
    },
  });
  const flags = pageFlags({
    workstream,
    buildStarted: Boolean(arrival.workstreamBuildStarted),
    run,
    runLoaded: latestRun.isSuccess,
    runFailed: latestRun.isError,
    buildPending: startBuild.isPending,
    inventory: inventory.data,
    readingBrief: brief.brief !== null,
    latestBriefExists: brief.latest !== null,
    latestBriefPending: brief.latestQuery.isPending,
  });

  const still = useStillUpdating(run?.status, run?.startedAt);

  const row = statusRow({
    flags,
    latestBriefPending: brief.latestQuery.isPending,
    overviewLoaded: overview.isSuccess,
    run,
    still,
    briefShown: view === 'overview' && brief.brief !== null,
    workstream,
  });

  // Hidden tasks: a snapshot per Workstream and overview fetch.
  const snapshotKey = `${w}:${overview.dataUpdatedAt}`;
  const [hidden, setHidden] = useState<{ key: string; ids: Set<string> }>({ key: '', ids: new Set() });
  const hiddenIds = hidden.key === snapshotKey ? hidden.ids : new Set<string>();
  const allAttention = attentionList(overview.data);
  const attention = allAttention.filter((f) => !(f.type === 'task' && hiddenIds.has(f.id)));
  const unresolved = candidates.data?.candidates ?? [];
  const reviewCount = attention.length + unresolved.length;
  const threadList: Thread[] = threads.data?.threads ?? overview.data?.threads ?? [];
  const connectedIds: string[] = threadList.filter((t) => t.factIds?.some((id) => allAttention.some((a) => a.id === id))).map((t) => t.id);
  const knowledge = (threads.data?.presentationMode ?? overview.data?.presentationMode) === 'knowledge';

  const onTasksChange = (next: Task[]) => {
    setHidden((current) => ({ key: snapshotKey, ids: nextHidden(current.key === snapshotKey ? current.ids : new Set(), tasks.tasks, next) }));
    tasks.writeTasks(next);
  };

  // ---- redirects and completion -------------------------------------------------------------
  const redirect = redirectTarget({
    id: w,
    workstream,
    addSourcesOpen: addOpen,
    listLoaded: projects.isSuccess,
    listFetching: projects.isFetching,
  });
  useEffect(() => {
    if (redirect) navigate(redirect, { replace: true });
  }, [redirect, navigate]);

  const lastRun = useRef<{ w: string; status?: string; startedAt?: string } | null>(null);
  useEffect(() => {
    if (!latestRun.isFetched || latestRun.isFetching) return;
    const previous = lastRun.current;
    const now = { w, status: run?.status, startedAt: run?.startedAt };
    lastRun.current = now;
    if (!previous || previous.w !== w) return;
    const changed = previous.status === 'running' || previous.startedAt !== now.startedAt;
    if (changed && (now.status === 'completed' || now.status === 'failed')) void invalidateWorkstreamQueries(client, userId, w);
  }, [latestRun.isFetched, latestRun.isFetching, run?.status, run?.startedAt, w, client, userId]);

  const signature = sourceInventorySignature(inventory.data);
  const lastSignature = useRef<string | null>(null);
  useEffect(() => {
    if (signature === null) return;
    const previous = lastSignature.current;
    lastSignature.current = signature;
    if (previous !== null && previous !== signature && !inventory.data?.updating) void invalidateWorkstreamQueries(client, userId, w);
  }, [signature, inventory.data?.updating, client, userId, w]);

  // ---- navigation ----------------------------------------------------------------------------
  const openChat = useCallback(
    (options: { investigationId?: string; withBrief?: boolean; threadId?: string | null } = {}) => {
      if (!brief.view.investigationId) {
        brief.setView({ scrollTop: contentRef.current?.scrollTop ?? 0, windowY: typeof window !== 'undefined' ? window.scrollY : 0 });
      }
      const query = new URLSearchParams();
      if (options.investigationId) query.set('investigation', options.investigationId);
      else if (options.withBrief && brief.brief) {
        query.set('brief', brief.brief.id);
        if (brief.view.angleId) query.set('angle', brief.view.angleId);
      }
      if (options.threadId) query.set('thread', options.threadId);
      const search = query.toString();
      navigate(`/workstreams/${encodeURIComponent(w)}/chat${search ? `?${search}` : ''}`);
    },
    [brief, navigate, w],
  );

  const changeView = (next: NavView, scope: 'all' | 'connected' = 'all') => {
    if (next === 'assistant') {
      openChat();
      return;
    }
    setTarget(null);
    if (next === 'overview') setTaskView('active');
    if (next !== 'items') setOpenThread(null);
    if (next !== 'map') setMapNode(null);
    if (next === 'items') setStatusView('active');
    setThreadScope(next === 'items' ? scope : 'all');
    setView(next);
  };
  const [threadScope, setThreadScope] = useState<'all' | 'connected'>('all');
  const [statusView, setStatusView] = useState<ThreadStatusView>('active');

  const chooseItem = (next: ItemTarget) => {
    setExploreOpen(true);
    setTarget((current) => (current && current.kind === next.kind && current.id === next.id ? null : next));
  };
  const factTarget = (fact: MemoryFact): ItemTarget => ({ kind: 'fact', id: fact.id, title: cleanDisplayText(fact.title, 'Item') });

  // Scroll restoration after a change of view, thread, Workstream or reading position.
  useLayoutEffect(() => {
    nextFrame(() => {
      const area = contentRef.current;
      if (!area) return;
      if (view === 'overview' && !brief.view.investigationId) {
        area.scrollTop = brief.view.scrollTop;
        if (!wide && typeof window !== 'undefined') window.scrollTo(0, brief.view.windowY);
      } else area.scrollTop = 0;
    });
    // eslint-disable-next-line react-hooks/exhaustive-deps
  }, [view, openThread, w, brief.view.investigationId, brief.view.versionId, brief.view.angleId]);

  useEffect(() => {
    if (!wide) setExploreOpen(false);
  }, [wide]);

  const candidateMutation = useMutation({
    mutationFn: ({ candidate, status }: { candidate: Candidate; status: 'accepted' | 'dismissed' }) => resolveCandidate(getToken, w, candidate.id, status),
    onMutate: () => clearError('candidate'),
    onSuccess: () => invalidateWorkstreamQueries(client, userId, w),
    onError: (error) => setError('candidate', error),
  });
  const explanationRefresh = useMutation({
    mutationFn: ({ kind, id }: { kind: string; id: string }) => refreshItemExplanation(getToken, w, kind, id),
    onSuccess: (_r, { kind, id }) => client.invalidateQueries({ queryKey: workstreamKeys.explanation(userId, w, kind, id), exact: true }),
  });

  const useThreadChange = <T,>(name: string, run: (arg: T) => Promise<unknown>, after?: (arg: T, reply: unknown) => void) =>
    useMutation({
      mutationFn: run,
      onMutate: () => clearError(name),
      onSuccess: async (reply, arg) => {
        after?.(arg, reply);
        await invalidateWorkstreamQueries(client, userId, w);
      },
      onError: (error) => setError(name, error),
    });
  const createThreadMutation = useThreadChange('create', (name: string) => createThread(getToken, w, name));
  const removeThread = useThreadChange('remove', (id: string) => deleteThread(getToken, w, id), (id) => {
    if (openThread === id) setOpenThread(null);
  });
  const rebuildThreads = useThreadChange('rebuild', () => restoreAiThreads(getToken, w), () => setOpenThread(null));
  const changeThread = useThreadChange(
    'update',
    ({ id, change }: { id: string; change: { name: string } | { status: 'active' | 'settled' } }) => updateThread(getToken, w, id, change),
    ({ change }, reply) => {
      if (!('status' in change)) return;
      const thread = (reply as { thread?: Thread }).thread;
      if (thread) {
        client.setQueryData<{ threads: Thread[]; presentationMode?: string }>(workstreamKeys.threads(userId, w), (data) =>
          data ? { ...data, threads: data.threads.map((t) => (t.id === thread.id ? { ...t, ...thread } : t)) } : data,
        );
      }
      setStatusView(change.status);
      setThreadScope('all');
      setOpenThread(null);
    },
  );
  const moveFact = useThreadChange('move', ({ factId, threadId }: { factId: string; threadId: string }) => moveFactToThread(getToken, w, threadId, factId));
  const openThreadView = (thread: Thread) => {
    setTarget(null);
    setThreadScope('all');
    setOpenThread(thread.id);
    setView('items');
  };

  // ---- body ----------------------------------------------------------------------------------
  const openNonSystem = view === 'items' && Boolean(openDetail && !openDetail.isSystem);
  const explorable = view === 'overview' || openNonSystem || (target !== null && view !== 'map');
  const showExplore = exploreOpen && !settingsOpen && !addOpen && explorable;
  const jumpOptions = [
    { value: 'brief', label: 'Brief' },
    ...(attention.length > 0 ? [{ value: 'attention', label: 'Needs attention' }] : []),
    ...(unresolved.length > 0 ? [{ value: 'review', label: 'Needs review' }] : []),
    ...(tasks.tasks.length > 0 ? [{ value: 'tasks', label: 'Tasks' }] : []),
    ...(threadList.length > 0 ? [{ value: 'threads', label: 'Connected threads' }] : []),
  ];
  const jumpTo = (value: string) => {
    setJump(value);
    const area = contentRef.current;
    if (!area) return;
    const headings = Array.from(area.querySelectorAll('h2, h3')) as HTMLElement[];
    const text: Record<string, string> = {
      attention: 'Needs attention',
      review: 'Needs review',
      tasks: 'Tasks',
      threads: knowledge ? 'Explore the main concepts' : 'Connected threads',
    };
    const found = value === 'brief' ? area.querySelector('h2') : headings.find((h) => h.textContent?.trim() === text[value]);
    found?.scrollIntoView({ behavior: 'smooth', block: 'start' });
  };
  const hasContent = flags.hasContent;
  const sectionJump =
    hasContent && view === 'overview' && !brief.view.investigationId ? (
      <Select label="Jump to section" labelVisible={false} value={jump} options={jumpOptions} onChange={jumpTo} />
    ) : null;

  const alerts: [string, unknown][] = [
    ['Workstreams unavailable', projects.error],
    ['Notes unavailable', jobs.error],
    ['Workstream notes unavailable', projectNotes.error],
    ['Overview unavailable', overview.error],
    ['Threads unavailable', threads.error],
    ['Update failed', run?.status !== 'failed' ? startBuild.error : null],
    ['Workstream not renamed', pageErrors.rename],
    ['Workstream not deleted', pageErrors.delete],
    ['Review item not updated', pageErrors.candidate],
    ['Thread not created', pageErrors.create],
    ['Thread not removed', pageErrors.remove],
    ['Suggested threads not rebuilt', pageErrors.rebuild],
    ['Thread not updated', pageErrors.update],
    ['Item not moved', pageErrors.move],
  ];

  const threadSummary = (heading: string) => (
    <ThreadSummary
      threads={threadList}
      heading={heading}
      description={
        knowledge
          ? 'Start with a concept, then open its thread to see the related notes.'
          : 'Related decisions, tasks, and questions are grouped into threads. Open one to see its details.'
      }
      onAskThread={(thread) => openChat({ threadId: thread.id })}
      onOpenThread={openThreadView}
      onShowAll={() => changeView('items', 'all')}
    />
  );
  const showFactSources = (fact: MemoryFact) => chooseItem(factTarget(fact));


  const reviewView = (
    <div className="flex flex-col gap-5">
      {brief.view.investigationId ? (
        <InvestigationPage
          workstreamId={w}
          investigationId={brief.view.investigationId}
          getToken={getToken}
          onBack={brief.returnToBrief}
          onContinueChat={(investigation) => openChat({ investigationId: investigation.id })}
          onInvestigate={(id) => brief.beginInvestigation(id)}
        />
      ) : (
        <WorkstreamBriefPanel
          workstreamId={w}
          getToken={getToken}
          threads={threadList}
          sectionJump={pinBriefSections ? null : sectionJump}
          onSelectEvidence={() => {
            setTarget(null);
            setExploreOpen(true);
          }}
        />
      )}
      {knowledge ? (
        <>
          {threadSummary('Explore the main concepts')}
          {attention.length > 0 ? (
            <NeedsAttention attention={attention} overview={overview.data} pending={overview.isPending} onShowSources={(f) => chooseItem(factTarget(f))} onShowThreads={() => changeView('items', 'connected')} />
          ) : null}
        </>
      ) : (
        <NeedsAttention attention={attention} overview={overview.data} pending={overview.isPending} onShowSources={(f) => chooseItem(factTarget(f))} onShowThreads={() => changeView('items', 'connected')} />
      )}
      <NeedsReview
        candidates={unresolved}
        isLoading={candidates.isPending}
        error={candidates.error}
        isUpdating={candidateMutation.isPending}
        limit={2}
        onShowMore={() => changeView('changes')}
        onShowSources={(c) => chooseItem({ kind: 'candidate', id: c.id, title: c.title, description: c.description })}
        onUpdateStatus={(candidate, status) => candidateMutation.mutate({ candidate, status })}
      />
      {knowledge ? null : threadSummary('Connected threads')}
      <TaskPanel
        scope={{ kind: 'workstream', id: w }}
        heading="Tasks"
        tasks={tasks.tasks}
        onTasksChange={onTasksChange}
        todoLimit={3}
        onShowAll={() => changeView('tasks')}
        workstream={{ view: taskView, counts: tasks.counts, onViewChange: setTaskView, onCountsChange: tasks.onCountsChange, nextCursor: null }}
      />
    </div>
  );

  let content: ReactNode;
  switch (view) {
    case 'overview':
      content = reviewView;
      break;
    case 'tasks':
      content = (
        <TaskPanel
          key={taskView}
          scope={{ kind: 'workstream', id: w }}
          heading="Tasks"
          tasks={tasks.tasks}
          onTasksChange={onTasksChange}
          workstream={{
            view: taskView,
            counts: tasks.counts,
            onViewChange: setTaskView,
            onCountsChange: tasks.onCountsChange,
            nextCursor: tasks.nextCursor,
            loadingMore: tasks.query.isFetchingNextPage,
            onLoadMore: () => void tasks.query.fetchNextPage(),
          }}
        />
      );
      break;
    case 'items':
      content = openThread ? (
        threadDetail.isPending ? (
          <p role="status" className="flex items-center gap-2 text-sm text-muted-text">
            <LoaderCircle aria-hidden="true" className="size-4 animate-spin" />
            Loading thread
          </p>
        ) : threadDetail.isError || !openDetail ? (
          <ErrorAlert title="Thread unavailable" description={errorText(threadDetail.error)} />
        ) : (
          <ThreadReader
            workstreamId={w}
            getToken={getToken}
            onInspectBrief={() => {
              setTarget(null);
              setExploreOpen(true);
            }}
            thread={openDetail}
            allThreads={threadList}
            onBack={() => setOpenThread(null)}
            onAskThread={(thread) => openChat({ threadId: thread.id })}
            onShowSources={showFactSources}
            onRenameThread={(name) => changeThread.mutate({ id: openDetail.id, change: { name } })}
            onSetStatus={(status) => changeThread.mutate({ id: openDetail.id, change: { status } })}
            onMoveFact={(factId, threadId) => moveFact.mutate({ factId, threadId })}
            onDeleteThread={(id) => removeThread.mutate(id)}
            isUpdating={changeThread.isPending}
            isMovingFact={moveFact.isPending}
            isDeleting={removeThread.isPending}
          />
        )
      ) : (
        <ThreadList
          threads={threadList}
          focusedThreadIds={threadScope === 'connected' ? connectedIds : null}
          statusView={statusView}
          onStatusViewChange={setStatusView}
          onAskThread={(thread) => openChat({ threadId: thread.id })}
          onOpenThread={openThreadView}
          onShowSources={showFactSources}
          onShowAllThreads={() => setThreadScope('all')}
          onCreateThread={(name) => createThreadMutation.mutate(name)}
          onRestoreAiOrganization={() => rebuildThreads.mutate(undefined)}
          isCreating={createThreadMutation.isPending}
          isRestoringAi={rebuildThreads.isPending}
        />
      );
      break;
    case 'changes':
      content = (
        <ChangesView
          candidates={unresolved}
          events={events.data?.events ?? []}
          isLoading={candidates.isPending || events.isPending}
          error={candidates.error ?? events.error}
          isUpdating={candidateMutation.isPending}
          onShowCandidateSources={(c) => chooseItem({ kind: 'candidate', id: c.id, title: c.title, description: c.description })}
          onShowEventSources={(e: ChangeEvent) => chooseItem({ kind: 'event', id: e.id, title: cleanDisplayText(e.title, 'Change'), description: e.description })}
          onUpdateStatus={(candidate, status) => candidateMutation.mutate({ candidate, status })}
        />
      );
      break;
    case 'sources':
      content = <WorkstreamSourcesPanel workstreamId={w} onAdd={() => setAddOpen(true)} />;
      break;
    case 'map':
      content = graph.isPending ? (
        <p role="status" className="flex items-center gap-2 text-sm text-muted-text">
          <LoaderCircle aria-hidden="true" className="size-4 animate-spin" />
          Loading map
        </p>
      ) : graph.isError ? (
        <ErrorAlert title="Map not available" description={errorText(graph.error)} />
      ) : (
        <MapErrorBoundary resetKey={graph.dataUpdatedAt}>
          <KnowledgeMap
            graph={graph.data?.graph}
            selectedNodeId={mapNode ?? projectNode}
            evidence={mapEvidence.data?.evidence}
            isEvidenceLoading={mapEvidence.isFetching}
            evidenceError={mapEvidence.error}
            explanation={mapExplanation.data}
            isExplanationLoading={mapExplanation.isFetching}
            explanationError={mapExplanation.error}
            onRefreshExplanation={mapItem ? () => explanationRefresh.mutate({ kind: 'fact', id: mapItem }) : undefined}
            refreshingExplanation={explanationRefresh.isPending}
            onSelectNode={(node) => {
              if (!node || node.type === 'project') {
                setMapNode(node?.id ?? null);
                setTarget(null);
                return;
              }
              setMapNode(node.id);
              setExploreOpen(true);
              setTarget({ kind: 'fact', id: node.id, title: cleanDisplayText(node.label, 'Map item') });
            }}
          />
        </MapErrorBoundary>
      );
      break;
  }

  const exploration = showExplore ? (
    <div className={cn(wide ? 'w-[24rem] shrink-0 2xl:w-[26rem]' : '')} onKeyDown={(event) => event.key === 'Escape' && setExploreOpen(false)}>
      {target ? (
        <ItemSourcesPanel
          target={target}
          sources={targetEvidence.data?.evidence}
          isLoading={targetEvidence.isPending}
          error={targetEvidence.error}
          explanation={targetExplanation.data}
          isExplanationLoading={targetExplanation.isFetching}
          onRefresh={() => explanationRefresh.mutate({ kind: target.kind, id: target.id })}
          refreshError={explanationRefresh.error}
          refreshing={explanationRefresh.isPending}
          onClose={() => {
            setTarget(null);
            setExploreOpen(false);
          }}
        />
      ) : openNonSystem && openDetail ? (
        <BriefExplorePanel
          workstreamId={w}
          getToken={getToken}
          threadId={openDetail.id}
          onOpenChat={() => openChat({ threadId: openDetail.id })}
          onInvestigate={(investigation) => openChat({ investigationId: investigation.id })}
          onClose={wide ? undefined : () => setExploreOpen(false)}
        />
      ) : view === 'overview' ? (
        <BriefExplorePanel
          workstreamId={w}
          getToken={getToken}
          onOpenChat={() => openChat({ withBrief: true })}
          onInvestigate={(investigation) => {
            brief.beginInvestigation(investigation.id, {
              scrollTop: contentRef.current?.scrollTop ?? 0,
              windowY: typeof window !== 'undefined' ? window.scrollY : 0,
            });
            if (contentRef.current) contentRef.current.scrollTop = 0;
          }}
          onClose={wide ? undefined : () => setExploreOpen(false)}
        />
      ) : null}
    </div>
  ) : null;

  const readySources = workstream?.readySourceCount ?? 0;
  const refreshDisabled = startBuild.isPending || flags.updating || readySources === 0;

  const navigation = wide ? (
    <nav aria-label="Workstream workspace" className={cn('flex shrink-0 flex-col gap-2 border-r border-border pr-3', navCollapsed ? 'w-14' : 'w-52')}>
      <div className="flex items-center justify-between">
        <span className={cn('text-xs font-semibold uppercase tracking-wide text-muted-text', navCollapsed && 'sr-only')}>Workspace</span>
        <Button variant="ghost" size="icon" className="size-8 sm:size-8" aria-label={navCollapsed ? 'Expand navigation' : 'Collapse navigation'} title={navCollapsed ? 'Expand navigation' : 'Collapse navigation'} onClick={() => setNavCollapsed(!navCollapsed)}>
          {navCollapsed ? <ChevronsRight aria-hidden="true" className="size-4" /> : <ChevronsLeft aria-hidden="true" className="size-4" />}
        </Button>
      </div>
      <NavGroup label="Workstream primary" items={NAV.filter((n) => n.group === 'primary')} current={view} collapsed={navCollapsed} reviewCount={reviewCount} onChoose={(v) => changeView(v)} />
      <Button variant="ghost" className={cn('h-9 justify-start px-2 sm:h-9', navCollapsed && 'justify-center')} aria-label="Chat" title="Open Chat" onClick={() => openChat()}>
        <MessagesSquare aria-hidden="true" className="size-4" />
        <span className={navCollapsed ? 'sr-only' : undefined}>Ask Quorvi</span>
      </Button>
      <div role="group" aria-label="Explore" className="flex flex-col gap-1">
        <span className={cn('px-2 pt-2 text-xs font-semibold uppercase tracking-wide text-muted-text', navCollapsed && 'sr-only')}>Explore</span>
        <NavGroup label="Workstream exploration" items={NAV.filter((n) => n.group === 'explore')} current={view} collapsed={navCollapsed} reviewCount={reviewCount} onChoose={(v) => changeView(v)} />
      </div>
      <span className="flex-1" />
      <Button variant="secondary" size="sm" aria-label="Refresh workstream" title="Refresh now" disabled={refreshDisabled} onClick={() => startBuild.mutate()}>
        <RefreshCw aria-hidden="true" className={cn('size-4', startBuild.isPending && 'animate-spin')} />
        <span className={navCollapsed ? 'sr-only' : undefined}>
          {startBuild.isPending ? (
            <>
              Refreshing
              <AnimatedDots />
            </>
          ) : (
            'Refresh now'
          )}
        </span>
      </Button>
    </nav>
  ) : (
    <div className="flex items-center gap-2">
      <Select
        label="Workstream view"
        labelVisible={false}
        value={view}
        options={NAV.map((n) => ({ value: n.value, label: n.value === 'assistant' ? 'Ask Quorvi' : n.label }))}
        onChange={(v) => changeView(v as NavView)}
      />
      <Button variant="secondary" size="icon" aria-label="Refresh workstream" title="Refresh now" disabled={refreshDisabled} onClick={() => startBuild.mutate()}>
        <RefreshCw aria-hidden="true" className={cn('size-4', startBuild.isPending && 'animate-spin')} />
      </Button>
    </div>
  );

  const normalBody =
    !projects.isPending && (projects.data?.projects ?? []).length > 0 && !flags.firstBuild && !(run?.status === 'failed' && !hasContent);
  let body: ReactNode;
  if (projects.isPending) body = <ContentLoading label="Opening Workstream" shape="panel" />;
  else if ((projects.data?.projects ?? []).length === 0) {
    body = <EmptyWorkstreams finishedNotes={(jobs.data?.jobs ?? []).filter((j) => j.status === 'completed').length} />;
  } else if (flags.firstBuild) body = <BuildingState readySources={readySources} />;
  else if (run?.status === 'failed' && !hasContent) {
    body = (
      <RefreshFailed
        pending={startBuild.isPending}
        onRetry={() => startBuild.mutate()}
        onAddSources={() => {
          setSettingsOpen(false);
          setAddOpen(true);
        }}
      />
    );
  } else {
    body = (
      <div className={cn('flex min-h-0 flex-1 gap-4', !wide && 'flex-col')}>
        {navigation}
        <div className="flex min-h-0 min-w-0 flex-1 flex-col gap-3">
          <StatusRowView
            row={row}
            buildPending={startBuild.isPending}
            reducedMotion={reducedMotion}
            onRetryBuild={() => startBuild.mutate()}
            onViewSources={() => changeView('sources')}
          />
          <div
            ref={contentRef}
            role="region"
            aria-label="Workstream content"
            tabIndex={-1}
            className="min-h-0 flex-1 overflow-y-auto pb-8"
          >
            {content}
          </div>
        </div>
        {exploration}
      </div>
    );
  }

  return (
    <div className="flex h-full min-h-0 flex-col gap-4 p-4 sm:p-6">
      <header className="flex flex-wrap items-center gap-3">
        {workstream ? (
          <Link to="/workstreams" className="inline-flex items-center gap-1 text-sm text-secondary-text hover:text-primary-text">
            <ArrowLeft aria-hidden="true" className="size-4" />
            All workstreams
          </Link>
        ) : null}
        <h1 className="min-w-0 flex-1 truncate text-xl font-semibold text-primary-text">{workstream?.name ?? 'Workstreams'}</h1>
        {workstream ? (
          <div className="flex items-center gap-2">
            {pinBriefSections ? sectionJump : null}
            <Button variant="secondary" size="sm" onClick={() => setAddOpen(true)}>
              <Plus aria-hidden="true" className="size-4" />
              Add sources
            </Button>
            {explorable && normalBody ? (
              <Button
                variant="ghost"
                size="icon"
                aria-label={exploreOpen ? 'Close exploration' : 'Open exploration'}
                title={exploreOpen ? 'Close exploration' : 'Open exploration'}
                aria-expanded={exploreOpen}
                onClick={() => setExploreOpen(!exploreOpen)}
              >
                <PanelRight aria-hidden="true" className="size-4" />
              </Button>
            ) : null}
            <Button
              variant="ghost"
              size="icon"
              aria-label="Manage workstream"
              title="Workstream settings"
              onClick={() => {
                setAddOpen(false);
                setSettingsOpen(true);
              }}
            >
              <Settings aria-hidden="true" className="size-4" />
            </Button>
          </div>
        ) : null}
      </header>
      {alerts.map(([title, error]) => (error ? <ErrorAlert key={title} title={title} description={errorText(error)} /> : null))}
      {body}
      {addOpen && workstream ? <AddSourcesDialog workstreamId={w} onClose={() => setAddOpen(false)} /> : null}
      {settingsOpen && workstream ? (
        <SettingsDialog
          workstream={workstream}
          onClose={() => setSettingsOpen(false)}
          onRenameError={(error) => setError('rename', error)}
          onDeleteError={(error) => setError('delete', error)}
          onDeleted={() => {
            setTarget(null);
            setSettingsOpen(false);
            setAddOpen(false);
            setView('overview');
            setMapNode(null);
            navigate('/workstreams', { replace: true });
          }}
        />
      ) : null}
    </div>
  );
}

function NavGroup({
  label,
  items,
  current,
  collapsed,
  reviewCount,
  onChoose,
}: {
  label: string;
  items: typeof NAV;
  current: PageView;
  collapsed: boolean;
  reviewCount: number;
  onChoose: (view: PageView) => void;
}) {
  return (
    <div role="tablist" aria-label={label} aria-orientation="vertical" className="flex flex-col gap-1">
      {items.map((item) => {
        const Icon = item.icon;
        const selected = current === item.value;
        const isReview = item.value === 'overview';
        return (
          <button
            key={item.value}
            type="button"
            role="tab"
            aria-selected={selected}
            aria-label={isReview ? `Review ${reviewCount}` : item.label}
            title={item.tip}
            onClick={() => onChoose(item.value as PageView)}
            className={cn(
              'flex h-9 items-center gap-2 rounded-md px-2 text-sm',
              selected ? 'bg-soft-teal font-medium text-insight-strong' : 'text-secondary-text hover:bg-soft-surface hover:text-primary-text',
              collapsed && 'justify-center',
            )}
          >
            <Icon aria-hidden="true" className="size-4 shrink-0" />
            <span className={collapsed ? 'sr-only' : 'flex-1 text-left'}>{item.label}</span>
            {isReview && !collapsed ? <span className="rounded-full bg-card px-1.5 text-xs text-muted-text">{reviewCount}</span> : null}
          </button>
        );
      })}
    </div>
  );
}
