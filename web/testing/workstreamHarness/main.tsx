// A development page that shows the Workstream brief, threads, review and map views in each of
// their states, against a scripted service inside the page:
//   ?view=brief|threads|thread|review|changes|sources|map&state=<state>
// The query cache is exposed as window.__harnessCache for the browser tests.
import './harness.css';
import { QueryClient, QueryClientProvider } from '@tanstack/react-query';
import { StrictMode, useState } from 'react';
import { createRoot } from 'react-dom/client';
import { setApiFetch, shouldRetryQuery } from '../../api';
import { QuorviAuthProvider, type AuthSession } from '../../auth';
import { BriefExplorePanel, WorkstreamBriefPanel, INITIAL_BRIEF_VIEW } from '../../workstreams/brief';
import { KnowledgeMap } from '../../workstreams/map';
import { ChangesView, ItemSourcesPanel, NeedsAttention, NeedsReview, type ItemTarget } from '../../workstreams/review';
import { workstreamKeys } from '../../workstreams/queryKeys';
import { ThreadList, ThreadReader, ThreadSummary } from '../../workstreams/threads';
import type { MemoryGraph } from '../../workstreams/types';
import * as fx from './fixtures';

const params = new URLSearchParams(window.location.search);
const view = params.get('view') ?? 'brief';
const state = params.get('state') ?? 'full';
const W = 'ws_demo';

const never = () => new Promise<Response>(() => {});
const reply = (body: unknown, status = 200) => new Response(JSON.stringify(body), { status, headers: { 'Content-Type': 'application/json' } });
const failure = (message: string, status = 503) => reply({ error: { code: 'SERVICE_UNAVAILABLE', message, details: null } }, status);

const requests: { method: string; path: string; body: unknown }[] = [];
(window as unknown as { __harnessRequests: typeof requests }).__harnessRequests = requests;

setApiFetch(async (input, init = {}) => {
  const url = new URL(String(input));
  const method = init.method ?? 'GET';
  requests.push({ method, path: url.pathname + url.search, body: typeof init.body === 'string' ? JSON.parse(init.body) : null });
  const path = url.pathname.replace(`/memory/projects/${W}`, '');
  if (path === '/brief' && method === 'GET') {
    if (state === 'loading') return never();
    if (state === 'error') return failure('Briefs are unavailable right now.');
    if (state === 'empty') return reply({ ...fx.briefReply(), brief: null });
    const now = new Date().toISOString();
    if (state === 'progress') return reply({ ...fx.briefReply(), brief: null, run: { status: 'running', target: { type: 'brief' }, scope: { type: 'adaptive' }, startedAt: now, createdAt: now, errorMessage: null } });
    if (state === 'unavailable') return reply({ ...fx.briefReply(), brief: null, workerAvailability: 'unavailable', run: { status: 'queued', target: { type: 'brief' }, scope: { type: 'adaptive' }, startedAt: null, createdAt: now, errorMessage: null } });
    return reply(fx.briefReply());
  }
  if (path === '/brief/refresh') return reply({ run: { status: 'queued' } }, 202);
  if (path === '/investigations/active') return reply({ investigation: null });
  if (path === '/investigations') return reply({ investigation: { id: 'inv_1', status: 'queued', attempt: 1, conversationId: 'c', turnId: 't', question: 'q', reasoningMode: 'standard', error: null, scope: { type: 'workstream' } } });
  return failure(`No harness reply for ${method} ${path}.`, 404);
});

const session: AuthSession = {
  isLoaded: true,
  isSignedIn: true,
  userId: 'user_harness',
  getToken: async () => 'tok',
  accountDisplayName: 'Harness',
  accountEmail: null,
  accountImageUrl: null,
  hasClerk: false,
  hasDevAuth: false,
  signOut: async () => {},
};

const client = new QueryClient({ defaultOptions: { queries: { retry: shouldRetryQuery, staleTime: 30_000, refetchOnWindowFocus: false } } });
(window as unknown as { __harnessCache: QueryClient }).__harnessCache = client;
if (state === 'evidence') client.setQueryData(workstreamKeys.briefView(W), { ...INITIAL_BRIEF_VIEW, versionId: fx.brief.id, observationId: 'obs_1' });
if (state === 'angle') client.setQueryData(workstreamKeys.briefView(W), { ...INITIAL_BRIEF_VIEW, versionId: fx.brief.id, angleId: 'angle_risks' });

const noop = () => {};
const serviceError = new Error('The service is not answering right now.');

function BriefHarness() {
  return (
    <div className="grid gap-4 xl:grid-cols-[minmax(0,1fr)_24rem]">
      <WorkstreamBriefPanel workstreamId={W} getToken={session.getToken} threads={fx.threads} />
      <BriefExplorePanel workstreamId={W} getToken={session.getToken} onOpenChat={noop} onInvestigate={noop} onClose={noop} />
    </div>
  );
}

function ThreadsHarness() {
  const threads = state === 'empty' ? [] : fx.threads;
  return (
    <div className="flex flex-col gap-6">
      <ThreadSummary
        threads={threads}
        heading="Connected threads"
        description="Related decisions, tasks, and questions are grouped into threads. Open one to see its details."
        onAskThread={noop}
        onOpenThread={noop}
        onShowAll={noop}
      />
      <ThreadList
        threads={threads}
        focusedThreadIds={state === 'focused' ? ['thr_0', 'thr_2'] : null}
        onAskThread={noop}
        onOpenThread={noop}
        onShowSources={noop}
        onShowAllThreads={noop}
        onCreateThread={noop}
        onRestoreAiOrganization={noop}
        isCreating={false}
        isRestoringAi={false}
      />
    </div>
  );
}

function ThreadHarness() {
  const system = state === 'system';
  const thread = system ? { ...fx.threads.at(-1)!, facts: fx.threadDetail.facts.slice(0, 4), evidence: [{}, {}] } : fx.threadDetail;
  return (
    <ThreadReader
      workstreamId={W}
      getToken={session.getToken}
      thread={thread}
      allThreads={fx.threads}
      onBack={noop}
      onAskThread={noop}
      onShowSources={noop}
      onRenameThread={noop}
      onSetStatus={noop}
      onMoveFact={noop}
      onDeleteThread={noop}
      isUpdating={false}
      isMovingFact={false}
      isDeleting={false}
    />
  );
}

function ReviewHarness() {
  const loading = state === 'loading';
  const empty = state === 'empty';
  return (
    <div className="flex flex-col gap-4">
      <NeedsAttention attention={empty ? [] : fx.attention} overview={fx.overview} pending={loading} onShowSources={noop} onShowThreads={noop} />
      <NeedsReview
        candidates={empty ? [] : fx.candidates}
        isLoading={loading}
        error={state === 'error' ? serviceError : null}
        isUpdating={false}
        onShowSources={noop}
        onUpdateStatus={noop}
        limit={2}
        onShowMore={noop}
      />
    </div>
  );
}

function ChangesHarness() {
  return (
    <ChangesView
      candidates={state === 'empty' ? [] : fx.candidates}
      events={state === 'empty' ? [] : fx.events}
      isLoading={state === 'loading'}
      error={state === 'error' ? serviceError : null}
      isUpdating={false}
      onShowCandidateSources={noop}
      onShowEventSources={noop}
      onUpdateStatus={noop}
    />
  );
}

function SourcesHarness() {
  const [target, setTarget] = useState<ItemTarget | null>({ kind: 'fact', id: 'f1', title: 'Waiting on legal sign-off for the pricing page' });
  return (
    <div className="ml-auto max-w-[26rem]">
      {target ? null : <p>Closed.</p>}
      <ItemSourcesPanel
        target={target}
        sources={state === 'empty' ? [] : fx.evidence}
        isLoading={state === 'loading'}
        error={state === 'error' ? serviceError : null}
        explanation={state === 'pending' ? fx.pendingExplanation : state === 'loading' || state === 'error' ? null : state === 'empty' ? { ...fx.explanation, statements: [], citations: [] } : fx.explanation}
        isExplanationLoading={state === 'loading'}
        onRefresh={noop}
        refreshError={state === 'error' ? new Error('The explanation could not be refreshed.') : null}
        onClose={() => setTarget(null)}
      />
    </div>
  );
}

const large = fx.generateGraph(1000, 3000);
const graphs: Record<string, MemoryGraph> = {
  full: fx.decisionsGraph(),
  selected: fx.decisionsGraph(),
  empty: { nodes: [], edges: [] },
  malformed: fx.malformedGraph,
  layered: { nodes: fx.decisionsGraph().nodes.filter((n) => n.type !== 'project').slice(0, 8), edges: fx.decisionsGraph().edges },
  large,
};

function MapHarness() {
  const [selected, setSelected] = useState<string | null>(state === 'selected' ? 'd0' : null);
  // A graph whose nodes cannot even be read shows what a drawing failure looks like.
  const graph =
    state === 'error'
      ? ({
          nodes: [
            {
              id: 'a',
              type: 'task',
              get label(): string {
                throw new Error('unreadable');
              },
            },
          ],
          edges: [],
        } as unknown as MemoryGraph)
      : (graphs[state] ?? graphs.full!);
  const item = selected !== null && selected !== 'project';
  return (
    <KnowledgeMap
      graph={graph}
      selectedNodeId={selected}
      evidence={item ? fx.evidence : []}
      isEvidenceLoading={false}
      evidenceError={null}
      explanation={item ? fx.explanation : null}
      isExplanationLoading={false}
      explanationError={null}
      onRefreshExplanation={item ? noop : undefined}
      onSelectNode={(node) => setSelected(node ? node.id : null)}
    />
  );
}

const VIEWS: Record<string, () => React.JSX.Element> = {
  brief: BriefHarness,
  threads: ThreadsHarness,
  thread: ThreadHarness,
  review: ReviewHarness,
  changes: ChangesHarness,
  sources: SourcesHarness,
  map: MapHarness,
};
const View = VIEWS[view] ?? BriefHarness;

createRoot(document.getElementById('root')!).render(
  <StrictMode>
    <QueryClientProvider client={client}>
      <QuorviAuthProvider value={session}>
        <main className="min-h-screen bg-background p-6 text-primary-text">
          <View />
        </main>
      </QuorviAuthProvider>
    </QueryClientProvider>
  </StrictMode>,
);
