import assert from 'node:assert/strict';
import { createHash } from 'node:crypto';
import { after, before, describe, it } from 'node:test';
import { getJson, postJson, startService, type Running } from './helpers.ts';

function assertServiceError(body: any, code: string) {
  assert.deepEqual(Object.keys(body), ['error']);
  assert.deepEqual(Object.keys(body.error), ['code', 'message', 'details']);
  assert.equal(body.error.code, code);
  assert.equal(typeof body.error.message, 'string');
  assert.notEqual(body.error.message, '');
}

describe('answers and errors', () => {
  let service: Running;
  before(async () => (service = await startService()));
  after(() => service.stop());

  it('GET /health answers {"ok":true} as JSON', async () => {
    const res = await fetch(`${service.base}/health`);
    assert.equal(res.status, 200);
    assert.match(res.headers.get('content-type')!, /^application\/json/);
    assert.equal(await res.text(), '{"ok":true}');
  });

  it('an unknown route is a 404 NOT_FOUND service error', async () => {
    for (const path of ['/nope', '/health/extra', '/__test/nope']) {
      const { status, body } = await getJson(`${service.base}${path}`);
      assert.equal(status, 404, path);
      assertServiceError(body, 'NOT_FOUND');
    }
  });

  it('a known path with the wrong method is a 405 naming the allowed methods', async () => {
    const { status, headers, body } = await getJson(`${service.base}/health`, { method: 'DELETE' });
    assert.equal(status, 405);
    assert.equal(headers.get('allow'), 'GET');
    assertServiceError(body, 'METHOD_NOT_ALLOWED');
  });

  it('OPTIONS answers 204 on any path, without CORS headers', async () => {
    for (const path of ['/health', '/anything']) {
      const res = await fetch(`${service.base}${path}`, {
        method: 'OPTIONS',
        headers: { origin: 'quorvi-app://localhost', 'access-control-request-method': 'POST' },
      });
      assert.equal(res.status, 204);
      assert.equal(await res.text(), '');
      assert.deepEqual([...res.headers.keys()].filter((k) => k.startsWith('access-control-')), []);
    }
  });

  const badBodies: [string, string, number, string][] = [
    ['not JSON', '{"userId":', 400, 'BAD_REQUEST'],
    ['empty', '', 400, 'BAD_REQUEST'],
    ['an array instead of an object', '["user_1"]', 400, 'BAD_REQUEST'],
    ['an object without the field', '{}', 400, 'BAD_REQUEST'],
    ['over the JSON size limit', JSON.stringify({ userId: 'x'.repeat(2 * 1024 * 1024) }), 413, 'PAYLOAD_TOO_LARGE'],
  ];
  for (const [name, text, status, code] of badBodies) {
    it(`a JSON body that is ${name} gets ${status} ${code}`, async () => {
      const res = await getJson(`${service.base}/__test/tokens`, {
        method: 'POST',
        headers: { 'content-type': 'application/json' },
        body: text,
      });
      assert.equal(res.status, status);
      assertServiceError(res.body, code);
    });
  }

  it('the service still answers after an oversized body', async () => {
    const { status } = await getJson(`${service.base}/health`);
    assert.equal(status, 200);
  });

  it('echo reports method, header names and the raw body digest', async () => {
    const body = Buffer.alloc(300_000);
    for (let i = 0; i < body.length; i++) body[i] = (i * 7919) & 0xff;
    for (const method of ['POST', 'PUT']) {
      const { status, body: echo } = await getJson(`${service.base}/__test/echo`, {
        method,
        headers: { 'content-type': 'application/octet-stream', 'X-Probe': '1' },
        body,
      });
      assert.equal(status, 200);
      assert.equal(echo.method, method);
      assert.ok(echo.headers.includes('x-probe'));
      assert.ok(echo.headers.includes('content-type'));
      assert.equal(echo.length, body.length);
      assert.equal(echo.sha256, createHash('sha256').update(body).digest('hex'));
    }
  });

  it('bad query parameters get a 400 naming the parameter', async () => {
    for (const path of ['/__test/slow?ms=60001', '/__test/slow?ms=abc', '/__test/bytes', '/__test/sse?event=a%0Adata:x']) {
      const { status, body } = await getJson(`${service.base}${path}`);
      assert.equal(status, 400, path);
      assertServiceError(body, 'BAD_REQUEST');
      assert.equal(typeof body.error.details.parameter, 'string', path);
    }
    const { status } = await postJson(`${service.base}/__test/tokens`, { userId: '   ' });
    assert.equal(status, 400);
  });
});
