import assert from 'node:assert/strict';
import { request } from 'node:http';
import { after, before, beforeEach, describe, it } from 'node:test';
import { eventually, getJson, postJson, startService, type Running } from './helpers.ts';

interface Chunk {
  text: string;
  at: number;
}

// Reads a response chunk by chunk, as the native HTTP layer sees it.
function readChunks(url: string): Promise<{ status: number; type: string; chunks: Chunk[] }> {
  return new Promise((resolve, reject) => {
    const chunks: Chunk[] = [];
    request(url, (res) => {
      res.setEncoding('utf8');
      res.on('data', (text: string) => chunks.push({ text, at: performance.now() }));
      res.on('end', () => resolve({ status: res.statusCode!, type: res.headers['content-type'] ?? '', chunks }));
      res.on('error', reject);
    })
      .on('error', reject)
      .end();
  });
}

describe('test controls', () => {
  let service: Running;
  let base: string;
  before(async () => {
    service = await startService();
    base = service.base;
  });
  after(() => service.stop());
  beforeEach(() => postJson(`${base}/__test/reset`, {}));

  describe('request log', () => {
    it('records method, path, query, plain headers and status, and never a secret', async () => {
      const { body } = await postJson(`${base}/__test/tokens`, { userId: 'user_1' });
      const token: string = body.token;
      await fetch(`${base}/health?view=full&token=query-secret-123`, {
        headers: { authorization: `Bearer ${token}`, cookie: 'session=cookie-secret', 'idempotency-key': 'key-1' },
      }).then((r) => r.text());
      await fetch(`${base}/nope`, {
        method: 'POST',
        headers: { 'content-type': 'application/json' },
        body: JSON.stringify({ password: 'body-secret-456' }),
      }).then((r) => r.text());

      const { body: log } = await getJson(`${base}/__test/requests`);
      // Test controls themselves stay out of the log.
      assert.deepEqual(
        log.requests.map((r: any) => `${r.method} ${r.path} ${r.status} ${r.authorization}`),
        ['GET /health 200 true', 'POST /nope 404 false'],
      );
      const [health, nope] = log.requests;
      assert.deepEqual(health.query, { view: 'full', token: '[redacted]' });
      assert.equal(health.headers['idempotency-key'], 'key-1');
      assert.equal(health.completed, true);
      assert.ok(!Number.isNaN(Date.parse(health.time)));
      assert.equal(typeof health.durationMs, 'number');
      assert.equal(nope.headers['content-type'], 'application/json');

      const text = JSON.stringify(log);
      for (const secret of [token, 'Bearer', 'query-secret-123', 'cookie-secret', 'body-secret-456']) {
        assert.ok(!text.includes(secret), `log holds ${secret}`);
      }
    });

    it('is emptied by DELETE /__test/requests and by reset', async () => {
      await fetch(`${base}/health`).then((r) => r.text());
      assert.equal((await getJson(`${base}/__test/requests`, { method: 'DELETE' })).status, 200);
      assert.deepEqual((await getJson(`${base}/__test/requests`)).body, { requests: [] });
      await fetch(`${base}/health`).then((r) => r.text());
      await postJson(`${base}/__test/reset`, {});
      assert.deepEqual((await getJson(`${base}/__test/requests`)).body, { requests: [] });
    });

    it('marks a request whose client left before the answer', async () => {
      await postJson(`${base}/__test/scenario`, { delayMs: { 'GET /health': 5000 } });
      const abort = new AbortController();
      const pending = fetch(`${base}/health`, { signal: abort.signal }).catch(() => 'aborted');
      await eventually(async () => ((await getJson(`${base}/__test/requests`)).body.requests.length ? true : undefined));
      abort.abort();
      assert.equal(await pending, 'aborted');
      const entry = await eventually(async () => {
        const [e] = (await getJson(`${base}/__test/requests`)).body.requests;
        return e.completed === null ? undefined : e;
      });
      assert.equal(entry.completed, false);
      assert.equal(entry.status, null);
    });
  });

  describe('scenario', () => {
    it('a fault makes the route answer with a service error of that status', async () => {
      const set = await postJson(`${base}/__test/scenario`, { fail: { 'GET /health': 503 } });
      assert.deepEqual(set.body, { scenario: { fail: { 'GET /health': 503 } } });
      const res = await getJson(`${base}/health`);
      assert.equal(res.status, 503);
      assert.equal(res.body.error.code, 'SERVICE_UNAVAILABLE');
      assert.equal(res.body.error.details, null);
    });

    it('a fault may name its code, message and details', async () => {
      await postJson(`${base}/__test/scenario`, {
        fail: { 'GET /health': { status: 402, code: 'PLAN_LIMIT_REACHED', message: 'Limit reached.', details: { limit: 3 } } },
      });
      const res = await getJson(`${base}/health`);
      assert.equal(res.status, 402);
      assert.deepEqual(res.body, { error: { code: 'PLAN_LIMIT_REACHED', message: 'Limit reached.', details: { limit: 3 } } });
    });

    it('patches merge, null removes a switch, and reset clears everything', async () => {
      await postJson(`${base}/__test/scenario`, { fail: { 'GET /health': 500 }, jobs: { steps: 3 } });
      const merged = await postJson(`${base}/__test/scenario`, { fail: { 'GET /other': 502 }, jobs: null });
      assert.deepEqual(merged.body.scenario, { fail: { 'GET /health': 500, 'GET /other': 502 } });
      const removed = await postJson(`${base}/__test/scenario`, { fail: { 'GET /health': null } });
      assert.deepEqual(removed.body.scenario, { fail: { 'GET /other': 502 } });
      assert.equal((await getJson(`${base}/health`)).status, 200);
      await postJson(`${base}/__test/scenario`, { fail: { 'GET /health': 500 } });
      await postJson(`${base}/__test/reset`, {});
      assert.equal((await getJson(`${base}/health`)).status, 200);
    });

    const badPatches: [string, unknown][] = [
      ['a success status as a fault', { fail: { 'GET /health': 200 } }],
      ['a fault that is text', { fail: { 'GET /health': '503' } }],
      ['a key without a method', { fail: { '/health': 503 } }],
      ['a negative delay', { delayMs: { 'GET /health': -1 } }],
      ['a delay over 60 s', { delayMs: { 'GET /health': 60_001 } }],
      ['fail that is not an object', { fail: 503 }],
    ];
    for (const [name, patch] of badPatches) {
      it(`refuses ${name} and keeps the scenario as it was`, async () => {
        await postJson(`${base}/__test/scenario`, { fail: { 'GET /x': 500 } });
        const res = await postJson(`${base}/__test/scenario`, patch);
        assert.equal(res.status, 400);
        assert.equal(res.body.error.code, 'BAD_REQUEST');
        const now = await postJson(`${base}/__test/scenario`, {});
        assert.deepEqual(now.body.scenario, { fail: { 'GET /x': 500 } });
      });
    }

    it('a delay holds the answer back; test controls are never delayed or failed', async () => {
      await postJson(`${base}/__test/scenario`, {
        delayMs: { 'GET /health': 300, 'GET /__test/sse-closed': 5000 },
        fail: { 'GET /__test/sse-closed': 500 },
      });
      const started = performance.now();
      assert.equal((await getJson(`${base}/health`)).status, 200);
      assert.ok(performance.now() - started >= 290);
      assert.equal((await getJson(`${base}/__test/sse-closed`)).status, 200);
    });
  });

  describe('event streams', () => {
    it('sends each event as its own chunk, interval apart, then ends', async () => {
      const { status, type, chunks } = await readChunks(`${base}/__test/sse?count=3&interval=150&event=tick`);
      assert.equal(status, 200);
      assert.match(type, /^text\/event-stream/);
      assert.deepEqual(
        chunks.map((c) => c.text),
        [0, 1, 2].map((n) => `event: tick\ndata: {"n":${n}}\n\n`),
      );
      for (let i = 1; i < chunks.length; i++) assert.ok(chunks[i]!.at - chunks[i - 1]!.at >= 120, `gap ${i}`);
    });

    it('counts streams the client closed early, not those that finished', async () => {
      await readChunks(`${base}/__test/sse?count=2&interval=0`);
      assert.deepEqual((await getJson(`${base}/__test/sse-closed`)).body, { closed: 0 });

      const abort = new AbortController();
      const res = await fetch(`${base}/__test/sse?count=50&interval=100`, { signal: abort.signal });
      const reader = res.body!.getReader();
      await reader.read();
      abort.abort();
      await eventually(async () => ((await getJson(`${base}/__test/sse-closed`)).body.closed === 1 ? true : undefined));
    });
  });

  describe('HTTP probes', () => {
    it('redirect answers 302 with Location and a JSON body', async () => {
      for (const to of ['/health', 'http://127.0.0.1:9/x', 'http://[::1]:9/']) {
        const res = await fetch(`${base}/__test/redirect?to=${encodeURIComponent(to)}`, { redirect: 'manual' });
        assert.equal(res.status, 302);
        assert.equal(res.headers.get('location'), to);
        assert.deepEqual(await res.json(), { location: to });
      }
    });

    it('redirect refuses targets off this machine', async () => {
      for (const to of ['//example.com/x', 'https://example.com/', 'javascript:alert(1)', 'ftp://127.0.0.1/', '']) {
        const res = await getJson(`${base}/__test/redirect?to=${encodeURIComponent(to)}`);
        assert.equal(res.status, 400, to);
      }
    });

    it('bytes are deterministic per seed, of exact length', async () => {
      const get = async (query: string) => {
        const res = await fetch(`${base}/__test/bytes?${query}`);
        assert.equal(res.headers.get('content-type'), 'application/octet-stream');
        const bytes = Buffer.from(await res.arrayBuffer());
        assert.equal(Number(res.headers.get('content-length')), bytes.length);
        return bytes;
      };
      const a = await get('size=200003&seed=7');
      assert.equal(a.length, 200003);
      assert.ok(a.equals(await get('size=200003&seed=7')));
      assert.ok(!a.equals(await get('size=200003&seed=8')));
      // A shorter request is a prefix of a longer one with the same seed.
      assert.ok((await get('size=5&seed=7')).equals(a.subarray(0, 5)));
      // Pins the documented generator (mulberry32, little-endian words), which other tests rebuild.
      assert.equal((await get('size=8&seed=1')).toString('hex'), GOLDEN_SEED_1);
      assert.equal((await get('size=0')).length, 0);
    });

    it('slow answers after the given time', async () => {
      const started = performance.now();
      const res = await getJson(`${base}/__test/slow?ms=200`);
      assert.deepEqual(res.body, { ok: true, ms: 200 });
      assert.ok(performance.now() - started >= 190);
    });
  });
});

// mulberry32(1) starts 0xa087eaf3 (0.6270739405881613 as a fraction of 2^32), then 0x00b349c9.
const GOLDEN_SEED_1 = 'f3ea87a0c949b300';
