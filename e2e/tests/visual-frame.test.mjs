// The sandboxed visual frame in Chromium: the scripts it runs inside, and
// that nothing inside it reaches the network. The page is the rendering
// bench page, which serves the host page with the visual scheme's headers.
import assert from 'node:assert/strict';
import { describe, it } from 'node:test';
import { useBenchPage } from '../lib/suite.mjs';

let browser;
let site;
useBenchPage((started) => ({ browser, site } = started), { viewport: { width: 1000, height: 800 } });

/** Shows a canvas visual and resolves once its document is written into the frame. */
async function showCanvas(html, { readingControls = false, marker = '#ready' } = {}) {
  const page = await browser.context.newPage();
  const errors = [];
  page.on('pageerror', (error) => errors.push(error.message));
  const requests = [];
  // Chromium announces requests that the policy then blocks; only finished ones went out.
  page.on('requestfinished', (request) => requests.push(request.url()));
  await page.goto(`${site.origin}/index.html`);
  await page.waitForFunction(() => Boolean(window.__benchShow));
  await page.evaluate(
    ([content, reading]) => window.__benchShow({ visual: content, readingControls: reading }),
    [{ layout: 'canvas', title: 'Test visual', html }, readingControls],
  );
  let frame;
  for (let i = 0; i < 100 && !frame; i += 1) {
    frame = page.frames().find((f) => f !== page.mainFrame());
    if (!frame) await page.waitForTimeout(50);
  }
  assert.ok(frame, 'the visual frame is attached');
  await frame.waitForSelector(marker, { state: 'attached' });
  const messages = (type) => page.evaluate((t) => window.__frameMessages.filter((m) => m?.type === t), type);
  return { page, frame, errors, requests, messages };
}

describe('visual frame', () => {
  it('sizes itself to the written document within the clamps', async () => {
    const { page, messages } = await showCanvas('<div id="ready" style="height:600px">Tall</div>');
    await page.waitForFunction(() => document.querySelector('iframe').style.height === '640px');
    const heights = (await messages('quorvi-visual-height')).map((m) => m.height);
    assert.ok(heights.includes(40), 'the empty host page reports its own padding first');
    await page.evaluate(() => window.__benchShow({ visual: { layout: 'canvas', title: 'T', html: '<div id="ready" style="height:3000px"></div>' } }));
    await page.waitForFunction(() => document.querySelector('iframe')?.style.height === '1000px');
    await page.close();
  });

  it('makes clickable elements work from the keyboard', async () => {
    const { page, frame } = await showCanvas(`
      <div id="ready" onclick="this.dataset.n = Number(this.dataset.n || 0) + 1">Tile</div>
      <span id="late">Late</span>
      <div id="own" onkeydown="" >Own keys</div>
      <script>
        document.getElementById('late').addEventListener('click', function () { this.dataset.n = Number(this.dataset.n || 0) + 1; });
      </script>`);
    const tile = frame.locator('#ready');
    assert.equal(await tile.getAttribute('role'), 'button');
    assert.equal(await tile.getAttribute('tabindex'), '0');
    assert.equal(await frame.locator('#late').getAttribute('role'), 'button');
    await tile.focus();
    await page.keyboard.press('Enter');
    await page.keyboard.press('Space');
    assert.equal(await tile.getAttribute('data-n'), '2');
    await frame.locator('#late').focus();
    await page.keyboard.press('Enter');
    assert.equal(await frame.locator('#late').getAttribute('data-n'), '1');
    await page.close();
  });

  it('copies through the parent and says so, and explains a copy it cannot make', async () => {
    const { page, frame } = await showCanvas(`
      <p id="ready">The text to copy.</p>
      <button data-quorvi-copy="ready" title="Copy it">Copy</button>
      <div id="box"><button data-quorvi-copy="box">Copy box</button></div>
      <button data-quorvi-copy="nowhere">Copy nothing</button>
      <input id="empty" value=""><button data-quorvi-copy="empty">Copy empty</button>`);
    await frame.getByRole('button', { name: 'Copy', exact: true }).click();
    await frame.waitForFunction(() => document.querySelector('[role=status]')?.textContent === 'Copied');
    assert.equal(await page.evaluate(() => navigator.clipboard.readText()), 'The text to copy.');
    await frame.waitForFunction(() => document.querySelector('[role=status]')?.textContent === '', null, { timeout: 4000 });
    assert.equal(await frame.locator('button[data-quorvi-copy="ready"]').getAttribute('title'), 'Copy it');

    for (const [name, text] of [
      ['Copy box', 'Could not find the text to copy.'],
      ['Copy nothing', 'Could not find the text to copy.'],
      ['Copy empty', 'Choose a field with 1–40,000 characters to copy.'],
    ]) {
      const button = frame.getByRole('button', { name });
      await button.click();
      assert.equal(await button.evaluate((b) => b.nextElementSibling.textContent), text);
    }
    await page.close();
  });

  it('turns small selects into radio groups that follow the visual’s own changes', async () => {
    const options = (n) => Array.from({ length: n }, (_, i) => `<option value="v${i}">Option ${i}</option>`).join('');
    const { frame } = await showCanvas(
      `<label for="s">Pace</label><select id="s">${options(3)}</select>
       <select id="big" aria-label="Big">${options(6)}</select>
       <select id="grouped" aria-label="Grouped"><optgroup label="g">${options(3)}</optgroup></select>
       <p id="ready"></p>
       <script>document.getElementById('s').addEventListener('change', function () { document.getElementById('ready').textContent = this.value; });</script>`,
      { readingControls: true },
    );
    const group = frame.getByRole('radiogroup', { name: 'Pace' });
    assert.equal(await frame.getByRole('radiogroup').count(), 1);
    assert.equal(await frame.locator('#big').isVisible(), true);
    assert.equal(await frame.locator('#grouped').isVisible(), true);
    assert.equal(await frame.locator('#s').isVisible(), false);
    await group.getByRole('radio', { name: 'Option 1' }).click();
    assert.equal(await frame.locator('#ready').textContent(), 'v1');
    await frame.page().keyboard.press('ArrowRight');
    assert.equal(await frame.locator('#s').evaluate((s) => s.value), 'v2');
    assert.equal(await frame.evaluate(() => document.activeElement.textContent), 'Option 2');

    await frame.evaluate(() => {
      document.getElementById('s').value = 'v0';
    });
    assert.equal(await group.getByRole('radio', { name: 'Option 0' }).getAttribute('aria-checked'), 'true');
    await frame.evaluate(() => {
      const extra = new Option('Option new', 'vn');
      document.getElementById('s').append(extra);
      document.getElementById('s').options[1].disabled = true;
    });
    await frame.waitForFunction(() => document.querySelectorAll('.quorvi-reading-choices button').length === 4);
    assert.equal(await group.getByRole('radio', { name: 'Option 1' }).isDisabled(), true);

    // A click on the label goes to the group's tab stop; the label does not become a button.
    assert.equal(await frame.locator('label[for="s"]').getAttribute('role'), null);
    await frame.locator('label[for="s"]').click();
    assert.equal(await frame.evaluate(() => document.activeElement.getAttribute('aria-checked')), 'true');
    await frame.page().close();
  });

  it('lets fragment links work and stops every other link', async () => {
    const { page, frame, requests } = await showCanvas(`
      <a id="ready" href="#end">Down</a><a id="out" href="${site.origin}/leak-link">Away</a>
      <div style="height:2000px"></div><p id="end">End</p>`);
    const before = frame.url();
    await frame.locator('#out').click();
    await page.waitForTimeout(300);
    assert.equal(frame.url(), before);
    assert.ok(!requests.some((url) => url.includes('leak-link')));
    await frame.locator('#ready').click();
    assert.equal(await frame.evaluate(() => location.hash), '#end');
    await page.close();
  });

  it('reports script errors to the page, which shows the error line', async () => {
    const { page, errors } = await showCanvas('<p id="ready">Drawn first.</p><script>undefinedFunction();</script>');
    await page.getByText('Part of this interactive view couldn’t load. You can still read the answer above.').waitFor();
    assert.ok(await page.frames()[1].locator('#ready').isVisible());
    assert.ok(!errors.some((e) => !e.includes('undefinedFunction')), 'nothing but the visual’s own error');
    await page.close();
  });

  it('takes a second document in the same frame without errors, patching listeners once', async () => {
    const { page, frame, messages } = await showCanvas('<p id="ready">First</p><div id="t" onclick="">x</div>');
    const second = await page.evaluate(() =>
      window.__buildVisualDocument('<p id="second">Second</p><div id="t2" onclick="">y</div>', '', true, true),
    );
    await page.evaluate((doc) => document.querySelector('iframe').contentWindow.postMessage({ type: 'quorvi-visual-render', document: doc }, '*'), second);
    await frame.waitForSelector('#second');
    assert.equal(await frame.locator('#t2').getAttribute('role'), 'button');
    const patched = await frame.evaluate(() => HTMLElement.prototype.addEventListener.toString().includes('__quorviKeyboardHook'));
    assert.ok(patched);
    // Wrapping twice would call the hook twice per registration; count through a probe.
    const calls = await frame.evaluate(() => {
      let n = 0;
      const hook = window.__quorviKeyboardHook;
      window.__quorviKeyboardHook = (...args) => {
        n += 1;
        hook(...args);
      };
      document.body.addEventListener('click', () => {});
      return n;
    });
    assert.equal(calls, 1);
    assert.deepEqual(await messages('quorvi-visual-error'), []);
    await page.close();
  });

  it('lets no request leave the frame', async () => {
    const leak = `${site.origin}/leak`;
    const { page, requests } = await showCanvas(`
      <p id="ready">Quiet</p>
      <img src="${leak}-img.png"><link rel="stylesheet" href="${leak}-css.css">
      <iframe src="${leak}-frame"></iframe>
      <form action="${leak}-form" method="post"><button id="send">Send</button></form>
      <script>
        fetch('${leak}-fetch').catch(function () {});
        try { new WebSocket('${leak.replace('http', 'ws')}-ws'); } catch (e) {}
        try { navigator.sendBeacon('${leak}-beacon'); } catch (e) {}
        var i = new Image(); i.src = '${leak}-image';
        try { new Worker('${leak}-worker.js'); } catch (e) {}
      </script>`);
    await page.frames()[1].locator('#send').click();
    await page.waitForTimeout(500);
    assert.deepEqual(site.requests.filter((r) => r.path.startsWith('/leak')), []);
    assert.deepEqual(requests.filter((url) => url.includes('/leak')), []);
    await page.close();
  });
});
