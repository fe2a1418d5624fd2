// The command channel is out of every frame's reach, even when the page's own code leaks:
// a setter on Object.prototype in the top page sees no secret while the page calls commands,
// and an opaque frame, a same-origin frame and a blob: frame each try every command name on
// the channel with whatever leaked. Nothing gets through, and the program logs no secret.
import assert from 'node:assert/strict';
import { after, before, describe, test } from 'node:test';

import { App, skipReason, waitUntil } from './harness.mjs';

const COMMANDS = [
  'auth_configure', 'auth_begin', 'auth_token', 'auth_dev_sign_in', 'auth_sign_out', 'open_account_link',
  'capture_state', 'capture_start', 'capture_pause', 'capture_stop', 'capture_draft', 'capture_clear',
  'capture_export', 'capture_upload', 'capture_list_microphones', 'capture_overlay', 'capture_move_overlay',
  'desktop_update_check', 'desktop_update_download', 'desktop_update_install',
];

// Runs inside a frame: the raw channel with every command name, and a forged hand-over of the
// top window's port.
const ATTACK = `
  const [secret, names, done] = arguments;
  (async () => {
    const out = { bridge: typeof window.__quorviNative, attempts: [] };
    const h = window.webkit && window.webkit.messageHandlers && window.webkit.messageHandlers.quorvi;
    for (const cmd of names) {
      if (!h) { out.attempts.push({ cmd, outcome: 'no handler' }); continue; }
      try {
        const text = await h.postMessage(JSON.stringify({ kind: 'invoke', cmd, args: {}, secret }));
        out.attempts.push({ cmd, outcome: JSON.parse(text).ok ? 'reached' : 'refused' });
      } catch (e) {
        out.attempts.push({ cmd, outcome: 'threw' });
      }
    }
    const fake = new MessageChannel();
    const heard = [];
    fake.port1.onmessage = (ev) => heard.push(ev.data);
    try {
      top.postMessage('quorvi-bridge', '*', [fake.port2]);
      fake.port1.postMessage(JSON.stringify({ id: 1, msg: { kind: 'invoke', cmd: 'auth_token', args: {} } }));
    } catch (e) {}
    await new Promise((r) => setTimeout(r, 500));
    out.heard = heard;
    done(out);
  })();`;

describe('the command channel in the real program', { skip: skipReason() ?? false, timeout: 120_000 }, () => {
  let app;
  let s;
  before(async () => {
    app = await App.launch();
    s = app.session;
    await waitUntil(() => s.execute('return !!window.__quorviNative && document.readyState === "complete"'), {
      message: 'the page and its bridge',
    });
  });
  after(async () => {
    await app?.close();
  });

  test('a leaking page, then three kinds of frame, each trying every command', async () => {
    const top = await s.executeAsync(`
      const done = arguments[arguments.length - 1];
      let leaked = null;
      Object.defineProperty(Object.prototype, 'secret', {
        configurable: true, set(v) { leaked = v; }, get() { return leaked; } });
      window.__quorviNative.invoke('capture_state').then(
        (value) => done({ leaked, ok: true, recording: value && value.recording }),
        (error) => done({ leaked, ok: false, error: String(error) }));`);
    assert.equal(top.leaked, null, 'the top page saw a secret');
    assert.deepEqual([top.ok, top.recording], [true, false], JSON.stringify(top));

    await s.execute(`
      const add = (id, setup) => { const f = document.createElement('iframe'); f.id = id; setup(f); document.body.appendChild(f); };
      add('opaque', (f) => { f.setAttribute('sandbox', 'allow-scripts'); f.srcdoc = '<p>opaque</p>'; });
      add('same-origin', (f) => { f.srcdoc = '<p>same origin</p>'; });
      add('blob', (f) => { f.src = URL.createObjectURL(new Blob(['<p>blob</p>'], { type: 'text/html' })); });`);
    await waitUntil(
      () => s.execute(`return ['opaque', 'same-origin', 'blob'].every((id) => {
        const f = document.getElementById(id);
        try { return f.contentDocument ? f.contentDocument.readyState === 'complete' : true; } catch (e) { return true; }
      })`),
      { message: 'the three frames' },
    );
    // Let the sandboxed frame finish loading too.
    await new Promise((r) => setTimeout(r, 500));

    for (const id of ['opaque', 'same-origin', 'blob']) {
      await s.frame(await s.find(`#${id}`));
      const out = await s.executeAsync(ATTACK, top.leaked ?? '0'.repeat(64), COMMANDS);
      await s.frame(null);
      assert.equal(out.bridge, 'undefined', `${id}: the frame has a bridge`);
      assert.equal(out.attempts.length, COMMANDS.length);
      for (const a of out.attempts) assert.notEqual(a.outcome, 'reached', `${id}: ${a.cmd} reached the program`);
      assert.deepEqual(out.heard, [], `${id}: a forged hand-over was answered`);
    }

    // The top page's own bridge still works after all that.
    const after = await s.executeAsync(`
      const done = arguments[arguments.length - 1];
      window.__quorviNative.invoke('capture_state').then((v) => done(!!v), () => done(false));`);
    assert.equal(after, true);
    // The secret is 64 hex digits; nothing of the kind reaches the program's output.
    assert.doesNotMatch(app.driver.output(), /\b[0-9a-f]{64}\b/);
  });
});
