import { useQuery, useQueryClient } from '@tanstack/react-query';
import { ArrowLeft, MessagesSquare, Square } from 'lucide-react';
import { useCallback, useEffect, useLayoutEffect, useMemo, useRef, useState, type ReactNode } from 'react';
import { useNavigate } from 'react-router';
import { useQuorviAuth } from '../../auth';
import { errorText, finalToAnswer, finishedCount, COULD_NOT_ANSWER } from '../../assistant/chatMessages';
import { newClientMessageId } from '../../assistant/clientMessageId';
import { getConversation, listConversations } from '../../assistant/conversations';
import { CopyConversationButton } from '../../assistant/CopyConversationButton';
import { AssistantConversation } from '../../assistant/history/AssistantConversation';
import { HistoryLayout } from '../../assistant/panel/HistoryLayout';
import { QuestionComposer } from '../../assistant/QuestionComposer';
import { retryTurn } from '../../assistant/assistantStream';
import { streamTurn } from '../../assistant/streamTurn';
import type { ChatMessage, Conversation, ConversationTurn, FinalAnswer, ReasoningMode } from '../../assistant/types';
import { UserMessage } from '../../assistant/UserMessage';
import { Button } from '../../kit';
import {
  cancelInvestigation,
  forgetWorkingMemory,
  getActiveInvestigation,
  listWorkingMemory,
  retryInvestigation,
  startInvestigation,
  updateWorkingMemory,
} from '../endpoints';
import { useInvestigation } from '../investigations/useInvestigation';
import { workstreamKeys } from '../queryKeys';
import type { InvestigationRecord, WorkingMemoryEntry } from '../types';
import { ChatAssistantMessage, type ChatEntry } from './ChatMessages';
import {
  CHAT_ACTIVITIES,
  CHOOSE_WORKSTREAM,
  ENDED_EARLY,
  THREAD_PROMPTS,
  WORKSTREAM_PROMPTS,
  conversationSignature,
  memoryKindLabel,
  memoryOrigin,
  memorySignature,
  nextFollow,
  pollMemory,
  readChatEvent,
} from './logic';

export interface WorkstreamChatProps {
  projectId: string | null;
  threadId?: string | null;
  threadName?: string | null;
  disabled?: boolean;
  isActive?: boolean;
  onBackToThread?: () => void;
  requestedConversationId?: string | null;
  investigationId?: string | null;
  onInvestigationAccepted?: (investigationId: string) => void;
  briefArtifact?: { briefId: string; angleId: string | null } | null;
  standalone?: boolean;
  emptyProject?: boolean;
  contextHeader?: ReactNode;
  onNewChat?: () => void;
}

type Entry = ChatMessage | ChatEntry;

const EVIDENCE_CHANGED = 'Supporting evidence changed. Retry with current evidence.';
const STOPPED = 'Investigation stopped.';

function rebuild(conversation: Conversation): Entry[] {
  const out: Entry[] = [];
  for (const turn of conversation.turns) {
    out.push({ id: `${turn.id}-user`, role: 'user', content: turn.userContent ?? '', createdAt: turn.createdAt ?? '' });
    const id = `${turn.id}-assistant`;
    const investigationId = typeof turn.investigationId === 'string' ? turn.investigationId : null;
    if (turn.status === 'completed') {
      out.push({
        id,
        role: 'assistant',
        status: 'done',
        turnId: turn.id,
        createdAt: (turn.completedAt as string | undefined) ?? turn.createdAt,
        answer: {
          answer: typeof turn.answer === 'string' ? turn.answer : '',
          grounding: turn.grounding === 'workstream' ? 'workstream' : 'general',
          sourceKinds: turn.sourceKinds,
          answerSegments: turn.answerSegments,
          citations: turn.citations,
          matchedNotes: turn.matchedNotes,
        },
      });
    } else if (turn.status === 'failed') {
      out.push({
        id,
        role: 'assistant',
        status: 'error',
        turnId: turn.id,
        message: turn.errorMessage || COULD_NOT_ANSWER,
        investigationId,
        attempt: typeof turn.retryCount === 'number' ? turn.retryCount : undefined,
      });
    } else {
      out.push({ id, role: 'assistant', status: 'working', activities: [], turnId: turn.id, createdAt: turn.createdAt });
    }
  }
  return out;
}

function hasPending(conversation: Conversation): boolean {
  return conversation.turns.some((t: ConversationTurn) => t.status === 'pending');
}

const nextFrame = (fn: () => void) =>
  typeof requestAnimationFrame === 'function' ? requestAnimationFrame(fn) : setTimeout(fn, 0);

export function WorkstreamChat({
  projectId,
  threadId = null,
  threadName = null,
  disabled = false,
  isActive = true,
  onBackToThread,
  requestedConversationId = null,
  investigationId = null,
  onInvestigationAccepted,
  briefArtifact = null,
  standalone = false,
  emptyProject = false,
  contextHeader,
  onNewChat,
}: WorkstreamChatProps) {
  const { getToken } = useQuorviAuth();
  const client = useQueryClient();
  const navigate = useNavigate();
  const w = projectId ?? '';

  const [input, setInput] = useState('');
  const [messages, setMessages] = useState<Entry[]>([]);
  const [conversationId, setConversationId] = useState<string | null>(null);
  const [threadOverride, setThreadOverride] = useState<string | null | undefined>(undefined);
  const [newChat, setNewChat] = useState(false);
  const [leftInvestigation, setLeftInvestigation] = useState<string | null>(null);
  const [retryingId, setRetryingId] = useState<string | null>(null);
  const [asking, setAsking] = useState(false);
  const [investigationError, setInvestigationError] = useState<string | null>(null);
  const [editing, setEditing] = useState<{ id: string; draft: string } | null>(null);
  const following = useRef(true);
  const [followTick, setFollowTick] = useState(0);
  const abort = useRef<AbortController | null>(null);
  const memoryRun = useRef(0);
  const memoryBaseline = useRef<string>('[]');
  const counter = useRef(0);
  const busy = useRef(false);
  const listRef = useRef<HTMLDivElement>(null);
  const composerRef = useRef<HTMLTextAreaElement>(null);
  const shownSignature = useRef<string | null>(null);

  const followedId = investigationId && investigationId !== leftInvestigation ? investigationId : null;
  const investigation = useInvestigation(w, followedId, getToken);
  const record = investigation.status.data as InvestigationRecord | undefined;
  const followedThread =
    followedId && investigation.row?.scope.type === 'thread' ? (investigation.row.scope as { threadId: string }).threadId : null;
  const chatThread = threadOverride !== undefined ? threadOverride : followedId ? followedThread : threadId;
  const inThread = Boolean(chatThread);
  const name = chatThread === threadId ? threadName : null;

  const memory = useQuery({
    queryKey: workstreamKeys.workingMemory(w),
    queryFn: () => listWorkingMemory(getToken, w),
    enabled: Boolean(projectId) && isActive,
  });

  const follow = useCallback(() => {
    following.current = true;
    setFollowTick((n) => n + 1);
  }, []);

  // Leaving the chat ends a running answer and the memory poll.
  useEffect(
    () => () => {
      abort.current?.abort();
      memoryRun.current += 1;
    },
    [],
  );

  const startMemoryPoll = useCallback(() => {
    const mine = ++memoryRun.current;
    void pollMemory({
      baseline: memoryBaseline.current,
      isCurrent: () => memoryRun.current === mine,
      fetch: async () => {
        await client.refetchQueries({ queryKey: workstreamKeys.workingMemory(w), exact: true });
        return client.getQueryData<{ memories: WorkingMemoryEntry[] }>(workstreamKeys.workingMemory(w))?.memories;
      },
    });
  }, [client, w]);

  const takeBaseline = () => {
    memoryBaseline.current = memorySignature(
      client.getQueryData<{ memories: WorkingMemoryEntry[] }>(workstreamKeys.workingMemory(w))?.memories,
    );
  };

  const change = (id: string, fn: (m: ChatEntry) => ChatEntry) =>
    setMessages((current) => current.map((m) => (m.id === id && m.role === 'assistant' ? fn(m as ChatEntry) : m)));

  const showConversation = useCallback(
    (conversation: Conversation) => {
      // The history control hands the same pending conversation over every 2 s; only a change rebuilds the chat.
      const signature = conversationSignature(conversation as never);
      if (shownSignature.current === signature) return;
      shownSignature.current = signature;
      setLeftInvestigation(investigationId);
      setThreadOverride(typeof conversation.threadId === 'string' ? conversation.threadId : null);
      setConversationId(conversation.id);
      setMessages(rebuild(conversation));
      follow();
      if (hasPending(conversation) && projectId) {
        void getActiveInvestigation(getToken, projectId)
          .then(({ investigation: active }) => {
            if (!active || active.conversationId !== conversation.id) return;
            if (onInvestigationAccepted) onInvestigationAccepted(active.id);
            else navigate(`/workstreams/${encodeURIComponent(projectId)}/chat?investigation=${encodeURIComponent(active.id)}`);
          })
          .catch(() => {});
      }
    },
    [follow, getToken, investigationId, navigate, onInvestigationAccepted, projectId],
  );

  // Opening the requested, else the latest, conversation once per id.
  const opened = useRef(new Set<string>());
  const autoOpen = isActive && messages.length === 0 && !conversationId && !newChat && !followedId && !briefArtifact && Boolean(projectId);
  const latest = useQuery({
    queryKey: workstreamKeys.latestConversations(w, threadId),
    queryFn: () =>
      listConversations(getToken, { scope: threadId ? 'thread' : 'workstream', projectId: w, threadId: threadId ?? undefined }),
    enabled: autoOpen && !requestedConversationId,
  });
  const wantedId = requestedConversationId ?? latest.data?.conversations?.[0]?.id ?? null;
  useEffect(() => {
    if (!autoOpen || !wantedId || opened.current.has(wantedId)) return;
    opened.current.add(wantedId);
    let live = true;
    getConversation(getToken, wantedId)
      .then((conversation) => {
        if (live) showConversation(conversation);
      })
      .catch(() => opened.current.delete(wantedId));
    return () => {
      live = false;
    };
  }, [autoOpen, wantedId, getToken, showConversation]);

  // Investigation mode: the conversation's turns with the investigation's own turn live.
  const investigationMessages = useMemo<Entry[] | null>(() => {
    const row = investigation.row;
    if (!followedId || !row) return null;
    const history = investigation.history.data as Conversation | undefined;
    const base = history ? rebuild(history).filter((m) => !m.id.startsWith(`${row.turnId}-`)) : [];
    const live = investigation.live;
    const active = investigation.active;
    const response = investigation.response;
    let assistant: ChatEntry;
    if (active) {
      const text = response?.answer ?? live.text;
      assistant = {
        id: `${row.turnId}-assistant`,
        role: 'assistant',
        status: text ? 'streaming' : 'working',
        turnId: row.turnId,
        answer: { answer: text, grounding: 'workstream', answerSegments: response?.answerSegments ?? [], citations: response?.citations as never },
        reasoningSummary: live.reasoning,
        currentActivity: CHAT_ACTIVITIES.includes(live.activity as never) ? (live.activity as never) : undefined,
      };
    } else if (record?.evidenceEligible === false || row.status !== 'completed') {
      assistant = {
        id: `${row.turnId}-assistant`,
        role: 'assistant',
        status: 'error',
        turnId: row.turnId,
        message: record?.evidenceEligible === false ? EVIDENCE_CHANGED : row.error || STOPPED,
        investigationId: row.id,
        attempt: row.attempt,
      };
    } else {
      assistant = {
        id: `${row.turnId}-assistant`,
        role: 'assistant',
        status: 'done',
        turnId: row.turnId,
        reasoningSummary: live.reasoning || undefined,
        answer: {
          answer: response?.answer ?? '',
          grounding: 'workstream',
          answerSegments: response?.answerSegments ?? [],
          citations: response?.citations as never,
        },
      };
    }
    return [...base, { id: `${row.turnId}-user`, role: 'user', content: row.question, createdAt: '' }, assistant];
  }, [followedId, investigation.row, investigation.history.data, investigation.live, investigation.active, investigation.response, record]);

  const shown = investigationMessages ?? messages;
  const answering = asking || shown.some((m) => m.role === 'assistant' && (m.status === 'working' || m.status === 'streaming'));
  const followedLoading = Boolean(followedId) && !investigation.row;

  // While following, growth of the list keeps the end in view.
  useLayoutEffect(() => {
    if (!following.current) return;
    nextFrame(() => {
      const box = listRef.current;
      if (box) box.scrollTop = box.scrollHeight;
    });
  }, [shown, followTick]);

  useEffect(() => {
    const box = listRef.current;
    if (!box || typeof ResizeObserver === 'undefined') return;
    const observer = new ResizeObserver(() => {
      if (following.current) box.scrollTop = box.scrollHeight;
    });
    observer.observe(box);
    return () => observer.disconnect();
  }, []);

  const lastTop = useRef(0);
  const onScroll = () => {
    const box = listRef.current;
    if (!box) return;
    const distance = box.scrollHeight - box.scrollTop - box.clientHeight;
    following.current = nextFollow(following.current, lastTop.current, box.scrollTop, distance);
    lastTop.current = box.scrollTop;
  };

  useEffect(() => {
    if (!isActive) return;
    composerRef.current?.focus({ preventScroll: true });
  }, [isActive]);

  const canHandOver = Boolean(onInvestigationAccepted) && (Boolean(followedId) || Boolean(briefArtifact));

  const askInvestigation = async (question: string, mode: ReasoningMode) => {
    if (!projectId) return;
    setAsking(true);
    setInvestigationError(null);
    try {
      const body: Record<string, unknown> = { question, reasoningMode: mode, clientMessageId: newClientMessageId() };
      if (followedId && investigation.row) {
        body.conversationId = investigation.row.conversationId;
        body.investigationId = investigation.row.id;
      } else if (conversationId) body.conversationId = conversationId;
      else if (briefArtifact) {
        body.briefId = briefArtifact.briefId;
        if (briefArtifact.angleId) body.angleId = briefArtifact.angleId;
      } else if (investigationId) body.investigationId = investigationId;
      const reply = await startInvestigation(getToken, projectId, body as never);
      setInput('');
      setThreadOverride(undefined);
      follow();
      onInvestigationAccepted?.(reply.investigation.id);
    } catch (error) {
      setInvestigationError(errorText(error));
    } finally {
      setAsking(false);
    }
  };

  const ask = async (question: string, mode: ReasoningMode) => {
    const text = question.trim();
    if (text === '' || disabled || busy.current || answering) return;
    if (canHandOver) {
      await askInvestigation(text, mode);
      return;
    }
    busy.current = true;
    setAsking(true);
    counter.current += 1;
    const userId = `workstream-assistant-message-${counter.current}`;
    counter.current += 1;
    const assistantId = `workstream-assistant-message-${counter.current}`;
    setMessages((current) => [
      ...current,
      { id: userId, role: 'user', content: text, createdAt: new Date().toISOString() },
      { id: assistantId, role: 'assistant', status: 'working', activities: [], createdAt: new Date().toISOString() },
    ]);
    setInput('');
    follow();
    takeBaseline();
    const controller = new AbortController();
    abort.current = controller;
    try {
      if (!projectId) throw new Error(CHOOSE_WORKSTREAM);
      const clientMessageId = newClientMessageId();
      const path = conversationId
        ? `/assistant/conversations/${encodeURIComponent(conversationId)}/stream`
        : '/assistant/conversations/stream';
      const body = conversationId
        ? { question: text, clientMessageId, reasoningMode: mode, scopeSnapshot: chatThread ? { projectId, threadId: chatThread } : { projectId } }
        : {
            scope: chatThread ? { type: 'thread', projectId, threadId: chatThread } : { type: 'workstream', projectId },
            question: text,
            clientMessageId,
            reasoningMode: mode,
          };
      let final: FinalAnswer | null = null;
      await streamTurn(
        path,
        getToken,
        { method: 'POST', headers: { 'Content-Type': 'application/json' }, body: JSON.stringify(body), signal: controller.signal },
        async (event) => {
          const effect = readChatEvent(event);
          if (effect.kind === 'accepted') {
            setConversationId(effect.conversationId);
            change(assistantId, (m) => ({ ...m, turnId: effect.turnId }));
          } else if (effect.kind === 'change') {
            change(assistantId, effect.change);
            if (effect.yieldAfter) await new Promise((resolve) => setTimeout(resolve, 0));
          } else if (effect.kind === 'complete') {
            final = effect.final;
          }
        },
      );
      if (!final) throw new Error(ENDED_EARLY);
      const answer = finalToAnswer(final);
      change(assistantId, (m) => ({ ...m, status: 'done', answer, createdAt: new Date().toISOString() }));
      startMemoryPoll();
    } catch (error) {
      if (controller.signal.aborted) return;
      change(assistantId, (m) => ({ ...m, status: 'error', message: errorText(error) }));
    } finally {
      if (abort.current === controller) abort.current = null;
      busy.current = false;
      setAsking(false);
    }
  };

  const retry = async (message: ChatEntry) => {
    if (!message.turnId || retryingId) return;
    if (message.investigationId && projectId) {
      setRetryingId(message.id);
      setInvestigationError(null);
      try {
        const reply = await retryInvestigation(getToken, projectId, message.turnId, message.attempt ?? 0);
        const key = workstreamKeys.investigation(projectId, reply.investigation.id);
        client.setQueryData<InvestigationRecord>(key, {
          investigation: reply.investigation,
          response: null,
          evidenceEligible: true,
          freshness: 'current',
        });
        void client.invalidateQueries({ queryKey: key });
        void client.invalidateQueries({ queryKey: workstreamKeys.conversation(reply.investigation.conversationId) });
        setLeftInvestigation(null);
        follow();
        onInvestigationAccepted?.(reply.investigation.id);
      } catch (error) {
        setInvestigationError(errorText(error));
      } finally {
        setRetryingId(null);
      }
      return;
    }
    if (!conversationId) return;
    setRetryingId(message.id);
    takeBaseline();
    change(message.id, (m) => ({ ...m, status: 'working', activities: [], currentActivity: undefined, message: undefined }));
    try {
      const final = await retryTurn(conversationId, message.turnId, getToken);
      change(message.id, (m) => ({ ...m, status: 'done', answer: finalToAnswer(final), createdAt: new Date().toISOString() }));
      startMemoryPoll();
    } catch (error) {
      change(message.id, (m) => ({ ...m, status: 'error', message: errorText(error) }));
    } finally {
      setRetryingId(null);
    }
  };

  const startNew = () => {
    abort.current?.abort();
    setInput('');
    onNewChat?.();
    setLeftInvestigation(investigationId);
    setThreadOverride(undefined);
    setConversationId(null);
    setMessages([]);
    shownSignature.current = null;
    setNewChat(true);
  };

  const stop = async () => {
    if (!projectId || !followedId) return;
    try {
      const reply = await cancelInvestigation(getToken, projectId, followedId);
      client.setQueryData(investigation.recordKey, reply);
    } catch (error) {
      setInvestigationError(errorText(error));
    }
  };

  const memories = memory.data?.memories ?? [];
  const showMemory = !(emptyProject && shown.length === 0 && memories.length === 0);
  const prompts = inThread ? THREAD_PROMPTS : WORKSTREAM_PROMPTS;
  const selection = followedId ? (investigation.row?.conversationId ?? null) : conversationId;
  const finished = finishedCount(shown as ChatMessage[]);

  const header = standalone ? (
    contextHeader
  ) : (
    <div className="flex items-center gap-2">
      {inThread && onBackToThread ? (
        <Button variant="ghost" size="icon" aria-label={`Back to thread: ${name ?? ''}`} title={`Back to ${name ?? ''}`} onClick={onBackToThread}>
          <ArrowLeft aria-hidden="true" className="size-4" />
        </Button>
      ) : null}
      <div>
        <h2 className="font-semibold text-primary-text">{name ?? 'Chat'}</h2>
        <p className="text-xs text-muted-text">{inThread ? 'This thread' : 'This workstream'}</p>
      </div>
    </div>
  );

  const actions = (
    <div className="flex items-center gap-1">
      {followedId && investigation.active ? (
        <Button variant="secondary" size="sm" onClick={() => void stop()}>
          <Square aria-hidden="true" className="size-3.5" />
          Stop
        </Button>
      ) : null}
      <CopyConversationButton messages={shown as ChatMessage[]} />
      <AssistantConversation
        scope={chatThread ? 'thread' : 'workstream'}
        projectId={projectId}
        threadId={chatThread}
        selectedId={selection}
        refreshRevision={finished * 10 + (investigation.row?.status === 'completed' ? 1 : 0)}
        onNew={startNew}
        onSelect={showConversation}
      />
    </div>
  );

  const body = (
    <section aria-label={name ? `Chat · ${name}` : 'Chat'} className="flex min-h-0 flex-1 flex-col">
      <div className="flex flex-wrap items-center justify-between gap-2 border-b border-border px-4 py-2">
        {header}
        {actions}
      </div>
      <div
        ref={listRef}
        role="region"
        aria-label="Chat messages"
        tabIndex={0}
        onScroll={onScroll}
        className="flex min-h-0 flex-1 flex-col gap-4 overflow-y-auto px-4 py-4"
      >
        {showMemory ? (
          <details className="rounded-lg border border-border bg-card px-3 py-2 text-sm">
            <summary className="cursor-pointer font-medium text-primary-text">
              Project memory <span className="font-normal text-muted-text">{memories.length} saved</span>
            </summary>
            <p className="mt-1 text-xs text-muted-text">
              Things Chat can remember across this workstream. Separate from your recorded Notes.
            </p>
            {memory.isPending ? (
              <p className="mt-2 text-muted-text">Loading project memory…</p>
            ) : memory.isError ? (
              <p className="mt-2 text-muted-text">Project memory is unavailable right now.</p>
            ) : (
              <ul className="mt-2 flex flex-col gap-2">
                {memories.map((entry) => (
                  <li key={entry.id} className="rounded-md border border-border bg-soft-surface/50 p-2">
                    <p className="text-xs font-semibold uppercase text-muted-text">{memoryKindLabel(entry.kind)}</p>
                    {editing?.id === entry.id ? (
                      <form
                        className="mt-1 flex flex-col gap-2"
                        onSubmit={(event) => {
                          event.preventDefault();
                          const content = editing.draft.trim();
                          if (!content || !projectId) return;
                          void updateWorkingMemory(getToken, projectId, entry.id, content).then(() => {
                            setEditing(null);
                            void memory.refetch();
                          });
                        }}
                      >
                        <textarea
                          aria-label={`Edit ${memoryKindLabel(entry.kind)} project memory`}
                          className="rounded-md border border-border bg-card p-2"
                          value={editing.draft}
                          onChange={(event) => setEditing({ id: entry.id, draft: event.target.value })}
                        />
                        <div className="flex gap-2">
                          <Button type="button" variant="secondary" size="sm" onClick={() => setEditing(null)}>
                            Cancel
                          </Button>
                          <Button type="submit" size="sm" disabled={editing.draft.trim() === ''}>
                            Save
                          </Button>
                        </div>
                      </form>
                    ) : (
                      <>
                        <p className="text-primary-text">{entry.content}</p>
                        <p className="text-xs text-muted-text">{memoryOrigin(entry)}</p>
                        <div className="mt-1 flex gap-2">
                          <Button variant="ghost" size="sm" onClick={() => setEditing({ id: entry.id, draft: entry.content })}>
                            Edit
                          </Button>
                          <Button
                            variant="ghost"
                            size="sm"
                            onClick={() => projectId && void forgetWorkingMemory(getToken, projectId, entry.id).then(() => memory.refetch())}
                          >
                            Forget
                          </Button>
                        </div>
                      </>
                    )}
                  </li>
                ))}
              </ul>
            )}
          </details>
        ) : null}

        {shown.length === 0 ? (
          emptyProject ? (
            <p className="py-10 text-center text-sm text-secondary-text">Talk through an idea or plan. Add Notes or files when you have them.</p>
          ) : (
            <div className="mx-auto flex max-w-xl flex-col items-center gap-3 py-8 text-center">
              <MessagesSquare aria-hidden="true" className="size-6 text-insight-action" />
              <h3 className="text-lg font-semibold text-primary-text">
                {inThread ? `Chat about ${name ?? 'this thread'}` : 'What do you want to work through?'}
              </h3>
              <p className="text-sm text-secondary-text">Choose a question or write your own.</p>
              <p className="text-xs font-semibold uppercase tracking-wide text-muted-text">
                {inThread ? 'Recommended for this thread' : 'Common questions'}
              </p>
              <div className="flex flex-col gap-2">
                {prompts.map((prompt) => (
                  <Button key={prompt} variant="secondary" size="sm" disabled={disabled || answering} onClick={() => void ask(prompt, 'standard')}>
                    {prompt}
                  </Button>
                ))}
              </div>
            </div>
          )
        ) : (
          shown.map((message) =>
            message.role === 'user' ? (
              <UserMessage key={message.id} content={message.content} createdAt={message.createdAt} />
            ) : message.role === 'assistant' ? (
              <ChatAssistantMessage
                key={message.id}
                message={message as ChatEntry}
                progress={
                  followedId && investigation.row && message.id === `${investigation.row.turnId}-assistant` && investigation.active
                    ? {
                        queued: investigation.row.status === 'queued',
                        activity: investigation.live.activity,
                        reasoning: investigation.live.reasoning,
                        availability: record?.workerAvailability,
                      }
                    : null
                }
                retryLabel={(message as ChatEntry).investigationId ? 'Retry with current evidence' : 'Retry'}
                retrying={retryingId === message.id}
                retryDisabled={answering || retryingId !== null}
                onRetry={() => void retry(message as ChatEntry)}
              />
            ) : null,
          )
        )}
        {investigationError ? (
          <p role="alert" className="rounded-md border border-danger-border bg-danger-surface px-3 py-2 text-sm text-danger-text">
            {investigationError}
          </p>
        ) : null}
      </div>
      <div className="border-t border-border px-4 py-3">
        <QuestionComposer
          id={`workstream-chat-${w}`}
          label={inThread ? `Question for ${name ?? 'this thread'}` : 'Question for this workstream'}
          value={input}
          placeholder={disabled ? 'Add notes before asking.' : inThread ? 'Chat about this thread…' : 'What would you like to work through?'}
          submitLabel="Chat"
          submittingLabel="Responding"
          disabled={disabled || followedLoading}
          isSubmitting={answering}
          inputRef={composerRef}
          onChange={(value) => setInput(value)}
          onSubmit={(event, mode) => {
            event.preventDefault();
            void ask(input, mode);
          }}
        />
      </div>
    </section>
  );

  if (!standalone) return body;
  return <HistoryLayout>{body}</HistoryLayout>;
}

