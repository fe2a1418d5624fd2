// Streaming benchmark of the assistant's answer view in Debian's Chromium: a
// 20,000-character answer arriving at 50 deltas a second (the bench page's
// `assistant-stream-20k` case). Prints the frames that took longer than one
// 60 Hz frame (16.7 ms; the goal is none) and the longest task once the answer
// streams (the page's own start is printed apart); asserts nothing.
// Run alone with `node bench/web/assistant-stream.mjs`; bench/web/run runs it too.
import { pathToFileURL } from 'node:url';

const FRAME_MS = 1000 / 60;

export async function assistantStream({ context, origin, runs = Number(process.env.QUORVI_BENCH_RUNS ?? 3) }) {
  const figures = [];
  for (let run = 0; run < runs + 1; run += 1) {
    const page = await context.newPage();
    // Frame and task records start before the page's own script.
    await page.addInitScript(() => {
      window.__frames = [];
      window.__tasks = [];
      window.__streamFrom = null;
      let last = 0;
      const tick = (now) => {
        if (last) window.__frames.push(now - last);
        last = now;
        // The first frame after the case mounted its stream: tasks before it are the page's start.
        if (window.__streamFrom === null && window.__assistantStream) window.__streamFrom = now;
        requestAnimationFrame(tick);
      };
      requestAnimationFrame(tick);
      new PerformanceObserver((list) => {
        for (const entry of list.getEntries()) window.__tasks.push([entry.startTime, entry.duration]);
      }).observe({ type: 'longtask', buffered: true });
    });
    await page.goto(`${origin}/index.html?case=assistant-stream-20k`);
    await page.waitForFunction(() => window.__assistantStream?.done === true, null, { timeout: 60_000 });
    const figure = await page.evaluate((frameMs) => ({
      frames: window.__frames.length,
      slow: window.__frames.filter((ms) => ms > frameMs + 0.5).length,
      worstFrame: Math.max(...window.__frames),
      longestTask: Math.max(0, ...window.__tasks.filter(([at]) => at >= window.__streamFrom).map(([, ms]) => ms)),
      startTask: Math.max(0, ...window.__tasks.filter(([at]) => at < window.__streamFrom).map(([, ms]) => ms)),
      deltas: window.__assistantStream.deltas,
    }), FRAME_MS);
    await page.close();
    if (run > 0) figures.push(figure); // the first run warms up parsing and fonts
  }
  console.log('Assistant answer streaming in Chromium: 20,000 characters, 50 deltas a second (100 characters each)');
  for (const [i, f] of figures.entries()) {
    const within = f.slow === 0 ? 'within goal' : 'OVER GOAL';
    console.log(
      `  run ${i + 1}: ${f.slow} of ${f.frames} frames over 16.7 ms (goal: none, ${within}; worst ${f.worstFrame.toFixed(1)} ms), ` +
        `longest task while streaming ${f.longestTask.toFixed(1)} ms (page start ${f.startTask.toFixed(1)} ms), ${f.deltas} deltas`,
    );
  }
}

if (import.meta.url === pathToFileURL(process.argv[1]).href) {
  const { standalone } = await import('./session.mjs');
  await standalone((site) => assistantStream(site));
}
