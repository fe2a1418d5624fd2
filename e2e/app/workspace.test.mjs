// The real program as a person first meets it: the sign-in screen, "Continue in browser",
// the browser round trip, then the workspace on /notes; and the page's own fetch streaming
// an event stream from the service event by event.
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

describe('the workspace in the real program', { skip: whyNot() ?? false, timeout: 180_000 }, () => {
  let home;
  let env;
  let service;
  let driver;

  before(async () => {
    mkdirSync(shots, { recursive: true });
    ({ home, env } = await makeHome('quorvi-e2e-workspace-'));
    service = await startDevService();
    driver = await Driver.start({ env });
  });

  after(async () => {
    await driver?.stop();
    await service?.stop();
    rmSync(home, { recursive: true, force: true });
  });

  test('signs in from the sign-in screen and lands on the Notes workspace', async () => {
    await launch(driver, env, async ({ session }) => {
      await signIn(session, { onSignInScreen: () => screen(path.join(shots, 'sign-in.png')) });
      await waitUntil(async () => (await bodyText(session)).includes('My Notes'), { message: 'the sidebar' });
      // Let the consent dialog finish fading in before the picture.
      await new Promise((r) => setTimeout(r, 600));
      await screen(path.join(shots, 'workspace.png'));

      // The page's fetch goes through the native side and streams as the service sends.
      const chunks = await session.executeAsync(
        `const done = arguments[arguments.length - 1];
         (async () => {
           const res = await window.__quorviNative.fetch(arguments[0]);
           const reader = res.body.getReader();
           const seen = [];
           const start = performance.now();
           for (;;) {
             const { done: end, value } = await reader.read();
             if (end) break;
             seen.push({ at: performance.now() - start, text: new TextDecoder().decode(value) });
           }
           return seen;
         })().then(done, (e) => done(String(e)));`,
        `${service.url}/__test/sse?count=3&interval=300&event=tick`,
      );
      assert.ok(Array.isArray(chunks), String(chunks));
      const events = chunks.map((c) => c.text).join('').split('\n\n').filter(Boolean);
      assert.equal(events.length, 3);
      assert.ok(chunks.length >= 3, 'each event arrived on its own');
      assert.ok(chunks[chunks.length - 1].at - chunks[0].at >= 400, 'the events were not held back');
    });
  });
});
