// The investigation view in each of its states, for screenshots until the Workstream page hosts
// it, and the view followed through 10,000 events at 100 a second for
// bench/web/investigation-stream (never timed by run). An in-page stand-in answers the
// service's requests.
import { QueryClient, QueryClientProvider } from '@tanstack/react-query';
import { useState } from 'react';
import { setApiFetch } from '../../../api';
import { QuorviAuthProvider } from '../../../auth';
import { InvestigationPage, InvestigationProgress, initialLive, type LiveInvestigation } from '../../../workstreams/investigations';
import { readClientState } from '../../../workstreams/clientState';
import { workstreamKeys } from '../../../workstreams/queryKeys';
import type { InvestigationRecord } from '../../../workstreams/types';
import { defineCases } from '../registry';
import { BENCH_SESSION, sseFrame } from '../session';

const encoder = new TextEncoder();

const ANSWER =
  '**Short answer:** the team will ship the smaller release first.\n\nThe first Notes set the direction; later ones confirm it and name an owner for each follow-up.\n\n- **Still open:** whether the budget covers the second phase.\n- **Next check:** the review after the first release.';

function record(status: string, extra: Partial<InvestigationRecord> = {}): InvestigationRecord {
  return {
    investigation: {
      id: 'inv',
      status,
      attempt: 1,
      conversationId: 'conv',
      turnId: 'turn',
      question: 'What did we decide about the spring release?',
      reasoningMode: 'standard',
      error: null,
      scope: { type: 'workstream' },
    },
    response:
      status === 'completed'
        ? {
            answer: ANSWER,
            answerSegments: [
              { markdown: ANSWER.split('\n\n- ')[0]!, citationIds: ['n1', 'f1'] },
              { markdown: `- ${ANSWER.split('\n\n- ').slice(1).join('\n- ')}`, citationIds: ['w1', 'c1'] },
            ],
            citations: [
              { id: 'n1', kind: 'meeting', note: { title: 'Weekly product sync' }, source: { title: 'Summary' }, excerpt: 'We agreed to ship the smaller release first.' },
              { id: 'f1', kind: 'file', file: { title: 'Launch plan.pdf', location: 'Page 3' }, excerpt: 'Phase one: core flows only.' },
              { id: 'w1', kind: 'web', title: 'Release checklist', url: 'https://example.com/release-checklist' },
              { id: 'c1', kind: 'chat', conversationTitle: 'Budget questions', excerpt: 'Finance has not confirmed phase two.' },
            ],
          }
        : null,
    evidenceEligible: true,
    freshness: 'current',
    workerAvailability: 'available',
    ...extra,
  };
}

interface StreamScript {
  /** Events to send after the replayed sequence, with the pause before each. */
  events: (after: number) => AsyncGenerator<string>;
}

// Answers the record, the conversation and the event stream.
function installService(current: () => InvestigationRecord | null, script: StreamScript | null) {
  setApiFetch(async (input, init) => {
    const url = new URL(String(input));
    const path = url.pathname;
    if (path.endsWith('/events')) {
      if (!script) return new Response(sseFrame('complete', {}), { headers: { 'content-type': 'text/event-stream' } });
      const after = Number(url.searchParams.get('after') ?? 0);
      const source = script.events(after);
      const signal = init?.signal;
      const body = new ReadableStream<Uint8Array>({
        async pull(controller) {
          if (signal?.aborted) return controller.close();
          const next = await source.next();
          if (next.done) controller.close();
          else controller.enqueue(encoder.encode(next.value));
        },
        cancel() {
          void source.return(undefined);
        },
      });
      return new Response(body, { status: 200, headers: { 'content-type': 'text/event-stream' } });
    }
    if (path.includes('/assistant/conversations/')) return Response.json({ conversation: { id: 'conv', turns: [] } });
    if (path.endsWith('/cancel')) return Response.json(record('stopped', { response: null }));
    if (path.endsWith('/investigations') && init?.method === 'POST') return Response.json({ investigation: { id: 'inv-2' } });
    if (path.includes('/investigations/')) {
      const shown = current();
      // No record yet: the request stays open.
      return shown ? Response.json(shown) : new Promise<Response>(() => {});
    }
    return Response.json({ error: { code: 'NOT_FOUND', message: 'Not here.' } }, { status: 404 });
  });
}

const pause = (ms: number) => new Promise((resolve) => setTimeout(resolve, ms));

function Host({ initial, script }: { initial: InvestigationRecord | null; script: StreamScript | null }) {
  const [client] = useState(() => {
    installService(() => initial, script);
    return new QueryClient({ defaultOptions: { queries: { retry: false } } });
  });
  return (
    <QueryClientProvider client={client}>
      <QuorviAuthProvider value={BENCH_SESSION}>
        <div className="rounded-lg border border-border bg-card p-6">
          <InvestigationPage
            workstreamId="ws"
            investigationId="inv"
            getToken={BENCH_SESSION.getToken}
            onBack={() => {}}
            onContinueChat={() => {}}
            onInvestigate={() => {}}
          />
        </div>
      </QuorviAuthProvider>
    </QueryClientProvider>
  );
}

// A stream that writes the answer a few words at a time and then holds still, as a running
// investigation looks between two deltas.
const writing: StreamScript = {
  async *events(after) {
    const steps = [
      ['status', { activity: 'searching' }],
      ['reasoning', { text: 'Comparing the **decisions** in the three most recent Notes ' }],
      ['reasoning', { text: 'with the launch plan.' }],
      ['status', { activity: 'writing' }],
      ...ANSWER.split(/(?<=\s)/)
        .slice(0, 28)
        .map((text) => ['delta', { text }] as const),
    ] as const;
    for (const [i, [event, data]] of steps.entries()) {
      if (i + 1 <= after) continue;
      yield sseFrame(event, { ...data, sequence: i + 1 });
      await pause(20);
    }
    await pause(3_600_000);
  },
};

declare global {
  interface Window {
    __investigationBench?: {
      sent: number;
      count: number;
      perSecond: number;
      applied: () => number;
      done: boolean;
      startedAt: number;
      finishedAt: number;
      /** When the last event so far was applied, and the longest wait from sending to applying. */
      lastAppliedAt: number;
      worstLagMs: number;
      start: (count: number, perSecond: number) => void;
    };
  }
}

let sentAtOf: Map<number, number> | null = null;

// 10,000 events at 100 a second: mostly answer pieces, with status and reasoning between them.
function StreamBench() {
  const [client] = useState(() => new QueryClient({ defaultOptions: { queries: { retry: false } } }));
  const [started, setStarted] = useState(false);
  if (!window.__investigationBench) {
    const bench = {
      sent: 0,
      count: 10_000,
      perSecond: 100,
      done: false,
      startedAt: 0,
      finishedAt: 0,
      lastAppliedAt: 0,
      worstLagMs: 0,
      applied: () => readClientState<LiveInvestigation>(client, workstreamKeys.investigationLive('ws', 'inv'), initialLive()).sequence,
      start: (count: number, perSecond: number) => {
        bench.count = count;
        bench.perSecond = perSecond;
        bench.startedAt = performance.now();
        setStarted(true);
      },
    };
    window.__investigationBench = bench;
    const sentAt = new Map<number, number>();
    let seen = 0;
    client.getQueryCache().subscribe(() => {
      const sequence = bench.applied();
      if (sequence === seen) return;
      const now = performance.now();
      for (let n = seen + 1; n <= sequence; n += 1) {
        bench.worstLagMs = Math.max(bench.worstLagMs, now - (sentAt.get(n) ?? now));
        sentAt.delete(n);
      }
      seen = sequence;
      bench.lastAppliedAt = now;
    });
    sentAtOf = sentAt;
    installService(() => record('running'), {
      async *events(after) {
        const bench = window.__investigationBench!;
        const gap = 1000 / bench.perSecond;
        for (let n = after + 1; n <= bench.count; n += 1) {
          const due = bench.startedAt + n * gap;
          const wait = due - performance.now();
          if (wait > 0) await pause(wait);
          const event = n % 50 === 0 ? 'status' : n % 25 === 0 ? 'reasoning' : 'delta';
          const data = event === 'status' ? { activity: n % 100 === 0 ? 'writing' : 'checking_sources' } : { text: event === 'reasoning' ? 'Checking one more source. ' : `word${n % 97} ` };
          bench.sent = n;
          sentAtOf?.set(n, performance.now());
          yield sseFrame(event, { ...data, sequence: n });
        }
        bench.done = true;
        bench.finishedAt = performance.now();
        await pause(3_600_000);
      },
    });
  }
  return (
    <QueryClientProvider client={client}>
      <QuorviAuthProvider value={BENCH_SESSION}>
        <div className="rounded-lg border border-border bg-card p-6">
          {started ? (
            <InvestigationPage workstreamId="ws" investigationId="inv" getToken={BENCH_SESSION.getToken} onBack={() => {}} onContinueChat={() => {}} onInvestigate={() => {}} />
          ) : (
            <p>Waiting for start</p>
          )}
        </div>
      </QuorviAuthProvider>
    </QueryClientProvider>
  );
}

export const cases = defineCases(
  { name: 'investigation-opening', description: 'investigation view before its record arrives', render: () => <Host initial={null} script={null} /> },
  { name: 'investigation-queued', description: 'queued investigation', render: () => <Host initial={record('queued')} script={null} /> },
  { name: 'investigation-writing', description: 'running investigation, answer streaming', render: () => <Host initial={record('running')} script={writing} /> },
  { name: 'investigation-complete', description: 'finished investigation with four kinds of source', render: () => <Host initial={record('completed', { freshness: 'new_context' })} script={null} /> },
  {
    name: 'investigation-evidence-changed',
    description: 'finished investigation whose evidence changed',
    render: () => <Host initial={record('completed', { evidenceEligible: false })} script={null} />,
  },
  {
    name: 'investigation-unavailable',
    description: 'queued investigation while the worker is unavailable',
    render: () => <Host initial={record('queued', { workerAvailability: 'unavailable' })} script={null} />,
  },
  {
    name: 'investigation-failed',
    description: 'failed investigation',
    render: () => <Host initial={{ ...record('failed'), investigation: { ...record('failed').investigation, error: 'The investigation could not finish. Try again.' } }} script={null} />,
  },
  {
    name: 'investigation-progress-pieces',
    description: 'the progress pieces on their own',
    render: () => (
      <div className="flex flex-col gap-4 rounded-lg border border-border bg-card p-6">
        <InvestigationProgress queued={false} activity="searching_web" reasoning="Looking at **two** public sources." />
        <InvestigationProgress queued availability="degraded" activity={null} reasoning="" />
        <InvestigationProgress queued={false} complete activity="writing" reasoning="Compared the three Notes." />
      </div>
    ),
  },
  { name: 'investigation-stream', description: 'the investigation view at 100 events a second', render: () => <StreamBench /> },
);
