// Self-update of the real program: an installed build checks the development service's feed,
// downloads and verifies a newer build, installs it and restarts into it, and the restarted
// process reports the new version.
//
// Both builds come from one build tree of their own (QUORVI_UPDATE_E2E_BUILD, default
// build-upd-e2e), configured twice: the version is compiled in (QUORVI_VERSION_OVERRIDE), and
// so are the public key made for this run and the feed's address on a port picked now. Only
// the generated context and the link are redone per run, except the first time.
//
// The program is started by the test, not by WebKitWebDriver: the restart re-executes it in
// the same process, which a driver-launched session cannot follow. So it runs with its
// inspector server on a loopback port (WEBKIT_INSPECTOR_SERVER) and automation allowed
// (QUORVI_AUTOMATION), both inherited by the restarted image, and a driver attaches to it
// with --target, once before the install and once after.
//
// Needs a display and a session bus: run it with e2e/update/run.
import assert from 'node:assert/strict';
import { execFile, spawn } from 'node:child_process';
import { existsSync, mkdtempSync, readFileSync, readdirSync, rmSync, statSync } from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import { after, before, describe, test } from 'node:test';
import { promisify } from 'node:util';

import {
  Driver,
  Session,
  descendantPids,
  driverBinary,
  freePort,
  homeEnv,
  repoRoot,
  skipReason,
  startDevService,
  stopPids,
  tail,
  waitUntil,
} from '../app/harness.mjs';

const run = promisify(execFile);

const OLD = '0.5.0';
const NEW = '0.6.0';
const buildDir = path.resolve(process.env.QUORVI_UPDATE_E2E_BUILD || path.join(repoRoot, 'build-upd-e2e'));
const jobs = process.env.QUORVI_UPDATE_E2E_JOBS || '8';

function setupFault() {
  for (const program of ['cmake', 'minisign']) {
    if (!process.env.PATH.split(':').some((dir) => existsSync(path.join(dir, program)))) {
      return `${program} is missing (scripts/setup installs it)`;
    }
  }
  if (!existsSync(driverBinary)) return `${driverBinary} is missing: apt-get install webkit2gtk-driver`;
  if (!existsSync(path.join(repoRoot, 'dist', 'index.html'))) {
    return 'the web client is not built (dist/index.html): run make build first';
  }
  return null;
}

async function sh(program, args, options = {}) {
  try {
    return (await run(program, args, { maxBuffer: 64 << 20, ...options })).stdout;
  } catch (e) {
    throw new Error(`${program} ${args.join(' ')} failed:\n${e.stdout ?? ''}${e.stderr ?? ''}`.slice(-6000));
  }
}

// A WebKitWebDriver attached to the program's inspector server, with one session on it.
// Creating the session is retried: the program opens its inspector server only once it is up.
async function attach(inspectorPort, env) {
  const port = await freePort();
  const child = spawn(driverBinary, [`--port=${port}`, `--target=127.0.0.1:${inspectorPort}`], {
    env,
    stdio: ['ignore', 'pipe', 'pipe'],
  });
  const driver = new Driver(child, port, tail(child));
  try {
    await waitUntil(() => fetch(`${driver.url}/status`).then((r) => r.ok), {
      timeout: 10_000,
      interval: 50,
      message: 'WebKitWebDriver to answer',
    });
    const value = await waitUntil(
      async () => {
        const res = await fetch(`${driver.url}/session`, {
          method: 'POST',
          headers: { 'content-type': 'application/json' },
          body: JSON.stringify({ capabilities: { alwaysMatch: {} } }),
          signal: AbortSignal.timeout(10_000),
        });
        const body = await res.json();
        if (!res.ok) throw new Error(body.value?.message ?? `HTTP ${res.status}`);
        return body.value;
      },
      { timeout: 30_000, interval: 200, message: 'a session on the program' },
    );
    const session = new Session(driver, value.sessionId, value.capabilities);
    await waitUntil(() => session.execute('return typeof window.__quorviNative?.invoke === "function"'), {
      message: 'the native bridge in the main window',
    });
    return session;
  } catch (e) {
    await driver.stop();
    e.message += `\n--- driver output ---\n${driver.output()}`;
    throw e;
  }
}

// Invokes a command from the main window's page: {ok, value} or {ok: false, error}.
function invoke(session, command, args = {}) {
  return session.executeAsync(
    `const done = arguments[arguments.length - 1];
     window.__quorviNative.invoke(arguments[0], arguments[1]).then(
       (value) => done({ ok: true, value }),
       (error) => done({ ok: false, error: String(error) }));`,
    command,
    args,
  );
}

// A script's value, or null when the page does not answer within a moment (it may be
// going away with the process image).
async function pageValue(session, script) {
  try {
    const res = await fetch(`${session.driver.url}/session/${session.id}/execute/sync`, {
      method: 'POST',
      headers: { 'content-type': 'application/json' },
      body: JSON.stringify({ script, args: [] }),
      signal: AbortSignal.timeout(2000),
    });
    return res.ok ? (await res.json()).value : null;
  } catch {
    return null;
  }
}

function alive(pid) {
  try {
    return !readFileSync(`/proc/${pid}/stat`, 'utf8').match(/\) Z /);
  } catch {
    return false;
  }
}

describe('desktop self-update', { skip: skipReason() ?? false }, () => {
  const fault = setupFault();
  const tmp = mkdtempSync(path.join(os.tmpdir(), 'quorvi-e2e-update-'));
  const prefix = path.join(tmp, 'opt');
  const appDir = path.join(prefix, 'Quorvi.app');
  const program = path.join(appDir, 'bin', 'quorvi');
  const feedDir = path.join(tmp, 'feed');
  const home = path.join(tmp, 'home');
  let service;
  let app;
  let appOutput = () => '';
  const sessions = [];

  const configureAndBuild = async (version, settings) => {
    await sh('cmake', [
      '-S',
      path.join(repoRoot, 'native'),
      '-B',
      buildDir,
      '-DCMAKE_BUILD_TYPE=Release',
      '-DQUORVI_BUILD_WEB=OFF',
      '-DQUORVI_BUILD_TESTS=OFF',
      `-DQUORVI_UPDATE_PUBKEY=${settings.pubkey}`,
      `-DQUORVI_UPDATE_BASE_URL=${settings.base}`,
      `-DQUORVI_VERSION_OVERRIDE=${version}`,
    ]);
    await sh('cmake', ['--build', buildDir, `-j${jobs}`, '--target', 'quorvi']);
  };

  // The first run builds the whole tree; later runs redo only the generated context and the link.
  before(async () => {
    assert.equal(fault, null, fault);
    // A key pair for this run only; the secret key never leaves the temporary folder.
    await sh('minisign', ['-G', '-W', '-p', path.join(tmp, 'update.pub'), '-s', path.join(tmp, 'update.key')]);
    const settings = {
      pubkey: readFileSync(path.join(tmp, 'update.pub')).toString('base64'),
      port: await freePort(),
    };
    settings.base = `http://127.0.0.1:${settings.port}/downloads/desktop`;

    await configureAndBuild(OLD, settings);
    await sh('cmake', ['--install', buildDir, '--prefix', prefix]);
    await configureAndBuild(NEW, settings);
    await sh(path.join(repoRoot, 'scripts', 'package-update'), [
      '--build',
      buildDir,
      '--key',
      path.join(tmp, 'update.key'),
      '--out',
      feedDir,
    ]);

    service = await startDevService({ port: settings.port });
    const feed = await fetch(`${service.url}/__test/update-feed`, {
      method: 'POST',
      body: readFileSync(path.join(feedDir, 'latest.json')),
    });
    assert.equal(feed.status, 200, await feed.text());
    const archive = await fetch(`${service.url}/__test/update-archive`, {
      method: 'POST',
      body: readFileSync(path.join(feedDir, `Quorvi-${NEW}-arm64.app.tar.gz`)),
    });
    assert.equal(archive.status, 200, await archive.text());
  }, { timeout: 900_000 });

  after(async () => {
    for (const s of sessions) await s.driver.stop();
    if (app) await stopPids([app.pid, ...descendantPids(app.pid)]);
    await service?.stop();
    rmSync(tmp, { recursive: true, force: true });
  });

  test('the installed build updates itself and the restarted process reports the new version', { timeout: 120_000 }, async () => {
    const inspectorPort = await freePort();
    const env = homeEnv(home, { WEBKIT_INSPECTOR_SERVER: `127.0.0.1:${inspectorPort}`, QUORVI_AUTOMATION: '1' });
    app = spawn(program, [], { env, stdio: ['ignore', 'pipe', 'pipe'] });
    appOutput = tail(app);
    const exited = new Promise((resolve) => app.once('exit', (code, signal) => resolve({ code, signal })));
    const failIfGone = (what) =>
      Promise.race([
        what,
        exited.then(({ code, signal }) => {
          throw new Error(`the program ended (${code ?? signal}):\n${appOutput()}`);
        }),
      ]);

    const first = await failIfGone(attach(inspectorPort, env));
    sessions.push(first);
    assert.deepEqual(await invoke(first, 'desktop_update_check'), { ok: true, value: { version: NEW, ready: false } });
    assert.deepEqual(await invoke(first, 'desktop_update_download', { version: NEW }), {
      ok: true,
      value: { version: NEW, ready: true },
    });

    // The install never answers on success, so its promise is left behind; a refusal is kept
    // where the page can be asked for it while the program still runs.
    const oldImage = statSync(`/proc/${app.pid}/exe`).ino;
    assert.equal(oldImage, statSync(program).ino, 'the program runs from the installed tree');
    await first.execute(`window.__quorviNative.invoke('desktop_update_install').catch((e) => {
      window.__installRefusal = String(e);
    });`);

    // exec keeps the process id; the image behind it becomes the newly installed program.
    const outcome = await failIfGone(
      waitUntil(
        async () => {
          const image = statSync(`/proc/${app.pid}/exe`).ino;
          if (image !== oldImage && image === statSync(program).ino) return { restarted: true };
          const refusal = await pageValue(first, 'return window.__installRefusal ?? null');
          return refusal ? { refusal } : null;
        },
        { timeout: 60_000, interval: 100, message: 'the program to restart into the new build' },
      ),
    );
    assert.deepEqual(outcome, { restarted: true }, `the install was refused:\n${appOutput()}`);
    assert.ok(readFileSync(program).equals(readFileSync(path.join(buildDir, 'quorvi'))), 'the new build is installed');
    // The old tree and the staging folder are gone; the launcher entry beside them stays.
    assert.deepEqual(readdirSync(prefix).sort(), ['Quorvi.app', 'share']);
    await first.driver.stop();

    const second = await failIfGone(attach(inspectorPort, env));
    sessions.push(second);
    assert.ok(alive(app.pid));
    // The feed still offers the new version, which the restarted program already runs.
    assert.deepEqual(await invoke(second, 'desktop_update_check'), { ok: true, value: null });

    // Each check names the running version in its user agent: the restarted process says the new one.
    const log = await (await fetch(`${service.url}/__test/requests`)).json();
    const feedAgents = log.requests
      .filter((r) => r.path === '/downloads/desktop/latest.json')
      .map((r) => r.headers['user-agent']);
    assert.deepEqual(feedAgents, [`quorvi-updater/${OLD}`, `quorvi-updater/${NEW}`]);
    const hits = await (await fetch(`${service.url}/__test/update-hits`)).json();
    assert.deepEqual(hits.hits, {
      '/downloads/desktop/latest.json': 2,
      [`/downloads/desktop/Quorvi-${NEW}-arm64.app.tar.gz`]: 1,
    });
  });
});
