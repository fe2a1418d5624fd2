import { spawn, type ChildProcess } from 'node:child_process';
import { once } from 'node:events';
import { fileURLToPath } from 'node:url';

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
