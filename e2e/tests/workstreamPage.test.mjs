import assert from 'node:assert/strict';
import { mkdirSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { after, before, describe, it } from 'node:test';
import { openApp, signedIn } from '../lib/app.mjs';
import { launchBrowser } from '../lib/browser.mjs';
import { ensureAppBuilt } from '../lib/build.mjs';
import { startDevservice } from '../lib/devservice.mjs';
import { serveStatic } from '../lib/staticServer.mjs';

// One road through a Workstream in Chromium: create it from a Note, read its brief, open an
// investigation, talk it through in Chat, add a file, and open the map.

const SHOTS = process.env.QUORVI_E2E_SHOTS ?? join(tmpdir(), 'quorvi-e2e-shots');
mkdirSync(SHOTS, { recursive: true });

let browser;
let site;
let devservice;

before(async () => {
  site = await serveStatic(ensureAppBuilt());
  devservice = await startDevservice();
  browser = await launchBrowser();
});

after(async () => {
  await browser?.close();
  await devservice?.stop();
  await site?.close();
});

const account = { id: 'user_workstream_road', email: 'road@example.test', name: 'Road User', image: '' };

async function shot(page, name) {
  await page.waitForTimeout(300);
  await page.screenshot({ path: join(SHOTS, `workstream-${name}.png`) });
}

describe('a Workstream from creation to its map', () => {
  it('create → brief → investigation → chat → add a file → map', async () => {
    await devservice.call('POST', '/__test/reset');
    await devservice.call('POST', '/__test/seed', { enabled: true });
    await devservice.scenario({
      aiConsent: { allowed: true },
      assistant: { deltaMs: 0 },
      workstreams: { runMs: 1_500, extractMs: 300, briefMs: 500, investigation: { queueMs: 100, stepMs: 10 } },
    });
    const session = await signedIn(devservice, account);
    const app = await openApp(browser.context, { site, devservice, path: '/workstreams/new', ...session });
    const { page } = app;
    await page.setViewportSize({ width: 1440, height: 900 });

    // Create with one finished Note: the page shows the build, then the brief.
    await page.getByRole('textbox', { name: 'Workstream name' }).fill('Road test');
    await page.getByRole('button', { name: /^Add / }).first().click();
    await page.getByRole('button', { name: 'Create workstream' }).click();
    await page.getByRole('heading', { name: 'Building your workstream' }).waitFor();
    await shot(page, 'building');
    await page.getByRole('region', { name: 'Workstream content' }).waitFor({ timeout: 20_000 });
    await page.getByRole('heading', { name: /brief/i }).first().waitFor({ timeout: 20_000 });
    await shot(page, 'review');

    // An investigation from the brief's suggested questions.
    const question = page.getByRole('button', { name: 'Does the budget cover the second phase?' });
    await question.waitFor({ timeout: 20_000 });
    await question.click();
    await page.getByRole('heading', { name: 'Does the budget cover the second phase?' }).waitFor();
    await page.getByRole('button', { name: 'Dig deeper in Chat' }).waitFor();
    await shot(page, 'investigation');

    // Chat continues the investigation; a follow-up becomes one too.
    await page.getByRole('button', { name: 'Dig deeper in Chat' }).click();
    await page.waitForURL(/\/chat\?investigation=/);
    await page.getByRole('region', { name: 'Chat messages' }).waitFor();
    await page.getByRole('button', { name: 'Back to brief' }).waitFor();
    assert.equal(await page.getByRole('navigation', { name: 'Workspace' }).count(), 0);
    await page.getByRole('group', { name: 'Quorvi answered' }).last().getByText('Short answer').waitFor({ timeout: 20_000 });
    await shot(page, 'chat');

    // Back to the page, which still shows the open investigation.
    await page.getByRole('button', { name: 'Back to brief' }).click();
    await page.waitForURL((url) => /\/workstreams\/[^/]+$/.test(url.pathname));
    const content = page.getByRole('region', { name: 'Workstream content' });
    await content.waitFor();
    await page.getByRole('heading', { name: 'Needs attention' }).waitFor();

    // A trip to Chat keeps the reading position: a workstream question streams in segments.
    await content.evaluate((el) => (el.scrollTop = 240));
    await page.getByRole('button', { name: 'Chat', exact: true }).click();
    await page.getByRole('button', { name: 'Back to Workstream' }).waitFor();
    const box = page.getByRole('textbox', { name: 'Question for this workstream' });
    await box.fill('What should we do next?');
    await box.press('Enter');
    await page.getByText('Next step:').waitFor({ timeout: 20_000 });
    await shot(page, 'chat-workstream');
    await page.getByRole('button', { name: 'Back to Workstream' }).click();
    await content.waitFor();
    await page.waitForFunction(() => {
      const el = document.querySelector('[aria-label="Workstream content"]');
      return el && Math.abs(el.scrollTop - 240) <= 2;
    });

    // An investigation left open on the page is still open after a trip to Chat.
    await page.getByRole('button', { name: 'Has the legal sign-off come through?' }).click();
    await page.getByRole('heading', { name: 'Has the legal sign-off come through?' }).waitFor();
    await page.getByRole('button', { name: 'Chat', exact: true }).click();
    await page.getByRole('button', { name: 'Back to Workstream' }).click();
    await page.getByRole('heading', { name: 'Has the legal sign-off come through?' }).waitFor();
    await page.getByRole('button', { name: 'Back to brief' }).click();

    // A file through the add-sources dialog: the quote, then the upload with its key.
    await page.getByRole('button', { name: 'Add sources' }).first().click();
    const dialog = page.getByRole('dialog', { name: 'Add sources' });
    await dialog.getByRole('button', { name: /Upload files/ }).click();
    await dialog.getByLabel('Files').setInputFiles({ name: 'plan.md', mimeType: 'text/markdown', buffer: Buffer.from('# Plan\n\nShip the first phase.') });
    await dialog.getByText('1 credits').waitFor();
    await shot(page, 'add-file');
    // The first upload breaks off: it is sent again, as it was, with the same key.
    await devservice.scenario({ fail: { 'POST /memory/projects/:id/sources/documents': 503 } });
    await dialog.getByRole('button', { name: 'Add 1 files' }).click();
    await dialog.getByRole('button', { name: 'Retry upload' }).waitFor();
    await shot(page, 'retry-upload');
    await devservice.scenario({ fail: null });
    await dialog.getByRole('button', { name: 'Retry upload' }).click();
    await dialog.waitFor({ state: 'detached' });
    const uploads = (await devservice.requests()).filter((r) => r.method === 'POST' && r.path.endsWith('/sources/documents'));
    assert.equal(uploads.length, 2);
    assert.ok(uploads[0].headers['idempotency-key']);
    assert.equal(uploads[1].headers['idempotency-key'], uploads[0].headers['idempotency-key']);

    await page.getByRole('tab', { name: 'Sources' }).click();
    await page.getByRole('list', { name: 'Sources' }).getByText('plan.md').waitFor();
    await shot(page, 'sources');

    await page.getByRole('tab', { name: 'Map' }).click();
    await page.getByRole('complementary', { name: 'Map item details' }).waitFor({ timeout: 20_000 });
    await shot(page, 'map');
    assert.deepEqual(app.errors, []);
    writeFileSync(join(SHOTS, 'workstream-done.txt'), 'ok');
    await page.close();
  });
});
