// Streaming benchmark of the assistant's answer view in Debian's Chromium: a
// 20,000-character answer arriving at 50 deltas a second (the bench page's
// `assistant-stream-20k` case). Prints the frames that took longer than one
// 60 Hz frame (16.7 ms) and the longest task; asserts nothing.
import { rm } from 'node:fs/promises';
import { launchBrowser } from '../../e2e/lib/browser.mjs';
import { buildBenchPage, serveBenchPage } from './page.mjs';

const runs = Number(process.env.QUORVI_BENCH_RUNS ?? 3);
const dir = await buildBenchPage();
const site = await serveBenchPage(dir);
const browser = await launchBrowser({ viewport: { width: 1280, height: 900 } });
try {
  const figures = [];
  for (let run = 0; run < runs + 1; run += 1) {
    const page = await browser.context.newPage();
    // Frame and task records start before the page's own script.
    await page.addInitScript(() => {
      window.__frames = [];
      window.__tasks = [];
      let last = 0;
      const tick = (now) => {
        if (last) window.__frames.push(now - last);
        last = now;
        requestAnimationFrame(tick);
      };
      requestAnimationFrame(tick);
      new PerformanceObserver((list) => {
        for (const entry of list.getEntries()) window.__tasks.push(entry.duration);
      }).observe({ type: 'longtask', buffered: true });
    });
    await page.goto(`${site.origin}/index.html?case=assistant-stream-20k`);
    await page.waitForFunction(() => window.__assistantStream?.done === true, null, { timeout: 60_000 });
    const figure = await page.evaluate(() => ({
      frames: window.__frames.length,
      slow: window.__frames.filter((ms) => ms > 1000 / 60 + 0.5).length,
      worstFrame: Math.max(...window.__frames),
      longestTask: Math.max(0, ...window.__tasks),
      deltas: window.__assistantStream.deltas,
    }));
    await page.close();
    if (run > 0) figures.push(figure); // the first run warms up parsing and fonts
  }
  console.log('Assistant answer streaming in Chromium: 20,000 characters, 50 deltas a second (100 characters each)');
  for (const [i, f] of figures.entries()) {
    console.log(
      `run ${i + 1}: ${f.slow} of ${f.frames} frames over 16.7 ms (worst ${f.worstFrame.toFixed(1)} ms), ` +
        `longest task ${f.longestTask.toFixed(1)} ms, ${f.deltas} deltas`,
    );
  }
} finally {
  await browser.close();
  await site.close();
  await rm(dir, { recursive: true, force: true });
}
