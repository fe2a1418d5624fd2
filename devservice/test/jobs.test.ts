import assert from 'node:assert/strict';
import { describe, it } from 'node:test';
import { createJob } from '../src/routes/uploads.ts';
import { eventually, serveInProcess } from './helpers.ts';

const live = serveInProcess();
const { scenario } = live;

function as(userId: string) {
  const call = live.as(userId);
  return async (method: string, path: string) => {
    const res = await call(path, { method });
    // eslint-disable-next-line @typescript-eslint/no-explicit-any
    return { status: res.status, body: (await res.json()) as any };
  };
}

function uploadedJob(owner = 'user_ada'): string {
  return createJob(live.service.state, owner, 'meeting', null).job.id;
}

describe('jobs', () => {
  it('a processed audio job walks queued, transcribing, processing and completed over time', async () => {
    await scenario({ jobs: { stepMs: 40 } });
    const ada = as('user_ada');
    const id = uploadedJob();
    assert.equal((await ada('GET', `/jobs/${id}`)).body.job.status, 'uploaded');

    const started = await ada('POST', `/jobs/${id}/process`);
    assert.equal(started.status, 200);
    assert.equal(started.body.data.id, id);
    assert.equal(started.body.data.status, 'queued');

    const seen = new Set<string>();
    await eventually(async () => {
      const { body } = await ada('GET', `/jobs/${id}`);
      seen.add(body.job.status);
      return body.job.status === 'completed' ? true : undefined;
    });
    assert.ok(seen.has('transcribing') || seen.has('processing'), [...seen].join(', '));
    assert.deepEqual([...seen].filter((s) => !['queued', 'transcribing', 'processing', 'completed'].includes(s)), []);
  });

  it('stepMs 0 takes running jobs to the end at once, also ones started before', async () => {
    const ada = as('user_ada');
    const id = uploadedJob();
    await ada('POST', `/jobs/${id}/process`);
    assert.equal((await ada('GET', `/jobs/${id}`)).body.job.status, 'queued');
    await scenario({ jobs: { stepMs: 0 } });
    const { body } = await ada('GET', `/jobs/${id}`);
    assert.equal(body.job.status, 'completed');
    assert.equal(body.job.errorMessage, null);
  });

  it('processing again is a no-op while under way or completed, and a restart after a failure', async () => {
    const ada = as('user_ada');
    const id = uploadedJob();
    await ada('POST', `/jobs/${id}/process`);
    const again = await ada('POST', `/jobs/${id}/process`);
    assert.equal(again.body.data.status, 'queued');

    await scenario({ jobs: { stepMs: 0, outcome: 'failed', errorMessage: 'The audio was silent.' } });
    const failed = (await ada('GET', `/jobs/${id}`)).body.job;
    assert.equal(failed.status, 'failed');
    assert.equal(failed.errorMessage, 'The audio was silent.');

    await scenario({ jobs: { stepMs: 60_000, outcome: null, errorMessage: null } });
    const restarted = (await ada('POST', `/jobs/${id}/process`)).body.data;
    assert.equal(restarted.status, 'queued');
    assert.equal(restarted.errorMessage, null);

    await scenario({ jobs: { stepMs: 0 } });
    assert.equal((await ada('POST', `/jobs/${id}/process`)).body.data.status, 'completed');
    assert.equal((await ada('POST', `/jobs/${id}/process`)).body.data.status, 'completed');
  });

  it('a failure without its own message uses the fallback', async () => {
    await scenario({ jobs: { stepMs: 0, outcome: 'failed' } });
    const ada = as('user_ada');
    const id = uploadedJob();
    const { body } = await ada('POST', `/jobs/${id}/process`);
    assert.equal(body.data.status, 'failed');
    assert.equal(body.data.errorMessage, 'Analysis needs another try.');
  });

  it('another user’s job and an unknown job are not found; no token is unauthorized', async () => {
    const id = uploadedJob('user_ada');
    const bob = as('user_bob');
    for (const [method, path] of [
      ['GET', `/jobs/${id}`],
      ['POST', `/jobs/${id}/process`],
      ['GET', '/jobs/job_missing'],
    ] as const) {
      const { status, body } = await bob(method, path);
      assert.equal(status, 404, `${method} ${path}`);
      assert.equal(body.error.code, 'NOT_FOUND');
    }
    assert.equal((await as('user_ada')('GET', `/jobs/${id}`)).body.job.status, 'uploaded');
    const anonymous = await fetch(`${live.base}/jobs/${id}`);
    assert.equal(anonymous.status, 401);
  });

  it('a finished recording is named by its results, in the job, the results and the library alike', async () => {
    await scenario({ jobs: { stepMs: 0 } });
    const ada = as('user_ada');
    for (const [mode, title] of [
      ['meeting', 'Launch readiness sync'],
      ['study', 'Cellular respiration'],
      ['general', 'Community garden ideas'],
    ] as const) {
      const id = createJob(live.service.state, 'user_ada', mode, null).job.id;
      assert.equal((await ada('POST', `/jobs/${id}/process`)).body.data.title, title, mode);
      const results = (await ada('GET', `/jobs/${id}/results`)).body;
      assert.deepEqual([results.job.title, results.summary.title], [title, title], mode);
      const listed = (await ada('GET', '/notes/library?view=all')).body.notes.find((n: { job: { id: string } }) => n.job.id === id);
      assert.equal(listed.job.title, title, mode);
    }
  });

  it('a recording that already has a title keeps it when it finishes', async () => {
    await scenario({ jobs: { stepMs: 0 } });
    const stored = createJob(live.service.state, 'user_ada', 'meeting', null);
    stored.job.title = 'Board call';
    const { body } = await as('user_ada')('POST', `/jobs/${stored.job.id}/process`);
    assert.deepEqual([body.data.status, body.data.title], ['completed', 'Board call']);
  });

  it('a document job tells what it is doing while processing', async () => {
    await scenario({ jobs: { stepMs: 60 } });
    const ada = as('user_ada');
    const id = createJob(live.service.state, 'user_ada', 'study', null, 'document').job.id;
    await ada('POST', `/jobs/${id}/process`);
    const seen: string[] = [];
    await eventually(async () => {
      const { job } = (await ada('GET', `/jobs/${id}`)).body;
      const step = job.status === 'processing' ? `processing:${job.processingProgress?.message}` : job.status;
      if (seen.at(-1) !== step) seen.push(step);
      return job.status === 'completed' ? true : undefined;
    });
    assert.deepEqual(
      seen.filter((s) => s.startsWith('processing')),
      ['processing:Reading document.', 'processing:Writing structured note.'],
    );
    assert.equal((await ada('GET', `/jobs/${id}`)).body.job.processingProgress, undefined);
  });

  it('a failure mid-way stops after the named stage', async () => {
    await scenario({ jobs: { stepMs: 60, outcome: 'failed', failAfter: 'queued', errorMessage: 'No speech found.' } });
    const ada = as('user_ada');
    const id = uploadedJob();
    await ada('POST', `/jobs/${id}/process`);
    const seen = new Set<string>();
    const job = await eventually(async () => {
      const { job } = (await ada('GET', `/jobs/${id}`)).body;
      seen.add(job.status);
      return job.status === 'failed' ? job : undefined;
    });
    assert.deepEqual([...seen], ['queued', 'failed']);
    assert.equal(job.errorMessage, 'No speech found.');
  });

  it('a refused start leaves the job uploaded; with times, a later start goes through', async () => {
    await scenario({ jobs: { stepMs: 60_000, refuseStart: { times: 1 } } });
    const ada = as('user_ada');
    const id = uploadedJob();
    const refused = await ada('POST', `/jobs/${id}/process`);
    assert.equal(refused.status, 402);
    assert.equal(refused.body.error.code, 'PLAN_LIMIT_REACHED');
    assert.equal((await ada('GET', `/jobs/${id}`)).body.job.status, 'uploaded');
    const started = await ada('POST', `/jobs/${id}/process`);
    assert.equal(started.status, 200);
    assert.equal(started.body.data.status, 'queued');

    await scenario({ jobs: { refuseStart: { times: null, status: 503, code: 'SERVICE_UNAVAILABLE', message: 'Try later.' } } });
    const other = await ada('POST', `/jobs/${uploadedJob()}/process`);
    assert.deepEqual([other.status, other.body.error.message], [503, 'Try later.']);
  });
});
