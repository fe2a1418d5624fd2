import assert from 'node:assert/strict';
import { beforeEach, describe, it } from 'node:test';
import { createJob } from '../src/routes/uploads.ts';
import { eventually, read, serveInProcess } from './helpers.ts';

const live = serveInProcess();

beforeEach(() => live.scenario({ aiConsent: { allowed: true }, assistant: { deltaMs: 0 }, workstreams: { runMs: 0 } }));

async function workstream(): Promise<string> {
  const ada = live.as('user_ada');
  const stored = createJob(live.service.state, 'user_ada', 'meeting', null);
  stored.job.status = 'completed';
  stored.job.title = 'Weekly product sync';
  const created = await read(ada('/memory/projects', { method: 'POST', headers: { 'content-type': 'application/json' }, body: JSON.stringify({ name: 'Launch', description: null, focus: null }) }));
  const id = created.project.id as string;
  await ada(`/memory/projects/${id}/notes`, { method: 'POST', headers: { 'content-type': 'application/json' }, body: JSON.stringify({ jobId: stored.job.id, startBuild: true }) });
  return id;
}

async function stream(path: string, body: unknown): Promise<{ event: string; data: Record<string, unknown> }[]> {
  const res = await live.as('user_ada')(path, { method: 'POST', headers: { 'content-type': 'application/json' }, body: JSON.stringify(body) });
  assert.equal(res.status, 200);
  let text = '';
  const reader = res.body!.getReader();
  const decoder = new TextDecoder();
  try {
    for (;;) {
      const { done, value } = await reader.read();
      if (done) break;
      text += decoder.decode(value, { stream: true });
    }
  } catch {
    // cut off mid-body: what arrived counts
  }
  return text
    .split('\n\n')
    .filter((block) => block.includes('data:'))
    .map((block) => ({ event: /^event: (.*)$/m.exec(block)![1]!, data: JSON.parse(/^data: (.*)$/m.exec(block)![1]!) }));
}

describe('Workstream chat', () => {
  it('streams segments with their citations, then completes with the stored answer', async () => {
    const projectId = await workstream();
    const frames = await stream('/assistant/conversations/stream', {
      scope: { type: 'workstream', projectId },
      question: 'What is next?',
      clientMessageId: 'm1',
    });
    const names = frames.map((f) => f.event);
    assert.equal(names[0], 'accepted');
    assert.ok(names.indexOf('ready') < names.indexOf('block-start'));
    assert.ok(names.indexOf('citation') > names.indexOf('block-start'));
    assert.equal(names.at(-1), 'complete');
    const written = frames.filter((f) => f.event === 'block-delta' && f.data.index === 0).map((f) => f.data.text).join('');
    const final = frames.at(-1)!.data as { answerSegments: { markdown: string }[]; citations: unknown[]; conversationId: string };
    assert.equal(written, final.answerSegments[0]!.markdown);
    assert.ok(final.citations.length > 0);

    const listed = await read(live.as('user_ada')(`/assistant/conversations?scope=workstream&projectId=${projectId}`));
    assert.deepEqual(listed.conversations.map((c: { id: string }) => c.id), [final.conversationId]);
    const other = await read(live.as('user_ada')('/assistant/conversations?scope=library'));
    assert.deepEqual(other.conversations, []);
  });

  it('a stream dropped after accepted leaves a turn that completes and can be polled', async () => {
    const projectId = await workstream();
    await live.scenario({ assistant: { deltaMs: 0, fault: 'drop-after-accepted' } });
    const frames = await stream('/assistant/conversations/stream', {
      scope: { type: 'workstream', projectId },
      question: 'Remember that Ana owns the launch.',
      clientMessageId: 'm2',
    });
    assert.deepEqual(frames.map((f) => f.event), ['accepted']);
    const { conversationId, turnId } = frames[0]!.data as { conversationId: string; turnId: string };
    const turn = await eventually(async () => {
      const reply = await read(live.as('user_ada')(`/assistant/conversations/${conversationId}`));
      const found = reply.conversation.turns.find((t: { id: string; status: string }) => t.id === turnId);
      return found.status === 'completed' ? found : undefined;
    });
    assert.equal(turn.grounding, 'workstream');
    // The question asked Chat to remember something: the project memory holds it now.
    const memory = await read(live.as('user_ada')(`/memory/projects/${projectId}/working-memory`));
    assert.ok(memory.memories.some((m: { content: string }) => m.content === 'Ana owns the launch'));
  });

  it('another user cannot read the conversation, and other scopes still reach the assistant', async () => {
    const projectId = await workstream();
    const frames = await stream('/assistant/conversations/stream', { scope: { type: 'workstream', projectId }, question: 'Hi', clientMessageId: 'm3' });
    const { conversationId } = frames[0]!.data as { conversationId: string };
    const res = await live.as('user_bob')(`/assistant/conversations/${conversationId}`);
    assert.equal(res.status, 404);
    const library = await live.as('user_ada')('/assistant/conversations/stream', {
      method: 'POST',
      headers: { 'content-type': 'application/json' },
      body: JSON.stringify({ scope: { type: 'library', scope: { type: 'all_notes', jobIds: [] } }, question: 'Hi', clientMessageId: 'm4' }),
    });
    assert.equal(library.status, 200);
    await library.text();
  });
});

describe('Workstream page states', () => {

  for (const [state, check] of [
    ['still-updating', (p: { latestRun: { status: string } }) => assert.equal(p.latestRun.status, 'running')],
    ['update-incomplete', (p: { refreshStatus: string; latestRun: { status: string } }) => {
      assert.equal(p.refreshStatus, 'failed');
      assert.equal(p.latestRun.status, 'completed');
    }],
    ['refresh-failed', (p: { latestRun: { status: string } }) => assert.equal(p.latestRun.status, 'failed')],
  ] as const) {
    it(`puts a Workstream into "${state}"`, async () => {
      const projectId = await workstream();
      const res = await fetch(`${live.base}/__test/workstreams/${projectId}/state`, { method: 'POST', body: JSON.stringify({ state }) });
      assert.equal(res.status, 200);
      const { projects } = await read(live.as('user_ada')('/memory/projects'));
      check(projects[0]);
    });
  }

  it('"still-updating" reports a run that started more than 90 s ago', async () => {
    const projectId = await workstream();
    await fetch(`${live.base}/__test/workstreams/${projectId}/state`, { method: 'POST', body: JSON.stringify({ state: 'still-updating' }) });
    const { run } = await read(live.as('user_ada')(`/memory/projects/${projectId}/runs/latest`));
    assert.ok(Date.now() - Date.parse(run.startedAt) > 90_000);
  });

  it('refuses an unknown state', async () => {
    const projectId = await workstream();
    const res = await fetch(`${live.base}/__test/workstreams/${projectId}/state`, { method: 'POST', body: JSON.stringify({ state: 'sleepy' }) });
    assert.equal(res.status, 400);
  });
});

describe('demo data', () => {
  it('the seeded launch Workstream has a saved chat and a file', async () => {
    await fetch(`${live.base}/__test/seed`, { method: 'POST', body: JSON.stringify({ enabled: true }) });
    const { projects } = await read(live.as('user_demo')('/memory/projects'));
    const launch = projects.find((p: { name: string }) => p.name === 'Product launch');
    const chats = await read(live.as('user_demo')(`/assistant/conversations?scope=workstream&projectId=${launch.id}`));
    assert.equal(chats.conversations.length, 1);
    const inventory = await read(live.as('user_demo')(`/memory/projects/${launch.id}/sources`));
    assert.ok(inventory.sources.some((s: { kind: string; title: string }) => s.kind === 'file' && s.title === 'Launch checklist.md'));
  });
});
