// One bench page for a whole run: built once, served on 127.0.0.1, open in
// one Debian Chromium; `body` gets { context, origin }.
import { rm } from 'node:fs/promises';
import { launchBrowser } from '../../e2e/lib/browser.mjs';
import { buildBenchPage, serveBenchPage } from './page.mjs';

export async function standalone(body) {
  const dir = await buildBenchPage();
  const site = await serveBenchPage(dir);
  const browser = await launchBrowser({ viewport: { width: 1280, height: 900 } });
  try {
    return await body({ context: browser.context, origin: site.origin });
  } finally {
    await browser.close();
    await site.close();
    await rm(dir, { recursive: true, force: true });
  }
}
