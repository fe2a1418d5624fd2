import { apiRequest, downloadBlob, streamEvents, type RequestOptions, type StreamEventHandler, type TokenGetter } from '../api';
import { newClientMessageId } from '../assistant/clientMessageId';
import type {
  BriefQuery,
  BriefReply,
  BriefScope,
  Candidate,
  ChangeEvent,
  Evidence,
  Explanation,
  Investigation,
  InvestigationRecord,
  InvestigationStart,
  ItemKind,
  MemoryGraph,
  RunReply,
  SourceInventory,
  SourceQuote,
  ThreadDetail,
  ThreadList,
  Workstream,
  WorkstreamChange,
  WorkstreamCreation,
  WorkingMemoryEntry,
  WorkstreamOverview,
} from './types';

// Every request the client makes for Workstreams. The service calls a
// Workstream a "project"; every id is encoded before it becomes part of a path.

const part = encodeURIComponent;

export function projectPath(workstreamId: string, rest = ''): string {
  return `/memory/projects/${part(workstreamId)}${rest}`;
}

function json(method: string, body: unknown): RequestOptions {
  return { method, headers: { 'Content-Type': 'application/json' }, body: JSON.stringify(body) };
}

function withQuery(path: string, entries: [string, string | null | undefined][]): string {
  const query = new URLSearchParams();
  for (const [name, value] of entries) if (value) query.append(name, value);
  const text = query.toString();
  return text ? `${path}?${text}` : path;
}

// Workstreams and their Notes

export function listWorkstreams(getToken: TokenGetter): Promise<{ projects: Workstream[] }> {
  return apiRequest('/memory/projects', getToken);
}

export function createWorkstream(getToken: TokenGetter, body: WorkstreamCreation): Promise<{ project: Workstream }> {
  return apiRequest('/memory/projects', getToken, json('POST', body));
}

export function updateWorkstream(
  getToken: TokenGetter,
  workstreamId: string,
  change: WorkstreamChange,
): Promise<{ project?: Workstream }> {
  return apiRequest(projectPath(workstreamId), getToken, json('PATCH', change));
}

export function deleteWorkstream(getToken: TokenGetter, workstreamId: string): Promise<unknown> {
  return apiRequest(projectPath(workstreamId), getToken, { method: 'DELETE' });
}

export function listWorkstreamNotes(getToken: TokenGetter, workstreamId: string): Promise<{ notes: { jobId: string }[] }> {
  return apiRequest(projectPath(workstreamId, '/notes'), getToken);
}

export function addWorkstreamNote(
  getToken: TokenGetter,
  workstreamId: string,
  jobId: string,
  startBuild?: boolean,
): Promise<unknown> {
  const body = startBuild === undefined ? { jobId } : { jobId, startBuild };
  return apiRequest(projectPath(workstreamId, '/notes'), getToken, json('POST', body));
}

export function removeWorkstreamNote(getToken: TokenGetter, workstreamId: string, jobId: string): Promise<unknown> {
  return apiRequest(projectPath(workstreamId, `/notes/${part(jobId)}`), getToken, { method: 'DELETE' });
}

export function retryWorkstreamNote(getToken: TokenGetter, workstreamId: string, jobId: string): Promise<unknown> {
  return apiRequest(projectPath(workstreamId, `/notes/${part(jobId)}/retry`), getToken, { method: 'POST' });
}

export function startWorkstreamRun(getToken: TokenGetter, workstreamId: string): Promise<RunReply> {
  return apiRequest(projectPath(workstreamId, '/runs'), getToken, { method: 'POST' });
}

export function getLatestRun(getToken: TokenGetter, workstreamId: string): Promise<RunReply> {
  return apiRequest(projectPath(workstreamId, '/runs/latest'), getToken);
}

// Sources

export function getSourceInventory(getToken: TokenGetter, workstreamId: string): Promise<SourceInventory> {
  return apiRequest(projectPath(workstreamId, '/sources'), getToken);
}

export function getSource(
  getToken: TokenGetter,
  workstreamId: string,
  sourceId: string,
): Promise<{ source: { status: string; text: string } }> {
  return apiRequest(projectPath(workstreamId, `/sources/${part(sourceId)}`), getToken);
}

function documentsForm(files: readonly File[]): FormData {
  const form = new FormData();
  for (const file of files) form.append('documents', file, file.name);
  return form;
}

export function quoteSources(getToken: TokenGetter, workstreamId: string, files: readonly File[]): Promise<SourceQuote> {
  return apiRequest(projectPath(workstreamId, '/sources/quote'), getToken, { method: 'POST', body: documentsForm(files) });
}

/** The key is chosen once per chosen set of files and sent again on every retry. */
export function uploadSources(
  getToken: TokenGetter,
  workstreamId: string,
  files: readonly File[],
  expectedDocumentCredits: number,
  idempotencyKey: string,
): Promise<unknown> {
  const form = documentsForm(files);
  form.append('expectedDocumentCredits', String(expectedDocumentCredits));
  return apiRequest(projectPath(workstreamId, '/sources/documents'), getToken, {
    method: 'POST',
    headers: { 'Idempotency-Key': idempotencyKey },
    body: form,
  });
}

export function retrySource(getToken: TokenGetter, workstreamId: string, sourceId: string): Promise<unknown> {
  return apiRequest(projectPath(workstreamId, `/sources/${part(sourceId)}/retry`), getToken, { method: 'POST' });
}

export function deleteSource(getToken: TokenGetter, workstreamId: string, sourceId: string): Promise<unknown> {
  return apiRequest(projectPath(workstreamId, `/sources/${part(sourceId)}`), getToken, { method: 'DELETE' });
}

export function downloadSourceOriginal(
  getToken: TokenGetter,
  workstreamId: string,
  sourceId: string,
  signal?: AbortSignal,
): Promise<Blob> {
  return downloadBlob(projectPath(workstreamId, `/sources/${part(sourceId)}/original`), getToken, signal);
}

// Brief, overview, threads and review

export function briefPath(workstreamId: string, query: BriefQuery = {}): string {
  return withQuery(projectPath(workstreamId, '/brief'), [
    ['version', query.version],
    ['angle', query.angle],
    ['thread', query.thread],
  ]);
}

export function getBrief(getToken: TokenGetter, workstreamId: string, query: BriefQuery = {}): Promise<BriefReply> {
  return apiRequest(briefPath(workstreamId, query), getToken);
}

export function refreshBrief(
  getToken: TokenGetter,
  workstreamId: string,
  scope: BriefScope,
  angle?: { briefId: string; angleId: string },
): Promise<unknown> {
  const body = angle ? { scope, briefId: angle.briefId, angleId: angle.angleId } : { scope };
  return apiRequest(projectPath(workstreamId, '/brief/refresh'), getToken, json('POST', body));
}

export function getOverview(getToken: TokenGetter, workstreamId: string): Promise<WorkstreamOverview> {
  return apiRequest(projectPath(workstreamId, '/overview'), getToken);
}

export function listThreads(getToken: TokenGetter, workstreamId: string): Promise<ThreadList> {
  return apiRequest(projectPath(workstreamId, '/threads'), getToken);
}

export function getThread(getToken: TokenGetter, workstreamId: string, threadId: string): Promise<{ thread: ThreadDetail }> {
  return apiRequest(projectPath(workstreamId, `/threads/${part(threadId)}`), getToken);
}

export function createThread(getToken: TokenGetter, workstreamId: string, name: string): Promise<unknown> {
  return apiRequest(projectPath(workstreamId, '/threads'), getToken, json('POST', { name }));
}

export function updateThread(
  getToken: TokenGetter,
  workstreamId: string,
  threadId: string,
  change: { name: string } | { status: 'active' | 'settled' },
): Promise<{ thread: ThreadDetail }> {
  return apiRequest(projectPath(workstreamId, `/threads/${part(threadId)}`), getToken, json('PATCH', change));
}

export function deleteThread(getToken: TokenGetter, workstreamId: string, threadId: string): Promise<unknown> {
  return apiRequest(projectPath(workstreamId, `/threads/${part(threadId)}`), getToken, { method: 'DELETE' });
}

export function moveFactToThread(getToken: TokenGetter, workstreamId: string, threadId: string, factId: string): Promise<unknown> {
  return apiRequest(projectPath(workstreamId, `/threads/${part(threadId)}/facts`), getToken, json('POST', { factId }));
}

export function restoreAiThreads(getToken: TokenGetter, workstreamId: string): Promise<unknown> {
  return apiRequest(projectPath(workstreamId, '/threads/restore-ai'), getToken, { method: 'POST' });
}

export function candidatesPath(workstreamId: string, filters: { type?: string | null; status?: string | null } = {}): string {
  return withQuery(projectPath(workstreamId, '/candidates'), [
    ['type', filters.type],
    ['status', filters.status],
  ]);
}

export function listCandidates(
  getToken: TokenGetter,
  workstreamId: string,
  filters: { type?: string | null; status?: string | null } = {},
): Promise<{ candidates: Candidate[] }> {
  return apiRequest(candidatesPath(workstreamId, filters), getToken);
}

export function resolveCandidate(
  getToken: TokenGetter,
  workstreamId: string,
  candidateId: string,
  status: 'accepted' | 'dismissed',
): Promise<unknown> {
  return apiRequest(projectPath(workstreamId, `/candidates/${part(candidateId)}`), getToken, json('PATCH', { status }));
}

export function listChangeEvents(getToken: TokenGetter, workstreamId: string): Promise<{ events: ChangeEvent[] }> {
  return apiRequest(projectPath(workstreamId, '/events'), getToken);
}

/** "fact" reads /facts, "event" /events, every other kind /candidates. */
export function itemCollection(kind: ItemKind | string): 'facts' | 'events' | 'candidates' {
  return kind === 'fact' ? 'facts' : kind === 'event' ? 'events' : 'candidates';
}

export function getItemEvidence(
  getToken: TokenGetter,
  workstreamId: string,
  kind: ItemKind | string,
  itemId: string,
): Promise<{ evidence: Evidence[] }> {
  return apiRequest(projectPath(workstreamId, `/${itemCollection(kind)}/${part(itemId)}/evidence`), getToken);
}

export function getItemExplanation(
  getToken: TokenGetter,
  workstreamId: string,
  kind: ItemKind | string,
  itemId: string,
): Promise<Explanation> {
  return apiRequest(projectPath(workstreamId, `/${itemCollection(kind)}/${part(itemId)}/explanation`), getToken);
}

export function refreshItemExplanation(
  getToken: TokenGetter,
  workstreamId: string,
  kind: ItemKind | string,
  itemId: string,
): Promise<unknown> {
  return apiRequest(
    projectPath(workstreamId, `/${itemCollection(kind)}/${part(itemId)}/explanation/refresh`),
    getToken,
    json('POST', {}),
  );
}

export function getMemoryGraph(getToken: TokenGetter, workstreamId: string): Promise<{ graph: MemoryGraph }> {
  return apiRequest(projectPath(workstreamId, '/graph'), getToken);
}

// Investigations and project memory

export function getActiveInvestigation(
  getToken: TokenGetter,
  workstreamId: string,
): Promise<{ investigation: Investigation | null }> {
  return apiRequest(projectPath(workstreamId, '/investigations/active'), getToken);
}

export function startInvestigation(
  getToken: TokenGetter,
  workstreamId: string,
  body: InvestigationStart,
): Promise<{ investigation: Investigation }> {
  return apiRequest(projectPath(workstreamId, '/investigations'), getToken, json('POST', body));
}

export function retryInvestigation(
  getToken: TokenGetter,
  workstreamId: string,
  turnId: string,
  attempt: number,
): Promise<{ investigation: Investigation }> {
  return apiRequest(projectPath(workstreamId, '/investigations/retry'), getToken, json('POST', { turnId, attempt }));
}

export function getInvestigation(
  getToken: TokenGetter,
  workstreamId: string,
  investigationId: string,
): Promise<InvestigationRecord> {
  return apiRequest(projectPath(workstreamId, `/investigations/${part(investigationId)}`), getToken);
}

export function cancelInvestigation(
  getToken: TokenGetter,
  workstreamId: string,
  investigationId: string,
): Promise<InvestigationRecord> {
  return apiRequest(projectPath(workstreamId, `/investigations/${part(investigationId)}/cancel`), getToken, json('POST', {}));
}

export function investigationEventsPath(workstreamId: string, investigationId: string, after: number): string {
  return projectPath(workstreamId, `/investigations/${part(investigationId)}/events?after=${after}`);
}

export function streamInvestigationEvents(
  getToken: TokenGetter,
  workstreamId: string,
  investigationId: string,
  after: number,
  onEvent: StreamEventHandler,
  signal?: AbortSignal,
): Promise<void> {
  return streamEvents(investigationEventsPath(workstreamId, investigationId, after), getToken, { signal }, onEvent);
}

export function listWorkingMemory(getToken: TokenGetter, workstreamId: string): Promise<{ memories: WorkingMemoryEntry[] }> {
  return apiRequest(projectPath(workstreamId, '/working-memory'), getToken);
}

export function updateWorkingMemory(
  getToken: TokenGetter,
  workstreamId: string,
  memoryId: string,
  content: string,
): Promise<unknown> {
  return apiRequest(projectPath(workstreamId, `/working-memory/${part(memoryId)}`), getToken, json('PATCH', { content }));
}

export function forgetWorkingMemory(getToken: TokenGetter, workstreamId: string, memoryId: string): Promise<unknown> {
  return apiRequest(projectPath(workstreamId, `/working-memory/${part(memoryId)}`), getToken, { method: 'DELETE' });
}

// Chat questions about a Workstream are streamed by the assistant's turn runner; these give
// it the path and the body.

export interface WorkstreamChatQuestion {
  workstreamId: string;
  threadId?: string | null;
  question: string;
  conversationId?: string | null;
  clientMessageId?: string;
  reasoningMode?: string;
}

export function workstreamChatRequest(input: WorkstreamChatQuestion): { path: string; options: RequestOptions } {
  const clientMessageId = input.clientMessageId ?? newClientMessageId();
  const reasoningMode = input.reasoningMode ?? 'standard';
  const thread = input.threadId ? { threadId: input.threadId } : {};
  if (input.conversationId) {
    return {
      path: `/assistant/conversations/${part(input.conversationId)}/stream`,
      options: json('POST', {
        question: input.question,
        clientMessageId,
        reasoningMode,
        scopeSnapshot: { projectId: input.workstreamId, ...thread },
      }),
    };
  }
  const scope = input.threadId
    ? { type: 'thread', projectId: input.workstreamId, threadId: input.threadId }
    : { type: 'workstream', projectId: input.workstreamId };
  return {
    path: '/assistant/conversations/stream',
    options: json('POST', { scope, question: input.question, clientMessageId, reasoningMode }),
  };
}
