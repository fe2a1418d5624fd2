import assert from 'node:assert/strict';
import { describe, it } from 'node:test';
import { eventually, read, serveInProcess } from './helpers.ts';

const live = serveInProcess();

async function seededProjects(userId = 'user_ada') {
  await fetch(`${live.base}/__test/seed`, { method: 'POST', body: JSON.stringify({ enabled: true }) });
  const { projects } = await read(live.as(userId)('/memory/projects'));
  return projects as { id: string; name: string }[];
}

describe('large knowledge maps', () => {
  it('generates the same graph for the same arguments, without self-loops', async () => {
    const one = await read(fetch(`${live.base}/__test/workstream-graph?items=1000&links=3000&seed=3`));
    const two = await read(fetch(`${live.base}/__test/workstream-graph?items=1000&links=3000&seed=3`));
    assert.deepEqual(one, two);
    assert.equal(one.graph.nodes.length, 1001);
    assert.equal(one.graph.edges.length, 3008);
    assert.ok(one.graph.edges.every((e: { source: string; target: string }) => e.source !== e.target));
  });

  it('refuses sizes out of range with the parameter named', async () => {
    const res = await fetch(`${live.base}/__test/workstream-graph?items=0`);
    assert.equal(res.status, 400);
    const body = (await res.json()) as { error: { details: { parameter: string } } };
    assert.equal(body.error.details.parameter, 'items');
  });
});

describe('seeded Workstream details', () => {
  it('gives the launch Workstream pages of review items, history, a long thread and varied statuses', async () => {
    const launch = (await seededProjects()).find((p) => p.name === 'Product launch')!;
    const as = live.as('user_ada');
    const { candidates } = await read(as(`/memory/projects/${launch.id}/candidates?status=unresolved`));
    assert.ok(candidates.length > 16, `only ${candidates.length} candidates`);
    assert.ok(new Set(candidates.map((c: { type: string }) => c.type)).size >= 8);
    const { events } = await read(as(`/memory/projects/${launch.id}/events`));
    assert.ok(events.length >= 3);
    const { threads } = await read(as(`/memory/projects/${launch.id}/threads`));
    assert.ok(threads.some((t: { factCount: number }) => t.factCount > 12));
    assert.ok(threads.some((t: { status: string }) => t.status === 'settled'));
    const { graph } = await read(as(`/memory/projects/${launch.id}/graph`));
    assert.ok(new Set(graph.nodes.map((n: { status: string }) => n.status)).size >= 4);
  });

  it('explains an item once the explanation has been written', async () => {
    const archive = (await seededProjects()).find((p) => p.name === 'Research archive')!;
    const as = live.as('user_ada');
    const { graph } = await read(as(`/memory/projects/${archive.id}/graph`));
    assert.equal(graph.nodes.length, 601);
    const item = graph.nodes.find((n: { type: string }) => n.type !== 'project');
    const path = `/memory/projects/${archive.id}/facts/${item.id}/explanation`;
    const first = await read(as(path));
    assert.equal(first.state, 'pending');
    const ready = await eventually(async () => {
      const next = await read(as(path));
      return next.state === 'ready' ? next : undefined;
    }, 4_000);
    assert.ok(ready.statements.length > 0);
  });
});
