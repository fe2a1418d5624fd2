// The shared Note page against a development service: a Note shared into the reader's library,
// the search passage handed over from the shared library, and a Note that is gone.
import assert from 'node:assert/strict';
import { describe, it } from 'node:test';
import { openApp, signedIn } from '../lib/app.mjs';
import { useWorkspace } from '../lib/suite.mjs';

const account = { id: 'user_reader', email: 'reader@example.test', name: 'Reader', image: '' };
const KEY = 'quorvi.sharedNotePassage';

let browser;
let site;
let devservice;
let session;
let shared;
useWorkspace(
  async (started) => {
    ({ browser, site, devservice } = started);
    await devservice.call('POST', '/__test/seed', { enabled: true });
    await devservice.scenario({ aiConsent: { allowed: true } });
    session = await signedIn(devservice, account);
    const res = await fetch(`${devservice.origin}/notes/library?scope=shared`, { headers: { authorization: `Bearer ${session.token}` } });
    shared = (await res.json()).notes;
  },
  { viewport: { width: 1280, height: 900 } },
);

async function openWithPassage(token, passage) {
  const app = await openApp(browser.context, { site, devservice, path: '/notes', ...session });
  await app.page.evaluate(([key, value]) => sessionStorage.setItem(key, JSON.stringify(value)), [KEY, passage]);
  await app.page.goto(`${site.origin}/shared/${token}`);
  await app.page.getByText('Read only').waitFor();
  return app;
}

describe('shared Note page', () => {
  it('opens a Note shared with the reader, with its recording, sources and export', async () => {
    const audio = shared.find((n) => n.job.inputType === 'audio');
    const { page, errors } = await openWithPassage(audio.shareToken, null);
    await page.getByRole('heading', { name: audio.job.title, level: 1 }).waitFor();
    await page.getByRole('button', { name: 'Play recording' }).waitFor();
    assert.equal(await page.getByRole('button', { name: 'Keep recording' }).count(), 0, 'a reader cannot keep it');
    assert.deepEqual(await page.getByRole('tab').allInnerTexts(), ['Overview', 'Transcript', 'Mind Map', 'Sources']);
    await page.getByRole('tab', { name: 'Sources' }).click();
    await page.getByRole('button', { name: 'Open Project brief' }).click();
    await page.getByTitle('Original PDF').waitFor();
    await page.getByRole('button', { name: 'Close document preview' }).click();
    await page.getByRole('button', { name: 'Export note' }).click();
    await page.getByRole('menuitem', { name: 'Download Markdown' }).waitFor();
    assert.deepEqual(errors, []);
  });

  it('keeps a stored passage meant for another Note and consumes the one for this Note', async () => {
    const [first, second] = shared;
    const match = { section: 'transcript', excerpt: 'launch', text: 'launch', ranges: [{ start: 0, end: 6 }], fingerprint: 'fp1' };
    const forOther = { token: second.shareToken, userId: account.id, match, updatedAt: second.job.updatedAt };
    let { page } = await openWithPassage(first.shareToken, forOther);
    assert.equal(await page.evaluate((key) => sessionStorage.getItem(key), KEY), JSON.stringify(forOther));
    assert.equal(await page.getByRole('tab', { name: 'Overview' }).getAttribute('aria-selected'), 'true');

    ({ page } = await openWithPassage(second.shareToken, forOther));
    await page.waitForFunction((key) => sessionStorage.getItem(key) === null, KEY);
    assert.equal(await page.getByRole('tab', { name: 'Transcript' }).getAttribute('aria-selected'), 'true', 'the hit opens its section');
  });

  it('offers no "Try again" for a shared Note that does not exist', async () => {
    const app = await openApp(browser.context, { site, devservice, path: `/shared/${'Z'.repeat(43)}`, ...session });
    await app.page.getByText('Shared Note unavailable').waitFor();
    assert.equal(await app.page.getByRole('button', { name: 'Try again' }).count(), 0);
    await app.page.getByRole('button', { name: 'Switch account' }).waitFor();
  });
});
