import assert from 'node:assert/strict';
import { describe, it } from 'node:test';
import { seedWorkstreamTasks } from '../src/routes/tasks.ts';
import { createJob } from '../src/routes/uploads.ts';
import { serveInProcess } from './helpers.ts';

const live = serveInProcess();

function call(userId: string) {
  const fetchAs = live.as(userId);
  return async (method: string, path: string, body?: unknown) => {
    const res = await fetchAs(path, {
      method,
      ...(body === undefined ? {} : { headers: { 'content-type': 'application/json' }, body: JSON.stringify(body) }),
    });
    // eslint-disable-next-line @typescript-eslint/no-explicit-any
    return { status: res.status, body: (await res.json()) as any };
  };
}

function completedJob(owner = 'user_ada') {
  const stored = createJob(live.service.state, owner, 'meeting', null);
  stored.job.status = 'completed';
  return stored.job.id;
}

describe('Note tasks', () => {
  it('adds, edits, completes, reopens and deletes a task', async () => {
    const ada = call('user_ada');
    const id = completedJob();
    const created = await ada('POST', `/jobs/${id}/tasks`, { title: '  Book the venue ', owner: ' ', dueDate: '2026-04-01' });
    assert.equal(created.status, 201);
    const task = created.body.task;
    assert.deepEqual([task.title, task.owner, task.dueDate, task.status, task.section], ['Book the venue', null, '2026-04-01', 'todo', 'meeting_action']);

    const edited = await ada('PATCH', `/jobs/${id}/tasks/${task.id}`, { owner: 'Ana', dueDate: null });
    assert.deepEqual([edited.body.task.owner, edited.body.task.dueDate, edited.body.task.title], ['Ana', null, 'Book the venue']);

    const done = await ada('PATCH', `/jobs/${id}/tasks/${task.id}`, { status: 'done' });
    assert.equal(done.body.task.status, 'done');
    assert.ok(done.body.task.completedAt);
    const reopened = await ada('POST', `/jobs/${id}/tasks/${task.id}/reopen`);
    assert.deepEqual([reopened.body.task.status, reopened.body.task.completedAt], ['todo', null]);

    assert.equal((await ada('DELETE', `/jobs/${id}/tasks/${task.id}`)).status, 200);
    const list = (await ada('GET', `/jobs/${id}/tasks`)).body.tasks;
    assert.ok(!list.some((t: { id: string }) => t.id === task.id));
    assert.equal((await ada('PATCH', `/jobs/${id}/tasks/${task.id}`, { status: 'done' })).status, 404);
  });

  it('refuses bad fields with the field named, and changes nothing', async () => {
    const ada = call('user_ada');
    const id = completedJob();
    const before = (await ada('GET', `/jobs/${id}/tasks`)).body.tasks;
    const cases: [string, string, unknown, string][] = [
      ['POST', `/jobs/${id}/tasks`, { title: '   ' }, 'title'],
      ['POST', `/jobs/${id}/tasks`, { title: 'x'.repeat(501) }, 'title'],
      ['POST', `/jobs/${id}/tasks`, { title: 'Ok', owner: 'o'.repeat(121) }, 'owner'],
      ['POST', `/jobs/${id}/tasks`, { title: 'Ok', dueDate: '2026-02-30' }, 'dueDate'],
      ['PATCH', `/jobs/${id}/tasks/${before[0].id}`, { status: 'finished' }, 'status'],
      ['PATCH', `/jobs/${id}/tasks/${before[0].id}`, { dueDate: '04/01/2026' }, 'dueDate'],
    ];
    for (const [method, path, body, field] of cases) {
      const res = await ada(method, path, body);
      assert.equal(res.status, 400, JSON.stringify(body));
      assert.equal(res.body.error.details.field, field);
    }
    assert.deepEqual((await ada('GET', `/jobs/${id}/tasks`)).body.tasks, before);
  });

  it('another user’s Note and a Note still processing have no task list', async () => {
    const ada = call('user_ada');
    assert.equal((await ada('GET', `/jobs/${completedJob('user_bob')}/tasks`)).status, 404);
    const pending = createJob(live.service.state, 'user_ada', 'study', null).job.id;
    const res = await ada('POST', `/jobs/${pending}/tasks`, { title: 'Too early' });
    assert.equal(res.status, 409);
    assert.equal(res.body.error.code, 'JOB_NOT_COMPLETED');
  });
});

describe('Workstream tasks', () => {
  const base = '/memory/projects/ws_1/tasks';

  it('lists by view with counts, paged by cursor', async () => {
    await live.scenario({ tasks: { pageSize: 2 } });
    const ada = call('user_ada');
    seedWorkstreamTasks(live.service.state, 'user_ada', 'ws_1', [
      { title: 'One' },
      { title: 'Two', lifecycle: 'analyzing' },
      { title: 'Three' },
      { title: 'Four', lifecycle: 'needs_review', reviewState: 'open' },
      { title: 'Five', status: 'done', lifecycle: 'done' },
      { title: 'Six', lifecycle: 'archived' },
    ]);
    const first = await ada('GET', `${base}?view=active`);
    assert.deepEqual(first.body.tasks.map((t: { title: string }) => t.title), ['One', 'Two']);
    assert.deepEqual(first.body.counts, { active: 3, needsReview: 1, closed: 2 });
    assert.equal(first.body.nextCursor, '2');
    const second = await ada('GET', `${base}?view=active&cursor=2`);
    assert.deepEqual([second.body.tasks.map((t: { title: string }) => t.title), second.body.nextCursor], [['Three'], null]);
    const closed = await ada('GET', `${base}?view=closed`);
    assert.deepEqual(closed.body.tasks.map((t: { title: string }) => t.title), ['Five', 'Six']);
    assert.equal((await ada('GET', `${base}?view=everything`)).status, 400);
    assert.equal((await call('user_bob')('GET', `${base}?view=active`)).body.tasks.length, 0, 'per user');
  });

  it('completes, archives and restores through the lifecycle', async () => {
    const ada = call('user_ada');
    const [task] = seedWorkstreamTasks(live.service.state, 'user_ada', 'ws_1', [{ title: 'Ship it' }]);
    const done = (await ada('POST', `${base}/${task!.id}/complete`)).body.task;
    assert.deepEqual([done.status, done.lifecycle], ['done', 'done']);
    const archived = (await ada('POST', `${base}/${task!.id}/archive`)).body.task;
    assert.equal(archived.lifecycle, 'archived');
    const restored = (await ada('POST', `${base}/${task!.id}/restore`)).body.task;
    assert.deepEqual([restored.status, restored.lifecycle], ['done', 'done']);
    const reopened = (await ada('POST', `${base}/${task!.id}/reopen`)).body.task;
    assert.deepEqual([reopened.status, reopened.lifecycle, reopened.completedAt], ['todo', 'active', null]);
  });

  it('a Note-derived task edited by the user is labelled "Edited here"; completing it is no edit', async () => {
    const ada = call('user_ada');
    const [a, b] = seedWorkstreamTasks(live.service.state, 'user_ada', 'ws_1', [
      { title: 'Send the deck', origin: 'note_derived', sourceNotes: [{ id: 'job_1', title: 'Kick-off' }], sourceLabel: null },
      { title: 'Book travel', origin: 'note_derived', sourceNotes: [{ id: 'job_1', title: 'Kick-off' }], sourceLabel: null },
    ]);
    assert.equal((await ada('POST', `${base}/${a!.id}/complete`)).body.task.sourceLabel, null);
    assert.equal((await ada('PATCH', `${base}/${b!.id}`, { title: 'Book travel and hotel' })).body.task.sourceLabel, 'Edited here');
  });

  it('gives a task’s review and evidence, and accepting applies the suggestion once', async () => {
    const ada = call('user_ada');
    const [task] = seedWorkstreamTasks(live.service.state, 'user_ada', 'ws_1', [
      {
        title: 'Draft plan',
        lifecycle: 'needs_review',
        reviewState: 'open',
        detail: {
          review: { title: 'New owner', changedFields: ['owner', 'dueDate'], proposedOwner: 'Kai', proposedDueDate: '2026-05-02' },
          evidence: [{ id: 'ev1', sourceType: 'task', sourceText: 'Draft the plan. Owner: Kai. Due: 2026-05-02.', note: { title: 'Planning' }, sourceLabel: null }],
        },
      },
    ]);
    const detail = (await ada('GET', `${base}/${task!.id}`)).body;
    assert.equal(detail.review.proposedOwner, 'Kai');
    assert.equal(detail.evidence[0].note.title, 'Planning');
    const accepted = (await ada('POST', `${base}/${task!.id}/review/accept`)).body.task;
    assert.deepEqual([accepted.owner, accepted.dueDate, accepted.reviewState, accepted.lifecycle], ['Kai', '2026-05-02', null, 'active']);
    assert.equal((await ada('GET', `${base}/${task!.id}`)).body.review, null);
    assert.equal((await ada('POST', `${base}/${task!.id}/review/keep`)).status, 409);
  });
});
