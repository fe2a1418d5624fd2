// A Note's sources against a development service: several documents at once with one failing
// and its idempotent retry, the hidden recording-context source, and the PDF preview.
import assert from 'node:assert/strict';
import { readFileSync } from 'node:fs';
import { describe, it } from 'node:test';
import { openApp, signedIn } from '../lib/app.mjs';
import { useWorkspace } from '../lib/suite.mjs';

const PDF = readFileSync(new URL('../../devservice/src/fixtures/sources/project-brief.pdf', import.meta.url));
const account = { id: 'user_sources', email: 'sources@example.test', name: 'Sources User', image: '' };

let browser;
let site;
let devservice;
useWorkspace((started) => ({ browser, site, devservice } = started), { viewport: { width: 1280, height: 900 } });

async function audioNote(session) {
  const made = await devservice.call('POST', '/__test/recording', { userId: account.id, durationMs: 600_000, mode: 'meeting', title: 'Design sync' });
  assert.equal(made.status, 201);
  const jobId = made.body.jobId;
  const res = await fetch(`${devservice.origin}/jobs/${jobId}/recording-context/dismiss`, {
    method: 'POST',
    headers: { authorization: `Bearer ${session.token}` },
  });
  assert.equal(res.status, 200);
  return jobId;
}

async function openSources(session, jobId) {
  const app = await openApp(browser.context, { site, devservice, path: `/notes/${jobId}`, ...session });
  await app.page.getByRole('tab', { name: 'Sources' }).click();
  await app.page.getByRole('heading', { name: /^Sources/ }).waitFor();
  return app;
}

describe('sources of a Note', () => {
  it('uploads three documents with the second failing, and retries only that one with its key', async () => {
    await devservice.call('POST', '/__test/reset');
    await devservice.scenario({ aiConsent: { allowed: true }, sources: { stepMs: 0, failUploads: ['second.txt'] } });
    const session = await signedIn(devservice, account);
    const jobId = await audioNote(session);
    const { page, errors } = await openSources(session, jobId);

    await page.getByRole('button', { name: 'Add sources' }).click();
    const dialog = page.getByRole('dialog', { name: 'Add sources' });
    await dialog.getByLabel('Document source').setInputFiles([
      { name: 'first.pdf', mimeType: 'application/pdf', buffer: PDF },
      { name: 'second.txt', mimeType: 'text/plain', buffer: Buffer.from('Second file') },
      { name: 'third.md', mimeType: 'text/markdown', buffer: Buffer.from('# Third') },
    ]);
    await dialog.getByText('Uses 4 credits').waitFor();
    await dialog.getByRole('button', { name: 'Add 3 documents' }).click();
    await dialog.getByText(/^1 document could not be uploaded\./).waitFor();
    await dialog.getByRole('button', { name: 'Retry remaining uploads' }).waitFor();
    assert.equal(await page.getByRole('list', { name: 'Sources' }).getByRole('listitem').count(), 2);

    await devservice.scenario({ sources: { failUploads: null } });
    await dialog.getByRole('button', { name: 'Retry remaining uploads' }).click();
    await dialog.waitFor({ state: 'detached' });
    const items = page.getByRole('list', { name: 'Sources' }).getByRole('listitem');
    await page.waitForFunction(() => document.querySelectorAll('[aria-label="Sources"] > li').length === 3);
    assert.deepEqual(await items.locator('button[aria-label^="Preview"]').allInnerTexts(), ['first', 'third', 'second']);

    const { requests } = (await devservice.call('GET', '/__test/requests')).body;
    const keys = requests
      .filter((r) => r.method === 'POST' && r.path === `/jobs/${jobId}/sources/document`)
      .map((r) => r.headers['idempotency-key']);
    assert.equal(keys.length, 4);
    assert.equal(new Set(keys.slice(0, 3)).size, 3);
    assert.equal(keys[3], keys[1], 'the retry carries the key of the first attempt');
    assert.deepEqual(errors, []);
  });

  it('never lists the recording-context source, and previews a PDF from a blob address', async () => {
    await devservice.call('POST', '/__test/reset');
    await devservice.scenario({ aiConsent: { allowed: true }, sources: { stepMs: 0 } });
    const session = await signedIn(devservice, account);
    const jobId = await audioNote(session);
    const form = new FormData();
    form.append('document', new Blob([PDF], { type: 'application/pdf' }), 'brief.pdf');
    form.append('title', 'Brief');
    await fetch(`${devservice.origin}/jobs/${jobId}/sources/document`, { method: 'POST', headers: { authorization: `Bearer ${session.token}` }, body: form });
    const saved = await fetch(`${devservice.origin}/jobs/${jobId}/recording-context`, {
      method: 'PUT',
      headers: { authorization: `Bearer ${session.token}`, 'content-type': 'application/json' },
      body: JSON.stringify({ expectedGenerationCost: 1, people: 'Ada, Grace' }),
    });
    assert.equal(saved.status, 200);
    await devservice.scenario({ jobs: { stepMs: 0 } });

    const { page } = await openSources(session, jobId);
    await page.getByRole('heading', { name: 'Recording context' }).waitFor();
    assert.equal(await page.getByLabel('Who was on the call?').inputValue(), 'Ada, Grace');
    const list = page.getByRole('list', { name: 'Sources' });
    await list.waitFor();
    assert.deepEqual(await list.locator('button[aria-label^="Preview"]').allInnerTexts(), ['Brief']);

    await page.getByRole('button', { name: 'Refresh note' }).click();
    const refresh = page.getByRole('dialog', { name: 'Refresh note?' });
    assert.equal(await refresh.getByRole('checkbox').count(), 1);
    await refresh.getByRole('button', { name: 'Cancel' }).click();

    await page.getByRole('button', { name: 'Preview Brief' }).click();
    const frame = page.getByTitle('Original PDF');
    await frame.waitFor();
    const src = await frame.getAttribute('src');
    assert.match(src, /^blob:/);
    assert.equal(await page.evaluate(async (url) => (await (await fetch(url)).blob()).type, src), 'application/pdf');
    await page.getByRole('button', { name: 'Close document preview' }).click();
    await frame.waitFor({ state: 'detached' });
    const revoked = await page.evaluate(async (url) => fetch(url).then(() => false, () => true), src);
    assert.equal(revoked, true, 'the object address is released when the preview closes');
  });
});
