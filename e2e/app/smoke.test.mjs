// The real program starts, its main window serves the embedded web client with the native
// bridge, and a command travels to the native side and back.
import assert from 'node:assert/strict';
import { mkdtempSync, rmSync, statSync } from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import { after, before, describe, test } from 'node:test';

import { App, skipReason, waitUntil } from './harness.mjs';

const PNG_SIGNATURE = Buffer.from([0x89, 0x50, 0x4e, 0x47, 0x0d, 0x0a, 0x1a, 0x0a]);

describe('the real program under WebDriver', { skip: skipReason() ?? false, timeout: 120_000 }, () => {
  let app;
  let s;
  before(async () => {
    app = await App.launch();
    s = app.session;
  });
  after(async () => {
    await app?.close();
  });

  test('the session drives the program itself, on its main window', async () => {
    assert.equal(s.capabilities.browserName, 'Quorvi');
    const label = await s.execute('return window.__quorviNative ? window.__quorviNative.label : null');
    assert.equal(label, 'main');
  });

  test('the main window loads the embedded web client on the app origin', async () => {
    assert.equal(await s.title(), 'Quorvi');
    const url = await s.url();
    assert.ok(url.startsWith('quorvi-app://localhost/'), url);
    const page = await s.execute(`return {
      secure: window.isSecureContext,
      invoke: typeof (window.__quorviNative && window.__quorviNative.invoke),
      scripts: Array.from(document.scripts, (e) => e.src),
    }`);
    assert.equal(page.secure, true);
    assert.equal(page.invoke, 'function');
    // The bundle itself came from the embedded assets, not from a development server.
    assert.ok(page.scripts.some((src) => src.startsWith('quorvi-app://localhost/assets/')), page.scripts.join(' '));
  });

  test('the first screen shows while the session loads, then the sign-in', async () => {
    const shown = await s.execute('return document.body.innerText');
    assert.ok(
      ['Opening Quorvi…', 'Sign in to Quorvi'].some((t) => shown.includes(t)),
      `first screen: ${JSON.stringify(shown.slice(0, 200))}`,
    );
    // A fresh home holds no session, so loading ends on the sign-in screen.
    await waitUntil(async () => (await s.text(await s.find('h1'))) === 'Sign in to Quorvi', {
      message: 'the heading "Sign in to Quorvi"',
    });
  });

  // Commands may not all be wired yet: a command either answers or rejects with a sentence.
  for (const [cmd, mustReject] of [
    ['capture_state', false],
    ['no_such_command', true],
  ]) {
    test(`invoke('${cmd}') comes back ${mustReject ? 'rejected with a sentence' : 'answered or rejected with a sentence'}`, async () => {
      const r = await s.executeAsync(
        `const done = arguments[arguments.length - 1];
         window.__quorviNative.invoke(arguments[0]).then(
           (value) => done({ ok: true, value }),
           (error) => done({ ok: false, type: typeof error, error: String(error) }));`,
        cmd,
      );
      if (r.ok) {
        assert.equal(mustReject, false, `${cmd} answered ${JSON.stringify(r.value)}`);
        assert.notEqual(r.value, undefined);
      } else {
        assert.equal(r.type, 'string', `${cmd} rejected with a ${r.type}`);
        assert.ok(r.error.length > 0);
      }
    });
  }

  test('a screenshot of the window is a PNG of its size', async () => {
    const dir = mkdtempSync(path.join(os.tmpdir(), 'quorvi-e2e-shot-'));
    try {
      const file = path.join(dir, 'main.png');
      const png = await s.screenshot(file);
      assert.ok(statSync(file).size > 0);
      assert.deepEqual(png.subarray(0, 8), PNG_SIGNATURE);
      const { width, height } = await s.execute('return { width: innerWidth, height: innerHeight }');
      // IHDR follows the signature: length, type, then width and height.
      assert.equal(png.toString('latin1', 12, 16), 'IHDR');
      assert.deepEqual([png.readUInt32BE(16), png.readUInt32BE(20)], [width, height]);
    } finally {
      rmSync(dir, { recursive: true, force: true });
    }
  });
});
