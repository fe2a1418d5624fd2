import type { QueryClient, QueryKey } from '@tanstack/react-query';
import type { Investigation, InvestigationRecord } from './types';

// Keys under which the Workstream screens cache what the service returns.
// User data continues with the user's id; what belongs to a Workstream alone
// continues with the Workstream's id.

type Id = string | undefined;

export const workstreamKeys = {
  projects: (u: Id) => ['memory-projects', u] as const,
  projectNotes: (u: Id, w: string) => ['memory-project-notes', u, w] as const,
  latestRun: (u: Id, w: string) => ['memory-latest-run', u, w] as const,
  sourceInventory: (u: Id, w: string) => ['workstream-source-inventory', u, w] as const,
  fileQuote: (w: string, selectionKey: string) => ['workstream-file-quote', w, selectionKey] as const,
  jobs: (u: Id) => ['jobs', u] as const,
  memoryJobs: (u: Id) => ['jobs', u, 'memory'] as const,
  latestBrief: (w: string, threadId?: string | null) =>
    (threadId ? ['workstream-brief', w, 'latest', threadId] : ['workstream-brief', w, 'latest']) as QueryKey,
  briefVersion: (w: string, versionId: string, angleId: string | null, threadId?: string | null) =>
    (threadId ? ['workstream-brief', w, versionId, angleId, threadId] : ['workstream-brief', w, versionId, angleId]) as QueryKey,
  briefView: (w: string, threadId?: string | null) =>
    (threadId ? ['workstream-brief-view', w, threadId] : ['workstream-brief-view', w]) as QueryKey,
  chatBrief: (w: string, briefId: string, angleId: string | null) => ['workstream-chat-brief', w, briefId, angleId] as const,
  activeInvestigation: (w: string) => ['workstream-active-investigation', w] as const,
  investigation: (w: string, investigationId: string) => ['workstream-investigation', w, investigationId] as const,
  investigationLive: (w: string, investigationId: string) => ['workstream-investigation-live', w, investigationId] as const,
  conversation: (conversationId: string) => ['assistant-conversation', conversationId] as const,
  conversations: () => ['assistant-conversations'] as const,
  overview: (u: Id, w: string) => ['memory-overview', u, w] as const,
  threads: (u: Id, w: string) => ['memory-threads', u, w] as const,
  thread: (u: Id, w: string, threadId: string) => ['memory-thread', u, w, threadId] as const,
  tasks: (u: Id, w: string, view: string) => ['workstream-tasks', u, w, view] as const,
  graph: (u: Id, w: string) => ['memory-graph', u, w] as const,
  explanation: (u: Id, w: string, kind: string, itemId: string) => ['memory-fact-explanation', u, w, kind, itemId] as const,
  candidates: (u: Id, w: string) => ['memory-candidates', u, w, 'unresolved'] as const,
  events: (u: Id, w: string) => ['memory-events', u, w] as const,
  sources: (u: Id, w: string, kind: string, itemId: string) => ['memory-sources', u, w, kind, itemId] as const,
  workingMemory: (w: string) => ['project-working-memory', w] as const,
  latestConversations: (w: string, threadId: string | null) => ['assistant-conversations', 'latest', w, threadId] as const,
  billing: (u: Id) => ['billing-me', u] as const,
};

/** Every Workstream cache that a change of the Workstream's content can make stale, by prefix. */
export function workstreamQueryRoots(u: Id, w: string): QueryKey[] {
  return [
    ['note-library', u],
    ['note-workstreams', u],
    ['workstream-brief', w],
    ['workstream-investigation', w],
    ['memory-projects', u],
    ['memory-latest-run', u, w],
    ['memory-project-notes', u, w],
    ['workstream-source-inventory', u, w],
    ['workstream-tasks', u, w],
    ['memory-overview', u, w],
    ['memory-threads', u, w],
    ['memory-thread', u, w],
    ['memory-graph', u, w],
    ['memory-candidates', u, w],
    ['memory-events', u, w],
    ['memory-sources', u, w],
    ['memory-fact-explanation', u, w],
  ];
}

/**
 * Marks every Workstream cache of one Workstream stale at once (the shown ones
 * refetch) and resolves when all refetches have settled. Client state, the
 * chat brief, the active investigation, project memory and conversations stay.
 */
export async function invalidateWorkstreamQueries(client: QueryClient, userId: Id, workstreamId: string): Promise<void> {
  await Promise.allSettled(
    workstreamQueryRoots(userId, workstreamId).map((queryKey) => client.invalidateQueries({ queryKey })),
  );
}

/**
 * A retried investigation is shown at once as a new attempt without an answer,
 * then read again with its conversation.
 */
export async function rememberRetriedInvestigation(client: QueryClient, workstreamId: string, investigation: Investigation): Promise<void> {
  const key = workstreamKeys.investigation(workstreamId, investigation.id);
  client.setQueryData<InvestigationRecord>(key, { investigation, response: null, evidenceEligible: true, freshness: 'current' });
  await Promise.allSettled([
    client.invalidateQueries({ queryKey: key }),
    client.invalidateQueries({ queryKey: workstreamKeys.conversation(investigation.conversationId) }),
  ]);
}
