// The Workstream brief, threads, review and knowledge map views on their development page
// (web/testing/workstreamHarness, which scripts the service inside the page), in Chromium.
import assert from 'node:assert/strict';
import { spawnSync } from 'node:child_process';
import { mkdtemp, rm } from 'node:fs/promises';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { after, before, describe, it } from 'node:test';
import { launchBrowser } from '../lib/browser.mjs';
import { WEB } from '../lib/build.mjs';
import { serveStatic } from '../lib/staticServer.mjs';

let browser;
let site;
let outDir;

function buildHarness(dir) {
  const result = spawnSync(
    'npm',
    ['--prefix', WEB, 'exec', '--', 'vite', 'build', '--logLevel', 'error', '--config', 'testing/workstreamHarness/vite.config.ts'],
    { cwd: WEB, env: { ...process.env, QUORVI_WORKSTREAM_HARNESS_OUT: dir }, encoding: 'utf8' },
  );
  if (result.status !== 0) throw new Error(`workstream harness build failed:\n${result.stdout}\n${result.stderr}`);
  return dir;
}

before(async () => {
  outDir = await mkdtemp(join(tmpdir(), 'quorvi-workstream-harness-'));
  site = await serveStatic(buildHarness(outDir));
  browser = await launchBrowser({ viewport: { width: 1440, height: 1000 } });
});

after(async () => {
  await browser?.close();
  await site?.close();
  if (outDir) await rm(outDir, { recursive: true, force: true });
});

async function open(query, viewport) {
  const page = await browser.context.newPage();
  if (viewport) await page.setViewportSize(viewport);
  const errors = [];
  page.on('pageerror', (error) => errors.push(error.message));
  await page.goto(`${site.origin}/?${query}`);
  return { page, errors };
}

const summary = (page) => page.getByTestId('map-summary');

describe('knowledge map', () => {
  it('shows eight items, expands a selected one and returns to the overview', async () => {
    const { page, errors } = await open('view=map&state=full');
    await page.getByText('8 of 30 items').waitFor();
    assert.equal(await page.locator('.react-flow__node').count(), 9);
    await page.getByRole('button', { name: 'Open Ship the first phase before the review' }).click();
    await page.getByText('3 direct connections · 30 total').waitFor();
    assert.equal(await page.locator('.react-flow__node').count(), 11);
    assert.equal(await page.locator('[data-dimmed="true"]').count(), 6);
    await page.getByRole('complementary', { name: 'Map item details' }).getByText('Resolved').waitFor();
    await page.getByRole('button', { name: 'Open Ship the first phase before the review' }).click();
    await page.getByText('8 of 30 items').waitFor();
    assert.equal(await page.getByRole('button', { name: 'Back to overview' }).count(), 0);
    assert.deepEqual(errors, []);
    await page.close();
  });

  it('searches, and a search while an item is selected starts from the overview', async () => {
    const { page } = await open('view=map&state=full');
    await page.getByRole('button', { name: 'Open Ana owns the release notes' }).click();
    await page.getByRole('button', { name: 'Back to overview' }).waitFor();
    await page.getByRole('searchbox', { name: 'Search map' }).fill('budget');
    await page.getByText('4 matches · 1 related').waitFor();
    assert.equal(await page.getByRole('button', { name: 'Back to overview' }).count(), 0);
    assert.equal(await page.locator('.react-flow__node').count(), 6);
    await page.close();
  });

  it('draws a malformed graph and keeps a drawing failure inside the map', async () => {
    const malformed = await open('view=map&state=malformed');
    await malformed.page.getByRole('button', { name: 'Open A kind the map has never heard of' }).waitFor();
    assert.equal(await malformed.page.locator('.react-flow__node').count(), 3);
    assert.deepEqual(malformed.errors, []);
    await malformed.page.close();
    const broken = await open('view=map&state=error');
    await broken.page.getByText('Map not available').waitFor();
    assert.deepEqual(broken.errors, []);
    await broken.page.close();
  });

  it('lays the map out in layers without a Workstream node', async () => {
    const { page } = await open('view=map&state=layered');
    await page.getByText('8 items').waitFor();
    const boxes = await page.locator('.react-flow__node').evaluateAll((nodes) => nodes.map((n) => n.getBoundingClientRect().x));
    assert.ok(new Set(boxes.map(Math.round)).size >= 2);
    await page.close();
  });
});

describe('brief and exploration', () => {
  it('opens an observation’s evidence beside the brief and returns focus on Escape', async () => {
    const { page, errors } = await open('view=brief&state=full');
    const inspect = page.getByRole('button', { name: 'Inspect evidence for The first phase ships before the review' });
    await inspect.click();
    const evidence = page.getByRole('complementary', { name: 'Observation evidence' });
    await evidence.getByText('No earlier baseline cited.').count();
    await evidence.getByText('User-authored · saved memory').waitFor();
    assert.equal(await inspect.getAttribute('aria-pressed'), 'true');
    await page.keyboard.press('Escape');
    await page.getByRole('complementary', { name: 'Brief exploration' }).waitFor();
    await page.waitForFunction(() => document.activeElement?.getAttribute('aria-label')?.startsWith('Inspect evidence for The first'));
    assert.deepEqual(errors, []);
    await page.close();
  });

  it('sends the chosen scope and keeps custom dates incomplete until both are set', async () => {
    const { page } = await open('view=brief&state=full');
    await page.getByRole('button', { name: 'Brief history scope' }).click();
    await page.getByRole('option', { name: 'Custom dates' }).click();
    const refresh = page.getByRole('button', { name: 'Refresh Overview and suggested angles' });
    await page.getByLabel('Brief start date').fill('2026-02-01');
    assert.equal(await refresh.isDisabled(), true);
    await page.getByLabel('Brief end date').fill('2026-02-28');
    await refresh.click();
    await page.waitForFunction(() => window.__harnessRequests.some((r) => r.path.endsWith('/brief/refresh')));
    const body = await page.evaluate(() => window.__harnessRequests.find((r) => r.path.endsWith('/brief/refresh')).body);
    assert.deepEqual(body, { scope: { type: 'dates', from: '2026-02-01T00:00:00.000Z', to: '2026-02-28T23:59:59.999Z' } });
    await page.close();
  });

  it('opens the exploration panel as a dialog on a narrow window', async () => {
    const { page } = await open('view=brief&state=full', { width: 900, height: 900 });
    await page.getByRole('dialog', { name: 'Explore this Workstream' }).waitFor();
    await page.getByRole('button', { name: 'Brief angle' }).waitFor();
    await page.close();
  });
});

describe('history', () => {
  it('pages twenty possible changes', async () => {
    const { page } = await open('view=changes&state=full', { width: 1280, height: 1000 });
    await page.getByText('1-8 of 20').waitFor();
    await page.getByRole('button', { name: 'Next change page' }).click();
    await page.getByRole('button', { name: 'Next change page' }).click();
    await page.getByText('17-20 of 20').waitFor();
    await page.getByText('Page 3 of 3').waitFor();
    await page.close();
  });
});
