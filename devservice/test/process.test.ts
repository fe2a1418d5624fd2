import assert from 'node:assert/strict';
import { once } from 'node:events';
import { describe, it } from 'node:test';
import { spawnService, startService } from './helpers.ts';

describe('service process', () => {
  for (const signal of ['SIGTERM', 'SIGINT'] as const) {
    it(`prints exactly one listening line and exits 0 on ${signal}`, async () => {
      const service = await startService();
      const res = await fetch(`${service.base}/health`);
      assert.equal(res.status, 200);
      await res.text();
      // An open event stream must not hold the exit up.
      const stream = await fetch(`${service.base}/__test/sse?count=100&interval=1000`);
      assert.equal(stream.status, 200);
      assert.equal(await service.stop(signal), 0);
      assert.deepEqual(service.stdoutLines(), [`{"listening":true,"port":${service.port}}`]);
      assert.equal(service.stderr(), '');
    });
  }

  it('listens on 127.0.0.1 only', async () => {
    const service = await startService();
    try {
      await assert.rejects(fetch(`http://[::1]:${service.port}/health`));
    } finally {
      await service.stop();
    }
  });

  const badArgs: [string, string[]][] = [
    ['a port that is not a number', ['--port', 'x']],
    ['a port out of range', ['--port', '70000']],
    ['a missing port value', ['--port']],
    ['an unknown argument', ['--verbose']],
  ];
  for (const [name, args] of badArgs) {
    it(`refuses ${name} with exit status 2`, async () => {
      const child = spawnService(args);
      let err = '';
      child.stderr!.on('data', (chunk) => (err += chunk));
      const [code] = await once(child, 'exit');
      assert.equal(code, 2);
      assert.match(err, /^devservice: /);
    });
  }

  it('exits 1 with a message when the port is taken', async () => {
    const first = await startService();
    try {
      const child = spawnService(['--port', String(first.port)]);
      let out = '';
      let err = '';
      child.stdout!.on('data', (chunk) => (out += chunk));
      child.stderr!.on('data', (chunk) => (err += chunk));
      const [code] = await once(child, 'exit');
      assert.equal(code, 1);
      assert.equal(out, '');
      assert.match(err, /cannot listen on 127\.0\.0\.1:\d+: EADDRINUSE/);
    } finally {
      await first.stop();
    }
  });
});
