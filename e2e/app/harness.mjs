// Drives the real desktop program through WebKitWebDriver: plain WebDriver over HTTP+JSON,
// no client library. Each launch gets a private driver on a free loopback port and a private
// home folder; everything started here is stopped by its process id.
import { spawn } from 'node:child_process';
import { existsSync, mkdtempSync, readFileSync, readdirSync, rmSync, writeFileSync } from 'node:fs';
import net from 'node:net';
import os from 'node:os';
import path from 'node:path';
import { fileURLToPath } from 'node:url';

export const repoRoot = path.resolve(path.dirname(fileURLToPath(import.meta.url)), '..', '..');
export const driverBinary = process.env.WEBKIT_WEBDRIVER || '/usr/bin/WebKitWebDriver';
// A relative QUORVI_APP counts from where the command was typed (npm --prefix moves the cwd).
export const appBinary = () =>
  process.env.QUORVI_APP
    ? path.resolve(process.env.INIT_CWD || process.cwd(), process.env.QUORVI_APP)
    : path.join(repoRoot, 'build', 'quorvi');

// The W3C key under which an element reference travels.
const ELEMENT = 'element-6066-11e4-a52e-4f735466cecf';
const REQUEST_TIMEOUT_MS = 60_000;
const SESSION_TIMEOUT_MS = 30_000;

// Why the app tests cannot run here, or null. A missing display is a reason to skip (the suite
// runs under scripts/with-display); a missing driver or program is a setup fault and throws later.
export function skipReason() {
  if (!process.env.DISPLAY) return 'no X display: run under scripts/with-display (xvfb-run + dbus-run-session)';
  return null;
}

export class WebDriverError extends Error {
  constructor(method, route, status, value) {
    super(`${method} ${route}: ${value?.error ?? `HTTP ${status}`}${value?.message ? `: ${value.message}` : ''}`);
    this.error = value?.error;
    this.status = status;
  }
}

async function request(base, method, route, body, signal = AbortSignal.timeout(REQUEST_TIMEOUT_MS)) {
  const res = await fetch(base + route, {
    method,
    headers: body === undefined ? {} : { 'content-type': 'application/json; charset=utf-8' },
    body: body === undefined ? undefined : JSON.stringify(body),
    signal,
  });
  const text = await res.text();
  let json;
  try {
    json = JSON.parse(text);
  } catch {
    throw new WebDriverError(method, route, res.status, { error: 'not JSON', message: text.slice(0, 200) });
  }
  // Errors come with a 4xx/5xx status; a script's own result may well hold an `error` key.
  if (!res.ok) {
    throw new WebDriverError(method, route, res.status, json.value);
  }
  return json.value;
}

export function freePort() {
  return new Promise((resolve, reject) => {
    const srv = net.createServer();
    srv.unref();
    srv.on('error', reject);
    srv.listen(0, '127.0.0.1', () => {
      const { port } = srv.address();
      srv.close(() => resolve(port));
    });
  });
}

function portIsFree(port) {
  return new Promise((resolve) => {
    const srv = net.createServer();
    srv.once('error', () => resolve(false));
    srv.listen(port, '127.0.0.1', () => srv.close(() => resolve(true)));
  });
}

const delay = (ms) => new Promise((r) => setTimeout(r, ms));

// Polls `fn` until it returns a truthy value (which is returned). Thrown errors count as
// "not yet"; the last one is reported on time-out.
export async function waitUntil(fn, { timeout = 15_000, interval = 100, message = 'condition' } = {}) {
  const deadline = Date.now() + timeout;
  let lastError;
  for (;;) {
    try {
      const v = await fn();
      if (v) return v;
      lastError = undefined;
    } catch (e) {
      lastError = e;
    }
    if (Date.now() >= deadline) {
      throw new Error(`timed out after ${timeout} ms waiting for ${message}${lastError ? `: ${lastError.message}` : ''}`);
    }
    await delay(interval);
  }
}

// Children of a process, from /proc (the driver starts the program, the program its WebKit helpers).
export function childPids(pid) {
  const out = [];
  for (const name of readdirSync('/proc')) {
    if (!/^\d+$/.test(name)) continue;
    try {
      const stat = readFileSync(`/proc/${name}/stat`, 'utf8');
      // The command name may hold spaces and parentheses: the fields follow the last ')'.
      const ppid = Number(stat.slice(stat.lastIndexOf(')') + 2).split(' ')[1]);
      if (ppid === pid) out.push(Number(name));
    } catch {
      // gone meanwhile
    }
  }
  return out;
}

export function descendantPids(pid) {
  const out = [];
  const queue = [pid];
  while (queue.length) {
    for (const c of childPids(queue.shift())) {
      out.push(c);
      queue.push(c);
    }
  }
  return out;
}

function alive(pid) {
  try {
    process.kill(pid, 0);
    // A zombie still answers signal 0; it has ended all the same.
    return !readFileSync(`/proc/${pid}/stat`, 'utf8').match(/\) Z /);
  } catch {
    return false;
  }
}

// The environment of a program kept to its own home folder: the inherited one with HOME and the
// XDG folders moved inside `home`, and `extra` on top.
export function homeEnv(home, extra = {}) {
  return {
    ...process.env,
    HOME: home,
    XDG_DATA_HOME: path.join(home, 'data'),
    XDG_CONFIG_HOME: path.join(home, 'config'),
    XDG_CACHE_HOME: path.join(home, 'cache'),
    ...extra,
  };
}

// SIGTERM, then SIGKILL for whatever is still there after `grace` ms.
export async function stopPids(pids, grace = 3000) {
  const live = pids.filter(alive);
  for (const p of live) {
    try {
      process.kill(p, 'SIGTERM');
    } catch {}
  }
  const deadline = Date.now() + grace;
  while (live.some(alive) && Date.now() < deadline) await delay(50);
  for (const p of live.filter(alive)) {
    try {
      process.kill(p, 'SIGKILL');
    } catch {}
  }
}

// Keeps the last part of a child's output for error messages.
export function tail(child, limit = 8000) {
  let buf = '';
  const take = (d) => {
    buf = (buf + d.toString()).slice(-limit);
  };
  child.stdout?.on('data', take);
  child.stderr?.on('data', take);
  return () => buf;
}

export class Driver {
  constructor(child, port, output) {
    this.child = child;
    this.pid = child.pid;
    this.port = port;
    this.url = `http://127.0.0.1:${port}`;
    this.output = output;
    this.exited = new Promise((r) => child.once('exit', (code, signal) => r({ code, signal })));
  }

  // Starts a private WebKitWebDriver on a free loopback port; `env` is what the program inherits.
  static async start({ env = process.env } = {}) {
    if (!existsSync(driverBinary)) {
      throw new Error(`${driverBinary} is missing: apt-get install webkit2gtk-driver`);
    }
    for (let attempt = 0; ; attempt++) {
      const port = await freePort();
      const child = spawn(driverBinary, [`--port=${port}`], { env, stdio: ['ignore', 'pipe', 'pipe'] });
      const driver = new Driver(child, port, tail(child));
      const ready = await Promise.race([
        waitUntil(() => request(driver.url, 'GET', '/status').then((v) => v?.ready !== undefined), {
          timeout: 10_000,
          interval: 50,
          message: 'WebKitWebDriver to answer',
        }).then(() => true),
        driver.exited.then(() => false),
      ]).catch(() => false);
      if (ready) return driver;
      await driver.stop();
      // Another process may have taken the port between the probe and the bind.
      if (attempt >= 2) throw new Error(`WebKitWebDriver did not start:\n${driver.output()}`);
    }
  }

  // Stops the driver and whatever it started (the program and its WebKit processes).
  async stop() {
    if (this.child.exitCode !== null || this.child.signalCode !== null) return;
    const started = descendantPids(this.pid);
    await stopPids([this.pid]);
    await this.exited;
    await stopPids(started);
  }
}

export class Session {
  constructor(driver, id, capabilities) {
    this.driver = driver;
    this.id = id;
    this.capabilities = capabilities;
  }

  // A program started without automation (no --automation, or built with
  // QUORVI_ALLOW_AUTOMATION=OFF) never answers the driver, which then waits for ever: hence the
  // time-out, and the early failure when the program ends first.
  static async create(driver, { binary = appBinary(), args = [], timeout = SESSION_TIMEOUT_MS } = {}) {
    const caps = {
      capabilities: {
        alwaysMatch: { 'webkitgtk:browserOptions': { binary, args: ['--automation', ...args] } },
      },
    };
    const abort = new AbortController();
    // The driver starts the program at once and reaps it when it ends: a program never seen
    // within a few seconds ended (or failed to start) before the first look.
    let program;
    const started = Date.now();
    const watch = setInterval(() => {
      program ??= childPids(driver.pid)[0];
      if (program ? !alive(program) : Date.now() - started > 3000) {
        abort.abort(new Error('the program ended before the session started'));
      }
    }, 50);
    const timer = setTimeout(
      () => abort.abort(new Error(`no session after ${timeout} ms: was the program started with automation allowed?`)),
      timeout,
    );
    try {
      const value = await request(driver.url, 'POST', '/session', caps, abort.signal);
      return new Session(driver, value.sessionId, value.capabilities);
    } catch (e) {
      const err = abort.signal.aborted ? abort.signal.reason : e;
      err.message += `\n--- driver and program output ---\n${driver.output()}`;
      throw err;
    } finally {
      clearInterval(watch);
      clearTimeout(timer);
    }
  }

  cmd(method, route, body) {
    return request(this.driver.url, method, `/session/${this.id}${route}`, body);
  }

  title() {
    return this.cmd('GET', '/title');
  }
  url() {
    return this.cmd('GET', '/url');
  }

  async find(css) {
    const v = await this.cmd('POST', '/element', { using: 'css selector', value: css });
    return v[ELEMENT];
  }
  async findAll(css) {
    const v = await this.cmd('POST', '/elements', { using: 'css selector', value: css });
    return v.map((e) => e[ELEMENT]);
  }
  text(element) {
    return this.cmd('GET', `/element/${element}/text`);
  }
  click(element) {
    return this.cmd('POST', `/element/${element}/click`, {});
  }

  // Later scripts run in the frame of that element, or in the top document for null.
  frame(element) {
    return this.cmd('POST', '/frame', { id: element === null ? null : { [ELEMENT]: element } });
  }

  // Runs a function body in the page; `arguments` holds `args`.
  execute(script, ...args) {
    return this.cmd('POST', '/execute/sync', { script, args });
  }
  // The last argument is the callback that ends the script.
  executeAsync(script, ...args) {
    return this.cmd('POST', '/execute/async', { script, args });
  }

  // Saves the window's screenshot as PNG and returns its bytes.
  async screenshot(file) {
    const png = Buffer.from(await this.cmd('GET', '/screenshot'), 'base64');
    if (file) writeFileSync(file, png);
    return png;
  }

  async delete() {
    await this.cmd('DELETE', '');
  }
}

// A running program with its driver and session, in a private home folder.
export class App {
  static async launch({ args = [], env = {} } = {}) {
    const binary = appBinary();
    if (!existsSync(binary)) throw new Error(`${binary} is missing: build it (make build) or set QUORVI_APP`);
    const home = mkdtempSync(path.join(os.tmpdir(), 'quorvi-e2e-'));
    const app = new App(home);
    try {
      app.driver = await Driver.start({ env: homeEnv(home, env) });
      app.session = await Session.create(app.driver, { binary, args });
      // The driver's one child is the program.
      app.pid = childPids(app.driver.pid)[0];
      return app;
    } catch (e) {
      await app.close();
      throw e;
    }
  }

  constructor(home) {
    this.home = home;
  }

  // Deletes the session, stops the driver and whatever it started, removes the home folder.
  async close() {
    if (this.session) await this.session.delete().catch(() => {});
    if (this.driver) await this.driver.stop();
    rmSync(this.home, { recursive: true, force: true });
  }
}

// The development service on the port the app's default configuration talks to.
export async function startDevService({ port = 4000 } = {}) {
  if (!(await portIsFree(port))) {
    throw new Error(
      `port ${port} on 127.0.0.1 is busy: the app's default configuration talks to http://127.0.0.1:${port}, ` +
        'so the app tests need it for their own development service; stop whatever listens there',
    );
  }
  const child = spawn(process.execPath, ['devservice/run.mjs', '--port', String(port)], {
    cwd: repoRoot,
    stdio: ['ignore', 'pipe', 'pipe'],
  });
  const output = tail(child);
  const exited = new Promise((r) => child.once('exit', r));
  const listening = new Promise((resolve) => {
    let line = '';
    child.stdout.on('data', (d) => {
      line += d.toString();
      for (let nl = line.indexOf('\n'); nl >= 0; nl = line.indexOf('\n')) {
        try {
          const msg = JSON.parse(line.slice(0, nl));
          if (msg.listening) resolve(msg.port);
        } catch {}
        line = line.slice(nl + 1);
      }
    });
  });
  const stop = async () => {
    if (child.exitCode === null && child.signalCode === null) {
      await stopPids([child.pid]);
      await exited;
    }
  };
  const got = await Promise.race([
    listening,
    exited.then(() => null),
    new Promise((r) => setTimeout(r, 30_000).unref()),
  ]);
  if (!got) {
    await stop();
    throw new Error(`the development service did not start:\n${output()}`);
  }
  return { port: got, pid: child.pid, url: `http://127.0.0.1:${got}`, stop };
}
