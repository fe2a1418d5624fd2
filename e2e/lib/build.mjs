// The built web client the tests serve, and the kit's own test page.
import { spawnSync } from 'node:child_process';
import { existsSync, readdirSync, statSync } from 'node:fs';
import { join } from 'node:path';
import { fileURLToPath } from 'node:url';

export const ROOT = fileURLToPath(new URL('../..', import.meta.url));
export const WEB = join(ROOT, 'web');
export const DIST = process.env.QUORVI_WEB_OUT ?? join(ROOT, 'dist');

// The API base the bundle was built with: the same variable and default as web/vite.config.ts.
export const API_BASE = (process.env.QUORVI_API_BASE_URL ?? 'http://127.0.0.1:4000').trim().replace(/\/+$/, '');

function newestSource(dir) {
  let newest = 0;
  for (const entry of readdirSync(dir, { withFileTypes: true })) {
    if (entry.name === 'node_modules' || entry.name === 'testing' || entry.name.startsWith('.')) continue;
    const path = join(dir, entry.name);
    if (entry.isDirectory()) newest = Math.max(newest, newestSource(path));
    else if (!/\.test\.tsx?$/.test(entry.name)) newest = Math.max(newest, statSync(path).mtimeMs);
  }
  return newest;
}

function run(args, env = {}) {
  const result = spawnSync('npm', ['--prefix', WEB, ...args], {
    cwd: WEB,
    env: { ...process.env, ...env },
    encoding: 'utf8',
  });
  if (result.status !== 0) {
    throw new Error(`npm ${args.join(' ')} failed:\n${result.stdout}\n${result.stderr}`);
  }
}

/** Builds dist/ when it is missing or older than the web client's sources. */
export function ensureAppBuilt() {
  const index = join(DIST, 'index.html');
  if (existsSync(index) && statSync(index).mtimeMs >= newestSource(WEB)) return DIST;
  run(['run', 'build']);
  return DIST;
}

/** Builds the kit's test page into `outDir`. */
export function buildKitHarness(outDir) {
  run(['exec', '--', 'vite', 'build', '--logLevel', 'error', '--config', 'testing/kitHarness/vite.config.ts'], {
    QUORVI_KIT_HARNESS_OUT: outDir,
  });
  return outDir;
}
