// Sign-in in the real program: browser sign-in through a stand-in browser and the
// quorvi-desktop deep link, a restart that keeps the session (in the keyring), a sign-out
// that survives a restart, and no secret in anything the processes printed or wrote.
// Needs a display, a session bus and an unlocked keyring: e2e/app/run-sign-in provides them
// (scripts/with-display scripts/with-keyring). Launches happen one after another in one home.
import assert from 'node:assert/strict';
import { existsSync, readFileSync, rmSync } from 'node:fs';
import { after, before, describe, test } from 'node:test';

import { launch as launchProgram, makeHome, run } from './desktop.mjs';
import { Driver, skipReason, startDevService, waitUntil } from './harness.mjs';

function whyNot() {
  const display = skipReason();
  if (display) return display;
  if (!process.env.QUORVI_KEYRING_INNER) return 'no throw-away keyring: run under scripts/with-keyring (e2e/app/run-sign-in)';
  return null;
}

describe('sign-in in the real program', { skip: whyNot() ?? false, timeout: 240_000 }, () => {
  let home;
  let env;
  let service;
  let driver;
  let publishableKey;
  const printed = [];

  before(async () => {
    ({ home, env } = await makeHome('quorvi-e2e-sign-in-'));
    service = await startDevService();
    // The development key of that service: pk_test_ + Base64("127.0.0.1:<port>$").
    publishableKey = `pk_test_${Buffer.from(`127.0.0.1:${service.port}$`).toString('base64')}`;
    driver = await Driver.start({ env });
  });

  after(async () => {
    await driver?.stop();
    await service?.stop();
    rmSync(home, { recursive: true, force: true });
  });

  const launch = (body) => launchProgram(driver, env, body);

  async function keyringItem() {
    const r = await run('secret-tool', ['lookup', 'service', 'app.quorvi.desktop.session', 'account', 'client-token'],
      { env }).catch(() => ({ stdout: '' }));
    return r.stdout.trim();
  }

  test('signs in through the browser, stays signed in across a restart, and signs out for good', async () => {
    const ada = { id: 'user_ada', email: 'ada@quorvi.test', name: 'Ada Lovelace', image: '' };
    const configure = { publishableKey: '', testMode: false };

    await launch(async ({ session, invoke }) => {
      configure.publishableKey = publishableKey;
      assert.deepEqual(await invoke('auth_configure', configure), { ok: null });
      await session.executeAsync(
        `const done = arguments[arguments.length - 1];
         window.__e2eAuth = null;
         window.__quorviNative.listen('desktop-auth-complete', (p) => { window.__e2eAuth = p; })
           .then(() => done(true), () => done(false));`,
      );
      assert.deepEqual(await invoke('auth_begin'), { ok: null });
      const outcome = await waitUntil(() => session.execute('return window.__e2eAuth'), {
        timeout: 60_000,
        message: 'desktop-auth-complete',
      });
      assert.deepEqual(outcome, { Ok: ada });

      const token = await invoke('auth_token');
      assert.equal(typeof token.ok, 'string');
      printed.push(token.ok);
      const me = await fetch(`${service.url}/billing/me`, { headers: { authorization: `Bearer ${token.ok}` } });
      assert.equal(me.status, 200);
      // The session is kept in the keyring.
      const stored = await keyringItem();
      assert.match(stored, /^ct_/);
      printed.push(stored);
    });

    await launch(async ({ invoke }) => {
      assert.deepEqual(await invoke('auth_configure', configure), { ok: ada });
      assert.deepEqual(await invoke('auth_sign_out'), { ok: null });
      assert.deepEqual(await invoke('auth_token'), { ok: null });
      assert.equal(await keyringItem(), '');
    });

    await launch(async ({ invoke }) => {
      assert.deepEqual(await invoke('auth_configure', configure), { ok: null });
    });

    // No secret in what the program, the driver, the service or the browser printed...
    const browserLog = existsSync(env.QUORVI_E2E_BROWSER_LOG) ? readFileSync(env.QUORVI_E2E_BROWSER_LOG, 'utf8') : '';
    const output = `${driver.output()}\n${browserLog}`;
    for (const secret of printed) assert.ok(!output.includes(secret), 'a session secret was printed');
    for (const pattern of [/tkt_[A-Za-z0-9_-]{8,}/, /ct_[A-Za-z0-9_-]{8,}/, /eyJ[A-Za-z0-9_-]{8,}\./, /"proof"/i, /authorization:/i]) {
      assert.doesNotMatch(output, pattern);
    }
    // ...and none in any file of the home folder (the keyring keeps its own, encrypted).
    const { stdout } = await run('sh', ['-c', `grep -rlaE 'tkt_[A-Za-z0-9_-]{8}|ct_[A-Za-z0-9_-]{8}|eyJ[A-Za-z0-9_-]{8}' "$1" || true`, 'sh', home]);
    assert.equal(stdout.trim(), '');
  });
});
