// Start-up benchmark of the real program (run through bench/startup, which provides the
// display and the session bus). Each run starts the program in a fresh home folder and
// measures from outside, without automation:
// - window shown: the main window (WM_CLASS "quorvi"/"Quorvi", the largest one) is viewable;
// - first paint: the window's pixels stop being one flat colour. Until the page draws, the
//   window shows only the web view's background colour; the first frame with anything on it
//   (text, the sign-in backdrop) is the first moment a person sees the app;
// - PSS: the sum of Pss over the program and every process below it (the WebKit web and
//   network processes), a few seconds after start. Services the desktop bus starts on the
//   program's behalf (portals, keyring) are not the program's and are not counted.
// - CPU: then one more launch, driven through WebKitWebDriver, takes each process's CPU time
//   (user + system, from /proc) over 10 s while the sign-in screen shows, signs in through the
//   development service's page and does the same on the workspace.
// It prints figures; it asserts no timing.
import { spawn } from 'node:child_process';
import { existsSync, mkdtempSync, readFileSync, rmSync } from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import { performance } from 'node:perf_hooks';

import { bodyText, launch, makeHome } from '../e2e/app/desktop.mjs';
import { Driver, appBinary, descendantPids, homeEnv, startDevService, stopPids, tail, waitUntil } from '../e2e/app/harness.mjs';
import { X11, hasContent } from './x11.mjs';

const RUNS = Number(process.env.QUORVI_BENCH_RUNS) || 5;
const PSS_AT_MS = 5000;
const PAINT_TIMEOUT_MS = 30_000;
const CPU_WINDOW_MS = 10_000;
const CPU_SETTLE_MS = 3_000;
const CLOCK_TICKS = 100; // USER_HZ: /proc's unit of CPU time on Linux

const delay = (ms) => new Promise((r) => setTimeout(r, ms));
const median = (xs) => {
  const s = [...xs].sort((a, b) => a - b);
  const m = s.length >> 1;
  return s.length % 2 ? s[m] : (s[m - 1] + s[m]) / 2;
};

function pssKiB(pid) {
  try {
    const m = /^Pss:\s+(\d+) kB/m.exec(readFileSync(`/proc/${pid}/smaps_rollup`, 'utf8'));
    return m ? Number(m[1]) : 0;
  } catch {
    return 0; // ended meanwhile
  }
}

async function findMainWindow(x) {
  let best = null;
  for (const w of await x.children()) {
    try {
      const cls = await x.wmClass(w);
      if (!cls || cls[0] !== 'quorvi' || cls[1] !== 'Quorvi') continue;
      const g = await x.geometry(w);
      if (g.width < 100 || g.height < 100) continue; // the client leader and other helpers
      if (!best || g.width * g.height > best.width * best.height) best = { id: w, ...g };
    } catch {
      // destroyed between the listing and the question
    }
  }
  return best;
}

async function oneRun(x, binary) {
  const home = mkdtempSync(path.join(os.tmpdir(), 'quorvi-bench-'));
  const env = homeEnv(home);
  const t0 = performance.now();
  const child = spawn(binary, [], { env, stdio: ['ignore', 'pipe', 'pipe'] });
  const exited = new Promise((r) => child.once('exit', (code, signal) => r({ code, signal })));
  const output = tail(child, 4000);
  let ended = null;
  exited.then((e) => {
    ended = e;
  });
  const result = { shownMs: null, paintMs: null, pssKiB: null, processes: 0 };
  const check = () => {
    if (ended) throw new Error(`the program ended (${JSON.stringify(ended)}):\n${output()}`);
    if (performance.now() - t0 > PAINT_TIMEOUT_MS) throw new Error(`no first paint in ${PAINT_TIMEOUT_MS} ms`);
  };
  let damage;
  try {
    // The window: a few small questions to the server every 2 ms until it is viewable.
    let win = null;
    for (;;) {
      check();
      try {
        win ??= await findMainWindow(x);
        if (win && (await x.viewable(win.id))) break;
      } catch {
        win = null; // destroyed between two questions
      }
      await delay(2);
    }
    result.shownMs = performance.now() - t0;
    // The paint: the pixels are read only when the server says the window's contents changed
    // (DAMAGE), so watching costs the server nothing while the program starts; reading the
    // whole window on a timer would slow the very drawing it measures.
    let changedAt = null;
    let wake = () => {};
    damage = await x.watchDamage(win.id, (time) => {
      changedAt ??= time;
      wake();
    });
    // Whatever was drawn before the watch began counts from the moment it is seen.
    let seenAt = performance.now();
    while (result.paintMs === null) {
      check();
      const content = await x.image(win.id, win.width, win.height).then(hasContent, () => false);
      if (content) {
        result.paintMs = seenAt - t0;
        break;
      }
      if (changedAt === null) {
        await new Promise((r) => {
          wake = r;
          setTimeout(r, 100);
        });
      }
      if (changedAt !== null) {
        seenAt = changedAt;
        changedAt = null;
        damage.rearm();
      }
    }
    await delay(Math.max(0, PSS_AT_MS - (performance.now() - t0)));
    const pids = [child.pid, ...descendantPids(child.pid)];
    result.processes = pids.length;
    result.pssKiB = pids.reduce((sum, p) => sum + pssKiB(p), 0);
    return result;
  } finally {
    damage?.stop();
    const pids = [child.pid, ...descendantPids(child.pid)];
    await stopPids(pids, 5000);
    await exited;
    rmSync(home, { recursive: true, force: true });
  }
}

// User plus system CPU time of a process so far, in seconds, and its name.
function cpuOf(pid) {
  try {
    const stat = readFileSync(`/proc/${pid}/stat`, 'utf8');
    const fields = stat.slice(stat.lastIndexOf(')') + 2).split(' ');
    return { name: readFileSync(`/proc/${pid}/comm`, 'utf8').trim(), seconds: (Number(fields[11]) + Number(fields[12])) / CLOCK_TICKS };
  } catch {
    return null; // ended meanwhile
  }
}

// The share of one core that each process of the program used over the window.
async function cpuShares(program) {
  const pids = [program, ...descendantPids(program)];
  const before = new Map(pids.map((p) => [p, cpuOf(p)]));
  const t0 = performance.now();
  await delay(CPU_WINDOW_MS);
  const seconds = (performance.now() - t0) / 1000;
  const shares = [];
  for (const [pid, start] of before) {
    const end = cpuOf(pid);
    if (start && end) shares.push({ name: end.name, pid, percent: (100 * (end.seconds - start.seconds)) / seconds });
  }
  return shares;
}

function printShares(where, shares) {
  const total = shares.reduce((sum, s) => sum + s.percent, 0);
  const each = shares.map((s) => `${s.name} ${s.percent.toFixed(1)} %`).join(', ');
  console.log(`CPU over ${CPU_WINDOW_MS / 1000} s ${where}: ${each} (total ${total.toFixed(1)} % of one core)`);
}

async function cpuRun(service) {
  if (!service) {
    console.log('CPU: not measured (no development service to sign in with)');
    return;
  }
  const { home, env } = await makeHome('quorvi-bench-cpu-');
  const driver = await Driver.start({ env });
  try {
    await launch(driver, env, async ({ session, program }) => {
      await waitUntil(async () => (await bodyText(session)).includes('Sign in to Quorvi'), {
        timeout: 30_000,
        message: 'the sign-in screen',
      });
      await delay(CPU_SETTLE_MS);
      printShares('on the sign-in screen', await cpuShares(program));
      for (const b of await session.findAll('button')) {
        if ((await session.text(b)).trim() === 'Continue in browser') await session.click(b);
      }
      await waitUntil(async () => (await bodyText(session)).includes('My Notes'), {
        timeout: 60_000,
        message: 'the workspace',
      });
      await delay(CPU_SETTLE_MS);
      printShares('on the workspace', await cpuShares(program));
    });
  } finally {
    await driver.stop();
    rmSync(home, { recursive: true, force: true });
  }
}

async function main() {
  const binary = path.resolve(appBinary());
  if (!existsSync(binary)) throw new Error(`${binary} is missing: build it (make build) or set QUORVI_APP`);
  console.log(`program: ${binary}`);
  let service = null;
  try {
    service = await startDevService();
    console.log(`development service: ${service.url} (started for the benchmark)`);
  } catch (e) {
    console.log(`development service: not started (${e.message.split(':')[0]}); measuring without it`);
  }
  const x = await X11.connect();
  const runs = [];
  try {
    for (let i = 1; i <= RUNS; i++) {
      const r = await oneRun(x, binary);
      runs.push(r);
      console.log(
        `run ${i}: window shown ${r.shownMs.toFixed(0)} ms, first paint ${r.paintMs.toFixed(0)} ms, ` +
          `PSS ${(r.pssKiB / 1024).toFixed(1)} MiB over ${r.processes} processes at ${PSS_AT_MS / 1000} s`,
      );
    }
    console.log(
      `median of ${RUNS}: window shown ${median(runs.map((r) => r.shownMs)).toFixed(0)} ms, ` +
        `first paint ${median(runs.map((r) => r.paintMs)).toFixed(0)} ms, ` +
        `PSS ${(median(runs.map((r) => r.pssKiB)) / 1024).toFixed(1)} MiB`,
    );
    await cpuRun(service);
  } finally {
    x.close();
    await service?.stop();
  }
}

main().catch((e) => {
  console.error(`bench/startup: ${e.message}`);
  process.exit(1);
});
