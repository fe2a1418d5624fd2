// The assistant in the real program: a question asked from the library streams its answer
// through the native HTTP facility while the service is still writing it, and a stream that
// breaks after the service accepted the question still ends with the stored answer. Prints
// `assistant: …` with the time from the service writing the first delta to it being on screen.
import assert from 'node:assert/strict';
import { mkdirSync, rmSync } from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import { after, before, describe, test } from 'node:test';

import { bodyText, launch, makeHome, screen, signIn } from './desktop.mjs';
import { Driver, skipReason, startDevService, waitUntil } from './harness.mjs';

const shots = process.env.QUORVI_E2E_SHOTS || path.join(os.tmpdir(), 'quorvi-e2e-shots');

function whyNot() {
  return skipReason() ?? (process.env.QUORVI_KEYRING_INNER ? null : 'no throw-away keyring: run under scripts/with-keyring');
}

async function control(service, method, route, body) {
  const res = await fetch(service.url + route, {
    method,
    headers: body === undefined ? {} : { 'content-type': 'application/json' },
    body: body === undefined ? undefined : JSON.stringify(body),
  });
  assert.equal(res.status, 200, `${method} ${route}`);
  return res.json();
}

// Clicks the first enabled button whose accessible name or text is `name`, once there is one.
async function clickButton(session, name) {
  await waitUntil(
    () =>
      session.execute(
        `const name = arguments[0];
         const button = [...document.querySelectorAll('button')].find(
           (b) => !b.disabled && ((b.getAttribute('aria-label') ?? '').trim() === name || b.innerText.trim() === name));
         if (!button) return false;
         button.click();
         return true;`,
        name,
      ),
    { message: `an enabled "${name}" button` },
  );
}

// Types the question as React sees typing, then sends it with the Ask button.
async function askQuestion(session, question) {
  await session.execute(
    `const area = document.getElementById('library-question');
     const set = Object.getOwnPropertyDescriptor(HTMLTextAreaElement.prototype, 'value').set;
     set.call(area, arguments[0]);
     area.dispatchEvent(new Event('input', { bubbles: true }));`,
    question,
  );
  await waitUntil(() => session.execute(`return !document.querySelector('button[aria-label="Ask notes"]')?.disabled`), {
    message: 'the Ask button to be enabled',
  });
  await clickButton(session, 'Ask notes');
}

// Notes, in epoch milliseconds, when streamed answer text is first on screen (the frame after
// it entered the page) and when the finished answer replaced it.
const WATCH = `
  window.__answerSeen = null;
  window.__answerDone = null;
  window.__deltaArrived = null;
  // When the first delta's bytes reach the page's script, for the breakdown of the delay.
  if (!window.__decodeWatched) {
    window.__decodeWatched = true;
    const decode = TextDecoder.prototype.decode;
    TextDecoder.prototype.decode = function (...args) {
      const text = decode.apply(this, args);
      if (!window.__deltaArrived && text.includes('event: delta')) window.__deltaArrived = Date.now();
      return text;
    };
  }
  const answers = () => [...document.querySelectorAll('[aria-label="Quorvi answered"]')];
  const before = answers().length;
  // textContent, not innerText: reading the text must not force a layout of its own.
  const observer = new MutationObserver(() => {
    const inPage = Date.now();
    const latest = answers().slice(before).at(-1);
    if (!latest) return;
    const streaming = latest.querySelector('[data-streaming="true"]');
    if (!window.__answerSeen && streaming && streaming.textContent.trim() !== '') {
      window.__answerSeen = { inPage, onScreen: null };
      requestAnimationFrame(() => { window.__answerSeen.onScreen = Date.now(); });
    }
    if (!window.__answerDone && latest.textContent.includes('Sources used')) {
      window.__answerDone = Date.now();
      observer.disconnect();
    }
  });
  observer.observe(document.body, { childList: true, subtree: true, characterData: true });
`;

describe('the assistant in the real program', { skip: whyNot() ?? false, timeout: 240_000 }, () => {
  let home;
  let env;
  let service;
  let driver;

  before(async () => {
    mkdirSync(shots, { recursive: true });
    ({ home, env } = await makeHome('quorvi-e2e-assistant-'));
    service = await startDevService();
    await control(service, 'POST', '/__test/seed', { enabled: true });
    // A few deltas a second, so the stream lasts several seconds.
    await control(service, 'POST', '/__test/scenario', { aiConsent: { allowed: true }, assistant: { deltaMs: 120 } });
    driver = await Driver.start({ env });
  });

  after(async () => {
    await driver?.stop();
    await service?.stop();
    rmSync(home, { recursive: true, force: true });
  });

  test('a library question streams its answer, and a dropped stream recovers the stored answer', async () => {
    await launch(driver, env, async ({ session }) => {
      await signIn(session);
      await waitUntil(() => session.execute(`return document.querySelectorAll('article').length > 0`), {
        timeout: 30_000,
        message: 'the seeded Notes',
      });
      await clickButton(session, 'Ask your notes');
      await waitUntil(() => session.execute(`return !!document.getElementById('library-question')`), {
        message: 'the Ask your notes panel',
      });

      // Let the library settle (its first render of every card, its own requests), so the
      // figure is the answer's path and not the page's start.
      await new Promise((r) => setTimeout(r, 2000));

      // 1. The answer streams: text on screen while the service still writes.
      await session.execute(WATCH);
      await askQuestion(session, 'What did we decide about the launch?');
      await waitUntil(() => session.execute('return window.__answerSeen?.onScreen'), { timeout: 20_000, message: 'streamed text' });
      await screen(path.join(shots, 'assistant-app-streaming.png'));
      await waitUntil(() => session.execute('return window.__answerDone'), { timeout: 60_000, message: 'the finished answer' });
      const seen = await session.execute('return window.__answerSeen');
      const arrived = await session.execute('return window.__deltaArrived');
      const { writes } = await control(service, 'GET', '/__test/assistant/writes');
      const firstDelta = writes.find((w) => w.event === 'delta');
      const end = writes.find((w) => w.turnId === firstDelta.turnId && w.event === 'end');
      assert.ok(firstDelta && end, 'the service wrote the stream');
      assert.ok(seen.onScreen < end.at, 'the first text was on screen before the service finished writing');
      const lag = seen.onScreen - firstDelta.at;
      await new Promise((r) => setTimeout(r, 400));
      await screen(path.join(shots, 'assistant-app-answered.png'));

      // 2. The stream breaks right after `accepted`: the stored turn gives the answer.
      await control(service, 'POST', '/__test/scenario', { assistant: { deltaMs: 20, fault: 'drop-after-accepted' } });
      await control(service, 'DELETE', '/__test/requests');
      await session.execute(WATCH);
      const started = Date.now();
      await askQuestion(session, 'Who owns the follow-ups?');
      await waitUntil(() => session.execute('return window.__answerDone'), { timeout: 60_000, message: 'the recovered answer' });
      const recoveredMs = Date.now() - started;
      const { requests } = await control(service, 'GET', '/__test/requests');
      assert.ok(
        requests.some((r) => r.method === 'GET' && /^\/assistant\/conversations\/conv_[^/?]+$/.test(r.path) && r.query?.turnLimit === '100'),
        'the client polled the stored turn',
      );
      const text = await bodyText(session);
      assert.ok(!text.includes('The assistant response was interrupted.'), 'no interruption shown');
      await new Promise((r) => setTimeout(r, 400));
      await screen(path.join(shots, 'assistant-app-recovered.png'));

      console.log(
        `assistant: first delta written → on screen ${lag} ms (goal ≤ 50 ms; bytes in the page's script after ${arrived - firstDelta.at} ms, ` +
          `in the page's DOM after ${seen.inPage - firstDelta.at} ms); ` +
          `stream finished ${end.at - seen.onScreen} ms later; dropped stream recovered by polling in ${recoveredMs} ms`,
      );
    });
  });
});
