import assert from 'node:assert/strict';
import { describe, it } from 'node:test';
import { openApp, signedIn } from '../lib/app.mjs';
import { useWorkspace } from '../lib/suite.mjs';

let browser;
let site;
let devservice;
useWorkspace((started) => ({ browser, site, devservice } = started));

const account = (id, name = 'E2E User') => ({ id, email: `${id}@example.test`, name, image: '' });

async function fresh() {
  await devservice.call('POST', '/__test/reset');
}

describe('signing in', () => {
  it('shows the sign-in screen, then the workspace on /notes after a sign-in', async () => {
    await fresh();
    const app = await openApp(browser.context, { site, devservice });
    const { page } = app;
    await page.getByRole('heading', { name: 'Sign in to Quorvi' }).waitFor();
    assert.equal(app.pathname(), '/index.html');
    assert.deepEqual(app.bridge.callsOf('auth_configure')[0], {
      publishableKey: 'pk_test_MTI3LjAuMC4xOjQwMDAk',
      testMode: false,
    });

    await page.getByRole('button', { name: 'Continue in browser' }).click();
    await page.getByText('Finish signing in in your browser.').waitFor();
    await page.getByRole('button', { name: 'Open browser again' }).waitFor();
    assert.equal(app.bridge.callsOf('auth_begin').length, 1);

    await app.signIn(account('user_first'));
    await page.getByRole('navigation', { name: 'Workspace' }).waitFor();
    assert.equal(app.pathname(), '/notes');
    assert.deepEqual(app.errors, []);
    await page.close();
  });

  it('a failed completion stays on the sign-in screen with its sentence', async () => {
    await fresh();
    const app = await openApp(browser.context, { site, devservice });
    await app.page.getByRole('button', { name: 'Continue in browser' }).click();
    await app.page.evaluate(() => window.__fakeNative.failSignIn('Sign-in expired. Start again from Quorvi.'));
    await app.page.getByRole('alert').filter({ hasText: 'Sign-in expired. Start again from Quorvi.' }).waitFor();
    await app.page.getByRole('button', { name: 'Continue in browser' }).waitFor();
    await app.page.close();
  });
});

describe('the AI consent gate', () => {
  it('an undecided user is asked; repeated Escape stores "not allowed" once and it does not return', async () => {
    await fresh();
    const app = await openApp(browser.context, { site, devservice, ...(await signedIn(devservice, account('user_gate'))) });
    const { page } = app;
    const dialog = page.getByRole('dialog', { name: 'Allow AI processing?' });
    await dialog.waitFor();
    await page.keyboard.press('Escape');
    await page.keyboard.press('Escape');
    await page.keyboard.press('Escape');
    await dialog.waitFor({ state: 'detached' });
    const puts = (await devservice.requests()).filter((r) => r.method === 'PUT' && r.path === '/account/ai-consent');
    assert.equal(puts.length, 1);
    const stored = await devservice.call('GET', '/__test/requests');
    assert.ok(stored.body.requests.some((r) => r.path === '/account/ai-consent' && r.status === 200));

    await page.reload();
    await page.getByRole('navigation', { name: 'Workspace' }).waitFor();
    await page.getByRole('link', { name: 'Account' }).click();
    await page.getByText('Off. You can still read your saved content.').waitFor();
    assert.equal(await page.getByRole('dialog').count(), 0);
    await page.close();
  });
});

describe('account and plans', () => {
  it('the account page shows the plan and meters from the service and opens its links', async () => {
    await fresh();
    await devservice.scenario({
      aiConsent: { allowed: true },
      billing: { account: { plan: 'team plus' }, usage: { notes: { used: 3, limit: 'unlimited' } } },
    });
    const app = await openApp(browser.context, {
      site,
      devservice,
      path: '/account',
      ...(await signedIn(devservice, account('user_plan', ''))),
    });
    const { page } = app;
    await page.getByText('Team Plus').waitFor();
    const figures = async (label) => page.getByText(label, { exact: true }).locator('xpath=following-sibling::*[1]').textContent();
    assert.equal(await figures('Recording minutes'), '12 / 300');
    assert.equal(await figures('Note generations'), '3 / ∞');
    assert.equal(await page.getByRole('progressbar', { name: 'Note generations' }).count(), 0);
    assert.equal(await page.getByRole('progressbar', { name: 'Recording minutes' }).getAttribute('aria-valuenow'), '4');
    assert.equal(await page.getByText('user_plan@example.test').count(), 1);

    await page.getByRole('button', { name: 'Manage billing' }).click();
    await page.getByRole('button', { name: 'Turn off AI processing' }).click();
    await page.getByRole('button', { name: 'Review AI processing' }).waitFor();
    assert.deepEqual(app.bridge.callsOf('open_account_link'), [{ destination: 'billing' }]);
    await page.close();
  });

  it('the Plans route opens the browser exactly once', async () => {
    await fresh();
    await devservice.scenario({ aiConsent: { allowed: true } });
    const app = await openApp(browser.context, {
      site,
      devservice,
      path: '/pricing',
      ...(await signedIn(devservice, account('user_pricing'))),
    });
    await app.page.getByText('Plans opened in your browser.').waitFor();
    assert.deepEqual(app.bridge.callsOf('open_account_link'), [{ destination: 'pricing' }]);
    await app.page.close();
  });

  it('a browser that cannot be opened leaves "View plans" for another try', async () => {
    await fresh();
    await devservice.scenario({ aiConsent: { allowed: true } });
    const app = await openApp(browser.context, {
      site,
      devservice,
      path: '/pricing',
      answers: { open_account_link: { error: 'Couldn’t open the link.' } },
      ...(await signedIn(devservice, account('user_pricing_fail'))),
    });
    await app.page.getByRole('alert').filter({ hasText: 'Couldn’t open plans in your browser.' }).waitFor();
    assert.equal(await app.page.getByRole('button', { name: 'View plans' }).isEnabled(), true);
    await app.page.close();
  });
});

describe('the workspace frame', () => {
  async function workspace(path = '/notes') {
    await fresh();
    await devservice.scenario({ aiConsent: { allowed: true } });
    const app = await openApp(browser.context, { site, devservice, path, ...(await signedIn(devservice, account('user_frame'))) });
    await app.page.getByRole('navigation', { name: 'Workspace' }).waitFor();
    return app;
  }

  it('an unknown path lands on /notes with the history entry replaced', async () => {
    const app = await workspace('/account');
    await app.page.evaluate(() => {
      window.history.pushState({}, '', '/nowhere');
      window.dispatchEvent(new PopStateEvent('popstate'));
    });
    await app.page.waitForURL((url) => url.pathname === '/notes');
    await app.page.goBack();
    await app.page.waitForURL((url) => url.pathname === '/account');
    await app.page.close();
  });

  it('workspace-open from the status-bar menu goes to /account; /pricing is ignored', async () => {
    const app = await workspace();
    await app.emit('workspace-open', '/pricing');
    await app.emit('workspace-open', '/account');
    await app.page.getByRole('heading', { name: 'Account' }).waitFor();
    assert.equal(app.pathname(), '/account');
    assert.deepEqual(app.bridge.callsOf('open_account_link'), []);
    await app.page.close();
  });

  it('the sidebar width follows the keys and survives a reload', async () => {
    const app = await workspace();
    const handle = app.page.getByRole('separator', { name: 'Resize sidebar' });
    await handle.focus();
    await app.page.keyboard.press('End');
    assert.equal(await handle.getAttribute('aria-valuenow'), '360');
    const sidebar = app.page.locator('#desktop-sidebar');
    assert.equal(Math.round((await sidebar.boundingBox()).width), 360);
    await app.page.waitForFunction(() => window.localStorage.getItem('quorvi.desktop.sidebar-width') === '360');
    await app.page.reload();
    await app.page.getByRole('navigation', { name: 'Workspace' }).waitFor();
    assert.equal(await handle.getAttribute('aria-valuenow'), '360');

    const box = await handle.boundingBox();
    await app.page.mouse.move(box.x + 4, box.y + 100);
    await app.page.mouse.down();
    await app.page.mouse.move(box.x - 400, box.y + 100, { steps: 4 });
    await app.page.mouse.up();
    assert.equal(await handle.getAttribute('aria-valuenow'), '168');
    await app.page.evaluate(() => window.localStorage.removeItem('quorvi.desktop.sidebar-width'));
    await app.page.close();
  });
});
