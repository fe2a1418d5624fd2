// CPU use of the real program while it records both sources (run by bench/recording_cpu):
// signed in, a tone into the test microphone and another out of the speakers, the main
// window hidden; first with the recording controls collapsed, then expanded with both meters
// moving. Prints each process's share of one core with its goal beside it, and the busiest
// threads of each process with how often they wake. Asserts nothing.
import { spawn, spawnSync } from 'node:child_process';
import { mkdtempSync, readFileSync, readdirSync, rmSync } from 'node:fs';
import os from 'node:os';
import path from 'node:path';

import { buttonNamed, launch, makeHome, run, screen, signIn } from '../e2e/app/desktop.mjs';
import { Driver, descendantPids, startDevService, waitUntil } from '../e2e/app/harness.mjs';
import { writeTone } from '../e2e/app/wav.mjs';

const seconds = Number(process.env.QUORVI_BENCH_SECONDS || 60);
// A folder for a picture of the screen in each phase, when given.
const shots = process.env.QUORVI_BENCH_SHOTS;
const ticks = 100; // USER_HZ
const delay = (ms) => new Promise((r) => setTimeout(r, ms));

function stat(pid) {
  const text = readFileSync(`/proc/${pid}/stat`, 'utf8');
  const fields = text.slice(text.lastIndexOf(')') + 2).split(' ');
  return { cpu: Number(fields[11]) + Number(fields[12]), start: Number(fields[19]) };
}
const comm = (pid, tid) => readFileSync(`/proc/${pid}/task/${tid}/comm`, 'utf8').trim();
const exe = (pid) => {
  try {
    return path.basename(readFileSync(`/proc/${pid}/cmdline`, 'utf8').split('\0')[0]);
  } catch {
    return '?';
  }
};
// Each thread's CPU ticks and how often it went to sleep and was woken (context switches):
// the wake-ups show a cadence that the CPU figure alone hides, such as the sound server's.
function threads(pid) {
  const out = new Map();
  for (const tid of readdirSync(`/proc/${pid}/task`)) {
    try {
      const text = readFileSync(`/proc/${pid}/task/${tid}/stat`, 'utf8');
      const f = text.slice(text.lastIndexOf(')') + 2).split(' ');
      const status = readFileSync(`/proc/${pid}/task/${tid}/status`, 'utf8');
      const switches = [...status.matchAll(/^(?:non)?voluntary_ctxt_switches:\s+(\d+)/gm)].reduce((n, m) => n + Number(m[1]), 0);
      // The main thread carries the program's name; call it what it is.
      const name = String(tid) === String(pid) ? 'main' : comm(pid, tid);
      out.set(tid, { name, cpu: Number(f[11]) + Number(f[12]), switches });
    } catch {}
  }
  return out;
}

// The program and its web processes, the page of the main window first (it starts first).
function processes(program) {
  const web = descendantPids(program)
    .filter((p) => exe(p).startsWith('WebKitWebProcess'))
    .map((pid) => ({ pid, ...stat(pid) }))
    .sort((a, b) => a.start - b.start);
  const network = descendantPids(program).find((p) => exe(p).startsWith('WebKitNetworkProcess'));
  return { program, main: web[0]?.pid, controls: web[1]?.pid, network };
}

async function measure(label, pids, goals) {
  const before = new Map(Object.entries(pids).map(([k, p]) => [k, p ? stat(p).cpu : 0]));
  const threadsBefore = new Map(Object.entries(pids).map(([k, p]) => [k, p ? threads(p) : new Map()]));
  const started = process.hrtime.bigint();
  await delay(seconds * 1000);
  const wall = Number(process.hrtime.bigint() - started) / 1e9;
  console.log(`${label} (${wall.toFixed(0)} s):`);
  for (const [key, name] of [
    ['program', 'main process'],
    ['main', "main window's web process"],
    ['controls', "controls window's web process"],
    ['network', "WebKit's network process"],
  ]) {
    if (!pids[key]) continue;
    const share = (100 * (stat(pids[key]).cpu - before.get(key))) / ticks / wall;
    const goal = goals[key] === undefined ? '(no goal)' : `(goal ≤ ${goals[key]} %)`;
    console.log(`  ${name.padEnd(32)} ${share.toFixed(2).padStart(6)} % of one core   ${goal}`);
  }
  for (const [key, name] of [
    ['program', 'main process'],
    ['main', 'main web process'],
    ['controls', 'controls web process'],
  ]) {
    if (!pids[key]) continue;
    const before = threadsBefore.get(key);
    const busy = [...threads(pids[key])]
      .map(([tid, t]) => {
        const was = before.get(tid) ?? { cpu: 0, switches: 0 };
        return { ...t, share: (100 * (t.cpu - was.cpu)) / ticks / wall, wakes: (t.switches - was.switches) / wall };
      })
      .filter((t) => t.share >= 0.05 || t.wakes >= 20)
      .sort((a, b) => b.share - a.share || b.wakes - a.wakes);
    if (busy.length) {
      const list = busy.map((t) => `${t.name} ${t.share.toFixed(2)} % (${t.wakes.toFixed(0)}/s)`).join(', ');
      console.log(`  ${name} threads, CPU (wake-ups): ${list}`);
    }
  }
}

// The machine's own floor: what a thread pays here for nothing but waking 50 times a second,
// the recorder's tick (on a virtual machine a wake-up costs many times what it does on metal).
function wakeCost() {
  const dir = mkdtempSync(path.join(os.tmpdir(), 'quorvi-wake-'));
  try {
    const probe = path.join(dir, 'wake_cost');
    const source = new URL('./lib/wake_cost.c', import.meta.url).pathname;
    if (spawnSync('cc', ['-O2', '-o', probe, source], { stdio: 'ignore' }).status !== 0) return;
    const out = spawnSync(probe, ['50', '5'], { encoding: 'utf8' }).stdout.trim().split(' ');
    console.log(`this machine: a thread that only wakes 50 times a second uses ${out[0]} % of one core (${out[1]} µs a wake-up)`);
  } finally {
    rmSync(dir, { recursive: true, force: true });
  }
}
wakeCost();

const { home, env } = await makeHome('quorvi-bench-cpu-');
const players = [];
let service;
let driver;
try {
  const tone = seconds * 2 + 60;
  writeTone(path.join(home, 'mic.wav'), { hz: 440, seconds: tone, amplitude: 0.1 });
  writeTone(path.join(home, 'system.wav'), { hz: 1000, seconds: tone, amplitude: 0.12 });
  service = await startDevService();
  driver = await Driver.start({ env });
  await launch(driver, env, async ({ session, invoke, program }) => {
    await signIn(session, { timeout: 30_000 });
    const allow = await waitUntil(() => buttonNamed(session, 'Allow AI processing'));
    await session.click(allow);
    await delay(1000);

    for (const [device, file] of [
      ['quorvi_mic_feed', 'mic.wav'],
      ['quorvi_speakers', 'system.wav'],
    ]) {
      players.push(spawn('paplay', ['--latency-msec=20', `--device=${device}`, path.join(home, file)], { env, stdio: 'ignore' }));
    }
    await waitUntil(
      async () => (await run('pactl', ['list', 'short', 'sink-inputs'], { env })).stdout.trim().split('\n').length >= 2,
    );
    const started = await invoke('capture_start', {
      source: 'both',
      microphoneId: 'pulse:quorvi_mic',
      maxRecordingMinutes: 600,
      audioMaxBytes: 95_000_000,
    });
    if (started.err) throw new Error(`capture_start: ${started.err}`);
    await waitUntil(async () => (await session.execute('return document.visibilityState')) === 'hidden', {
      message: 'the main window to hide',
    });
    await waitUntil(async () => (await session.cmd('GET', '/window/handles')).length === 2, {
      message: 'the controls page',
    });
    await delay(3000);
    const pids = processes(program);
    if (!pids.controls) throw new Error('no web process for the recording controls');

    if (shots) await screen(path.join(shots, 'recording-collapsed.png'));
    await measure('recording both sources, main window hidden, controls collapsed', pids, {
      program: 1,
      main: 2,
      controls: 2,
    });
    const expanded = await invoke('capture_overlay', { expanded: true });
    if (expanded.err) throw new Error(`capture_overlay: ${expanded.err}`);
    await delay(2000);
    if (shots) await screen(path.join(shots, 'recording-expanded.png'));
    await measure('recording both sources, controls expanded with both meters moving', pids, {
      program: 1,
      main: 2,
      controls: 4,
    });
    const state = await invoke('capture_state');
    console.log(
      `  (the snapshot: microphone ${state.ok?.microphone}, system ${state.ok?.system}, ` +
        `microphoneReady ${state.ok?.microphoneReady}, systemReady ${state.ok?.systemReady})`,
    );
    await invoke('capture_stop');
    await delay(1500);
  });
} finally {
  for (const p of players) p.kill();
  await driver?.stop();
  await service?.stop();
  rmSync(home, { recursive: true, force: true });
}
