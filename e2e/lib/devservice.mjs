// A development service of its own for each test file, on a free port; stopped by its pid.
import { spawn } from 'node:child_process';
import { createInterface } from 'node:readline';
import { fileURLToPath } from 'node:url';

const RUN = fileURLToPath(new URL('../../devservice/run.mjs', import.meta.url));

export async function startDevservice() {
  const child = spawn(process.execPath, [RUN, '--port', '0'], { stdio: ['ignore', 'pipe', 'pipe'] });
  let stderr = '';
  child.stderr.on('data', (chunk) => {
    stderr += chunk;
  });
  const port = await new Promise((resolve, reject) => {
    const lines = createInterface({ input: child.stdout });
    const timer = setTimeout(() => reject(new Error(`devservice did not start in time: ${stderr}`)), 20_000);
    lines.on('line', (line) => {
      try {
        const message = JSON.parse(line);
        if (message.listening) {
          clearTimeout(timer);
          resolve(message.port);
        }
      } catch {
        // not the start line
      }
    });
    child.once('exit', (code) => {
      clearTimeout(timer);
      reject(new Error(`devservice exited with ${code}: ${stderr}`));
    });
  });
  const origin = `http://127.0.0.1:${port}`;

  async function call(method, path, body) {
    const res = await fetch(origin + path, {
      method,
      headers: body === undefined ? {} : { 'content-type': 'application/json' },
      body: body === undefined ? undefined : JSON.stringify(body),
    });
    const text = await res.text();
    return { status: res.status, body: text ? JSON.parse(text) : null };
  }

  return {
    origin,
    call,
    async token(userId) {
      const { status, body } = await call('POST', '/__test/tokens', { userId });
      if (status !== 200) throw new Error(`token for ${userId}: ${status}`);
      return body.token;
    },
    scenario: (patch) => call('POST', '/__test/scenario', patch),
    async requests() {
      return (await call('GET', '/__test/requests')).body.requests;
    },
    stop() {
      return new Promise((resolve) => {
        if (child.exitCode !== null) return resolve();
        child.once('exit', () => resolve());
        process.kill(child.pid, 'SIGTERM');
      });
    },
  };
}
