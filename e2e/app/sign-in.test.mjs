// Sign-in in the real program: browser sign-in through a stand-in browser and the
// quorvi-desktop deep link, a restart that keeps the session (in the keyring), a sign-out
// that survives a restart, and no secret in anything the processes printed or wrote.
// Needs a display, a session bus and an unlocked keyring: e2e/app/run-sign-in provides them
// (scripts/with-display scripts/with-keyring). Launches happen one after another in one home.
import assert from 'node:assert/strict';
import { execFile } from 'node:child_process';
import { existsSync, mkdirSync, mkdtempSync, readFileSync, rmSync, writeFileSync } from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import { after, before, describe, test } from 'node:test';
import { promisify } from 'node:util';

import { Driver, Session, appBinary, childPids, repoRoot, skipReason, startDevService, stopPids, waitUntil } from './harness.mjs';

const run = promisify(execFile);

function whyNot() {
  const display = skipReason();
  if (display) return display;
  if (!process.env.QUORVI_KEYRING_INNER) return 'no throw-away keyring: run under scripts/with-keyring (e2e/app/run-sign-in)';
  return null;
}

describe('sign-in in the real program', { skip: whyNot() ?? false, timeout: 240_000 }, () => {
  const home = mkdtempSync(path.join(os.tmpdir(), 'quorvi-e2e-sign-in-'));
  const env = {
    ...process.env,
    HOME: home,
    XDG_DATA_HOME: path.join(home, 'data'),
    XDG_CONFIG_HOME: path.join(home, 'config'),
    XDG_CACHE_HOME: path.join(home, 'cache'),
    QUORVI_E2E_BROWSER_LOG: path.join(home, 'browser.log'),
  };
  let service;
  let driver;
  let publishableKey;
  const printed = [];

  before(async () => {
    mkdirSync(env.XDG_CONFIG_HOME, { recursive: true });
    // quorvi-desktop links open the program; http and https links open the stand-in browser.
    await run(path.join(repoRoot, 'scripts/register-desktop'), [appBinary()], { env });
    const apps = path.join(env.XDG_DATA_HOME, 'applications');
    writeFileSync(
      path.join(apps, 'quorvi-stand-in-browser.desktop'),
      `[Desktop Entry]\nType=Application\nName=Stand-in browser\nNoDisplay=true\n` +
        `Exec=${path.join(repoRoot, 'e2e/stand-in-browser')} %u\n` +
        `MimeType=x-scheme-handler/http;x-scheme-handler/https;\n`,
    );
    const list = path.join(env.XDG_CONFIG_HOME, 'mimeapps.list');
    writeFileSync(
      list,
      readFileSync(list, 'utf8').replace(
        '[Default Applications]\n',
        '[Default Applications]\nx-scheme-handler/http=quorvi-stand-in-browser.desktop\n' +
          'x-scheme-handler/https=quorvi-stand-in-browser.desktop\n',
      ),
    );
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

  // One launch: runs `body` with the session, then ends the program and waits until it is
  // gone (a second instance on the same bus would hand its start to the first).
  async function launch(body) {
    const session = await Session.create(driver, { binary: appBinary() });
    const program = childPids(driver.pid)[0];
    const invoke = (cmd, args = {}) =>
      session.executeAsync(
        `const done = arguments[arguments.length - 1];
         window.__quorviNative.invoke(arguments[0], arguments[1]).then(
           (v) => done({ ok: v === undefined ? null : v }), (e) => done({ err: String(e) }));`,
        cmd,
        args,
      );
    try {
      await waitUntil(() => session.execute('return !!window.__quorviNative'), { message: 'the native bridge' });
      await body({ session, invoke });
    } finally {
      await session.delete().catch(() => {});
      await waitUntil(async () => {
        const { stdout } = await run('dbus-send', ['--session', '--print-reply', '--dest=org.freedesktop.DBus', '/',
          'org.freedesktop.DBus.NameHasOwner', 'string:app.quorvi.desktop'], { env });
        return stdout.includes('boolean false');
      }, { timeout: 20_000, message: 'the program to end' }).catch(async () => {
        if (program) await stopPids([program]);
      });
    }
  }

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
