// The new-Note intake in Chromium: files go through the page's fetch (the fake bridge's, standing
// in for the native facility) to a development service of its own, and each new Note is followed
// through the processing page to its Note.
import assert from 'node:assert/strict';
import { createHash } from 'node:crypto';
import { describe, it } from 'node:test';
import { openApp, signedIn } from '../lib/app.mjs';
import { useWorkspace } from '../lib/suite.mjs';

let browser;
let site;
let devservice;
useWorkspace((started) => ({ browser, site, devservice } = started));

const account = (id) => ({ id, email: `${id}@example.test`, name: 'Intake User', image: '' });

async function fresh(scenario = {}) {
  await devservice.call('POST', '/__test/reset');
  await devservice.scenario({ aiConsent: { allowed: true }, jobs: { stepMs: 400 }, ...scenario });
}

async function openSignedIn(userId, path = '/') {
  return openApp(browser.context, { site, devservice, path, ...(await signedIn(devservice, account(userId))) });
}

function bytes(size, seed) {
  const out = Buffer.alloc(size);
  let x = seed;
  for (let i = 0; i < size; i += 1) {
    x = (x * 1103515245 + 12345) >>> 0;
    out[i] = x >>> 24;
  }
  return out;
}

const processRequests = async (jobId) =>
  (await devservice.requests()).filter((r) => r.method === 'POST' && r.path === `/jobs/${jobId}/process`);

describe('audio upload', () => {
  it('a user without Notes lands on the intake; the file arrives intact and the Note opens when ready', async () => {
    await fresh();
    const app = await openSignedIn('user_audio');
    const { page } = app;
    await page.getByRole('region', { name: 'Record audio' }).waitFor();
    assert.equal(app.pathname(), '/');
    await page.getByText('MP3, WAV, M4A, WEBM · Up to 25 MB').waitFor();

    const audio = bytes(3 * 1024 * 1024 + 5, 7);
    await page.getByLabel('Audio upload').setInputFiles({ name: 'lecture.mp3', mimeType: 'audio/mpeg', buffer: audio });
    await page.getByText('lecture.mp3').waitFor();
    await page.getByText('Study', { exact: true }).click();
    await page.getByRole('button', { name: 'Create Note' }).click();

    await page.waitForURL(/\/notes\/job_[^/]+\/processing$/);
    const jobId = app.pathname().split('/')[2];
    await page.getByRole('heading', { name: 'Processing analysis' }).waitFor();
    await page.waitForURL(new RegExp(`/notes/${jobId}$`), { timeout: 15_000 });

    const { uploads } = (await devservice.call('GET', '/__test/uploads')).body;
    assert.equal(uploads.length, 1);
    assert.deepEqual([uploads[0].mode, uploads[0].filename, uploads[0].size], ['study', 'lecture.mp3', audio.length]);
    assert.equal(uploads[0].sha256, createHash('sha256').update(audio).digest('hex'));
    assert.equal((await processRequests(jobId)).length, 1);

    // The finished Note took the processing page's place in the history.
    await page.goBack();
    await page.waitForURL((url) => url.pathname === '/');
    assert.deepEqual(app.errors, []);
    await page.close();
  });

  it('a file over the limit is refused before anything is sent', async () => {
    await fresh({ uploadConfig: { limits: { audioMaxBytes: 1_572_864 } } });
    const app = await openSignedIn('user_big', '/?new=1');
    const { page } = app;
    await page.getByText('MP3, WAV, M4A, WEBM · Up to 1.5 MB').waitFor();
    await page.getByLabel('Audio upload').setInputFiles({ name: 'big.wav', mimeType: 'audio/wav', buffer: Buffer.alloc(1_572_865) });
    await page.getByRole('alert').filter({ hasText: 'Audio files can be up to 1.5 MB.' }).waitFor();
    assert.equal(await page.getByRole('button', { name: 'Create Note' }).isDisabled(), true);
    assert.equal((await devservice.call('GET', '/__test/uploads')).body.uploads.length, 0);
    await page.close();
  });
});

describe('text and documents', () => {
  it('pasted text is quoted, sent and processed', async () => {
    await fresh();
    const app = await openSignedIn('user_text', '/?new=1');
    const { page } = app;
    await page.getByText('Text or document', { exact: true }).click();
    await page.getByLabel('Paste transcript text').fill('Kickoff\nWe agreed to ship the beta in March.');
    await page.getByText('Uses 1 document processing credit. Credits are used once readable text is saved.').waitFor();
    await page.getByText('50 credits remaining this month · Up to 200 pages per PDF.').waitFor();
    await page.getByRole('button', { name: 'Create Note' }).click();
    await page.waitForURL(/\/processing$/);
    await page.waitForURL(/\/notes\/job_[^/]+$/, { timeout: 15_000 });
    await page.close();
  });

  it('a PDF says what it is doing while it is read', async () => {
    // Each stage outlasts the page's 5-second poll, so that every one of them is seen.
    await fresh({ jobs: { stepMs: 5500 } });
    const app = await openSignedIn('user_pdf', '/?new=1');
    const { page } = app;
    await page.getByText('Text or document', { exact: true }).click();
    const pdf = Buffer.from(`%PDF-1.4\n${'<< /Type /Page >>\n'.repeat(3)}%%EOF`);
    await page.getByLabel('Document upload').setInputFiles({ name: 'Board pack.pdf', mimeType: 'application/pdf', buffer: pdf });
    await page.getByText('Uses 3 document processing credits. Credits are used once readable text is saved.').waitFor();
    await page.getByRole('button', { name: 'Create Note' }).click();
    await page.waitForURL(/\/processing$/);
    await page.getByText('Waiting to start').waitFor();
    await page.getByText('You can leave and check Notes later.').waitFor();
    await page.getByText('Reading document').waitFor({ timeout: 12_000 });
    await page.getByText('Writing your Note').waitFor({ timeout: 12_000 });
    await page.close();
  });
});

describe('home', () => {
  it('a user with Notes goes to the library; "New Note" still opens the intake', async () => {
    await fresh();
    const token = await devservice.token('user_home');
    const text = await fetch(`${devservice.origin}/uploads/text`, {
      method: 'POST',
      headers: { authorization: `Bearer ${token}`, 'content-type': 'application/json' },
      body: JSON.stringify({ text: 'Notes', mode: 'general' }),
    });
    assert.equal(text.status, 201);
    const app = await openSignedIn('user_home');
    await app.page.waitForURL((url) => url.pathname === '/notes');
    await app.page.getByRole('navigation', { name: 'Workspace' }).getByRole('link', { name: 'New Note' }).click();
    await app.page.getByRole('button', { name: 'Create Note' }).waitFor();
    assert.equal(new URL(app.page.url()).search, '?new=1');
    await app.page.close();
  });
});
