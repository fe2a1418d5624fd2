import assert from 'node:assert/strict';
import { describe, it } from 'node:test';
import { json } from '../src/http.ts';
import { Router, route } from '../src/router.ts';

const ok = () => json({ ok: true });

describe('Router', () => {
  const router = new Router().add(
    route('GET', '/jobs/:id', ok),
    route('GET', '/jobs/latest', ok),
    route('DELETE', '/jobs/:id', ok),
    route('GET', '/folders/:folderId/notes/:noteId', ok),
    route('GET', '/', ok),
  );

  const cases: [string, string, string, unknown][] = [
    // method, request path, expected kind, expected pattern and params
    ['GET', '/jobs/job_1', 'found', { path: '/jobs/:id', params: { id: 'job_1' } }],
    ['GET', '/jobs/latest', 'found', { path: '/jobs/latest', params: {} }],
    ['GET', '/jobs/job_1/', 'found', { path: '/jobs/:id', params: { id: 'job_1' } }],
    ['GET', '/jobs/a%20b%C3%A9', 'found', { path: '/jobs/:id', params: { id: 'a bé' } }],
    ['GET', '/folders/f1/notes/n2', 'found', { path: '/folders/:folderId/notes/:noteId', params: { folderId: 'f1', noteId: 'n2' } }],
    ['GET', '/', 'found', { path: '/', params: {} }],
    ['PUT', '/jobs/job_1', 'method-not-allowed', ['GET', 'DELETE']],
    ['GET', '/jobs', 'not-found', undefined],
    ['GET', '/jobs/a/b', 'not-found', undefined],
    ['GET', '/jobs//', 'not-found', undefined],
    ['GET', '/jobs/a%2Fb', 'not-found', undefined],
    ['GET', '/jobs/%E0%A4%A', 'not-found', undefined],
    ['GET', '/JOBS/job_1', 'not-found', undefined],
  ];
  for (const [method, path, kind, expected] of cases) {
    it(`${method} ${path} → ${kind}`, () => {
      const match = router.match(method, path);
      assert.equal(match.kind, kind);
      if (match.kind === 'found') assert.deepEqual({ path: match.route.path, params: match.params }, expected);
      if (match.kind === 'method-not-allowed') assert.deepEqual(match.allowed, expected);
    });
  }

  it('refuses a second route with the same method and shape', () => {
    assert.throws(() => new Router().add(route('GET', '/jobs/:id', ok), route('GET', '/jobs/:jobId', ok)), /duplicate/);
    assert.doesNotThrow(() => new Router().add(route('GET', '/jobs/:id', ok), route('POST', '/jobs/:id', ok)));
  });
});
