// Builds and serves the rendering bench page (web/testing/bench). Shared by
// bench/web/run and the visual frame's browser tests in e2e/tests.
import { spawnSync } from 'node:child_process';
import { createReadStream } from 'node:fs';
import { mkdtemp, readFile, stat } from 'node:fs/promises';
import { createServer } from 'node:http';
import { tmpdir } from 'node:os';
import { extname, join, normalize, sep } from 'node:path';
import { fileURLToPath } from 'node:url';

export const ROOT = fileURLToPath(new URL('../..', import.meta.url));
const WEB = join(ROOT, 'web');

// The headers of the quorvi-visual scheme's answer, exactly.
export const VISUAL_HOST_HEADERS = {
  'Content-Type': 'text/html; charset=utf-8',
  'Content-Security-Policy':
    "sandbox allow-scripts; default-src 'none'; script-src 'unsafe-inline'; style-src 'unsafe-inline'; img-src data:; base-uri 'none'; form-action 'none'",
};

const TYPES = {
  '.html': 'text/html; charset=utf-8',
  '.js': 'text/javascript; charset=utf-8',
  '.css': 'text/css; charset=utf-8',
  '.woff2': 'font/woff2',
  '.woff': 'font/woff',
  '.ttf': 'font/ttf',
};

/** Builds the bench page into `outDir` (a new temporary folder by default). */
export async function buildBenchPage(outDir) {
  const out = outDir ?? (await mkdtemp(join(tmpdir(), 'quorvi-bench-page-')));
  const result = spawnSync('npx', ['vite', 'build', '--logLevel', 'error', '--config', 'testing/bench/vite.config.ts'], {
    cwd: WEB,
    env: { ...process.env, QUORVI_BENCH_OUT: out },
    encoding: 'utf8',
  });
  if (result.status !== 0) throw new Error(`bench page build failed:\n${result.stdout}\n${result.stderr}`);
  return out;
}

/**
 * Serves the built page on 127.0.0.1. /assistant-visual.html answers the host
 * page with the scheme's headers; every request is recorded in `requests`.
 */
export async function serveBenchPage(dir) {
  const base = normalize(dir + sep);
  const requests = [];
  const hostPage = await readFile(join(dir, 'assistant-visual.txt'));
  const server = createServer(async (req, res) => {
    const url = new URL(req.url ?? '/', 'http://127.0.0.1');
    requests.push({ method: req.method, path: url.pathname });
    if (url.pathname === '/assistant-visual.html') {
      if (req.method !== 'GET') return res.writeHead(404).end();
      res.writeHead(200, VISUAL_HOST_HEADERS).end(hostPage);
      return;
    }
    const candidate = normalize(join(base, decodeURIComponent(url.pathname)));
    let file = candidate.startsWith(base) ? candidate : null;
    try {
      if (!file || !(await stat(file)).isFile()) file = join(base, 'index.html');
    } catch {
      file = join(base, 'index.html');
    }
    res.writeHead(200, { 'content-type': TYPES[extname(file)] ?? 'application/octet-stream', 'cache-control': 'no-store' });
    createReadStream(file).pipe(res);
  });
  await new Promise((resolve, reject) => {
    server.once('error', reject);
    server.listen(0, '127.0.0.1', resolve);
  });
  return {
    origin: `http://127.0.0.1:${server.address().port}`,
    requests,
    close: () =>
      new Promise((resolve) => {
        server.close(() => resolve());
        server.closeAllConnections();
      }),
  };
}
