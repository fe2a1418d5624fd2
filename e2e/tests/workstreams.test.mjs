import assert from 'node:assert/strict';
import { describe, it } from 'node:test';
import { openApp, signedIn } from '../lib/app.mjs';
import { useWorkspace } from '../lib/suite.mjs';

let browser;
let site;
let devservice;
useWorkspace((started) => ({ browser, site, devservice } = started));

const account = (id) => ({ id, email: `${id}@example.test`, name: 'Workstream User', image: '' });

async function fresh({ seed = true } = {}) {
  await devservice.call('POST', '/__test/reset');
  await devservice.call('POST', '/__test/seed', { enabled: seed });
  await devservice.scenario({ aiConsent: { allowed: true }, workstreams: { runMs: 200 } });
}

async function open(id, path) {
  const app = await openApp(browser.context, { site, devservice, path, ...(await signedIn(devservice, account(id))) });
  await app.page.setViewportSize({ width: 1280, height: 900 });
  return app;
}

/** The service requests the page made, as "METHOD /path", in order. */
async function calls(filter) {
  return (await devservice.requests()).map((r) => `${r.method} ${r.path}`).filter((line) => filter.test(line));
}

describe('the Workstream list', () => {
  it('lists the seeded Workstreams by date, filters them and deletes one after confirming', async () => {
    await fresh();
    const { page, errors } = await open('user_ws_list', '/workstreams');
    await page.getByRole('heading', { name: 'Your workstreams' }).waitFor();
    await page.getByRole('link', { name: /Product launch/ }).waitFor();
    const groups = await page.getByRole('region').evaluateAll((sections) => sections.map((s) => s.getAttribute('aria-label')));
    assert.deepEqual(groups.slice(0, 2), ['TODAY', 'YESTERDAY']);
    await page.getByText('Needs attention').filter({ visible: true }).waitFor();

    await page.getByRole('searchbox', { name: 'Search workstreams' }).fill('needs attention');
    assert.equal(await page.getByRole('status').filter({ hasText: 'workstreams' }).innerText(), '1 of 6 workstreams');
    await page.getByRole('button', { name: 'Clear workstream search' }).click();

    await page.getByRole('button', { name: 'Workstream actions for Customer feedback' }).click();
    await page.getByRole('button', { name: 'Delete Customer feedback workstream' }).click();
    await page.getByRole('group', { name: 'Confirm delete Customer feedback' }).getByRole('button', { name: 'Delete' }).click();
    await page.getByRole('link', { name: /Customer feedback/ }).waitFor({ state: 'detached' });
    assert.equal((await calls(/^DELETE \/memory\/projects\//)).length, 1);

    await page.getByRole('button', { name: 'Grid view' }).click();
    assert.equal(await page.evaluate(() => localStorage.getItem('quorvi.workstreams.view')), 'grid');
    await page.getByRole('link', { name: /Product launch/ }).click();
    assert.match(new URL(page.url()).pathname, /^\/workstreams\/ws_/);
    assert.deepEqual(errors, []);
    await page.close();
  });
});

describe('creating a Workstream', () => {
  it('attaches the chosen Notes without building, asks for one build and opens the new Workstream', async () => {
    await fresh();
    const { page, errors } = await open('user_ws_create', '/workstreams');
    await page.getByRole('link', { name: 'New workstream' }).click();
    await page.getByRole('heading', { name: 'Create a workstream' }).waitFor();
    await page.getByText('A Workstream can include up to 20 Notes and files in total.').waitFor();
    const adds = page.getByRole('button', { name: /^Add / });
    const first = (await adds.nth(0).getAttribute('aria-label')).slice(4);
    await adds.nth(0).click();
    const second = (await adds.nth(0).getAttribute('aria-label')).slice(4);
    await adds.nth(0).click();
    await page.getByRole('tab', { name: 'Selected 2' }).click();
    await page.getByRole('button', { name: `Remove ${first}` }).waitFor();
    await devservice.call('DELETE', '/__test/requests');
    await page.getByLabel('Workstream name').fill('  Board prep  ');
    await page.getByLabel('Workstream name').press('Enter');
    await page.waitForURL(/\/workstreams\/ws_[^/]+$/);
    assert.deepEqual(
      (await calls(/^POST \/memory\/projects/)).map((line) => line.replace(/ws_\w+/, 'W')),
      ['POST /memory/projects', 'POST /memory/projects/W/notes', 'POST /memory/projects/W/notes', 'POST /memory/projects/W/runs'],
    );
    const id = new URL(page.url()).pathname.split('/').pop();
    const token = await devservice.token('user_ws_create');
    const notes = await (await fetch(`${devservice.origin}/memory/projects/${id}/notes`, { headers: { authorization: `Bearer ${token}` } })).json();
    assert.deepEqual(notes.notes.map((n) => n.title), [first, second]);
    assert.deepEqual(errors, []);
    await page.close();
  });

  it('takes the Workstream back when attaching fails, and keeps the form', async () => {
    await fresh();
    await devservice.scenario({ fail: { 'POST /memory/projects/:id/notes': { status: 409, code: 'JOB_NOT_COMPLETED', message: 'This Note is still being prepared.' } } });
    const { page } = await open('user_ws_rollback', '/workstreams/new');
    await page.getByRole('button', { name: /^Add / }).first().click();
    await page.getByLabel('Workstream name').fill('Doomed');
    await page.getByRole('button', { name: 'Create workstream' }).click();
    await page.getByText('Workstream not created').waitFor();
    await page.getByText('This Note is still being prepared.').waitFor();
    assert.equal(await page.getByLabel('Workstream name').inputValue(), 'Doomed');
    assert.equal((await calls(/^DELETE \/memory\/projects\/ws_/)).length, 1);
    const token = await devservice.token('user_ws_rollback');
    const list = await (await fetch(`${devservice.origin}/memory/projects`, { headers: { authorization: `Bearer ${token}` } })).json();
    assert.ok(!list.projects.some((p) => p.name === 'Doomed'));
    await page.close();
  });
});

describe('the Workstream picker in the library', () => {
  it('adds three selected Notes one by one and starts one build', async () => {
    await fresh();
    const { page, errors } = await open('user_ws_picker', '/notes');
    await page.getByRole('heading', { name: 'All Notes', level: 1 }).waitFor();
    await page.getByRole('article').first().waitFor();
    const boxes = page.getByRole('checkbox', { name: /^Select / });
    for (let i = 0; i < 3; i += 1) await boxes.nth(i).check();
    await page.getByRole('button', { name: 'Add 3 Notes to Workstream' }).click();
    const dialog = page.getByRole('dialog', { name: 'Add to Workstream' });
    await dialog.getByText('6 available').waitFor();
    await dialog.getByRole('searchbox', { name: 'Search Workstreams' }).fill('kitchen');
    await dialog.getByText('1 of 6').waitFor();
    await dialog.getByRole('radio', { name: /Kitchen renovation/ }).check();
    await devservice.call('DELETE', '/__test/requests');
    const add = dialog.getByRole('button', { name: 'Add 3 Notes' });
    await add.waitFor();
    await page.waitForFunction(() => ![...document.querySelectorAll('dialog button')].find((b) => b.textContent === 'Add 3 Notes')?.disabled);
    await add.click();
    await dialog.getByText('Notes added. Your Workstream is updating.').waitFor();
    assert.deepEqual(
      (await calls(/^POST \/memory\/projects/)).map((line) => line.replace(/ws_\w+/, 'W')),
      ['POST /memory/projects/W/notes', 'POST /memory/projects/W/notes', 'POST /memory/projects/W/notes', 'POST /memory/projects/W/runs'],
    );
    await dialog.getByRole('link', { name: 'Open Workstream' }).waitFor();
    await dialog.getByRole('button', { name: 'Close Workstream picker' }).click();
    // The cards learn that their Notes are in a Workstream now.
    await page.getByRole('article').first().getByText(/In \d+ Workstream/).waitFor();
    assert.deepEqual(errors, []);
    await page.close();
  });
});
