// A keyring that never answers must not hold the program: the window paints while the session
// store waits for the keyring, and Ctrl+Q ends the program at once.
import assert from 'node:assert/strict';
import { existsSync, mkdirSync, readFileSync, rmSync } from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import { after, before, describe, test } from 'node:test';

import { bodyText, launch, makeHome, run, screen } from './desktop.mjs';
import { Driver, skipReason, waitUntil } from './harness.mjs';
import { keysTo, mainWindow, windowState } from './x11.mjs';

const shots = process.env.QUORVI_E2E_SHOTS || path.join(os.tmpdir(), 'quorvi-e2e-shots');

function whyNot() {
  return skipReason() ?? (process.env.QUORVI_KEYRING_INNER ? null : 'no throw-away keyring: run under scripts/with-keyring');
}

// The process that owns the keyring's bus name (scripts/with-keyring's daemon).
async function keyringPid(env) {
  const { stdout } = await run(
    'dbus-send',
    ['--session', '--print-reply', '--dest=org.freedesktop.DBus', '/', 'org.freedesktop.DBus.GetConnectionUnixProcessID',
      'string:org.freedesktop.secrets'],
    { env },
  );
  const pid = Number(/uint32 (\d+)/.exec(stdout)?.[1]);
  assert.ok(pid > 0, `no keyring daemon on the bus: ${stdout}`);
  return pid;
}

function gone(pid) {
  if (!existsSync(`/proc/${pid}`)) return true;
  // A child that has ended but is not reaped yet counts as gone.
  return / Z /.test(readFileSync(`/proc/${pid}/stat`, 'utf8').replace(/^\d+ \(.*\)/, ''));
}

describe('a keyring that never answers', { skip: whyNot() ?? false, timeout: 120_000 }, () => {
  let home;
  let env;
  let driver;
  let frozen = 0;

  before(async () => {
    mkdirSync(shots, { recursive: true });
    ({ home, env } = await makeHome('quorvi-e2e-keyring-'));
    driver = await Driver.start({ env });
  });

  after(async () => {
    if (frozen) process.kill(frozen, 'SIGCONT');
    await driver?.stop();
    rmSync(home, { recursive: true, force: true });
  });

  test('the window paints while the keyring is waited for, and Ctrl+Q exits within a second', async () => {
    frozen = await keyringPid(env);
    process.kill(frozen, 'SIGSTOP');
    try {
      await launch(driver, env, async ({ session, program }) => {
        await waitUntil(async () => (await bodyText(session)).includes('Opening Quorvi…'), {
          message: '"Opening Quorvi…" on the page',
        });
        const main = await waitUntil(() => mainWindow(env), { message: 'the main window' });
        assert.ok((await windowState(main.id, env)).viewable);
        await screen(path.join(shots, 'keyring-waiting.png'));
        // The store is still waiting for the keyring (its limit is 15 s): the page has not moved on.
        assert.ok((await bodyText(session)).includes('Opening Quorvi…'));

        const asked = Date.now();
        await keysTo(env, main.id, 'ctrl+q');
        await waitUntil(() => gone(program), { timeout: 5_000, interval: 20, message: 'the program to exit' });
        const took = Date.now() - asked;
        assert.ok(took < 1_000, `Ctrl+Q took ${took} ms to end the program`);
      });
    } finally {
      process.kill(frozen, 'SIGCONT');
      frozen = 0;
    }
  });
});
