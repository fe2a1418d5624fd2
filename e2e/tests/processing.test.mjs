// The processing page in Chromium against the development service's job clock and its faults:
// a refused automatic start, a failure mid-way, and a service that is briefly unreachable.
import assert from 'node:assert/strict';
import { describe, it } from 'node:test';
import { openApp, signedIn } from '../lib/app.mjs';
import { useWorkspace } from '../lib/suite.mjs';

let browser;
let site;
let devservice;
useWorkspace((started) => ({ browser, site, devservice } = started));

const account = (id) => ({ id, email: `${id}@example.test`, name: 'Processing User', image: '' });

async function fresh(scenario = {}) {
  await devservice.call('POST', '/__test/reset');
  await devservice.scenario({ aiConsent: { allowed: true }, jobs: { stepMs: 300 }, ...scenario });
}

// A job made the way the intake makes one, still "uploaded".
async function uploadedJob(userId, kind = 'text') {
  const token = await devservice.token(userId);
  const headers = { authorization: `Bearer ${token}` };
  let res;
  if (kind === 'text') {
    res = await fetch(`${devservice.origin}/uploads/text`, {
      method: 'POST',
      headers: { ...headers, 'content-type': 'application/json' },
      body: JSON.stringify({ text: 'Weekly sync', mode: 'meeting' }),
    });
  } else {
    const form = new FormData();
    form.append('mode', 'general');
    form.append('audio', new Blob([Buffer.alloc(2048, 1)], { type: 'audio/mpeg' }), 'call.mp3');
    res = await fetch(`${devservice.origin}/uploads`, { method: 'POST', headers, body: form });
  }
  assert.equal(res.status, 201);
  return (await res.json()).job.id;
}

async function openProcessing(userId, jobId) {
  return openApp(browser.context, {
    site,
    devservice,
    path: `/notes/${jobId}/processing`,
    ...(await signedIn(devservice, account(userId))),
  });
}

const starts = async (jobId) =>
  (await devservice.requests()).filter((r) => r.method === 'POST' && r.path === `/jobs/${jobId}/process`);

describe('starting', () => {
  it('a refused start fails visibly, stays failed on a later visit without a second start, and retries', async () => {
    await fresh({ jobs: { stepMs: 300, refuseStart: { times: 1 } } });
    const jobId = await uploadedJob('user_refused');
    const app = await openProcessing('user_refused', jobId);
    const { page } = app;
    await page.getByRole('alert').filter({ hasText: 'You’ve used all the Notes in your plan this month.' }).waitFor();
    await page.getByText('Processing failed').waitFor();

    // Away to the intake, and back through its card.
    await page.getByRole('link', { name: 'Back to upload' }).click();
    const card = page.getByRole('region', { name: 'Latest analysis' });
    await card.getByText('Meeting analysis').waitFor();
    await card.getByRole('link', { name: 'Continue' }).click();
    await page.waitForURL((url) => url.pathname === `/notes/${jobId}/processing`);
    await page.getByRole('button', { name: 'Retry processing' }).waitFor();
    assert.equal((await starts(jobId)).length, 1);

    await page.getByRole('button', { name: 'Retry processing' }).click();
    await page.waitForURL((url) => url.pathname === `/notes/${jobId}`, { timeout: 15_000 });
    assert.equal((await starts(jobId)).length, 2);
    assert.deepEqual(app.errors, []);
    await page.close();
  });

  it('two visits in one session start the job once', async () => {
    await fresh({ jobs: { stepMs: 60_000 } });
    const jobId = await uploadedJob('user_twice', 'audio');
    const app = await openProcessing('user_twice', jobId);
    const { page } = app;
    await page.getByText('Waiting to start').waitFor();
    await page.getByRole('link', { name: 'My Notes' }).click();
    await page.goBack();
    await page.getByText('Waiting to start').waitFor();
    assert.equal((await starts(jobId)).length, 1);
    await page.close();
  });
});

describe('failures', () => {
  it('a failure mid-way shows the service’s reason and "Retry processing" starts it again', async () => {
    await fresh({ jobs: { stepMs: 300, outcome: 'failed', failAfter: 'transcribing', errorMessage: 'No speech was found.' } });
    const jobId = await uploadedJob('user_midway', 'audio');
    const app = await openProcessing('user_midway', jobId);
    const { page } = app;
    await page.getByRole('alert').filter({ hasText: 'No speech was found.' }).waitFor({ timeout: 10_000 });

    await devservice.scenario({ jobs: { outcome: null, failAfter: null, errorMessage: null, stepMs: 60_000 } });
    await page.getByRole('button', { name: 'Retry processing' }).click();
    await page.getByText('Waiting to start').waitFor();
    await page.close();
  });

  it('an unreachable service shows the failure while polling on, and waiting returns with the next answer', async () => {
    await fresh({ jobs: { stepMs: 60_000 } });
    const jobId = await uploadedJob('user_offline');
    const app = await openProcessing('user_offline', jobId);
    const { page } = app;
    await page.getByText('Waiting to start').waitFor();
    await devservice.scenario({ fail: { 'GET /jobs/:id': 503 } });
    await page.getByText('Processing failed').waitFor({ timeout: 12_000 });
    assert.equal(await page.getByRole('button', { name: 'Retry processing' }).count(), 0);
    await devservice.scenario({ fail: null });
    await page.getByText('Waiting to start').waitFor({ timeout: 12_000 });
    assert.equal((await starts(jobId)).length, 1);
    await page.close();
  });

  it('a job that no longer exists says so and offers only the way back', async () => {
    await fresh();
    const app = await openProcessing('user_gone', 'job_missing');
    await app.page.getByRole('alert').filter({ hasText: 'This Note no longer exists.' }).waitFor();
    assert.equal(await app.page.getByRole('button', { name: 'Retry processing' }).count(), 0);
    await app.page.getByRole('link', { name: 'Back to upload' }).waitFor();
    await app.page.close();
  });
});
