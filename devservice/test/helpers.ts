import assert from 'node:assert/strict';
import { spawn, type ChildProcess } from 'node:child_process';
import { once } from 'node:events';
import { after, before, beforeEach } from 'node:test';
import { fileURLToPath } from 'node:url';
import { issueDevToken } from '../src/auth.ts';
import { modules } from '../src/routes/index.ts';
import { createService, HOST, type RouteModule, type Service } from '../src/service.ts';

export const RUN_MJS = fileURLToPath(new URL('../run.mjs', import.meta.url));

export interface Running {
  child: ChildProcess;
  port: number;
  base: string;
  stdoutLines: () => string[];
  stderr: () => string;
  // Signals the service by its pid and waits for it to exit; resolves to the exit code.
  stop(signal?: NodeJS.Signals): Promise<number | null>;
}

export function spawnService(args: string[] = ['--port', '0']): ChildProcess {
  return spawn(process.execPath, [RUN_MJS, ...args], { stdio: ['ignore', 'pipe', 'pipe'] });
}

// Starts the service on a free port and waits for its listening line.
export async function startService(): Promise<Running> {
  const child = spawnService();
  let out = '';
  let err = '';
  child.stdout!.setEncoding('utf8');
  child.stderr!.setEncoding('utf8');
  child.stderr!.on('data', (chunk: string) => (err += chunk));
  const port = await new Promise<number>((resolve, reject) => {
    const onData = (chunk: string) => {
      out += chunk;
      const newline = out.indexOf('\n');
      if (newline < 0) return;
      child.stdout!.off('data', onData);
      child.stdout!.on('data', (more: string) => (out += more));
      try {
        resolve((JSON.parse(out.slice(0, newline)) as { port: number }).port);
      } catch {
        reject(new Error(`unexpected first line: ${out.slice(0, newline)}`));
      }
    };
    child.stdout!.on('data', onData);
    child.once('exit', (code) => reject(new Error(`service exited (${code}) before listening: ${err}`)));
  });
  const exited = once(child, 'exit') as Promise<[number | null, NodeJS.Signals | null]>;
  return {
    child,
    port,
    base: `http://127.0.0.1:${port}`,
    stdoutLines: () => out.split('\n').filter((line) => line !== ''),
    stderr: () => err,
    async stop(signal = 'SIGTERM') {
      if (child.exitCode === null && child.signalCode === null) process.kill(child.pid!, signal);
      const [code] = await exited;
      return code;
    },
  };
}

export async function getJson(url: string, init?: RequestInit): Promise<{ status: number; headers: Headers; body: any }> {
  const res = await fetch(url, init);
  const text = await res.text();
  return { status: res.status, headers: res.headers, body: text === '' ? undefined : JSON.parse(text) };
}

export function postJson(url: string, body: unknown, init: RequestInit = {}) {
  return getJson(url, {
    ...init,
    method: init.method ?? 'POST',
    headers: { 'content-type': 'application/json', ...(init.headers as Record<string, string>) },
    body: JSON.stringify(body),
  });
}

// Polls until `check` gives a value, for state that settles asynchronously on the service side.
export async function eventually<T>(check: () => Promise<T | undefined>, timeoutMs = 3000): Promise<T> {
  const deadline = Date.now() + timeoutMs;
  for (;;) {
    const value = await check();
    if (value !== undefined) return value;
    if (Date.now() > deadline) throw new Error('condition not reached in time');
    await new Promise((r) => setTimeout(r, 20));
  }
}

export interface InProcess {
  readonly service: Service;
  // Known once the file's `before` hook has run, so read these inside tests and hooks only.
  readonly port: number;
  readonly base: string;
  token(userId: string): string;
  // A fetch that carries a bearer token for `userId`.
  as(userId: string): (path: string, init?: RequestInit) => Promise<Response>;
  scenario(patch: unknown): Promise<void>;
}

// One service built in this process for the calling test file: listening on a free port before its
// tests, closed after them, and wiped before each test so no test sees another's users or scenario.
// Call it at the top level of the file (or of a describe) so the hooks land there.
export function serveInProcess(routeModules: readonly RouteModule[] = modules): InProcess {
  const service = createService(routeModules);
  let port: number | undefined;

  before(async () => {
    port = await service.listen(0);
  });
  after(() => service.close());
  beforeEach(() => service.state.reset());

  const live: InProcess = {
    service,
    get port() {
      if (port === undefined) throw new Error('the in-process service is not listening yet');
      return port;
    },
    get base() {
      return `http://${HOST}:${live.port}`;
    },
    token: (userId) => issueDevToken(service.state, userId),
    as(userId) {
      const token = live.token(userId);
      return (path, init = {}) =>
        fetch(live.base + path, { ...init, headers: { authorization: `Bearer ${token}`, ...init.headers } });
    },
    async scenario(patch) {
      const res = await fetch(`${live.base}/__test/scenario`, { method: 'POST', body: JSON.stringify(patch) });
      assert.equal(res.status, 200);
    },
  };
  return live;
}

// The answers are checked field by field by the callers.
// eslint-disable-next-line @typescript-eslint/no-explicit-any
export async function read(res: Response | Promise<Response>): Promise<any> {
  return (await res).json();
}
