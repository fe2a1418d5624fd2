import assert from 'node:assert/strict';
import { describe, it } from 'node:test';
import { createJob } from '../src/routes/uploads.ts';
import { eventually, serveInProcess } from './helpers.ts';

const live = serveInProcess();

function client(userId = 'user_ada') {
  const call = live.as(userId);
  return async (method: string, path: string, body?: unknown) => {
    const res = await call(path, {
      method,
      ...(body === undefined ? {} : { headers: { 'content-type': 'application/json' }, body: JSON.stringify(body) }),
    });
    // eslint-disable-next-line @typescript-eslint/no-explicit-any
    return { status: res.status, body: (await res.json()) as any };
  };
}

function completedJob(owner = 'user_ada', title: string | null = 'Weekly product sync') {
  const stored = createJob(live.service.state, owner, 'meeting', null);
  stored.job.status = 'completed';
  stored.job.title = title;
  return stored.job.id;
}

interface Frame {
  event: string;
  data: { sequence?: number; text?: string; [key: string]: unknown };
}

// Reads a whole event stream; a stream the service cut short ends the read without an error.
async function readStream(userId: string, path: string): Promise<{ status: number; frames: Frame[] }> {
  const res = await live.as(userId)(path, { headers: { accept: 'text/event-stream' } });
  if (res.status !== 200) return { status: res.status, frames: [] };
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
    // cut off mid-body: what arrived so far counts
  }
  const frames = text
    .split('\n\n')
    .filter((block) => block.includes('data:'))
    .map((block) => {
      const event = /^event: (.*)$/m.exec(block)?.[1] ?? 'message';
      return { event, data: JSON.parse(/^data: (.*)$/m.exec(block)![1]!) };
    });
  return { status: res.status, frames };
}

async function workstreamWithNotes(ada: ReturnType<typeof client>, count: number) {
  const created = await ada('POST', '/memory/projects', { name: 'Launch', description: null, focus: null });
  const id = created.body.project.id as string;
  for (let i = 0; i < count; i += 1) {
    const added = await ada('POST', `/memory/projects/${id}/notes`, { jobId: completedJob('user_ada', `Design review ${i}`), startBuild: false });
    assert.equal(added.status, 201);
    assert.equal(added.body.run, null, 'startBuild false starts no build');
  }
  return id;
}

describe('Workstreams', () => {
  it('are created, listed, changed and deleted, only by their owner', async () => {
    const ada = client();
    const created = await ada('POST', '/memory/projects', { name: '  Launch  ', description: null, focus: ' Decisions ' });
    assert.equal(created.status, 201);
    const project = created.body.project;
    assert.deepEqual([project.name, project.focus, project.latestRun, project.sourceCapacity], ['Launch', 'Decisions', null, { used: 0, limit: 20 }]);

    const renamed = await ada('PATCH', `/memory/projects/${project.id}`, { name: 'Spring launch', description: null });
    assert.equal(renamed.body.project.name, 'Spring launch');
    assert.equal((await client('user_bob')('GET', `/memory/projects/${project.id}/notes`)).status, 404);
    assert.equal((await client('user_bob')('GET', '/memory/projects')).body.projects.length, 0);

    assert.equal((await ada('DELETE', `/memory/projects/${project.id}`)).status, 200);
    assert.deepEqual((await ada('GET', '/memory/projects')).body.projects, []);
    assert.equal((await ada('DELETE', `/memory/projects/${project.id}`)).status, 404);
  });

  it('refuses bad input with the field named, and changes nothing', async () => {
    const ada = client();
    const cases: [unknown, string][] = [
      [{ name: '   ' }, 'name'],
      [{ name: 'x'.repeat(121) }, 'name'],
      [{ name: 'Ok', focus: 'f'.repeat(8_001) }, 'focus'],
      [{ name: 'Ok', focus: 7 }, 'focus'],
    ];
    for (const [body, field] of cases) {
      const res = await ada('POST', '/memory/projects', body);
      assert.equal(res.status, 400, JSON.stringify(body));
      assert.equal(res.body.error.details.field, field);
    }
    assert.equal((await ada('GET', '/memory/projects')).body.projects.length, 0);
    // An id that is not one of ours, percent-encoded or not, is simply not found.
    assert.equal((await ada('GET', '/memory/projects/a%20b%3F/notes')).status, 404);
  });

  it('attaches Notes without building, then builds once into facts, threads and a brief', async () => {
    await live.scenario({ workstreams: { runMs: 60 } });
    const ada = client();
    const id = await workstreamWithNotes(ada, 2);
    assert.equal((await ada('GET', `/memory/projects/${id}/runs/latest`)).body.run, null);
    const notes = (await ada('GET', `/memory/projects/${id}/notes`)).body.notes;
    assert.equal(notes.length, 2);

    const started = await ada('POST', `/memory/projects/${id}/runs`);
    assert.equal(started.status, 201);
    assert.equal(started.body.run.status, 'running');
    const run = await eventually(async () => {
      const latest = (await ada('GET', `/memory/projects/${id}/runs/latest`)).body.run;
      return latest.status === 'completed' ? latest : undefined;
    });
    assert.ok(run.factCount > 0);
    const [threads, brief, graph, listed] = await Promise.all([
      ada('GET', `/memory/projects/${id}/threads`),
      ada('GET', `/memory/projects/${id}/brief`),
      ada('GET', `/memory/projects/${id}/graph`),
      ada('GET', '/memory/projects'),
    ]);
    assert.ok(threads.body.threads.some((t: { isSystem: boolean }) => t.isSystem));
    assert.ok(brief.body.brief.questions.length > 0);
    assert.equal(graph.body.graph.nodes[0].type, 'project');
    assert.deepEqual(listed.body.projects[0].latestRun, { status: 'completed', factCount: run.factCount });
  });

  it('keeps to the capacity and only takes finished Notes', async () => {
    await live.scenario({ workstreams: { sourceLimit: 1 } });
    const ada = client();
    const id = await workstreamWithNotes(ada, 1);
    const full = await ada('POST', `/memory/projects/${id}/notes`, { jobId: completedJob(), startBuild: false });
    assert.equal(full.status, 402);
    assert.equal(full.body.error.code, 'PLAN_LIMIT_REACHED');
    const pending = createJob(live.service.state, 'user_ada', 'meeting', null).job.id;
    await live.scenario({ workstreams: { sourceLimit: 5 } });
    assert.equal((await ada('POST', `/memory/projects/${id}/notes`, { jobId: pending })).body.error.code, 'JOB_NOT_COMPLETED');
    assert.equal((await ada('GET', `/memory/projects/${id}/notes`)).body.notes.length, 1);
  });

  it('lists the Workstreams of a Note and counts them on its library card', async () => {
    const ada = client();
    const id = await workstreamWithNotes(ada, 1);
    const jobId = (await ada('GET', `/memory/projects/${id}/notes`)).body.notes[0].jobId;
    assert.deepEqual((await ada('GET', `/jobs/${jobId}/workstreams`)).body.workstreams, [{ id, name: 'Launch' }]);
    const library = await ada('GET', '/notes/library');
    const card = library.body.notes.find((n: { job: { id: string } }) => n.job.id === jobId);
    assert.equal(card.workstreamCount, 1);
  });
});

describe('investigations', () => {
  async function investigation(ada: ReturnType<typeof client>) {
    const id = await workstreamWithNotes(ada, 1);
    const started = await ada('POST', `/memory/projects/${id}/investigations`, { question: 'What did we decide?', clientMessageId: 'm-1' });
    assert.equal(started.status, 201);
    return { id, inv: started.body.investigation };
  }

  it("reads the investigation's conversation: pending while it runs, answered once it ends, the owner's only", async () => {
    await live.scenario({ workstreams: { investigation: { queueMs: 60_000, stepMs: 1 } } });
    const ada = client();
    const { id, inv } = await investigation(ada);
    const pending = await ada('GET', `/assistant/conversations/${inv.conversationId}`);
    assert.equal(pending.status, 200);
    assert.deepEqual(pending.body.conversation?.turns?.map((t: { status: string }) => t.status) ?? pending.body.turns?.map((t: { status: string }) => t.status), ['pending']);
    assert.equal((await client('user_bob')('GET', `/assistant/conversations/${inv.conversationId}`)).status, 404);

    await live.scenario({ workstreams: { investigation: { queueMs: 0, stepMs: 1 } } });
    const second = await ada('POST', `/memory/projects/${id}/investigations`, { question: 'Who owns the follow-ups?', clientMessageId: 'm-2' });
    const conversation = second.body.investigation.conversationId;
    const answered = await eventually(async () => {
      const read = await ada('GET', `/assistant/conversations/${conversation}`);
      const turns = read.body.conversation?.turns ?? read.body.turns;
      return turns[0].status === 'completed' ? turns[0] : undefined;
    });
    assert.match(answered.answer, /Short answer/);
  });

  it('streams a numbered log, replays after a sequence number, and ends with complete', async () => {
    await live.scenario({ workstreams: { investigation: { queueMs: 0, stepMs: 1 } } });
    const ada = client();
    const { id, inv } = await investigation(ada);
    assert.deepEqual([inv.status, inv.attempt], ['queued', 1]);
    const again = await ada('POST', `/memory/projects/${id}/investigations`, { question: 'What did we decide?', clientMessageId: 'm-1' });
    assert.equal(again.body.investigation.id, inv.id, 'the same client message id is the same investigation');

    const path = `/memory/projects/${id}/investigations/${inv.id}/events`;
    const whole = await readStream('user_ada', `${path}?after=0`);
    const numbers = whole.frames.filter((f) => f.event !== 'complete').map((f) => f.data.sequence!);
    assert.deepEqual(numbers, numbers.map((_, i) => i + 1));
    assert.equal(whole.frames.at(-1)!.event, 'complete');
    const text = whole.frames.filter((f) => f.event === 'delta').map((f) => f.data.text).join('');

    const record = (await ada('GET', `/memory/projects/${id}/investigations/${inv.id}`)).body;
    assert.equal(record.investigation.status, 'completed');
    assert.equal(record.response.answer, text);

    const replay = await readStream('user_ada', `${path}?after=5`);
    assert.equal(replay.frames[0]!.data.sequence, 6);
    assert.equal((await readStream('user_ada', `${path}?after=-1`)).status, 400);
  });

  it('injects faults: a drop, duplicates after the reconnection, a 404 from then on', async () => {
    const ada = client();
    for (const fault of ['drop', 'duplicates', 'not-found']) {
      await live.scenario({ workstreams: { investigation: { queueMs: 0, stepMs: 1, fault, faultAfter: 4 } } });
      const { id, inv } = await investigation(ada);
      const path = `/memory/projects/${id}/investigations/${inv.id}/events`;
      await new Promise((r) => setTimeout(r, 150));
      const first = await readStream('user_ada', `${path}?after=0`);
      assert.equal(first.frames.length, 4, fault);
      assert.ok(first.frames.every((f) => f.event !== 'complete'), `${fault}: cut before the end`);
      const second = await readStream('user_ada', `${path}?after=4`);
      if (fault === 'not-found') {
        assert.equal(second.status, 404);
      } else {
        assert.equal(second.frames[0]!.data.sequence, fault === 'duplicates' ? 2 : 5, fault);
        assert.equal(second.frames.at(-1)!.event, 'complete');
      }
      await ada('DELETE', `/memory/projects/${id}`);
    }
  });

  it('stops on cancel and retries as the next attempt of the same turn', async () => {
    await live.scenario({ workstreams: { investigation: { queueMs: 5_000 } } });
    const ada = client();
    const { id, inv } = await investigation(ada);
    assert.equal((await ada('GET', `/memory/projects/${id}/investigations/active`)).body.investigation.id, inv.id);
    const stopped = await ada('POST', `/memory/projects/${id}/investigations/${inv.id}/cancel`, {});
    assert.equal(stopped.body.investigation.status, 'stopped');
    assert.equal((await ada('GET', `/memory/projects/${id}/investigations/active`)).body.investigation, null);
    const retried = await ada('POST', `/memory/projects/${id}/investigations/retry`, { turnId: inv.turnId, attempt: 1 });
    assert.equal(retried.status, 201);
    assert.deepEqual([retried.body.investigation.attempt, retried.body.investigation.turnId], [2, inv.turnId]);
    assert.notEqual(retried.body.investigation.id, inv.id);
  });
});

describe('Workstream demo data', () => {
  it('groups the seeded Notes into built Workstreams, one failed and one empty', async () => {
    await fetch(`${live.base}/__test/seed`, { method: 'POST', body: JSON.stringify({ enabled: true }) });
    const ada = client();
    const { projects } = (await ada('GET', '/memory/projects')).body;
    assert.ok(projects.length >= 4);
    assert.ok(projects.some((p: { latestRun: { status: string } | null }) => p.latestRun?.status === 'completed'));
    assert.ok(projects.some((p: { latestRun: { status: string } | null }) => p.latestRun?.status === 'failed'));
    assert.ok(projects.some((p: { noteCount: number }) => p.noteCount === 0));
    const launch = projects.find((p: { name: string }) => p.name === 'Product launch');
    const [tasks, memory, brief] = await Promise.all([
      ada('GET', `/memory/projects/${launch.id}/tasks`),
      ada('GET', `/memory/projects/${launch.id}/working-memory`),
      ada('GET', `/memory/projects/${launch.id}/brief`),
    ]);
    assert.ok(tasks.body.tasks.length > 0);
    assert.ok(memory.body.memories.length > 0);
    assert.ok(brief.body.brief.observations.length > 0);
  });
});
