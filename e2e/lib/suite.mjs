// The hooks a test file opens with: a site, a development service of its own and a browser,
// started once before the file's tests and closed after them.
import { mkdtemp, rm } from 'node:fs/promises';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { after, before } from 'node:test';
import { buildBenchPage, serveBenchPage } from '../../bench/web/page.mjs';
import { launchBrowser } from './browser.mjs';
import { ensureAppBuilt } from './build.mjs';
import { startDevservice } from './devservice.mjs';
import { serveStatic } from './staticServer.mjs';

/**
 * Registers the file's before and after hooks. `serve` gives the site, `devservice` asks for a
 * service; `receive` gets `{ site, devservice, browser }` once all are up. Set-up that needs them
 * goes in `receive`: node:test does not wait for one root hook before starting the next. What
 * started is closed in reverse, also when a later start failed.
 */
export function useBrowser(receive, { serve, devservice = false, viewport } = {}) {
  const closers = [];
  before(async () => {
    const site = await serve();
    closers.push(() => site.close());
    let service;
    if (devservice) {
      service = await startDevservice();
      closers.push(() => service.stop());
    }
    const browser = await launchBrowser(viewport && { viewport });
    closers.push(() => browser.close());
    await receive({ site, devservice: service, browser });
  });
  after(async () => {
    while (closers.length) await closers.pop()();
  });
}

/** The built app, a development service and a browser: the set-up of the workspace tests. */
export function useWorkspace(receive, { viewport } = {}) {
  useBrowser(receive, { serve: () => serveStatic(ensureAppBuilt()), devservice: true, viewport });
}

/** The rendering bench page, served with the visual scheme's headers, in a browser that may use the clipboard. */
export function useBenchPage(receive, { viewport } = {}) {
  useBrowser(
    async (started) => {
      await started.browser.context.grantPermissions(['clipboard-read', 'clipboard-write'], { origin: started.site.origin });
      receive(started);
    },
    { serve: () => servedFromTemp('quorvi-bench-page-', async (dir) => serveBenchPage(await buildBenchPage(dir))), viewport },
  );
}

/** A site built into a new temporary folder, which its `close()` removes. */
export async function servedFromTemp(prefix, buildAndServe) {
  const dir = await mkdtemp(join(tmpdir(), prefix));
  let site;
  try {
    site = await buildAndServe(dir);
  } catch (error) {
    await rm(dir, { recursive: true, force: true });
    throw error;
  }
  return {
    ...site,
    async close() {
      await site.close();
      await rm(dir, { recursive: true, force: true });
    },
  };
}
