import assert from 'node:assert/strict';
import { describe, it } from 'node:test';
import { serveInProcess } from './helpers.ts';

const live = serveInProcess();

// The pages the app opens in the browser: "Manage profile", "Manage billing", "View plans"
// and the consent dialog's privacy link.
describe('web workspace pages', () => {
  for (const [path, heading, anchor] of [
    ['/account', 'Account', 'id="billing"'],
    ['/pricing', 'Plans', 'Free'],
    ['/privacy', 'Privacy policy', 'AI processing'],
  ] as const) {
    it(`GET ${path} is a styled page without scripts`, async () => {
      const res = await fetch(live.base + path);
      assert.equal(res.status, 200);
      assert.match(res.headers.get('content-type') ?? '', /^text\/html/);
      assert.match(res.headers.get('content-security-policy') ?? '', /default-src 'none'/);
      const html = await res.text();
      assert.match(html, new RegExp(`<h1>${heading}</h1>`));
      assert.ok(html.includes(anchor));
      assert.match(html, /<style>/);
      assert.doesNotMatch(html, /<script/);
    });
  }
});
