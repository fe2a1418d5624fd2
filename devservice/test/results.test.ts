import assert from 'node:assert/strict';
import { describe, it } from 'node:test';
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

function completedJob(mode: 'general' | 'meeting' | 'study', owner = 'user_ada', inputType: 'audio' | 'document' = 'audio') {
  const stored = createJob(live.service.state, owner, mode, null);
  stored.job.status = 'completed';
  stored.job.inputType = inputType;
  return stored.job.id;
}

describe('results', () => {
  it('answers each mode with its own material, transcript, tasks and nothing of the other modes', async () => {
    const ada = call('user_ada');
    for (const [mode, own, others] of [
      ['general', 'general', ['study', 'actions']],
      ['meeting', 'actions', ['general', 'study']],
      ['study', 'study', ['general', 'actions']],
    ] as const) {
      const id = completedJob(mode);
      const { status, body } = await ada('GET', `/jobs/${id}/results`);
      assert.equal(status, 200);
      assert.equal(body.job.id, id);
      assert.equal(body.job.mode, mode);
      assert.ok(body.summary.bulletNotes.length >= 5, mode);
      assert.ok(body[own], `${mode} has ${own}`);
      for (const other of others) assert.equal(body[other], undefined, `${mode} has no ${other}`);
      assert.ok(body.transcript.segments.length > 0);
      assert.ok(body.transcript.namedText.startsWith(`${body.transcript.segments[0].speaker}: `));
      assert.ok(body.mindMap.nodes.some((n: { type: string }) => n.type === 'root'));
      assert.ok(body.tasks.length > 0);
      assert.equal(body.job.extractionReport, undefined, 'audio Notes carry no reading report');
    }
  });

  it('a document Note carries its reading report', async () => {
    const id = completedJob('meeting', 'user_ada', 'document');
    const { body } = await call('user_ada')('GET', `/jobs/${id}/results`);
    assert.equal(body.job.extractionReport.unit, 'page');
    assert.ok(body.job.extractionReport.pages.length > 0);
  });

  it('refuses a job that is not finished, and another user’s job', async () => {
    const ada = call('user_ada');
    const pending = createJob(live.service.state, 'user_ada', 'meeting', null).job.id;
    const early = await ada('GET', `/jobs/${pending}/results`);
    assert.equal(early.status, 409);
    assert.equal(early.body.error.code, 'JOB_NOT_COMPLETED');
    const theirs = completedJob('meeting', 'user_bob');
    assert.equal((await ada('GET', `/jobs/${theirs}/results`)).status, 404);
  });

  it('keeps the Note’s task changes in later results', async () => {
    const ada = call('user_ada');
    const id = completedJob('study');
    const first = (await ada('GET', `/jobs/${id}/results`)).body.tasks;
    const target = first.find((t: { status: string }) => t.status === 'todo');
    await ada('PATCH', `/jobs/${id}/tasks/${target.id}`, { status: 'done' });
    const later = (await ada('GET', `/jobs/${id}/results`)).body.tasks;
    assert.deepEqual(later.map((t: { id: string }) => t.id), first.map((t: { id: string }) => t.id));
    assert.equal(later.find((t: { id: string }) => t.id === target.id).status, 'done');
  });
});
