import assert from 'node:assert/strict';
import { describe, it } from 'node:test';
import { openApp, signedIn } from '../lib/app.mjs';
import { useWorkspace } from '../lib/suite.mjs';

let browser;
let site;
let devservice;
useWorkspace((started) => ({ browser, site, devservice } = started));

const account = { id: 'user_library', email: 'library@example.test', name: 'Library User', image: '' };

async function libraryOf(token, query = '') {
  const res = await fetch(`${devservice.origin}/notes/library${query}`, { headers: { authorization: `Bearer ${token}` } });
  return res.json();
}

describe('folders in the library', () => {
  it('creates a folder, files Notes into it by menu and by keyboard, renames and removes it', async () => {
    await devservice.call('POST', '/__test/reset');
    await devservice.call('POST', '/__test/seed', { enabled: true });
    await devservice.scenario({ aiConsent: { allowed: true } });
    const session = await signedIn(devservice, account);
    const app = await openApp(browser.context, { site, devservice, path: '/notes', ...session });
    const { page } = app;
    await page.setViewportSize({ width: 1280, height: 900 });
    await page.getByRole('heading', { name: 'All Notes', level: 1 }).waitFor();
    await page.getByRole('article').first().waitFor();

    // Create
    await page.getByRole('button', { name: 'Manage folders' }).click();
    await page.getByRole('button', { name: 'New folder' }).click();
    const editor = page.getByRole('dialog', { name: 'New folder' });
    await editor.getByRole('textbox', { name: 'Folder name' }).fill('Board meetings');
    await editor.getByRole('button', { name: 'Create folder' }).click();
    await editor.waitFor({ state: 'detached' });
    await page.getByRole('list', { name: 'Folders' }).getByRole('button', { name: 'Board meetings', exact: true }).waitFor();
    await page.getByRole('button', { name: 'Back to Notes' }).click();

    // Move by the card's menu
    const cards = page.getByRole('article');
    const firstTitle = await cards.nth(0).getByRole('heading').innerText();
    await page.getByRole('button', { name: `Note actions for ${firstTitle}`, exact: true }).click();
    await page.getByRole('menuitem', { name: 'Move to folder' }).click();
    const picker = page.getByRole('dialog', { name: 'Move to folder' });
    await picker.getByRole('radio', { name: /Board meetings/ }).check();
    await picker.getByRole('button', { name: 'Move 1 Note' }).click();
    await picker.waitFor({ state: 'detached' });

    // Move by keyboard alone: the menu, the folder search, the choice and the button
    const secondTitle = await cards.nth(1).getByRole('heading').innerText();
    await page.getByRole('button', { name: `Note actions for ${secondTitle}`, exact: true }).focus();
    await page.keyboard.press('ArrowDown');
    await page.getByRole('menuitem', { name: 'Pin' }).waitFor();
    await page.keyboard.press('ArrowDown');
    await page.keyboard.press('Enter');
    await picker.waitFor();
    await picker.getByRole('searchbox', { name: 'Search folders' }).focus();
    await page.keyboard.type('board');
    await page.keyboard.press('Tab'); // the search's clear button
    await page.keyboard.press('Tab'); // the first choice, Unfiled
    await page.keyboard.press('ArrowDown');
    assert.equal(await picker.getByRole('radio', { name: /Board meetings/ }).isChecked(), true);
    await page.keyboard.press('Tab');
    await page.keyboard.press('Tab');
    assert.equal(await page.evaluate(() => document.activeElement?.textContent), 'Move 1 Note');
    await page.keyboard.press('Enter');
    await picker.waitFor({ state: 'detached' });

    const sidebarRow = page.getByRole('complementary').getByRole('button', { name: /^Board meetings/ });
    await sidebarRow.filter({ hasText: '2' }).waitFor();
    const folder = (await libraryOf(session.token)).folders.find((f) => f.name === 'Board meetings');
    const filed = await libraryOf(session.token, `?folderId=${folder.id}`);
    assert.deepEqual(filed.notes.map((n) => n.job.title).sort(), [firstTitle, secondTitle].sort());

    // Open the folder, rename it, then remove it while it is shown
    await sidebarRow.click();
    await page.getByRole('heading', { name: 'Board meetings', level: 1 }).waitFor();
    await page.getByRole('button', { name: 'Manage folders' }).click();
    await page.getByRole('button', { name: 'Folder actions for Board meetings' }).click();
    await page.getByRole('menuitem', { name: 'Rename folder' }).click();
    const rename = page.getByRole('dialog', { name: 'Rename folder' });
    await rename.getByRole('textbox', { name: 'Folder name' }).fill('Board');
    await rename.getByRole('button', { name: 'Save folder' }).click();
    await rename.waitFor({ state: 'detached' });
    await page.getByRole('complementary').getByRole('button', { name: /^Board\s*2$/ }).waitFor();

    await page.getByRole('button', { name: 'Folder actions for Board', exact: true }).click();
    await page.getByRole('menuitem', { name: 'Remove folder' }).click();
    const removal = page.getByRole('dialog', { name: 'Remove folder' });
    await removal.getByText('Remove “Board”? Its Notes will stay in Unfiled.').waitFor();
    await removal.getByRole('button', { name: 'Remove folder' }).click();
    await page.getByRole('heading', { name: 'Unfiled', level: 1 }).waitFor();
    const unfiled = await libraryOf(session.token, '?view=unfiled&limit=100');
    assert.ok([firstTitle, secondTitle].every((title) => unfiled.notes.some((n) => n.job.title === title)));
    assert.equal((await libraryOf(session.token)).folders.some((f) => f.name === 'Board'), false);

    const patches = (await devservice.requests()).filter((r) => r.path === '/notes/library/organization');
    assert.equal(patches.length, 2);
    assert.deepEqual(app.errors, []);
    await page.close();
  });
});
