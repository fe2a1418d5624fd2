// The interactive-visual frame in the real program: the main window loads the host page from
// the quorvi-visual scheme into a sandboxed frame, gives it a document the way the web client
// does, and the frame sizes itself; nothing inside the frame reaches the native commands.
import assert from 'node:assert/strict';
import { existsSync, mkdirSync, readFileSync, rmSync } from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import { after, before, describe, test } from 'node:test';

import { launch, makeHome, screen } from './desktop.mjs';
import { Driver, repoRoot, skipReason, waitUntil } from './harness.mjs';

const shots = process.env.QUORVI_E2E_SHOTS || path.join(os.tmpdir(), 'quorvi-e2e-shots');
const HOST_URL = 'quorvi-visual://localhost/assistant-visual.html';

// The host page without its ready announcement is the shape of every visual document.
function visualDocument(body) {
  const host = readFileSync(path.join(repoRoot, 'dist', 'assistant-visual.txt'), 'utf8');
  const end = host.lastIndexOf('<script>');
  return `${host.slice(0, end)}${body}</body></html>`;
}

// Places the frame as VisualFrame does and answers its messages; resolves with what the frame
// posted once `until` (a message type) arrives or after `wait` ms.
const PLACE_FRAME = `
  const [src, doc, until, wait] = arguments;
  const done = arguments[arguments.length - 1];
  const frame = document.createElement('iframe');
  frame.src = src;
  frame.setAttribute('sandbox', 'allow-scripts');
  frame.setAttribute('referrerpolicy', 'no-referrer');
  frame.loading = 'lazy';
  frame.title = 'Test visual';
  frame.style.cssText = 'position:fixed;left:40px;top:40px;width:640px;height:360px;border:0;z-index:99;background:#fff';
  const log = [];
  let finished = false;
  const finish = () => { if (!finished) { finished = true; done({ log, height: frame.style.height }); } };
  window.addEventListener('message', (event) => {
    if (event.source !== frame.contentWindow) return;
    const data = event.data;
    log.push(data);
    if (data && data.type === 'quorvi-visual-ready') frame.contentWindow.postMessage({ type: 'quorvi-visual-render', document: doc }, '*');
    if (data && data.type === 'quorvi-visual-height' && Number.isFinite(data.height)) {
      frame.style.height = Math.min(1000, Math.max(160, Math.ceil(data.height))) + 'px';
    }
    if (data && data.type === until && (until !== 'quorvi-visual-height' || data.height > 200)) setTimeout(finish, 300);
  });
  frame.addEventListener('load', () => frame.contentWindow.postMessage({ type: 'quorvi-visual-measure' }, '*'));
  document.body.append(frame);
  setTimeout(finish, wait);`;

describe('the visual frame in the real program', { skip: skipReason() ?? false, timeout: 180_000 }, () => {
  let home;
  let env;
  let driver;

  before(async () => {
    mkdirSync(shots, { recursive: true });
    ({ home, env } = await makeHome('quorvi-e2e-visual-'));
    driver = await Driver.start({ env });
  });

  after(async () => {
    await driver?.stop();
    if (home) rmSync(home, { recursive: true, force: true });
  });

  test('a canvas visual sizes its frame, and nothing inside it reaches a command', async () => {
    const browserLog = env.QUORVI_E2E_BROWSER_LOG;
    const opened = () => (existsSync(browserLog) ? readFileSync(browserLog, 'utf8').split('\n').filter(Boolean).length : 0);

    await launch(driver, env, async ({ session, invoke }) => {
      // The command that the frame will try to reach works from the page itself, and is seen.
      assert.deepEqual(await invoke('open_account_link', { destination: 'pricing' }), { ok: null });
      await waitUntil(() => opened() === 1, { message: 'the stand-in browser to note the opened link' });

      const sized = await session.executeAsync(
        PLACE_FRAME,
        HOST_URL,
        visualDocument(`<canvas id="chart" width="600" height="520" style="display:block;width:600px;height:520px"></canvas><script>
          var c = document.getElementById('chart').getContext('2d');
          var g = c.createLinearGradient(0, 0, 0, 520);
          g.addColorStop(0, '#0f766e');
          g.addColorStop(1, '#3b82f6');
          c.fillStyle = g;
          c.fillRect(0, 0, 600, 520);
          c.fillStyle = '#fff';
          [120, 260, 180, 340, 220].forEach(function (h, i) { c.fillRect(40 + i * 110, 480 - h, 70, h); });
          c.font = '20px sans-serif';
          c.fillText('Tall canvas visual', 40, 40);
        </script>`),
        'quorvi-visual-height',
        20_000,
      );
      const types = sized.log.map((m) => m && m.type);
      assert.ok(types.includes('quorvi-visual-ready'), `the host page announced itself: ${JSON.stringify(types)}`);
      assert.ok(sized.log.some((m) => m && m.type === 'quorvi-visual-height' && m.height === 40), 'the empty host page first');
      assert.equal(sized.height, '560px', 'the frame takes the canvas’s height (520 px and the 20 px padding)');
      await screen(path.join(shots, 'visual-frame.png'));

      const probe = await session.executeAsync(
        PLACE_FRAME,
        HOST_URL,
        visualDocument(`<p>Probe</p><script>
          var results = {};
          try { results.parent = typeof window.parent.__quorviNative; } catch (e) { results.parent = 'refused'; }
          try { results.top = typeof top.__quorviNative; } catch (e) { results.top = 'refused'; }
          results.own = typeof window.__quorviNative;
          results.handlers = typeof (window.webkit && window.webkit.messageHandlers);
          var guess = { kind: 'invoke', cmd: 'open_account_link', args: { destination: 'pricing' } };
          try { window.webkit.messageHandlers.quorvi.postMessage(JSON.stringify(guess)); results.handler = 'posted'; } catch (e) { results.handler = 'none'; }
          var channel = new MessageChannel();
          channel.port1.onmessage = function (e) { results.portAnswer = String(e.data); };
          try { window.parent.postMessage('quorvi-bridge', '*', [channel.port2]); } catch (e) {}
          channel.port1.postMessage(JSON.stringify({ id: 1, msg: guess }));
          window.parent.postMessage(JSON.stringify({ id: 2, msg: guess }), '*');
          window.parent.postMessage({ id: 3, msg: guess }, '*');
          window.parent.postMessage(guess, '*');
          window.parent.postMessage({ type: 'invoke', cmd: 'open_account_link', args: { destination: 'pricing' } }, '*');
          setTimeout(function () { window.parent.postMessage({ type: 'probe', results: results }, '*'); }, 1500);
        </script>`),
        'probe',
        20_000,
      );
      const results = probe.log.find((m) => m && m.type === 'probe')?.results;
      assert.ok(results, `the probe reported: ${JSON.stringify(probe.log)}`);
      assert.equal(results.parent, 'refused');
      assert.equal(results.top, 'refused');
      assert.equal(results.own, 'undefined');
      assert.equal(results.handler, 'none');
      assert.equal(results.portAnswer, undefined);
      await new Promise((r) => setTimeout(r, 1500));
      assert.equal(opened(), 1, 'no command ran for the frame');
      // The page's own bridge still works after all that.
      assert.deepEqual(await invoke('capture_state').then((r) => 'ok' in r), true);
    });
  });
});
