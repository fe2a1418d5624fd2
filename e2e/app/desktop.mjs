// What the real-program suites share: a private home with the program and a stand-in
// browser registered as link handlers, and one launch of the program under WebDriver.
import { execFile } from 'node:child_process';
import { mkdirSync, mkdtempSync, readFileSync, writeFileSync } from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import { promisify } from 'node:util';

import { Session, appBinary, childPids, homeEnv, repoRoot, stopPids, waitUntil } from './harness.mjs';

export const run = promisify(execFile);

// A private home where quorvi-desktop links open the program and http(s) links open the
// stand-in browser, which completes the development service's sign-in page.
export async function makeHome(prefix) {
  const home = mkdtempSync(path.join(os.tmpdir(), prefix));
  const env = homeEnv(home, { QUORVI_E2E_BROWSER_LOG: path.join(home, 'browser.log') });
  mkdirSync(env.XDG_CONFIG_HOME, { recursive: true });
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
  return { home, env };
}

// One launch: runs `body` with the session and an invoke helper, then ends the program and
// waits until it is gone (a second instance on the same bus would hand its start to the first).
// `binary` is what the driver starts (the program, or a script that runs it).
export async function launch(driver, env, body, { binary = appBinary() } = {}) {
  const session = await Session.create(driver, { binary });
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
    await body({ session, invoke, program });
  } finally {
    await session.delete().catch(() => {});
    await waitUntil(
      async () => {
        const { stdout } = await run(
          'dbus-send',
          ['--session', '--print-reply', '--dest=org.freedesktop.DBus', '/', 'org.freedesktop.DBus.NameHasOwner',
            'string:app.quorvi.desktop'],
          { env },
        );
        return stdout.includes('boolean false');
      },
      { timeout: 20_000, message: 'the program to end' },
    ).catch(async () => {
      if (program) await stopPids([program]);
    });
  }
}

// The text of the page's body, for waiting on what a person would see.
export const bodyText = (session) => session.execute('return document.body ? document.body.innerText : ""');

// A picture of the whole display, as a person sees it (the windows the program shows).
export async function screen(file) {
  await run('import', ['-window', 'root', file]);
}

// The first button whose text is `text`, or null.
export async function buttonNamed(session, text) {
  for (const b of await session.findAll('button')) {
    if ((await session.text(b)).trim() === text) return b;
  }
  return null;
}

export const waitText = (session, text, timeout = 15_000) =>
  waitUntil(async () => (await bodyText(session)).includes(text), { timeout, message: `"${text}" on the page` });

// From the sign-in screen through the browser to the workspace on /notes. `onSignInScreen`
// runs while the sign-in screen shows (a picture of it, say).
export async function signIn(session, { timeout = 20_000, onSignInScreen } = {}) {
  await waitText(session, 'Sign in to Quorvi', timeout);
  if (onSignInScreen) await onSignInScreen();
  const button = await waitUntil(() => buttonNamed(session, 'Continue in browser'), {
    message: 'a "Continue in browser" button',
  });
  await session.click(button);
  await waitUntil(async () => (await session.execute('return location.pathname')) === '/notes', {
    timeout: 60_000,
    message: 'the workspace on /notes',
  });
}
