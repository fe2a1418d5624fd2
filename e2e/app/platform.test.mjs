// The web view's platform duties in the real program, used as a person would: a file the page
// makes is saved through the GTK save dialog (typed into, Return) with the page's bytes; links
// the page opens in a new window reach the default browser for https and mailto only, never a
// second program window, and nothing moves the main window off the app; and what a click puts
// on the clipboard after an await is read back from the X clipboard.
import assert from 'node:assert/strict';
import { chmodSync, existsSync, mkdirSync, mkdtempSync, readFileSync, rmSync, writeFileSync } from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import { after, before, describe, test } from 'node:test';

import { launch, run, screen } from './desktop.mjs';
import { Driver, homeEnv, skipReason, waitUntil } from './harness.mjs';
import { keysTo, topLevelWindows, typeInto, visibleWindowNamed } from './x11.mjs';

const shots = process.env.QUORVI_E2E_SHOTS || path.join(os.tmpdir(), 'quorvi-e2e-shots');
const delay = (ms) => new Promise((r) => setTimeout(r, ms));

// A private home whose default handler of https, http and mailto links notes each link.
function linkRecordingHome() {
  const home = mkdtempSync(path.join(os.tmpdir(), 'quorvi-e2e-platform-'));
  const links = path.join(home, 'opened-links.txt');
  const env = homeEnv(home);
  const apps = path.join(env.XDG_DATA_HOME, 'applications');
  mkdirSync(apps, { recursive: true });
  mkdirSync(env.XDG_CONFIG_HOME, { recursive: true });
  const recorder = path.join(home, 'record-link');
  writeFileSync(recorder, `#!/bin/sh\nprintf '%s\\n' "$1" >> '${links}'\n`);
  chmodSync(recorder, 0o755);
  writeFileSync(
    path.join(apps, 'link-recorder.desktop'),
    `[Desktop Entry]\nType=Application\nName=Link recorder\nNoDisplay=true\nExec=${recorder} %u\n` +
      `MimeType=x-scheme-handler/http;x-scheme-handler/https;x-scheme-handler/mailto;\n`,
  );
  writeFileSync(
    path.join(env.XDG_CONFIG_HOME, 'mimeapps.list'),
    '[Default Applications]\nx-scheme-handler/http=link-recorder.desktop\n' +
      'x-scheme-handler/https=link-recorder.desktop\nx-scheme-handler/mailto=link-recorder.desktop\n',
  );
  // The user's downloads folder, where a save starts.
  mkdirSync(path.join(home, 'Downloads'), { recursive: true });
  writeFileSync(path.join(env.XDG_CONFIG_HOME, 'user-dirs.dirs'), 'XDG_DOWNLOAD_DIR="$HOME/Downloads"\n');
  return { home, env, links };
}

const openedLinks = (file) => (existsSync(file) ? readFileSync(file, 'utf8').split('\n').filter(Boolean) : []);

// What the buttons of `button` run, each with the user's gesture of a click.
const TRIES = `window.__tries = {
  'open-https': () => { window.open('https://example.test/open?x=1'); },
  'open-mailto': () => { window.open('mailto:someone@example.test'); },
  'open-http': () => { window.open('http://example.test/plain'); },
  'open-app': () => { window.open('/index.html'); },
  'open-file': () => { window.open('file:///etc/hostname'); },
  'blank-link': () => {
    const a = document.createElement('a');
    a.href = 'https://example.test/blank';
    a.target = '_blank';
    document.body.append(a);
    a.click();
    a.remove();
  },
  'named-window': () => { window.open('https://example.test/named', 'other'); },
  'copy-item': () => navigator.clipboard.write([new ClipboardItem({ 'text/plain': new Promise((r) =>
    setTimeout(() => r(new Blob(['copied after an await'], { type: 'text/plain' })), 400)) })]),
  'copy-late': async () => {
    await new Promise((r) => setTimeout(r, 400));
    await navigator.clipboard.writeText('written after an await');
  },
};`;

// A button in the page whose click runs one of TRIES; its outcome lands in window.__outcome[id].
async function button(session, id) {
  await session.execute(
    `${TRIES}
     const id = arguments[0];
     window.__outcome = window.__outcome || {};
     const b = document.createElement('button');
     b.id = id;
     b.textContent = id;
     b.style.cssText = 'position:fixed;left:10px;top:10px;z-index:99999;width:200px;height:40px';
     b.onclick = () => {
       let result;
       try {
         result = Promise.resolve(window.__tries[id]());
       } catch (e) {
         result = Promise.reject(e);
       }
       result.then((v) => { window.__outcome[id] = { ok: v === undefined ? null : v }; },
         (e) => { window.__outcome[id] = { err: String((e && e.name) || e) }; });
       b.remove();
     };
     document.body.append(b);`,
    id,
  );
  await session.click(await session.find(`#${id}`));
  return waitUntil(() => session.execute('return (window.__outcome || {})[arguments[0]] || null', id), {
    message: `the click of ${id}`,
  });
}

function whyNot() {
  if (skipReason()) return skipReason();
  return existsSync('/usr/bin/xclip') ? null : 'xclip is missing (scripts/setup installs it)';
}

describe('the web view platform duties in the real program', { skip: whyNot() ?? false, timeout: 180_000 }, () => {
  let home;
  let env;
  let links;
  let driver;

  before(async () => {
    mkdirSync(shots, { recursive: true });
    ({ home, env, links } = linkRecordingHome());
    driver = await Driver.start({ env });
  });

  after(async () => {
    await driver?.stop();
    rmSync(home, { recursive: true, force: true });
  });

  test('downloads, new windows and the clipboard', async () => {
    await launch(driver, env, async ({ session }) => {
      const origin = await session.execute('return location.origin');
      assert.equal(origin, 'quorvi-app://localhost');

      // ---- a file the page makes goes where the save dialog says, with the page's bytes ----
      const text = '# Full notes\n\nMade by the page: \u00e9\u2713\n';
      await session.execute(
        `const a = document.createElement('a');
         a.href = URL.createObjectURL(new Blob([arguments[0]], { type: 'text/markdown' }));
         a.download = 'full-notes.md';
         document.body.append(a);
         a.click();
         a.remove();`,
        text,
      );
      const dialog = await waitUntil(() => visibleWindowNamed(env, 'Save'), { message: 'the save dialog' });
      await delay(300);
      await screen(path.join(shots, 'platform-save-dialog.png'));
      // The page's name in the downloads folder: a name typed alone lands there.
      await keysTo(env, dialog.id, 'ctrl+a');
      await typeInto(env, dialog.id, 'chosen name.md');
      await keysTo(env, dialog.id, 'Return');
      const target = path.join(home, 'Downloads', 'chosen name.md');
      await waitUntil(() => existsSync(target) && readFileSync(target, 'utf8') === text, {
        message: 'the saved file with the page bytes',
      });
      assert.equal(readFileSync(target, 'utf8'), text);

      // ---- new windows: https and mailto to the browser, nothing else anywhere ----
      const windowsBefore = (await topLevelWindows(env)).filter((w) => w.instance === 'quorvi').length;
      const tries = ['open-https', 'open-mailto', 'open-http', 'open-app', 'open-file', 'blank-link', 'named-window'];
      const outcomes = {};
      for (const id of tries) outcomes[id] = await button(session, id);
      await waitUntil(() => openedLinks(links).length >= 4, { message: 'the browser links', timeout: 10_000 }).catch(() => {});
      await delay(1000);
      assert.deepEqual(openedLinks(links).sort(), [
        'https://example.test/blank',
        'https://example.test/named',
        'https://example.test/open?x=1',
        'mailto:someone@example.test',
      ]);
      const windowsAfter = (await topLevelWindows(env)).filter((w) => w.instance === 'quorvi').length;
      assert.ok(windowsAfter <= windowsBefore, `no second program window (${windowsBefore} before, ${windowsAfter} after)`);

      // ---- the main window stays on the app ----
      for (const away of ['https://example.test/away', 'http://127.0.0.1:9/', 'data:text/html,<p>away</p>', 'about:blank']) {
        await session.execute('location.href = arguments[0]', away);
        await delay(700);
        await waitUntil(async () => (await session.execute('return location.origin').catch(() => null)) === origin, {
          message: `the main window back on the app after ${away}`,
        });
      }
      await waitUntil(() => session.execute('return !!window.__quorviNative'), { message: 'the bridge again' });

      // ---- the clipboard after an await ----
      const clip = () => run('xclip', ['-o', '-selection', 'clipboard'], { env, timeout: 5000 }).then((r) => r.stdout, () => null);
      const item = await button(session, 'copy-item');
      assert.deepEqual(item, { ok: null }, 'a ClipboardItem with a promise, made in the click');
      assert.equal(await waitUntil(async () => ((await clip()) === 'copied after an await' ? 'copied after an await' : null)), 'copied after an await');
      const late = await button(session, 'copy-late');
      console.log(`clipboard: ClipboardItem with a promise made in the click: ${JSON.stringify(item)}; ` +
        `writeText after a 400 ms await: ${JSON.stringify(late)}, X clipboard now ${JSON.stringify(await clip())}`);
      await screen(path.join(shots, 'platform-after.png'));
    });
  });
});
