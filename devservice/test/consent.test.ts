import assert from 'node:assert/strict';
import { describe, it } from 'node:test';
import { AI_CONSENT_VERSION } from '../src/routes/billing.ts';
import { createJob } from '../src/routes/uploads.ts';
import { read, serveInProcess } from './helpers.ts';

const live = serveInProcess();

function upload(userId: string, key: string) {
  const body = new FormData();
  body.append('mode', 'general');
  body.append('audio', new Blob([Buffer.from('RIFF....WAVE')], { type: 'audio/wav' }), 'quorvi-recording.wav');
  return live.as(userId)('/uploads', { method: 'POST', body, headers: { 'idempotency-key': key } });
}

function choose(userId: string, allowed: boolean) {
  return live.as(userId)('/account/ai-consent', {
    method: 'PUT',
    headers: { 'content-type': 'application/json' },
    body: JSON.stringify({ version: AI_CONSENT_VERSION, allowed }),
  });
}

async function refusal(res: Response) {
  assert.equal(res.status, 403);
  const { error } = await read(res);
  assert.equal(error.code, 'AI_CONSENT_REQUIRED');
  assert.equal(typeof error.message, 'string');
  assert.notEqual(error.message, '');
}

describe('the AI-processing choice gates new work', () => {
  it('an upload is refused while the choice is "not allowed", logged as refused, and accepted once allowed', async () => {
    assert.equal((await choose('user_ada', false)).status, 200);
    await refusal(await upload('user_ada', 'draft-1'));
    const { uploads } = await read(fetch(`${live.base}/__test/uploads`));
    assert.deepEqual(
      uploads.map((u: { status: number; jobId: string | null }) => [u.status, u.jobId]),
      [[403, null]],
    );

    await choose('user_ada', true);
    assert.equal((await upload('user_ada', 'draft-1')).status, 201);
  });

  it('an undecided user and another user are not refused', async () => {
    await choose('user_ada', false);
    assert.equal((await upload('user_grace', 'k')).status, 201);
    assert.equal((await upload('user_nameless', 'k')).status, 201);
  });

  it('a job start is refused while not allowed, and the job stays uploaded', async () => {
    const id = createJob(live.service.state, 'user_ada', 'meeting', null).job.id;
    await choose('user_ada', false);
    await refusal(await live.as('user_ada')(`/jobs/${id}/process`, { method: 'POST' }));
    assert.equal((await read(live.as('user_ada')(`/jobs/${id}`))).job.status, 'uploaded');

    await choose('user_ada', true);
    const started = await live.as('user_ada')(`/jobs/${id}/process`, { method: 'POST' });
    assert.equal(started.status, 200);
    assert.notEqual((await read(started)).data.status, 'uploaded');
  });

  it('a scenario that starts users as "not allowed" refuses them too', async () => {
    await live.scenario({ aiConsent: { allowed: false } });
    await refusal(await upload('user_1', 'k'));
  });
});
