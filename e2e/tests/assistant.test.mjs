import assert from 'node:assert/strict';
import { mkdirSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { describe, it } from 'node:test';
import { openApp, signedIn } from '../lib/app.mjs';
import { useWorkspace } from '../lib/suite.mjs';

// Ask your notes in the library, against the development service. The fake bridge hands each
// answer over whole, so streaming itself (and a stream that breaks) is proven in the real app.

const SHOTS = process.env.QUORVI_E2E_SHOTS ?? join(tmpdir(), 'quorvi-e2e-shots');
mkdirSync(SHOTS, { recursive: true });

let browser;
let site;
let devservice;
useWorkspace((started) => ({ browser, site, devservice } = started));

const account = { id: 'user_assistant', email: 'assistant@example.test', name: 'Assistant User', image: '' };

async function openLibrary({ width = 1440, height = 900 } = {}) {
  await devservice.call('POST', '/__test/reset');
  await devservice.call('POST', '/__test/seed', { enabled: true });
  await devservice.scenario({ aiConsent: { allowed: true }, assistant: { deltaMs: 0 } });
  const session = await signedIn(devservice, account);
  const app = await openApp(browser.context, { site, devservice, path: '/notes', ...session });
  await app.page.setViewportSize({ width, height });
  await app.page.getByRole('article').first().waitFor();
  await app.page.getByRole('button', { name: 'Ask your notes' }).click();
  const panel = app.page.getByRole('complementary', { name: 'Ask your notes' });
  await panel.waitFor();
  return { ...app, panel };
}

async function ask(panel, question) {
  const field = panel.getByRole('textbox', { name: 'Question for your notes' });
  await field.fill(question);
  await field.press('Enter');
}

async function shot(page, name) {
  // Dialogs fade in; the picture is of what stays on screen.
  await page.waitForTimeout(300);
  await page.screenshot({ path: join(SHOTS, `assistant-${name}.png`) });
}

describe('Ask your notes', () => {
  it('asks across the library, shows the sources, follows up in the same chat and copies it', async () => {
    const { page, panel, errors } = await openLibrary();
    await panel.getByText('Ask a question and the answer will show the notes it used.').waitFor();
    await shot(page, 'empty');

    await ask(panel, 'What did we decide about the launch?');
    const answer = panel.getByRole('group', { name: 'Quorvi answered' }).last();
    await answer.getByText('Sources used').waitFor();
    await answer.getByText('Used notes').waitFor();
    await shot(page, 'answered');

    const posts = (await devservice.requests()).filter((r) => r.method === 'POST' && r.path.startsWith('/assistant/'));
    assert.equal(posts.at(-1).path, '/assistant/conversations/stream');

    await ask(panel, 'Who owns the follow-ups?');
    await panel.getByRole('group', { name: 'Quorvi answered' }).nth(1).getByText('Sources used').waitFor();
    const follow = (await devservice.requests()).filter((r) => r.method === 'POST' && r.path.startsWith('/assistant/'));
    assert.match(follow.at(-1).path, /^\/assistant\/conversations\/conv_[^/]+\/stream$/);
    await panel.getByRole('button', { name: 'Copy conversation' }).waitFor();
    assert.deepEqual(errors, []);
    await page.close();
  });

  it('asks only the selected notes', async () => {
    const { page, panel } = await openLibrary();
    await panel.getByText('Selected notes').click();
    await panel.getByText('Select at least one completed note.').waitFor();
    assert.equal(await panel.getByRole('textbox', { name: 'Question for your notes' }).isDisabled(), true);
    const boxes = panel.getByRole('checkbox');
    await boxes.nth(0).check();
    await boxes.nth(2).check();
    await panel.getByText('2 selected notes in scope').waitFor();
    await shot(page, 'selected-notes');
    await ask(panel, 'Compare these two');
    await panel.getByRole('group', { name: 'Quorvi answered' }).getByText('Sources used').waitFor();
    await page.close();
  });

  it('opens saved chats from the history, loads older turns and deletes a chat by keyboard', async () => {
    const { page, panel } = await openLibrary();
    await panel.getByRole('button', { name: 'History' }).click();
    const history = page.getByRole('dialog', { name: 'History' });
    await history.getByRole('region', { name: 'Saved chats' }).getByRole('listitem').first().waitFor();
    await shot(page, 'history');

    await history.getByRole('button', { name: /^Question 1: what is the status/ }).click();
    await history.waitFor({ state: 'detached' });
    const asked = panel.getByRole('group', { name: 'You asked' });
    await asked.getByText('Question 120: what is the status of item 120?', { exact: true }).waitFor();
    assert.equal(await asked.getByText('Question 1: what is the status of item 1?', { exact: true }).count(), 0);
    // Each press brings one older page (50 turns) and keeps the ones on screen.
    const older = panel.getByRole('button', { name: 'Load older' });
    for (const shown of [100, 120]) {
      await older.click();
      await page.waitForFunction(
        (n) => document.querySelectorAll('[aria-label="You asked"]').length === n,
        shown,
      );
    }
    await asked.getByText('Question 1: what is the status of item 1?', { exact: true }).waitFor();
    assert.equal(await panel.getByRole('button', { name: 'Load older' }).count(), 0);
    await shot(page, 'older-turns');

    // Delete the open chat with the keyboard only: the view empties.
    await panel.getByRole('button', { name: 'History' }).click();
    const more = history.getByRole('button', { name: /^More options for Question 1/ });
    await more.focus();
    await page.keyboard.press('Enter');
    await page.getByRole('menuitem', { name: 'Delete chat' }).waitFor();
    await page.keyboard.press('Enter');
    const confirm = history.getByRole('group', { name: /^Confirm delete Question 1/ });
    await confirm.waitFor();
    await shot(page, 'confirm-delete');
    await page.keyboard.press('Tab');
    await page.keyboard.press('Enter');
    await panel.getByText('Ask a question and the answer will show the notes it used.').waitFor();
    const focused = await page.evaluate(() => document.activeElement?.getAttribute('aria-label') ?? document.activeElement?.textContent);
    assert.equal(focused?.trim(), 'History');
    await page.close();
  });

  it('shows a refusal from the service and the retry of a failed answer', async () => {
    const { page, panel } = await openLibrary();
    await devservice.scenario({ assistant: { fault: 'consent' } });
    await ask(panel, 'What changed?');
    await panel.getByRole('alert').getByText('Allow AI processing on the Account page to ask the assistant.').waitFor();
    await shot(page, 'refused');

    await devservice.scenario({ assistant: { fault: null, outcome: 'failed' } });
    await ask(panel, 'What changed this week?');
    const failed = panel.getByRole('alert').filter({ hasText: 'The assistant couldn’t finish this answer.' });
    await failed.waitFor();
    await shot(page, 'failed');
    await devservice.scenario({ assistant: { outcome: null } });
    await failed.getByRole('button', { name: 'Retry' }).click();
    await panel.getByRole('group', { name: 'Quorvi answered' }).last().getByText('Sources used').waitFor();
    await page.close();
  });

  it('the panel works as a bottom sheet on a narrow window', async () => {
    const { page, panel } = await openLibrary({ width: 800, height: 700 });
    await ask(panel, 'What changed?');
    await panel.getByRole('group', { name: 'Quorvi answered' }).getByText('Sources used').waitFor();
    await panel.getByRole('button', { name: 'History' }).click();
    await page.getByRole('dialog', { name: 'History' }).getByRole('region', { name: 'Saved chats' }).waitFor();
    await shot(page, 'narrow-history');
    await page.keyboard.press('Escape');
    await page.getByRole('dialog', { name: 'History' }).waitFor({ state: 'detached' });
    await page.close();
  });
});
