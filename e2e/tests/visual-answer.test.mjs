// Answer Markdown in Chromium as the app bundles it: KaTeX evaluated on the
// first formula, its fonts loaded from the bundle, copying through the footer.
import assert from 'node:assert/strict';
import { describe, it } from 'node:test';
import { useBenchPage } from '../lib/suite.mjs';

let browser;
let site;
useBenchPage((started) => ({ browser, site } = started), { viewport: { width: 1100, height: 900 } });

describe('answer Markdown in the browser', () => {
  it('typesets formulas with the bundled fonts, shows a broken one in place and copies the reply', async () => {
    const page = await browser.context.newPage();
    const errors = [];
    page.on('pageerror', (error) => errors.push(error.message));
    await page.goto(`${site.origin}/index.html?case=showcase-answer`);
    await page.locator('.katex-display').first().waitFor();
    assert.ok((await page.locator('.katex').count()) >= 2);
    assert.equal(await page.locator('.katex-error').count(), 1);
    await page.evaluate(() => document.fonts.ready);
    assert.ok(await page.evaluate(() => document.fonts.check('16px KaTeX_Main')), 'KaTeX_Main is loaded');
    assert.ok(site.requests.some((r) => /\/assets\/KaTeX_Main-Regular-[\w-]+\.woff2$/.test(r.path)));
    // Two prices stay text.
    assert.match(await page.locator('.answer-markdown').first().innerText(), /\$12 per seat and \$30 per team/);

    await page.getByRole('button', { name: 'Copy reply' }).click({ force: true });
    await page.getByText('Copy reply: copied').waitFor({ state: 'attached' });
    const copied = await page.evaluate(() => navigator.clipboard.readText());
    assert.ok(copied.startsWith('## What was decided'));
    assert.equal(copied.match(/Before Friday/g)?.length, 1, 'the shared visual is copied once');
    assert.deepEqual(errors, []);
    await page.close();
  });
});
