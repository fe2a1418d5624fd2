import { badRequest, notFound } from '../errors.ts';
import { json, type RouteRequest } from '../http.ts';
import { route } from '../router.ts';
import type { RouteModule } from '../service.ts';
import { registerSeeder } from '../seed.ts';
import type { ServiceState } from '../state.ts';
import { nextId, projectsOf, settleProject, touch, workstreamStore, type StoredProject, type StoredSource } from './workstreamStore.ts';

// What the Workstream page shows besides a finished build, put in place on demand, and the demo
// files of the seeded Workstreams (order 80). The sources requests themselves (quote, documents
// with their Idempotency-Key, retry, detach) live with the Workstreams in workstreams.ts.
//
//   POST /__test/workstreams/:id/state {state}   → {ok: true}
//     "building"           a build starts now and runs for ten minutes
//     "still-updating"     a build that started 100 s ago and runs for ten more minutes
//     "update-incomplete"  the latest build completed, and `failedNotes` (default 1; 0 for a file) of
//                          its sources still need another try
//     "refresh-failed"     the latest build failed
//
// A network failure of an upload is a scenario fault like any other:
//   {"fail": {"POST /memory/projects/:id/sources/documents": 503}}

const TEN_MINUTES = 600_000;
const STATES = new Set(['building', 'still-updating', 'update-incomplete', 'refresh-failed']);

function projectById(state: ServiceState, id: string): StoredProject {
  const project = state.get(workstreamStore).byId.get(id);
  if (!project) throw notFound('No such workstream.');
  settleProject(state, project);
  return project;
}

function pushRun(state: ServiceState, project: StoredProject, startedAt: number, endsAt: number, status: 'running' | 'completed' | 'failed') {
  project.runs.push({
    id: nextId(state, 'run'),
    status,
    startedAt,
    endsAt,
    outcome: status === 'failed' ? 'failed' : 'completed',
    factCount: status === 'completed' ? project.facts.length : 0,
  });
  touch(project);
}

async function setPageState(req: RouteRequest) {
  const body = await req.jsonObject();
  const wanted = body.state;
  if (typeof wanted !== 'string' || !STATES.has(wanted)) {
    throw badRequest(`state must be one of ${[...STATES].join(', ')}.`, { field: 'state' });
  }
  const project = projectById(req.state, req.params.id!);
  const now = Date.now();
  if (wanted === 'building') pushRun(req.state, project, now, now + TEN_MINUTES, 'running');
  if (wanted === 'still-updating') pushRun(req.state, project, now - 100_000, now + TEN_MINUTES, 'running');
  if (wanted === 'refresh-failed') pushRun(req.state, project, now - 5_000, now - 1_000, 'failed');
  if (wanted === 'update-incomplete') {
    const failed = typeof body.failedNotes === 'number' && body.failedNotes >= 0 ? Math.floor(body.failedNotes) : 1;
    const notes = project.sources.filter((s) => s.kind === 'note');
    notes.forEach((s, i) => (s.refreshStatus = i < failed ? 'failed' : null));
    if (failed === 0) {
      const file = project.sources.find((s) => s.kind === 'file');
      if (file) file.refreshStatus = 'failed';
      else project.sources.push({ ...demoFile(req.state, now, 'Scanned minutes.md'), refreshStatus: 'failed' });
    }
    pushRun(req.state, project, now - 5_000, now - 1_000, 'completed');
  }
  return json({ ok: true });
}

// ---- demo files ----------------------------------------------------------------------------------

function demoFile(state: ServiceState, at: number, title: string): StoredSource {
  const text = '# Launch checklist\n\n- Release notes drafted\n- Support briefed on the search changes\n- Marketing review booked for the week after release';
  return {
    id: nextId(state, 'src'),
    kind: 'file',
    title,
    createdAt: new Date(at).toISOString(),
    status: 'ready',
    errorMessage: null,
    refreshStatus: null,
    readyAt: at,
    text,
    mimeType: 'text/markdown',
    size: Buffer.byteLength(text),
    bytes: Buffer.from(text),
    pages: 0,
    failRead: false,
  };
}

function seedFiles(state: ServiceState, userId: string): void {
  const launch = projectsOf(state, userId).find((p) => p.name === 'Product launch');
  if (launch) launch.sources.push(demoFile(state, Date.now() - 3 * 86_400_000, 'Launch checklist.md'));
}

registerSeeder('workstream-sources', 80, seedFiles);

export const workstreamSources: RouteModule = {
  routes: [route('POST', '/__test/workstreams/:id/state', setPageState)],
};
