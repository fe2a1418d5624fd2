// The Note result views and the task lists against a development service, on their development
// page (web/testing/resultsHarness), the way the Note page and the Workstream page mount them.
import assert from 'node:assert/strict';
import { spawnSync } from 'node:child_process';
import { describe, it } from 'node:test';
import { WEB } from '../lib/build.mjs';
import { serveStatic } from '../lib/staticServer.mjs';
import { servedFromTemp, useBrowser } from '../lib/suite.mjs';

let browser;
let site;
let service;
let token;

function buildHarness(dir) {
  const result = spawnSync(
    'npm',
    ['--prefix', WEB, 'exec', '--', 'vite', 'build', '--logLevel', 'error', '--config', 'testing/resultsHarness/vite.config.ts'],
    { cwd: WEB, env: { ...process.env, QUORVI_RESULTS_HARNESS_OUT: dir }, encoding: 'utf8' },
  );
  if (result.status !== 0) throw new Error(`results harness build failed:\n${result.stdout}\n${result.stderr}`);
  return dir;
}

// The service answers the app's native side, not pages, so it sends no CORS headers; the browser
// context passes the page's requests on and adds them.
async function proxyService(context, origin) {
  const cors = {
    'access-control-allow-origin': '*',
    'access-control-allow-headers': 'authorization, content-type, accept, idempotency-key',
    'access-control-allow-methods': 'GET, POST, PATCH, PUT, DELETE, OPTIONS',
  };
  await context.route(`${origin}/**`, async (route) => {
    if (route.request().method() === 'OPTIONS') return route.fulfill({ status: 204, headers: cors });
    try {
      const response = await route.fetch();
      await route.fulfill({ response, headers: { ...response.headers(), ...cors } });
    } catch {
      // the page went away while the answer was on its way
    }
  });
}

async function api(method, path, body) {
  const res = await fetch(service.origin + path, {
    method,
    headers: { authorization: `Bearer ${token}`, ...(body === undefined ? {} : { 'content-type': 'application/json' }) },
    body: body === undefined ? undefined : JSON.stringify(body),
  });
  return { status: res.status, body: await res.json() };
}

async function completedNote(mode) {
  const { body } = await api('POST', '/uploads/text', { text: 'Notes for the week. '.repeat(10), mode });
  await api('POST', `/jobs/${body.job.id}/process`);
  assert.equal((await api('GET', `/jobs/${body.job.id}`)).body.job.status, 'completed');
  return body.job.id;
}

useBrowser(
  async (started) => {
    ({ browser, site, devservice: service } = started);
    await service.scenario({ jobs: { stepMs: 0 } });
    token = await service.token('user_harness');
    await proxyService(browser.context, service.origin);
  },
  {
    serve: () => servedFromTemp('quorvi-results-harness-', async (dir) => serveStatic(buildHarness(dir))),
    devservice: true,
    viewport: { width: 1200, height: 900 },
  },
);

async function open(query) {
  const page = await browser.context.newPage();
  const errors = [];
  page.on('pageerror', (error) => errors.push(error.message));
  await page.goto(`${site.origin}/?api=${encodeURIComponent(service.origin)}&token=${token}&${query}`);
  return { page, errors };
}

describe('Note result views', () => {
  it('each mode shows its sections in order with its checklist and the service’s tasks', async () => {
    for (const [mode, sections, heading] of [
      ['general', ['note-summary', 'note-general-notes', 'note-mind-map', 'note-transcript'], 'Next steps'],
      ['study', ['note-summary', 'note-mind-map', 'note-study-material', 'note-transcript'], 'Review checklist'],
      ['meeting', ['note-summary', 'note-mind-map', 'note-actions', 'note-transcript'], 'Action items'],
    ]) {
      const id = await completedNote(mode);
      const { page, errors } = await open(`job=${id}`);
      await page.getByRole('heading', { level: 3, name: heading }).waitFor();
      assert.deepEqual(await page.$$eval('section[id^="note-"]', (list) => list.map((s) => s.id)), sections, mode);
      const tasks = (await api('GET', `/jobs/${id}/tasks`)).body.tasks.filter((t) => t.status === 'todo');
      assert.equal(await page.getByRole('list', { name: 'To do tasks' }).getByRole('listitem').count(), tasks.length);
      assert.deepEqual(errors, []);
      await page.close();
    }
  });

  it('a search hit is highlighted: marks in the transcript and a custom highlight in the summary', async () => {
    const id = await completedNote('meeting');
    const match = { section: 'summary', excerpt: '', text: 'billing migration passes its dry run', ranges: [{ start: 0, end: 17 }], fingerprint: 'h1' };
    const { page } = await open(`job=${id}&match=${encodeURIComponent(JSON.stringify(match))}`);
    await page.getByRole('heading', { level: 3, name: 'Action items' }).waitFor();
    const highlighted = await page.evaluate(() => {
      const highlight = CSS.highlights.get('quorvi-note-match');
      return highlight ? [...highlight].map((range) => range.toString()) : null;
    });
    assert.deepEqual(highlighted, ['billing migration']);
    await page.close();

    const hit = { section: 'transcript', excerpt: '', text: 'old monitoring checks', ranges: [{ start: 4, end: 14 }], fingerprint: 'h2' };
    const second = await open(`job=${id}&tab=transcript&match=${encodeURIComponent(JSON.stringify(hit))}`);
    const mark = second.page.locator('mark[data-note-match]');
    await mark.waitFor();
    assert.equal(await mark.textContent(), 'monitoring');
    await second.page.close();
  });
});

describe('Note tasks', () => {
  it('a failed toggle rolls back only its own row while another toggle goes through', async () => {
    const id = await completedNote('general');
    const todo = (await api('GET', `/jobs/${id}/tasks`)).body.tasks.filter((t) => t.status === 'todo');
    const [a, b] = todo;
    await service.scenario({ fail: { [`PATCH /jobs/${id}/tasks/${a.id}`]: 503 }, delayMs: { [`PATCH /jobs/${id}/tasks/${a.id}`]: 400 } });
    const { page } = await open(`job=${id}`);
    await page.getByRole('button', { name: `Mark ${a.title} done` }).click();
    await page.getByRole('button', { name: `Mark ${b.title} done` }).click();
    await page.getByRole('alert').filter({ hasText: 'The service is unavailable right now.' }).waitFor();

    await page.getByRole('tab', { name: /Done/ }).click();
    const done = page.getByRole('list', { name: 'Done tasks' });
    assert.deepEqual(await done.getByRole('listitem').allInnerTexts().then((t) => t.map((x) => x.split('\n')[0])), [b.title]);
    assert.match(await page.getByRole('tab', { name: /To do/ }).innerText(), new RegExp(`${todo.length - 1}`));
    const cached = await page.evaluate((jobId) => window.__harnessCache.getQueryData(['job-results', 'user_harness', jobId]).tasks, id);
    assert.equal(cached.find((t) => t.id === a.id).status, 'todo');
    assert.equal(cached.find((t) => t.id === b.id).status, 'done');
    const stored = (await api('GET', `/jobs/${id}/tasks`)).body.tasks;
    assert.equal(stored.find((t) => t.id === b.id).status, 'done');
    assert.equal(stored.find((t) => t.id === a.id).status, 'todo');
    await service.scenario({ fail: null, delayMs: null });
    await page.close();
  });

  it('adds, edits and deletes a task through the dialog; an overdue task is marked', async () => {
    const id = await completedNote('meeting');
    const { page } = await open(`job=${id}`);
    await page.getByRole('button', { name: 'Add task' }).click();
    const dialog = page.getByRole('dialog', { name: 'Add task' });
    await dialog.getByLabel('Title').fill('Call the venue');
    await dialog.getByLabel('Owner').fill('Noor');
    await dialog.getByLabel('Due date').fill('2020-01-02');
    await dialog.getByRole('button', { name: 'Add task' }).click();
    await dialog.waitFor({ state: 'detached' });
    const row = page.getByRole('listitem').filter({ hasText: 'Call the venue' });
    await row.getByText('Overdue').waitFor();
    const created = (await api('GET', `/jobs/${id}/tasks`)).body.tasks.find((t) => t.title === 'Call the venue');
    assert.deepEqual([created.owner, created.dueDate], ['Noor', '2020-01-02']);

    await page.getByRole('button', { name: 'Edit Call the venue' }).click();
    const edit = page.getByRole('dialog', { name: 'Edit task' });
    await edit.getByLabel('Due date').fill('');
    await edit.getByRole('button', { name: 'Save changes' }).click();
    await edit.waitFor({ state: 'detached' });
    assert.equal(await row.getByText('Overdue').count(), 0);
    assert.equal((await api('GET', `/jobs/${id}/tasks`)).body.tasks.find((t) => t.id === created.id).dueDate, null);

    await page.getByRole('button', { name: 'Delete Call the venue' }).click();
    await row.waitFor({ state: 'detached' });
    assert.ok(!(await api('GET', `/jobs/${id}/tasks`)).body.tasks.some((t) => t.id === created.id));
    await page.close();
  });
});

describe('Workstream tasks', () => {
  it('completes, archives and restores with the lifecycle counts following', async () => {
    const base = '/memory/projects/ws_e2e/tasks';
    for (const title of ['Write the brief', 'Collect quotes', 'Book the room']) await api('POST', base, { title });
    const { page } = await open('workstream=ws_e2e');
    const tab = (name) => page.getByRole('tab', { name: new RegExp(`^${name}`) });
    await page.getByRole('list', { name: 'Active tasks' }).waitFor();
    assert.match(await tab('Active').innerText(), /3/);

    await page.getByRole('button', { name: 'Mark Collect quotes done' }).click();
    await page.getByRole('list', { name: 'Active tasks' }).getByText('Collect quotes').waitFor({ state: 'detached' });
    assert.match(await tab('Active').innerText(), /2/);
    assert.match(await tab('Done / archived').innerText(), /1/);

    await page.getByRole('button', { name: 'Archive Book the room' }).click();
    await page.getByRole('list', { name: 'Active tasks' }).getByText('Book the room').waitFor({ state: 'detached' });
    assert.match(await tab('Done / archived').innerText(), /2/);

    await tab('Done / archived').click();
    await page.getByRole('button', { name: 'Restore Book the room' }).click();
    await page.getByRole('list', { name: 'Done / archived tasks' }).getByText('Book the room').waitFor({ state: 'detached' });
    assert.match(await tab('Active').innerText(), /2/);
    const listed = (await api('GET', `${base}?view=active`)).body;
    assert.deepEqual(listed.counts, { active: 2, needsReview: 0, closed: 1 });
    await page.close();
  });
});
