// `make run`'s last step, scripts/run-app, as a person meets it: it starts the development
// service and the program, prints only where the service listens, where the logs are and how to
// stop, and refuses to start the program against some other server on the service's port.
import assert from 'node:assert/strict';
import { spawn } from 'node:child_process';
import { mkdirSync, mkdtempSync, rmSync } from 'node:fs';
import http from 'node:http';
import os from 'node:os';
import path from 'node:path';
import { after, before, describe, test } from 'node:test';

import { screen } from './desktop.mjs';
import { appBinary, descendantPids, homeEnv, repoRoot, skipReason, stopPids, waitUntil } from './harness.mjs';
import { keysTo, mainWindow, windowState } from './x11.mjs';

const shots = process.env.QUORVI_E2E_SHOTS || path.join(os.tmpdir(), 'quorvi-e2e-shots');

// run-app takes the build folder relative to the repository.
const buildDir = () => path.relative(repoRoot, path.dirname(appBinary()));

function runApp(env) {
  const child = spawn(path.join(repoRoot, 'scripts/run-app'), [buildDir()], { env, stdio: ['ignore', 'pipe', 'pipe'] });
  const out = { stdout: '', stderr: '' };
  child.stdout.on('data', (d) => (out.stdout += d));
  child.stderr.on('data', (d) => (out.stderr += d));
  const exited = new Promise((r) => child.once('exit', (code) => r(code)));
  return { child, out, exited };
}

describe('scripts/run-app', { skip: skipReason() ?? false, timeout: 120_000 }, () => {
  let home;
  let env;

  before(() => {
    mkdirSync(shots, { recursive: true });
    home = mkdtempSync(path.join(os.tmpdir(), 'quorvi-e2e-run-'));
    env = homeEnv(home, { TMPDIR: home });
  });

  after(() => rmSync(home, { recursive: true, force: true }));

  test('another server on the port: says so and starts nothing', async () => {
    const foreign = http.createServer((req, res) => res.writeHead(404).end('not here'));
    await new Promise((r) => foreign.listen(4000, '127.0.0.1', r));
    try {
      const run = runApp(env);
      const code = await Promise.race([run.exited, new Promise((r) => setTimeout(() => r('timeout'), 20_000))]);
      assert.equal(code, 1);
      assert.equal(run.out.stdout, '');
      assert.equal(
        run.out.stderr,
        'run: something other than the development service listens on 127.0.0.1:4000; stop it and run again.\n',
      );
      assert.equal(await mainWindow(process.env), null, 'no program window');
    } finally {
      await new Promise((r) => foreign.close(r));
    }
  });

  test('prints the service address, the logs and how to stop; Ctrl+Q ends both', async () => {
    const run = runApp(env);
    try {
      const main = await waitUntil(async () => {
        const w = await mainWindow(process.env);
        return w && (await windowState(w.id, process.env)).viewable ? w : null;
      }, { timeout: 30_000, message: 'the main window' });
      // Let the page reach the sign-in screen before the picture.
      await new Promise((r) => setTimeout(r, 2_000));
      await screen(path.join(shots, 'run-app.png'));
      const health = await fetch('http://127.0.0.1:4000/health').then((r) => r.json());
      assert.deepEqual(health, { ok: true });

      await keysTo(process.env, main.id, 'ctrl+q');
      assert.equal(await run.exited, 0);
      const logs = path.join(home, `quorvi-run-${process.getuid()}`);
      assert.equal(
        run.out.stdout,
        'Development service: http://127.0.0.1:4000\n' +
          `Logs: ${logs}/devservice.log, ${logs}/quorvi.log\n` +
          'To stop: quit Quorvi (Ctrl+Q) or press Ctrl+C here.\n',
      );
      assert.equal(run.out.stderr, '');
      await waitUntil(
        () => fetch('http://127.0.0.1:4000/health').then(() => false, () => true),
        { message: 'the service to stop with the program' },
      );
    } finally {
      if (run.child.exitCode === null) await stopPids([...descendantPids(run.child.pid), run.child.pid]);
    }
  });
});
