import { badRequest, notFound, ServiceError } from '../errors.ts';
import { isPlainObject, json, type RouteRequest } from '../http.ts';
import { route, type Route } from '../router.ts';
import {
  composeBrief,
  factRecord,
  jobOf,
  liveSources,
  nextId,
  options,
  startBriefRun,
  threadRecord,
  touch,
  type StoredFact,
  type StoredProject,
} from './workstreamStore.ts';

// What a Workstream's builds made: the brief and its refreshes, the overview, threads, possible
// and accepted changes, the evidence and explanation of each item, the knowledge map and the
// memory Chat keeps.
//
//   GET   …/brief?version&angle&thread         → {brief, run, retryEligible, workerAvailability}
//   POST  …/brief/refresh                      {scope, briefId?, angleId?} → 202 {run}
//   GET   …/overview                           → attention, open blockers, tasks, questions, threads
//   GET   …/threads, …/threads/:threadId       → {threads, presentationMode}, {thread (+ facts, evidence)}
//   POST  …/threads {name}; PATCH …/threads/:threadId {name}|{status}; DELETE …/threads/:threadId
//   POST  …/threads/:threadId/facts {factId};  POST …/threads/restore-ai
//   GET   …/candidates?type&status; PATCH …/candidates/:itemId {status}
//   GET   …/events
//   GET   …/{facts|candidates|events}/:itemId/evidence, …/explanation; POST …/explanation/refresh
//   GET   …/graph                              → {graph: {nodes, edges}}
//   GET   …/working-memory; PATCH/DELETE …/working-memory/:memoryId
//
// Scenario `workstreams`: {"briefWorker": "unavailable"} reports the worker as unavailable.

type ProjectOf = (req: RouteRequest) => Promise<{ userId: string; project: StoredProject }>;

const MAX_THREAD_NAME = 80;
const EXPLANATION_MS = 1_500;
const THREAD_STATUSES = new Set(['active', 'settled']);
const CANDIDATE_STATUSES = new Set(['accepted', 'dismissed']);
const SCOPE_TYPES = new Set(['adaptive', 'recent', 'dates', 'thread']);

function name(value: unknown): string {
  if (typeof value !== 'string' || value.trim() === '') throw badRequest('name must be a non-empty string.', { field: 'name' });
  if (value.trim().length > MAX_THREAD_NAME) throw badRequest(`name must be at most ${MAX_THREAD_NAME} characters.`, { field: 'name' });
  return value.trim();
}

function briefRecord(project: StoredProject, briefId: string): Record<string, unknown> | null {
  const brief = project.briefs.find((b) => b.id === briefId);
  if (!brief) return null;
  return { id: brief.id, createdAt: brief.createdAt, ...brief.body };
}

function checkScope(value: unknown, project: StoredProject): Record<string, unknown> {
  if (!isPlainObject(value) || typeof value.type !== 'string' || !SCOPE_TYPES.has(value.type)) {
    throw badRequest('scope must be an adaptive, recent, dates or thread scope.', { field: 'scope' });
  }
  if (value.type === 'recent' && !(typeof value.count === 'number' && Number.isInteger(value.count) && value.count >= 1 && value.count <= 100)) {
    throw badRequest('scope.count must be a whole number from 1 to 100.', { field: 'scope.count' });
  }
  if (value.type === 'dates') {
    const date = /^\d{4}-\d{2}-\d{2}$/;
    if (typeof value.from !== 'string' || typeof value.to !== 'string' || !date.test(value.from) || !date.test(value.to) || value.from > value.to) {
      throw badRequest('scope.from and scope.to must be dates, the first not after the second.', { field: 'scope' });
    }
  }
  if (value.type === 'thread' && !project.threads.some((t) => t.id === value.threadId)) {
    throw badRequest('scope.threadId must name a thread of this workstream.', { field: 'scope.threadId' });
  }
  return value;
}

function evidenceOf(req: RouteRequest, project: StoredProject, sourceIds: string[], title: string) {
  return sourceIds.map((id) => {
    const source = project.sources.find((s) => s.id === id);
    const job = source?.kind === 'note' ? jobOf(req.state, id) : null;
    return {
      sourceKind: source?.kind === 'file' ? 'file' : 'note',
      note: job ? { title: job.title ?? source!.title, mode: job.mode, createdAt: job.createdAt } : null,
      file: source?.kind === 'file' ? { id: source.id, title: source.title } : null,
      sourceLabel: source?.kind === 'file' ? 'Document' : 'Summary',
      sourceText: `${title}. The team agreed on this and named who follows it up.`,
    };
  });
}

function itemOf(project: StoredProject, kind: string, itemId: string): { title: string; sourceIds: string[] } {
  const list: { id: string; title: string; sourceIds: string[] }[] =
    kind === 'facts' ? project.facts : kind === 'events' ? project.changes : project.candidates;
  const item = list.find((i) => i.id === itemId);
  if (!item) throw notFound('This item is no longer in the workstream.');
  return item;
}

export function memoryRoutes(base: string, projectOf: ProjectOf): Route[] {
  const thread = (project: StoredProject, id: string) => {
    const found = project.threads.find((t) => t.id === id);
    if (!found) throw notFound('This thread no longer exists.');
    return found;
  };

  const routes: Route[] = [
    route('GET', `${base}/brief`, async (req) => {
      const { project } = await projectOf(req);
      const version = req.query.get('version');
      const angle = req.query.get('angle');
      const threadId = req.query.get('thread');
      const run = project.briefRun;
      const inScope = (b: { threadId: string | null }) => (threadId ? b.threadId === threadId : b.threadId === null);
      let brief: ReturnType<typeof briefRecord> = null;
      if (version) {
        brief = briefRecord(project, version);
        if (!brief) throw notFound('This brief version no longer exists.');
        // An angle of an older version is written for it on request.
        if (angle && brief.selectedAngleId !== angle) {
          const base = project.briefs.find((b) => b.id === version)!;
          const angled = composeBrief(req.state, project, base.scope, base.threadId, angle, Date.parse(base.createdAt));
          angled.id = `${base.id}~${angle}`;
          brief = { id: angled.id, createdAt: angled.createdAt, ...angled.body };
        }
      } else {
        const latest = [...project.briefs].reverse().find(inScope);
        brief = latest ? briefRecord(project, latest.id) : null;
      }
      const runInScope = run && (threadId ? run.threadId === threadId : run.threadId === null);
      return json({
        brief,
        run: runInScope
          ? {
              status: run.status,
              target: run.target,
              scope: run.scope,
              startedAt: run.status === 'queued' ? null : new Date(run.startsAt).toISOString(),
              createdAt: new Date(run.createdAt).toISOString(),
              errorMessage: run.errorMessage,
            }
          : null,
        retryEligible: !(run && (run.status === 'queued' || run.status === 'running')),
        workerAvailability: workerAvailability(req),
      });
    }),
    route('POST', `${base}/brief/refresh`, async (req) => {
      const { project } = await projectOf(req);
      const body = await req.jsonObject();
      const scope = checkScope(body.scope, project);
      let angle: { briefId: string; angleId: string } | null = null;
      if (body.briefId !== undefined || body.angleId !== undefined) {
        if (typeof body.briefId !== 'string' || typeof body.angleId !== 'string') {
          throw badRequest('briefId and angleId go together.', { field: 'angleId' });
        }
        angle = { briefId: body.briefId, angleId: body.angleId };
      }
      if (project.briefRun && (project.briefRun.status === 'queued' || project.briefRun.status === 'running')) {
        throw new ServiceError(409, 'BRIEF_REFRESH_ACTIVE', 'The brief is already being prepared.');
      }
      const run = startBriefRun(req.state, project, scope, angle);
      return json({ run: { status: run.status, target: run.target, scope: run.scope } }, 202);
    }),
    route('GET', `${base}/overview`, async (req) => {
      const { project } = await projectOf(req);
      const open = (type: string) => project.facts.filter((f) => f.type === type && f.status === 'active').map(factRecord);
      const attention = project.facts.filter((f) => (f.type === 'blocker' || f.type === 'risk') && f.status === 'active');
      return json({
        attentionItems: attention.map((fact) => ({
          fact: factRecord(fact),
          reason: fact.type === 'blocker' ? 'Blocking other work' : 'May affect the timeline',
        })),
        attention: attention.map(factRecord),
        openBlockers: open('blocker'),
        openTasks: open('task'),
        openQuestions: open('open_question'),
        threads: project.threads.map((t) => threadRecord(project, t)),
        presentationMode: project.presentationMode,
      });
    }),
    route('GET', `${base}/threads`, async (req) => {
      const { project } = await projectOf(req);
      return json({ threads: project.threads.map((t) => threadRecord(project, t)), presentationMode: project.presentationMode });
    }),
    route('GET', `${base}/threads/:threadId`, async (req) => {
      const { project } = await projectOf(req);
      const found = thread(project, req.params.threadId!);
      const facts = project.facts.filter((f) => f.threadId === found.id);
      return json({
        thread: {
          ...threadRecord(project, found),
          facts: facts.map(factRecord),
          evidence: facts.flatMap((f) => evidenceOf(req, project, f.sourceIds, f.title)),
        },
      });
    }),
    route('POST', `${base}/threads`, async (req) => {
      const { project } = await projectOf(req);
      const body = await req.jsonObject();
      const created = { id: nextId(req.state, 'thr'), name: name(body.name), summary: '', status: 'active' as const, isSystem: false, byUser: true };
      project.threads.unshift(created);
      touch(project);
      return json({ thread: threadRecord(project, created) }, 201);
    }),
    route('POST', `${base}/threads/restore-ai`, async (req) => {
      const { project } = await projectOf(req);
      project.threads = project.threads.filter((t) => !t.byUser);
      const catchAll = project.threads.find((t) => t.isSystem) ?? null;
      for (const fact of project.facts) if (!project.threads.some((t) => t.id === fact.threadId)) fact.threadId = catchAll?.id ?? null;
      touch(project);
      return json({ threads: project.threads.map((t) => threadRecord(project, t)) });
    }),
    route('PATCH', `${base}/threads/:threadId`, async (req) => {
      const { project } = await projectOf(req);
      const found = thread(project, req.params.threadId!);
      const body = await req.jsonObject();
      if (body.name !== undefined) found.name = name(body.name);
      else if (typeof body.status === 'string' && THREAD_STATUSES.has(body.status)) found.status = body.status as 'active' | 'settled';
      else throw badRequest('Send a name, or a status of "active" or "settled".', { field: 'status' });
      touch(project);
      return json({ thread: threadRecord(project, found) });
    }),
    route('DELETE', `${base}/threads/:threadId`, async (req) => {
      const { project } = await projectOf(req);
      const found = thread(project, req.params.threadId!);
      if (found.isSystem) throw new ServiceError(409, 'THREAD_PROTECTED', 'This thread keeps items that need organizing.');
      project.threads = project.threads.filter((t) => t !== found);
      const catchAll = project.threads.find((t) => t.isSystem) ?? null;
      for (const fact of project.facts) if (fact.threadId === found.id) fact.threadId = catchAll?.id ?? null;
      touch(project);
      return json({ deleted: true });
    }),
    route('POST', `${base}/threads/:threadId/facts`, async (req) => {
      const { project } = await projectOf(req);
      const found = thread(project, req.params.threadId!);
      const body = await req.jsonObject();
      const fact = project.facts.find((f) => f.id === body.factId);
      if (!fact) throw badRequest('factId must name an item of this workstream.', { field: 'factId' });
      fact.threadId = found.id;
      touch(project);
      return json({ thread: threadRecord(project, found) });
    }),
    route('GET', `${base}/candidates`, async (req) => {
      const { project } = await projectOf(req);
      const type = req.query.get('type');
      const status = req.query.get('status');
      const candidates = project.candidates
        .filter((c) => (!type || c.type === type) && (!status || c.status === status))
        .map(({ id, type: t, title, description, sourceIds, status: s }) => ({ id, type: t, title, description, sourceCount: sourceIds.length, status: s }));
      return json({ candidates });
    }),
    route('PATCH', `${base}/candidates/:itemId`, async (req) => {
      const { project } = await projectOf(req);
      const candidate = project.candidates.find((c) => c.id === req.params.itemId);
      if (!candidate) throw notFound('This possible change is no longer in the workstream.');
      const body = await req.jsonObject();
      if (typeof body.status !== 'string' || !CANDIDATE_STATUSES.has(body.status)) {
        throw badRequest('status must be "accepted" or "dismissed".', { field: 'status' });
      }
      candidate.status = body.status as 'accepted' | 'dismissed';
      if (candidate.status === 'accepted') {
        project.changes.unshift({
          id: nextId(req.state, 'chg'),
          title: candidate.title,
          description: candidate.description,
          occurredAt: new Date().toISOString(),
          sourceIds: candidate.sourceIds,
        });
      }
      touch(project);
      return json({ candidate: { id: candidate.id, status: candidate.status } });
    }),
    route('GET', `${base}/events`, async (req) => {
      const { project } = await projectOf(req);
      return json({
        events: project.changes.map(({ id, title, description, occurredAt, sourceIds }) => ({ id, title, description, occurredAt, sourceCount: sourceIds.length })),
      });
    }),
    route('GET', `${base}/graph`, async (req) => {
      const { project } = await projectOf(req);
      const nodes = [
        { id: 'project', type: 'project', label: project.name, status: 'active' },
        ...project.facts.map((f) => ({ id: f.id, type: f.type, label: f.title, status: f.status })),
      ];
      const edges = graphEdges(project.facts);
      return json({ graph: { nodes, edges } });
    }),
    route('GET', `${base}/working-memory`, async (req) => {
      const { project } = await projectOf(req);
      return json({ memories: project.memories });
    }),
    route('PATCH', `${base}/working-memory/:memoryId`, async (req) => {
      const { project } = await projectOf(req);
      const memory = project.memories.find((m) => m.id === req.params.memoryId);
      if (!memory) throw notFound('This memory no longer exists.');
      const body = await req.jsonObject();
      if (typeof body.content !== 'string' || body.content.trim() === '' || body.content.length > 2_000) {
        throw badRequest('content must be 1 to 2,000 characters.', { field: 'content' });
      }
      memory.content = body.content.trim();
      memory.updatedAt = new Date().toISOString();
      memory.sources = [...memory.sources.filter((s) => s.origin !== 'direct_edit'), { origin: 'direct_edit', conversationTitle: 'Edited by you' }];
      return json({ memory });
    }),
    route('DELETE', `${base}/working-memory/:memoryId`, async (req) => {
      const { project } = await projectOf(req);
      const before = project.memories.length;
      project.memories = project.memories.filter((m) => m.id !== req.params.memoryId);
      if (project.memories.length === before) throw notFound('This memory no longer exists.');
      return json({ deleted: true });
    }),
  ];

  for (const kind of ['facts', 'candidates', 'events'] as const) {
    routes.push(
      route('GET', `${base}/${kind}/:itemId/evidence`, async (req) => {
        const { project } = await projectOf(req);
        const item = itemOf(project, kind, req.params.itemId!);
        return json({ evidence: evidenceOf(req, project, item.sourceIds, item.title) });
      }),
      route('GET', `${base}/${kind}/:itemId/explanation`, async (req) => {
        const { project } = await projectOf(req);
        const item = itemOf(project, kind, req.params.itemId!);
        const key = `${kind}:${req.params.itemId}`;
        let entry = project.explanations.get(key);
        if (!entry) {
          entry = { requestedAt: Date.now() };
          project.explanations.set(key, entry);
        }
        const pending = Date.now() - entry.requestedAt < EXPLANATION_MS;
        const source = liveSources(req.state, project).find((s) => item.sourceIds.includes(s.id));
        return json({
          state: pending ? 'pending' : 'ready',
          retryEligible: !pending,
          run: pending ? { status: 'queued', error: null } : null,
          statements: pending
            ? []
            : [
                { text: `**${item.title}** came up in ${item.sourceIds.length === 1 ? 'one source' : `${item.sourceIds.length} sources`}.`, citationIds: ['c1'] },
                { text: 'It matters because the next steps depend on it.', citationIds: [] },
              ],
          citations: pending || !source
            ? []
            : [{ id: 'c1', kind: source.kind === 'file' ? 'file' : 'note', ...(source.kind === 'file' ? { file: { title: source.title } } : { note: { title: source.title } }), excerpt: `${item.title}.` }],
        });
      }),
      route('POST', `${base}/${kind}/:itemId/explanation/refresh`, async (req) => {
        const { project } = await projectOf(req);
        itemOf(project, kind, req.params.itemId!);
        project.explanations.set(`${kind}:${req.params.itemId}`, { requestedAt: Date.now() });
        return json({ ok: true }, 202);
      }),
    );
  }
  return routes;
}

function workerAvailability(req: RouteRequest): string {
  const worker = options(req.state).briefWorker;
  return typeof worker === 'string' ? worker : 'available';
}

function graphEdges(facts: StoredFact[]) {
  const edges: { id: string; source: string; target: string; type: string; label?: string }[] = [];
  const owners = facts.filter((f) => f.type === 'owner');
  for (const fact of facts) {
    if (fact.type === 'topic') edges.push({ id: `e_${edges.length + 1}`, source: 'project', target: fact.id, type: 'related_to' });
  }
  for (const fact of facts) {
    if (fact.type === 'topic') continue;
    const topic = facts.find((f) => f.type === 'topic' && f.sourceIds[0] === fact.sourceIds[0]);
    if (topic) edges.push({ id: `e_${edges.length + 1}`, source: topic.id, target: fact.id, type: 'mentioned_in' });
    else edges.push({ id: `e_${edges.length + 1}`, source: 'project', target: fact.id, type: 'related_to' });
    if (fact.type === 'task') {
      const owner = owners.find((o) => o.sourceIds[0] === fact.sourceIds[0]);
      if (owner) edges.push({ id: `e_${edges.length + 1}`, source: owner.id, target: fact.id, type: 'owns', label: 'owns' });
    }
    if (fact.type === 'blocker') {
      const task = facts.find((f) => f.type === 'task' && f.sourceIds[0] === fact.sourceIds[0]);
      if (task) edges.push({ id: `e_${edges.length + 1}`, source: task.id, target: fact.id, type: 'depends_on', label: 'depends on' });
    }
  }
  return edges;
}

