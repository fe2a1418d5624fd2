import assert from 'node:assert/strict';
import { mkdtemp, rm } from 'node:fs/promises';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { after, before, describe, it } from 'node:test';
import { launchBrowser } from '../lib/browser.mjs';
import { buildKitHarness } from '../lib/build.mjs';
import { serveStatic } from '../lib/staticServer.mjs';

let browser;
let site;
let outDir;

before(async () => {
  outDir = await mkdtemp(join(tmpdir(), 'quorvi-kit-harness-'));
  site = await serveStatic(buildKitHarness(outDir));
  browser = await launchBrowser({ viewport: { width: 1000, height: 700 } });
});

after(async () => {
  await browser?.close();
  await site?.close();
  if (outDir) await rm(outDir, { recursive: true, force: true });
});

async function open(name) {
  const page = await browser.context.newPage();
  const errors = [];
  page.on('pageerror', (error) => errors.push(error.message));
  await page.goto(`${site.origin}/?case=${name}`);
  return {
    page,
    errors,
    log: () => page.evaluate(() => window.__kitLog.slice()),
    focused: () => page.evaluate(() => document.activeElement?.getAttribute('aria-label') ?? document.activeElement?.textContent ?? ''),
  };
}

const nextFrame = (page) => page.evaluate(() => new Promise((resolve) => requestAnimationFrame(() => requestAnimationFrame(resolve))));

describe('Modal', () => {
  it('with closing disabled stays open under repeated Escape and backdrop clicks', async () => {
    const { page, log, errors } = await open('modal');
    await page.getByRole('button', { name: 'Open dialog' }).click();
    const dialog = page.getByRole('dialog', { name: 'Locked dialog' });
    await dialog.waitFor();
    for (let i = 0; i < 6; i += 1) await page.keyboard.press('Escape');
    await page.mouse.click(10, 10);
    await page.keyboard.press('Escape');
    assert.equal(await page.evaluate(() => document.querySelector('dialog')?.open), true);
    assert.equal(await dialog.isVisible(), true);
    assert.equal(await page.getByRole('button', { name: 'Close locked dialog' }).isDisabled(), true);
    assert.deepEqual(await log(), []);
    // The page behind stays inert while the dialog is modal.
    assert.equal(await page.evaluate(() => document.querySelector('dialog').matches(':modal')), true);

    await page.getByRole('checkbox', { name: 'Allow closing' }).check();
    await page.keyboard.press('Escape');
    await dialog.waitFor({ state: 'detached' });
    assert.deepEqual(await log(), ['close']);
    assert.equal(await page.evaluate(() => document.activeElement?.textContent), 'Open dialog');
    assert.deepEqual(errors, []);
    await page.close();
  });

  it('moves the focus inside, and a backdrop click closes once allowed', async () => {
    const { page, log } = await open('modal');
    await page.getByRole('button', { name: 'Open dialog' }).click();
    await nextFrame(page);
    assert.equal(await page.evaluate(() => document.activeElement?.getAttribute('type')), 'checkbox');
    await page.getByRole('checkbox', { name: 'Allow closing' }).check();
    await page.mouse.click(10, 10);
    await page.getByRole('dialog').waitFor({ state: 'detached' });
    assert.deepEqual(await log(), ['close']);
    await page.close();
  });

  it('a select inside keeps within the dialog and takes Escape for itself', async () => {
    const { page, log } = await open('modal');
    await page.getByRole('button', { name: 'Open dialog' }).click();
    await page.getByRole('button', { name: 'Order: Oldest' }).click();
    const list = page.getByRole('listbox', { name: 'Order filter' });
    await list.waitFor();
    const [dialogBox, listBox] = await Promise.all([page.locator('dialog').boundingBox(), list.boundingBox()]);
    assert.ok(listBox.x >= dialogBox.x + 4, 'left margin');
    assert.ok(listBox.x + listBox.width <= dialogBox.x + dialogBox.width - 4, 'right margin');
    assert.equal(await list.evaluate((element) => element.parentElement?.tagName), 'DIALOG');

    await page.getByRole('option', { name: 'Oldest' }).focus();
    await page.keyboard.press('Escape');
    await list.waitFor({ state: 'detached' });
    assert.equal(await page.getByRole('dialog').isVisible(), true);
    assert.equal(await page.evaluate(() => document.activeElement?.getAttribute('aria-label')), 'Order: Oldest');
    assert.deepEqual(await log(), []);
    await page.close();
  });
});

describe('Select', () => {
  it('opens with the arrows on the selected option, stops at the ends and chooses', async () => {
    const { page, log, focused } = await open('select');
    const trigger = page.getByRole('button', { name: 'Top: Oldest' });
    await trigger.focus();
    await page.keyboard.press('ArrowDown');
    await page.getByRole('listbox', { name: 'Top filter' }).waitFor();
    assert.equal(await focused(), 'Oldest');
    assert.equal(await page.getByRole('option', { name: 'Oldest' }).getAttribute('aria-selected'), 'true');
    for (let i = 0; i < 5; i += 1) await page.keyboard.press('ArrowDown');
    assert.equal(await focused(), 'Length');
    await page.keyboard.press('Home');
    assert.equal(await focused(), 'Newest');
    await page.keyboard.press('ArrowUp');
    assert.equal(await focused(), 'Newest');
    await page.keyboard.press('End');
    await page.keyboard.press('ArrowUp');
    assert.equal(await focused(), 'Title');
    await page.keyboard.press('Enter');
    assert.deepEqual(await log(), ['Top:title']);
    assert.equal(await focused(), 'Top: Title');
    assert.equal(await page.getByRole('listbox').count(), 0);

    await page.keyboard.press('ArrowUp');
    await page.getByRole('listbox').waitFor();
    await page.keyboard.press('Tab');
    await page.getByRole('listbox').waitFor({ state: 'detached' });
    await page.close();
  });

  it('near the bottom it opens upwards; a press outside closes it', async () => {
    const { page } = await open('select');
    // Its value is not an option, so the first option shows.
    const trigger = page.getByRole('button', { name: 'Bottom: Newest' });
    await trigger.click();
    const list = page.getByRole('listbox', { name: 'Bottom filter' });
    await list.waitFor();
    const [triggerBox, listBox] = await Promise.all([trigger.boundingBox(), list.boundingBox()]);
    assert.ok(listBox.y + listBox.height <= triggerBox.y, 'above the trigger');
    assert.equal(Math.round(listBox.width), 240);
    await page.mouse.click(600, 300);
    await list.waitFor({ state: 'detached' });

    await trigger.focus();
    await page.keyboard.press('ArrowDown');
    await list.waitFor();
    await page.keyboard.press('Escape');
    await list.waitFor({ state: 'detached' });
    assert.equal(await page.evaluate(() => document.activeElement?.getAttribute('aria-label')), 'Bottom: Newest');
    await page.close();
  });
});

describe('ActionsMenu', () => {
  it('focuses its first item, wraps around with the arrows and closes to its trigger', async () => {
    const { page, log, focused } = await open('menu');
    const trigger = page.getByRole('button', { name: 'Top actions' });
    await trigger.click();
    const menu = page.getByRole('menu', { name: 'Top actions' });
    await menu.waitFor();
    assert.equal(await trigger.getAttribute('aria-expanded'), 'true');
    await nextFrame(page);
    assert.equal(await focused(), 'Rename');
    const [triggerBox, menuBox] = await Promise.all([trigger.boundingBox(), menu.boundingBox()]);
    assert.ok(menuBox.y >= triggerBox.y + triggerBox.height, 'below the trigger');
    assert.ok(menuBox.x + menuBox.width <= 1000 - 12 + 0.5, 'inside the right edge');

    await page.keyboard.press('ArrowUp');
    assert.equal(await focused(), 'Delete');
    await page.keyboard.press('ArrowDown');
    assert.equal(await focused(), 'Rename');
    await page.keyboard.press('End');
    await page.keyboard.press('ArrowDown');
    assert.equal(await focused(), 'Rename');
    await page.keyboard.press('Escape');
    await menu.waitFor({ state: 'detached' });
    assert.equal(await focused(), 'Top actions');
    assert.deepEqual(await log(), ['Top actions:close']);

    await page.keyboard.press('ArrowDown');
    await menu.waitFor();
    await nextFrame(page);
    await page.keyboard.press('ArrowDown');
    await page.keyboard.press('Enter');
    await menu.waitFor({ state: 'detached' });
    assert.deepEqual((await log()).slice(1), ['Top actions:close', 'Top actions:move']);
    assert.equal(await focused(), 'Top actions');
    await page.close();
  });

  it('with too little room below it opens upwards, and a scroll closes it', async () => {
    const { page, log } = await open('menu');
    const trigger = page.getByRole('button', { name: 'Low actions' });
    await trigger.click();
    const menu = page.getByRole('menu', { name: 'Low actions' });
    await menu.waitFor();
    const [triggerBox, menuBox] = await Promise.all([trigger.boundingBox(), menu.boundingBox()]);
    assert.ok(menuBox.y + menuBox.height <= triggerBox.y, 'above the trigger');
    assert.ok(menuBox.x >= 12, 'inside the left edge');
    await page.mouse.wheel(0, 300);
    await menu.waitFor({ state: 'detached' });
    assert.deepEqual(await log(), ['Low actions:close']);
    await page.close();
  });
});
