import { intParam, json } from '../http.ts';
import { route } from '../router.ts';
import type { RouteModule } from '../service.ts';
import { registerSeeder } from '../seed.ts';
import type { ServiceState } from '../state.ts';
import { seedReview } from './workstreamReview.ts';
import { seedThreads } from './workstreamThreads.ts';
import { addNoteSource, nextId, projectsOf, newProject, touch, type FactType, type StoredFact, type StoredProject } from './workstreamStore.ts';
import { jobStore } from './uploads.ts';

// Knowledge maps of any size, and the demo data (order 70, after the Workstreams themselves) that
// fills the seeded Workstreams' review queue, history, threads and map.
//
//   GET /__test/workstream-graph?items=1000&links=3000&seed=7   → {graph: {nodes, edges}}
//       a Workstream node and `items` items joined by `links` edges (items 1 to 5,000, links 0 to
//       20,000, seed 0 to 2^32 − 1); the same arguments always give the same graph.

const TYPES: FactType[] = ['decision', 'task', 'blocker', 'owner', 'topic', 'open_question', 'commitment', 'risk'];
const STATUSES = ['active', 'active', 'active', 'resolved', 'replaced', 'disputed', 'archived'] as const;
const EDGE_TYPES = ['owns', 'depends_on', 'replaces', 'conflicts_with', 'supports', 'mentioned_in', 'resolved_by', 'related_to'];
const WORDS = ['launch', 'budget', 'pricing', 'search', 'onboarding', 'support', 'legal', 'hiring', 'release', 'vendor', 'review', 'export'];
const MAX_ITEMS = 5_000;
const MAX_LINKS = 20_000;

function mulberry32(seed: number): () => number {
  let a = seed >>> 0;
  return () => {
    a = (a + 0x6d2b79f5) >>> 0;
    let t = a;
    t = Math.imul(t ^ (t >>> 15), t | 1);
    t ^= t + Math.imul(t ^ (t >>> 7), t | 61);
    return ((t ^ (t >>> 14)) >>> 0) / 4_294_967_296;
  };
}

export interface GeneratedGraph {
  nodes: { id: string; type: string; label: string; status: string }[];
  edges: { id: string; source: string; target: string; type: string }[];
}

export function generateGraph(items: number, links: number, seed = 7, name = 'Research archive'): GeneratedGraph {
  const random = mulberry32(seed);
  const word = () => WORDS[Math.floor(random() * WORDS.length)]!;
  const nodes: GeneratedGraph['nodes'] = [{ id: 'project', type: 'project', label: name, status: 'active' }];
  for (let i = 0; i < items; i++) {
    const type = TYPES[i % TYPES.length]!;
    const a = word();
    nodes.push({ id: `n${i}`, type, label: `${a[0]!.toUpperCase()}${a.slice(1)} ${type.replace('_', ' ')} about ${word()} #${i}`, status: STATUSES[i % STATUSES.length]! });
  }
  const edges: GeneratedGraph['edges'] = [];
  for (let i = 0; i < links && items > 1; i++) {
    const source = Math.floor(random() * items);
    let target = Math.floor(random() * items);
    if (target === source) target = (target + 1) % items;
    edges.push({ id: `e${i}`, source: `n${source}`, target: `n${target}`, type: EDGE_TYPES[i % EDGE_TYPES.length]! });
  }
  for (let i = 0; i < Math.min(items, 8); i++) edges.push({ id: `p${i}`, source: 'project', target: `n${i}`, type: 'related_to' });
  return { nodes, edges };
}

/** Gives a seeded Workstream's items the statuses the map filters by. */
function varyStatuses(project: StoredProject): void {
  project.facts.forEach((fact, i) => {
    fact.status = STATUSES[i % STATUSES.length]!;
  });
}

/** A Workstream with a map far larger than a screen: 600 items over one Note. */
function seedLargeMap(state: ServiceState, userId: string): void {
  const job = [...state.get(jobStore).jobs.values()].find((s) => s.owner === userId && s.job.status === 'completed')?.job;
  if (!job) return;
  const at = Date.now() - 4 * 86_400_000;
  const project = newProject(state, userId, 'Research archive', 'Everything the team read this year.', at);
  const source = addNoteSource(state, project, job, at);
  const graph = generateGraph(600, 0, 11, project.name);
  project.facts = graph.nodes
    .filter((n) => n.type !== 'project')
    .map(
      (n): StoredFact => ({
        id: nextId(state, 'fact'),
        type: n.type as FactType,
        title: n.label,
        sourceIds: [source.id],
        threadId: null,
        status: n.status as StoredFact['status'],
      }),
    );
  project.runs.push({ id: nextId(state, 'run'), status: 'completed', startedAt: at, endsAt: at + 60_000, outcome: 'completed', factCount: project.facts.length });
  project.presentationMode = 'knowledge';
  touch(project, at + 60_000);
}

export function seedWorkstreamDetails(state: ServiceState, userId: string): void {
  const projects = projectsOf(state, userId);
  const launch = projects.find((p) => p.name === 'Product launch');
  if (launch) {
    seedReview(state, launch);
    seedThreads(state, launch);
    varyStatuses(launch);
  }
  const customers = projects.find((p) => p.name === 'Customer feedback');
  if (customers) varyStatuses(customers);
  seedLargeMap(state, userId);
}

registerSeeder('workstream details', 70, seedWorkstreamDetails);

export const workstreamGraph: RouteModule = {
  routes: [
    route('GET', '/__test/workstream-graph', (req) => {
      const items = intParam(req.query, 'items', { min: 1, max: MAX_ITEMS, fallback: 1_000 });
      const links = intParam(req.query, 'links', { min: 0, max: MAX_LINKS, fallback: 3_000 });
      const seed = intParam(req.query, 'seed', { min: 0, max: 4_294_967_295, fallback: 7 });
      return json({ graph: generateGraph(items, links, seed) });
    }),
  ],
};
