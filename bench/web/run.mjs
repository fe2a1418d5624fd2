// Rendering benchmark: every case of web/testing/bench/cases in Debian's
// Chromium, the median time from mounting to the next painted frame beside
// its goal; then, unless case names were given, the two streaming figures
// (the assistant's answer, the investigation view). Prints figures; asserts nothing.
import { spawnSync } from 'node:child_process';
import { fileURLToPath } from 'node:url';
import { assistantStream } from './assistant-stream.mjs';
import { standalone } from './session.mjs';

const only = process.argv.slice(2);
const runs = Number(process.env.QUORVI_BENCH_RUNS ?? 7);

async function renderCases({ context, origin }) {
  const page = await context.newPage();
  const errors = [];
  page.on('pageerror', (error) => errors.push(error.message));
  await page.goto(`${origin}/index.html`);
  await page.waitForFunction(() => Boolean(window.__bench));
  const cases = (await page.evaluate(() => window.__bench.list())).filter(
    (entry) => entry.goalMs !== undefined && (only.length === 0 || only.some((name) => entry.name.includes(name))),
  );
  console.log(`Rendering in Chromium, median of ${runs} runs after one warm-up (mount to next painted frame)`);
  const width = Math.max(...cases.map((entry) => entry.name.length));
  for (const entry of cases) {
    const figure = await page.evaluate(([name, count]) => window.__bench.run(name, count), [entry.name, runs]);
    const within = figure.median <= entry.goalMs ? 'within goal' : 'OVER GOAL';
    console.log(
      `  ${entry.name.padEnd(width)}  ${figure.median.toFixed(1).padStart(7)} ms  (goal ≤ ${entry.goalMs} ms, ${within}; min ${figure.min.toFixed(1)}, max ${figure.max.toFixed(1)})  ${entry.description}`,
    );
  }
  if (errors.length) console.log(`  page errors: ${errors.join(' | ')}`);
  await page.close();
}

await standalone(async (site) => {
  await renderCases(site);
  if (only.length > 0) return;
  await assistantStream(site);
});
if (only.length === 0) {
  // The investigation view's stream builds and serves its own page.
  console.log('Investigation view (goal: keeps up with the 100 events a second it is sent, and its heap does not grow with them)');
  const stream = spawnSync(process.execPath, [fileURLToPath(new URL('./investigation-stream.mjs', import.meta.url))], { stdio: 'inherit' });
  if (stream.status !== 0) process.exitCode = stream.status ?? 1;
}
