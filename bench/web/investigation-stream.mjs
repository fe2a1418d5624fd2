// Streaming benchmark of the Workstream investigation view in Debian's
// Chromium (the bench page's `investigation-stream` case): 10,000 events at
// 100 a second through the event stream into the view. Prints the events
// applied per second, the largest backlog seen and the JavaScript heap (after a
// garbage collection) before, during and after; asserts nothing.
import { rm } from 'node:fs/promises';
import { launchBrowser } from '../../e2e/lib/browser.mjs';
import { buildBenchPage, serveBenchPage } from './page.mjs';

const count = Number(process.env.QUORVI_BENCH_EVENTS ?? 10_000);
const perSecond = Number(process.env.QUORVI_BENCH_RATE ?? 100);
const dir = await buildBenchPage();
const site = await serveBenchPage(dir);
const browser = await launchBrowser({ viewport: { width: 1280, height: 900 } });
const mib = (bytes) => `${(bytes / 1024 / 1024).toFixed(1)} MiB`;
try {
  const page = await browser.context.newPage();
  const errors = [];
  page.on('pageerror', (error) => errors.push(error.message));
  await page.goto(`${site.origin}/index.html?case=investigation-stream`);
  await page.waitForFunction(() => Boolean(window.__investigationBench));
  const cdp = await page.context().newCDPSession(page);
  const heap = async () => {
    await cdp.send('HeapProfiler.collectGarbage');
    return (await cdp.send('Runtime.getHeapUsage')).usedSize;
  };
  const before = await heap();
  await page.evaluate(([n, rate]) => window.__investigationBench.start(n, rate), [count, perSecond]);
  const samples = [];
  let backlog = 0;
  for (;;) {
    await new Promise((resolve) => setTimeout(resolve, 1_000));
    const now = await page.evaluate(() => ({ sent: window.__investigationBench.sent, applied: window.__investigationBench.applied() }));
    backlog = Math.max(backlog, now.sent - now.applied);
    if (samples.length === 0 || now.applied - samples.at(-1).applied >= count / 4 || now.applied >= count) {
      samples.push({ applied: now.applied, heap: await heap() });
    }
    if (now.applied >= count) break;
    if (samples.length > 0 && errors.length > 0) break;
  }
  const timing = await page.evaluate(() => {
    const bench = window.__investigationBench;
    return { elapsed: bench.lastAppliedAt - bench.startedAt, worstLagMs: bench.worstLagMs };
  });
  const after = await heap();
  console.log(`Investigation view in Chromium: ${count} events sent at ${perSecond} a second`);
  console.log(`events applied per second: ${(count / (timing.elapsed / 1000)).toFixed(1)} (all ${count} within ${(timing.elapsed / 1000).toFixed(1)} s; largest backlog ${backlog}, longest wait from sending to applying ${timing.worstLagMs.toFixed(0)} ms)`);
  console.log(`heap before: ${mib(before)}; ${samples.map((s) => `after ${s.applied}: ${mib(s.heap)}`).join('; ')}; at the end: ${mib(after)}`);
  if (errors.length) console.log(`Page errors: ${errors.join(' | ')}`);
} finally {
  await browser.close();
  await site.close();
  await rm(dir, { recursive: true, force: true });
}
