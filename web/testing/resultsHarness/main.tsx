// A development page that shows a Note's result views and task lists against a development
// service, the way the Note page and the Workstream page will mount them:
//   ?api=<origin>&token=<bearer>&job=<job id>[&tab=transcript][&match=<SearchMatch JSON>]
//   ?api=<origin>&token=<bearer>&workstream=<id>[&limit=3]
// The query cache is exposed as window.__harnessCache for the browser tests.
import './harness.css';
import { QueryClient, QueryClientProvider, useInfiniteQuery, useQuery, useQueryClient } from '@tanstack/react-query';
import { StrictMode, useCallback, useState } from 'react';
import { createRoot } from 'react-dom/client';
import { apiBase, setApiFetch, shouldRetryQuery } from '../../api';
import { QuorviAuthProvider, type AuthSession } from '../../auth';
import { ContentLoading, ErrorAlert } from '../../kit';
import { getJobResults, notesQueryKeys } from '../../notes';
import {
  MatchHighlighter,
  NoteResultView,
  TranscriptCard,
  jobExtractionReport,
  type NoteMapSlot,
  type NoteResult,
  type SearchMatch,
} from '../../notes/results';
import { TaskPanel, addCounts, listTasks, type Task, type TaskCounts, type TaskPage, type WorkstreamTaskViewName } from '../../notes/tasks';

const params = new URLSearchParams(window.location.search);
const api = params.get('api') ?? apiBase;
const token = params.get('token') ?? '';
setApiFetch((input, init) => globalThis.fetch(String(input).replace(apiBase, api), init));

const session: AuthSession = {
  isLoaded: true,
  isSignedIn: true,
  userId: 'user_harness',
  getToken: async () => token,
  accountDisplayName: 'Harness',
  accountEmail: null,
  accountImageUrl: null,
  hasClerk: false,
  hasDevAuth: false,
  signOut: async () => {},
};

const client = new QueryClient({ defaultOptions: { queries: { retry: shouldRetryQuery, staleTime: 30_000, refetchOnWindowFocus: false } } });
(window as unknown as { __harnessCache: QueryClient }).__harnessCache = client;

function MapPlaceholder(slot: NoteMapSlot) {
  return (
    <div className="rounded-lg border border-border bg-card p-4 sm:p-5">
      <h2 className="text-lg font-semibold text-primary-text">{slot.title}</h2>
      <p className="mt-1 text-sm text-secondary-text">{slot.description}</p>
      <p className="mt-3 rounded-md border border-dashed border-border p-6 text-center text-sm text-muted-text">
        {slot.graphLabel}: {slot.mindMap.nodes.length} nodes (drawn by the map view)
      </p>
    </div>
  );
}

function NoteHarness({ jobId }: { jobId: string }) {
  const queryClient = useQueryClient();
  const key = notesQueryKeys.jobResults(session.userId, jobId);
  const results = useQuery({ queryKey: key, queryFn: () => getJobResults<NoteResult>(session.getToken, jobId) });
  const tab = params.get('tab') ?? 'overview';
  const matchText = params.get('match');
  const match: SearchMatch | null = matchText ? (JSON.parse(matchText) as SearchMatch) : null;
  // What the Note page does with a task change: the cached results take the new list.
  const onTasksChange = useCallback(
    (tasks: Task[]) => queryClient.setQueryData<NoteResult>(key, (old) => (old ? { ...old, tasks } : old)),
    [queryClient, jobId],
  );
  if (results.isPending) return <ContentLoading label="Loading results" live />;
  if (results.isError) return <ErrorAlert title="Results unavailable" description={results.error.message || 'Something went wrong.'} />;
  const result = results.data;
  return (
    <MatchHighlighter tab={tab} match={match}>
      {tab === 'transcript' ? (
        <TranscriptCard
          transcript={result.transcript}
          expanded
          markdown={result.job.inputType === 'document'}
          match={match}
          report={jobExtractionReport(result)}
        />
      ) : (
        <NoteResultView
          result={result}
          match={match}
          onTasksChange={onTasksChange}
          renderMap={MapPlaceholder}
          recording={<div className="rounded-lg border border-border bg-card p-4 text-sm text-muted-text">Recording player</div>}
        />
      )}
    </MatchHighlighter>
  );
}

function WorkstreamHarness({ id }: { id: string }) {
  const queryClient = useQueryClient();
  const [view, setView] = useState<WorkstreamTaskViewName>('active');
  const limit = params.get('limit');
  const key = ['workstream-tasks', session.userId, id, view];
  const pages = useInfiniteQuery({
    queryKey: key,
    initialPageParam: null as string | null,
    queryFn: ({ pageParam }) => listTasks(session.getToken, { kind: 'workstream', id }, { view, cursor: pageParam }) as Promise<TaskPage>,
    getNextPageParam: (last) => last.nextCursor,
  });
  if (pages.isPending) return <ContentLoading label="Loading tasks" shape="rows" live />;
  if (pages.isError) return <ErrorAlert title="Tasks unavailable" description={pages.error.message} />;
  const all = pages.data.pages.flatMap((p) => p.tasks);
  const counts = pages.data.pages[0]!.counts;
  const onCountsChange = (delta: TaskCounts) => {
    for (const [k, data] of queryClient.getQueriesData<{ pages: TaskPage[] }>({ queryKey: ['workstream-tasks', session.userId, id] })) {
      if (!data) continue;
      queryClient.setQueryData(k, {
        ...data,
        pages: data.pages.map((p) => ({ ...p, counts: addCounts(p.counts, delta, true) })),
      });
    }
  };
  const onTasksChange = (tasks: Task[]) =>
    queryClient.setQueryData<{ pages: TaskPage[]; pageParams: unknown[] }>(key, (data) => {
      if (!data) return data;
      let at = 0;
      const next = data.pages.map((p, i) => {
        const take = i === data.pages.length - 1 ? tasks.length - at : p.tasks.length;
        const slice = tasks.slice(at, at + take);
        at += take;
        return { ...p, tasks: slice };
      });
      return { ...data, pages: next };
    });
  return (
    <div className="rounded-lg border border-border bg-card p-4 sm:p-5">
      <TaskPanel
        scope={{ kind: 'workstream', id }}
        heading="Tasks"
        tasks={all}
        onTasksChange={onTasksChange}
        todoLimit={limit ? Number(limit) : undefined}
        onShowAll={limit ? () => undefined : undefined}
        workstream={{
          view,
          counts,
          onViewChange: setView,
          onCountsChange,
          nextCursor: pages.data.pages.at(-1)!.nextCursor,
          loadingMore: pages.isFetchingNextPage,
          onLoadMore: () => void pages.fetchNextPage(),
        }}
      />
    </div>
  );
}

function Harness() {
  const job = params.get('job');
  const workstream = params.get('workstream');
  return (
    <div className="mx-auto flex max-w-5xl flex-col gap-4 p-4 sm:p-6">
      {job ? <NoteHarness jobId={job} /> : workstream ? <WorkstreamHarness id={workstream} /> : <p>Give ?job= or ?workstream=.</p>}
    </div>
  );
}

createRoot(document.getElementById('root')!).render(
  <StrictMode>
    <QueryClientProvider client={client}>
      <QuorviAuthProvider value={session}>
        <Harness />
      </QuorviAuthProvider>
    </QueryClientProvider>
  </StrictMode>,
);
