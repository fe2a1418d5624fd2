// The assistant's panel, history and messages in every state, for screenshots, and a long
// answer streamed at 50 deltas a second for bench/web/assistant-stream (never timed by run).
import { QueryClient, QueryClientProvider } from '@tanstack/react-query';
import { MessageSquareText } from 'lucide-react';
import { useEffect, useRef, useState, type ReactNode } from 'react';
import { setApiFetch } from '../../../api';
import {
  AssistantConversation,
  AssistantMessageView,
  AssistantPanel,
  AssistantProgress,
  CopyConversationButton,
  QuestionComposer,
  StreamedTextQueue,
  UserMessage,
  askNote,
  errorText,
  finalToAnswer,
  messagesFromConversation,
  updateAssistant,
  withStatus,
  withStreamedText,
  workingMessage,
  type ChatMessage,
  type Conversation,
  type ServiceCitation,
} from '../../../assistant';
import { libraryCitations } from '../../../assistant/askNotes/citations';
import { QuorviAuthProvider } from '../../../auth';
import { defineCases } from '../registry';
import { BENCH_SESSION, sseFrame } from '../session';

const encoder = new TextEncoder();

const citations: ServiceCitation[] = [
  {
    id: 'c1',
    kind: 'note',
    note: { id: 'job-1', title: 'Weekly product sync', mode: 'meeting', createdAt: '2026-05-12T09:30:00Z' },
    source: { type: 'summary', title: 'Summary' },
    excerpt: 'We agreed to ship the upload fix on Friday and keep the flag off until support is briefed.',
  },
  { id: 'c2', kind: 'web', title: 'Status page', url: 'https://status.example.test/upload' },
];

const ANSWER =
  'The team agreed to ship the **upload fix** on Friday.\n\n- Keep the feature flag off until support is briefed.\n- Dana owns the release notes.';

function turn(id: string, ordinal: number, question: string, over: Record<string, unknown> = {}) {
  return { id, ordinal, status: 'completed', userContent: question, createdAt: '2026-05-12T10:00:00Z', answer: ANSWER, grounding: 'note', citations, ...over };
}

const SAVED: Record<string, Conversation> = {
  launch: {
    id: 'launch',
    title: 'What did we decide about the launch?',
    turns: [turn('t2', 2, 'What did we decide about the launch?'), turn('t3', 3, 'Who owns the release notes?')],
    nextTurnCursor: 'older',
  },
  budget: { id: 'budget', title: 'Budget questions', turns: [turn('b1', 1, 'Is the budget settled?')] },
};

// A small stand-in for the service inside the page: saved chats, and answers streamed over time.
function installFakeService() {
  setApiFetch((async (input: RequestInfo | URL, init: RequestInit = {}) => {
    const url = new URL(String(input));
    const path = url.pathname;
    if (path === '/billing/me') {
      return Response.json({ billing: { capabilities: { deepReasoning: true }, usage: { deepReasoningAnswers: { remaining: 3 } } } });
    }
    if (path === '/assistant/conversations' && (init.method ?? 'GET') === 'GET') {
      const later = url.searchParams.get('cursor') === 'more';
      return Response.json(
        later
          ? { conversations: [{ id: 'old', title: 'Kick-off notes', lastMessageAt: '2026-04-02T10:00:00Z' }], nextCursor: null }
          : {
              conversations: [
                { id: 'launch', title: 'What did we decide about the launch?', lastMessageAt: '2026-05-12T10:00:00Z' },
                { id: 'budget', title: 'Budget questions', lastMessageAt: '2026-05-10T10:00:00Z' },
                { id: 'hiring', title: 'Which candidates moved to the final round of interviews?', lastMessageAt: '2026-05-03T10:00:00Z' },
              ],
              nextCursor: 'more',
            },
      );
    }
    const conversation = /^\/assistant\/conversations\/([^/]+)$/.exec(path);
    if (conversation && (init.method ?? 'GET') === 'GET') {
      const id = conversation[1]!;
      if (url.searchParams.get('turnCursor') === 'older') {
        return Response.json({ conversation: { id, turns: [turn('t1', 1, 'What is the launch date?')] } });
      }
      return Response.json({ conversation: SAVED[id] ?? { id, turns: [turn(`${id}-1`, 1, 'Earlier question')] } });
    }
    if (path.endsWith('/stream')) {
      const signal = init.signal;
      const events: Array<[number, string]> = [
        [0, sseFrame('accepted', { conversationId: 'live', turnId: 'live-1', title: 'Live question' })],
        [200, sseFrame('status', { activity: 'understanding' })],
        [700, sseFrame('status', { activity: 'Checking this note' })],
        [900, sseFrame('reasoning', { text: 'Looking for the decision and its owner.' })],
        [1500, sseFrame('status', { activity: 'writing' })],
        ...ANSWER.split(/(?<= )/).map((text, i): [number, string] => [1800 + i * 90, sseFrame('delta', { text })]),
      ];
      const end = 1800 + ANSWER.split(/(?<= )/).length * 90 + 200;
      events.push([end, sseFrame('complete', { answer: ANSWER, citations })]);
      const body = new ReadableStream<Uint8Array>({
        start(controller) {
          const timers = events.map(([at, text], i) =>
            setTimeout(() => {
              controller.enqueue(encoder.encode(text));
              if (i === events.length - 1) controller.close();
            }, at),
          );
          signal?.addEventListener('abort', () => timers.forEach(clearTimeout));
        },
      });
      return new Response(body, { status: 200, headers: { 'content-type': 'text/event-stream' } });
    }
    return Response.json({ error: { code: 'NOT_FOUND', message: `No stand-in for ${path}.` } }, { status: 404 });
  }) as typeof fetch);
}

function Providers({ children }: { children: ReactNode }) {
  const [client] = useState(() => new QueryClient({ defaultOptions: { queries: { retry: false } } }));
  installFakeService();
  return (
    <QueryClientProvider client={client}>
      <QuorviAuthProvider value={BENCH_SESSION}>{children}</QuorviAuthProvider>
    </QueryClientProvider>
  );
}

const now = '2026-05-12T10:04:00Z';

// Every state a message can be in, as one conversation.
const STATES: ChatMessage[] = [
  { id: 'u1', role: 'user', content: 'What did we decide about the launch?', createdAt: now },
  {
    id: 'a1',
    role: 'assistant',
    status: 'done',
    activities: ['understanding', 'searching', 'writing'],
    answer: { answer: ANSWER, citations },
    createdAt: now,
  },
  { id: 'u2', role: 'user', content: 'And the budget?', createdAt: now },
  { id: 'a2', role: 'assistant', status: 'error', turnId: 't9', message: 'The assistant couldn’t finish this answer.' },
  { id: 'u3', role: 'user', content: 'Who owns the release notes?', createdAt: now },
  {
    id: 'a3',
    role: 'assistant',
    status: 'working',
    activities: ['understanding', 'searching'],
    currentActivity: 'searching',
    reasoningSummary: 'Looking for the **owner** in the action items.',
  },
];

function MessageList({ messages }: { messages: ChatMessage[] }) {
  return (
    <div className="flex flex-col gap-4">
      {messages.map((message) =>
        message.role === 'user' ? (
          <UserMessage key={message.id} content={message.content} createdAt={message.createdAt} />
        ) : message.role === 'assistant' ? (
          <AssistantMessageView
            key={message.id}
            message={message}
            scope="single-note"
            mapCitations={libraryCitations}
            onRetry={() => {}}
          />
        ) : null,
      )}
    </div>
  );
}

// A note question panel as a person uses it: asks stream in, saved chats open.
function LiveNoteChat({ layout }: { layout: 'overlay' | 'page' }) {
  const [messages, setMessages] = useState<ChatMessage[]>(layout === 'overlay' ? STATES : []);
  const [value, setValue] = useState('');
  const [busy, setBusy] = useState(false);
  const [conversationId, setConversationId] = useState<string | null>(null);
  const [width, setWidth] = useState(480);
  const queue = useRef(new StreamedTextQueue());
  const ask = async (question: string) => {
    const id = `m-${Date.now()}`;
    setMessages((list) => [...list, { id: `${id}-u`, role: 'user', content: question, createdAt: new Date().toISOString() }, workingMessage(id)]);
    setValue('');
    setBusy(true);
    const change = (fn: Parameters<typeof updateAssistant>[2]) => setMessages((list) => updateAssistant(list, id, fn));
    try {
      const final = await askNote({ jobId: 'job-1', question, conversationId: conversationId ?? undefined }, BENCH_SESSION.getToken, {
        onAccepted: (a) => setConversationId(a.conversationId),
        onStatus: (activity) => change((m) => withStatus(m, activity)),
        onReasoning: (summary) => change((m) => ({ ...m, reasoningSummary: summary })),
        onDelta: (text) => queue.current.enqueue(id, text, (increment) => change((m) => withStreamedText(m, increment))),
      });
      await queue.current.waitFor(id);
      change((m) => ({ ...m, status: 'done', answer: finalToAnswer(final), createdAt: new Date().toISOString() }));
    } catch (error) {
      change((m) => ({ ...m, status: 'error', message: errorText(error) }));
    } finally {
      queue.current.reset(id);
      setBusy(false);
    }
  };
  const panel = (
    <AssistantPanel
      title="Ask this note"
      label="Ask this note"
      icon={<MessageSquareText aria-hidden="true" className="size-4" />}
      description={layout === 'page' ? 'Weekly product sync' : undefined}
      isOpen
      onClose={() => {}}
      desktopLayout={layout}
      resize={layout === 'overlay' ? { label: 'Resize Ask this note', minWidth: 360, maxWidth: 720, width, onWidthChange: setWidth } : undefined}
      headerActions={
        <>
          <CopyConversationButton messages={messages} />
          <AssistantConversation
            scope="note"
            jobId="job-1"
            selectedId={conversationId}
            onNew={() => {
              setMessages([]);
              setConversationId(null);
            }}
            onSelect={(conversation) => {
              setConversationId(conversation.id);
              setMessages(messagesFromConversation(conversation, 'note'));
            }}
          />
        </>
      }
      body={
        messages.length === 0 ? (
          <p className="text-sm text-muted-text">Questions and answers will appear here like a short message thread.</p>
        ) : (
          <MessageList messages={messages} />
        )
      }
      footer={
        <QuestionComposer
          id="job-assistant-question"
          label="Question for this note"
          value={value}
          placeholder="Ask about decisions, blockers, actions..."
          submitLabel="Ask"
          isSubmitting={busy}
          onChange={setValue}
          onSubmit={() => void ask(value.trim())}
        />
      }
    />
  );
  return layout === 'page' ? (
    <div className="overflow-hidden rounded-lg border border-border bg-card" style={{ height: 760 }}>
      {panel}
    </div>
  ) : (
    panel
  );
}

// The long answer of the streaming bench: 20,000 characters in 200 deltas, 50 a second.
const LONG = (() => {
  const paragraph =
    'The review found that the **upload path** holds up under load, with p95 latency of $t_{95} = 260$ ms, and that the retry budget covers the nightly spikes. ';
  let text = '## Findings\n\n';
  let n = 1;
  while (text.length < 20_000) {
    text += `${n % 6 === 0 ? `\n\n### Part ${n / 6}\n\n` : ''}- ${paragraph}\n`;
    n += 1;
  }
  return text.slice(0, 20_000);
})();
const DELTA_CHARS = 100;

declare global {
  interface Window {
    __assistantStream?: { done: boolean; deltas: number };
  }
}

function StreamingAnswer() {
  const [message, setMessage] = useState<ChatMessage>(workingMessage('bench'));
  useEffect(() => {
    const queue = new StreamedTextQueue();
    const state = { done: false, deltas: 0 };
    window.__assistantStream = state;
    let sent = 0;
    const timer = setInterval(() => {
      sent = Math.min(LONG.length, sent + DELTA_CHARS);
      state.deltas += 1;
      queue.enqueue('bench', LONG.slice(0, sent), (increment) =>
        setMessage((m) => (m.role === 'assistant' ? withStreamedText(m, increment) : m)),
      );
      if (sent >= LONG.length) {
        clearInterval(timer);
        void queue.waitFor('bench').then(() => {
          setMessage((m) => (m.role === 'assistant' ? { ...m, status: 'done', answer: { answer: LONG, citations } } : m));
          requestAnimationFrame(() => (state.done = true));
        });
      }
    }, 20);
    return () => clearInterval(timer);
  }, []);
  return message.role === 'assistant' ? (
    <AssistantMessageView message={message} scope="single-note" mapCitations={libraryCitations} />
  ) : null;
}

export const cases = defineCases(
  {
    name: 'assistant-panel-overlay',
    description: 'the side panel with every message state and the history popover',
    render: () => (
      <Providers>
        <LiveNoteChat layout="overlay" />
      </Providers>
    ),
  },
  {
    name: 'assistant-panel-page',
    description: 'the full-page chat with its history sidebar',
    render: () => (
      <Providers>
        <LiveNoteChat layout="page" />
      </Providers>
    ),
  },
  {
    name: 'assistant-progress',
    description: 'progress: thinking, a known step, and the finished process list',
    render: () => (
      <div className="flex max-w-md flex-col gap-4">
        <AssistantProgress scope="library" />
        <AssistantProgress scope="library" activities={['understanding', 'choosing_context', 'searching']} reasoningSummary="Comparing the **two launch reviews**." />
        <AssistantProgress scope="library" activities={['understanding', 'searching', 'writing']} complete />
      </div>
    ),
  },
  {
    name: 'assistant-stream-20k',
    description: 'a 20,000-character answer streamed at 50 deltas a second',
    render: () => <StreamingAnswer />,
  },
);
