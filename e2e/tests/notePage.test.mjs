// The Note page in Chromium against the development service: from processing to the page, the
// map, and full notes generated, copied and downloaded.
import assert from 'node:assert/strict';
import { readFile } from 'node:fs/promises';
import { describe, it } from 'node:test';
import { openApp, signedIn } from '../lib/app.mjs';
import { useWorkspace } from '../lib/suite.mjs';

let browser;
let site;
let devservice;
useWorkspace((started) => ({ browser, site, devservice } = started), { viewport: { width: 1400, height: 900 } });

const account = (id) => ({ id, email: `${id}@example.test`, name: 'Note Reader', image: '' });

async function fresh(scenario = {}) {
  await devservice.call('POST', '/__test/reset');
  await devservice.scenario({ aiConsent: { allowed: true }, jobs: { stepMs: 0 }, fullNotes: { stepMs: 400 }, ...scenario });
}

// A meeting Note made from pasted text, started; with stepMs 0 it is finished at once.
async function note(userId, { start = true } = {}) {
  const token = await devservice.token(userId);
  const headers = { authorization: `Bearer ${token}`, 'content-type': 'application/json' };
  const res = await fetch(`${devservice.origin}/uploads/text`, {
    method: 'POST',
    headers,
    body: JSON.stringify({ text: 'Weekly sync about the launch.', mode: 'meeting' }),
  });
  const { job } = await res.json();
  if (start) await fetch(`${devservice.origin}/jobs/${job.id}/process`, { method: 'POST', headers });
  return job.id;
}

async function openNote(userId, jobId) {
  return openApp(browser.context, { site, devservice, path: `/notes/${jobId}`, ...(await signedIn(devservice, account(userId))) });
}

describe('opening a Note', () => {
  it('a Note still in the making goes to the processing page and comes back once it is ready', async () => {
    await fresh({ jobs: { stepMs: 400 } });
    const jobId = await note('user_wait', { start: false });
    const { page, errors } = await openNote('user_wait', jobId);
    await page.waitForURL(`**/notes/${jobId}/processing`);
    await page.waitForURL(`**/notes/${jobId}`, { timeout: 15_000 });
    await page.getByRole('tablist', { name: 'Note views' }).waitFor();
    await page.getByRole('navigation', { name: 'Overview contents' }).getByRole('link', { name: 'Meeting map' }).waitFor();
    assert.deepEqual(errors, []);
    await page.close();
  });

  it('draws the map, and selecting a theme dims everything off its path', async () => {
    await fresh();
    const jobId = await note('user_map');
    const { page } = await openNote('user_map', jobId);
    await page.getByRole('tab', { name: 'Mind Map' }).click();
    const canvas = page.getByRole('img', { name: 'Mind map graph' });
    await canvas.locator('.react-flow__node').first().waitFor();
    const count = await canvas.locator('.react-flow__node').count();
    assert.ok(count > 3, `${count} nodes`);
    // The root is selected at first: nothing is dimmed.
    assert.equal(await canvas.locator('[data-state="dimmed"]').count(), 0);
    await canvas.locator('.react-flow__node', { hasText: 'Billing migration' }).click();
    const details = page.getByRole('region', { name: 'Mind map node details' });
    await details.getByText('Part of Launch readiness.').waitFor();
    assert.equal(await canvas.locator('[data-state="path"]').count(), 2);
    assert.equal(await canvas.locator('[data-state="dimmed"]').count(), count - 2);
    // A second click clears the selection.
    await canvas.locator('.react-flow__node', { hasText: 'Billing migration' }).click();
    await details.getByText('Select a node to inspect its details.').waitFor();
    await page.close();
  });
});

describe('the question panel beside the Note', () => {
  // 1,280 px is the window's default width; 1,024 px the narrowest that still shows the panel beside.
  for (const width of [1280, 1024]) {
    it(`at ${width} px leaves the title room to wrap by words and keeps the page clear of the panel`, async () => {
      await fresh();
      const jobId = await note('user_panel');
      const { page, errors } = await openNote('user_panel', jobId);
      await page.setViewportSize({ width, height: 800 });
      await page.getByRole('tablist', { name: 'Note views' }).waitFor();
      await page.getByRole('button', { name: 'Ask this note' }).click();
      const panel = await page.getByRole('complementary', { name: 'Ask this note' }).boundingBox();
      const title = await page.getByRole('heading', { level: 1 }).boundingBox();
      assert.ok(title.width >= 200, `title ${title.width} px wide`);
      for (const name of ['Note views', 'Ask this note']) {
        const box = await page.getByRole(name === 'Note views' ? 'tablist' : 'button', { name, exact: true }).first().boundingBox();
        assert.ok(box.x + box.width <= panel.x, `${name} ends at ${box.x + box.width}, the panel begins at ${panel.x}`);
      }
      assert.deepEqual(errors, []);
      await page.close();
    });
  }
});

describe('full notes', () => {
  it('are quoted, generated, then copied and downloaded with the bytes of the current reading', async () => {
    await fresh();
    const jobId = await note('user_full');
    await browser.context.grantPermissions(['clipboard-read', 'clipboard-write'], { origin: site.origin });
    const { page, errors } = await openNote('user_full', jobId);
    await page.getByRole('tab', { name: 'Full notes' }).click();
    const prepare = page.getByRole('region', { name: 'Prepare full notes' });
    await prepare.getByText('Uses 1 credit').waitFor();
    await prepare.getByRole('button', { name: 'Generate full notes' }).click();
    await page.getByRole('heading', { name: 'Your full notes are queued' }).waitFor();
    await page.getByRole('button', { name: 'Download full notes as Markdown' }).waitFor({ timeout: 10_000 });

    const token = await devservice.token('user_full');
    const record = await (await fetch(`${devservice.origin}/jobs/${jobId}/full-notes`, { headers: { authorization: `Bearer ${token}` } })).json();
    const [download] = await Promise.all([
      page.waitForEvent('download'),
      page.getByRole('button', { name: 'Download full notes as Markdown' }).click(),
    ]);
    assert.equal(download.suggestedFilename(), 'full-notes.md');
    assert.equal(await readFile(await download.path(), 'utf8'), record.reading.markdownExport);

    await page.getByRole('button', { name: 'Copy full notes as Markdown' }).click();
    await page.getByRole('status').filter({ hasText: 'Copied' }).waitFor();
    assert.equal(await page.evaluate(() => navigator.clipboard.readText()), record.reading.markdownExport);

    // A suggestion becomes a task of the Note.
    const suggestion = record.reading.taskSuggestions[0];
    await page.getByRole('button', { name: `Add to tasks: ${suggestion.title}` }).click();
    await page.getByRole('link', { name: 'Added to tasks' }).waitFor();
    await page.getByText(suggestion.title).first().waitFor();
    assert.deepEqual(errors, []);
    await page.close();
  });
});
