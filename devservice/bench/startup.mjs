// Prints how long the service takes from spawn to its listening line, and from SIGTERM to exit.
// Usage: node bench/startup.mjs [runs] [runner]   runner: run.mjs (default) | npx
import { spawn } from 'node:child_process';
import { fileURLToPath } from 'node:url';
import { dirname, join } from 'node:path';

const root = dirname(dirname(fileURLToPath(import.meta.url)));
const runs = Number(process.argv[2] ?? 10);
const runner = process.argv[3] ?? 'run.mjs';

function command() {
  if (runner === 'npx') {
    return ['npx', ['--prefix', root, 'tsx', join(root, 'src/main.ts'), '--port', '0']];
  }
  return [process.execPath, [join(root, 'run.mjs'), '--port', '0']];
}

function once() {
  return new Promise((resolve, reject) => {
    const [file, args] = command();
    const started = performance.now();
    // npx does not pass signals on to the service, so it runs in a group of its own that is
    // signalled as a whole.
    const detached = runner === 'npx';
    const child = spawn(file, args, { stdio: ['ignore', 'pipe', 'inherit'], detached });
    const stop = () => (detached ? process.kill(-child.pid, 'SIGTERM') : child.kill('SIGTERM'));
    let out = '';
    let listening = 0;
    let stopSent = 0;
    child.stdout.on('data', (chunk) => {
      out += chunk;
      if (!listening && out.includes('\n')) {
        listening = performance.now();
        stopSent = performance.now();
        stop();
      }
    });
    child.on('exit', (code, signal) => {
      if (!listening) return reject(new Error(`exited before listening (${code ?? signal})`));
      resolve({ start: listening - started, stop: performance.now() - stopSent, code: code ?? signal });
    });
  });
}

const median = (xs) => [...xs].sort((a, b) => a - b)[Math.floor(xs.length / 2)];
const results = [];
for (let i = 0; i < runs; i++) results.push(await once());
const starts = results.map((r) => r.start);
const stops = results.map((r) => r.stop);
console.log(
  `runner ${runner}, ${runs} runs: start-to-listening median ${median(starts).toFixed(0)} ms ` +
    `(min ${Math.min(...starts).toFixed(0)}, max ${Math.max(...starts).toFixed(0)}); ` +
    `SIGTERM-to-exit median ${median(stops).toFixed(0)} ms; exits ${[...new Set(results.map((r) => r.code))].join(',')}`,
);
