// Pieces that no route of the service uses yet (bearer checks, pattern keys of the scenario),
// tested through a service built in this process with a probe area added.
import assert from 'node:assert/strict';
import { after, before, describe, it } from 'node:test';
import { requireUser, type TokenVerifier } from '../src/auth.ts';
import { json } from '../src/http.ts';
import { route } from '../src/router.ts';
import { modules } from '../src/routes/index.ts';
import { scenario, scenarioValue } from '../src/scenario.ts';
import { createService, type RouteModule, type Service } from '../src/service.ts';
import { getJson, postJson } from './helpers.ts';

const otherVerifier: TokenVerifier = (token) => (token === 'other.header.signature' ? { userId: 'user_jwt' } : null);

const probe: RouteModule = {
  verifiers: [otherVerifier],
  routes: [
    route('GET', '/me', async (req) => json({ userId: (await requireUser(req)).userId })),
    route('GET', '/probes/:id', (req) => json({ id: req.params.id })),
  ],
};

describe('service built in process', () => {
  let service: Service;
  let base: string;
  before(async () => {
    service = createService([...modules, probe]);
    base = `http://127.0.0.1:${await service.listen(0)}`;
  });
  after(() => service.close());

  const me = (authorization?: string) =>
    getJson(`${base}/me`, authorization === undefined ? {} : { headers: { authorization } });

  describe('requireUser', () => {
    it('accepts a token issued by the test control and gives its user', async () => {
      const { body } = await postJson(`${base}/__test/tokens`, { userId: 'user_1' });
      assert.match(body.token, /^[A-Za-z0-9_-]{40,}$/);
      const res = await me(`Bearer ${body.token}`);
      assert.equal(res.status, 200);
      assert.deepEqual(res.body, { userId: 'user_1' });
    });

    it('issues a different token every time', async () => {
      const tokens = new Set<string>();
      for (let i = 0; i < 20; i++) tokens.add((await postJson(`${base}/__test/tokens`, { userId: 'user_1' })).body.token);
      assert.equal(tokens.size, 20);
    });

    it('asks the next verifier when the first does not know the token', async () => {
      const res = await me('Bearer other.header.signature');
      assert.deepEqual(res.body, { userId: 'user_jwt' });
    });

    const refused: [string, string | undefined][] = [
      ['no Authorization header', undefined],
      ['an empty header', ''],
      ['another scheme', 'Basic dXNlcjpwYXNz'],
      ['Bearer without a token', 'Bearer '],
      ['two tokens', 'Bearer a b'],
      ['a token nobody issued', 'Bearer dev_made_up'],
    ];
    for (const [name, header] of refused) {
      it(`refuses ${name} with 401 UNAUTHORIZED`, async () => {
        const res = await me(header);
        assert.equal(res.status, 401);
        assert.equal(res.body.error.code, 'UNAUTHORIZED');
        assert.equal(res.headers.get('www-authenticate'), 'Bearer');
      });
    }

    it('forgets issued tokens on reset', async () => {
      const { body } = await postJson(`${base}/__test/tokens`, { userId: 'user_2' });
      assert.equal((await me(`Bearer ${body.token}`)).status, 200);
      await postJson(`${base}/__test/reset`, {});
      assert.equal((await me(`Bearer ${body.token}`)).status, 401);
    });
  });

  describe('scenario keys', () => {
    it('a fault keyed by route pattern hits every id; one keyed by path only that path', async () => {
      await postJson(`${base}/__test/reset`, {});
      await postJson(`${base}/__test/scenario`, { fail: { 'GET /probes/:id': 500, 'GET /probes/j2': { status: 409 } } });
      assert.equal((await getJson(`${base}/probes/j1`)).status, 500);
      assert.equal((await getJson(`${base}/probes/j2`)).status, 409);
      await postJson(`${base}/__test/scenario`, { fail: { 'GET /probes/:id': null } });
      assert.deepEqual((await getJson(`${base}/probes/j1`)).body, { id: 'j1' });
      assert.equal((await getJson(`${base}/probes/j2`)).status, 409);
    });

    it('areas read their own switches from the scenario', async () => {
      await postJson(`${base}/__test/reset`, {});
      await postJson(`${base}/__test/scenario`, { jobs: { speed: 'fast' } });
      await postJson(`${base}/__test/scenario`, { jobs: { steps: 2 } });
      assert.deepEqual(scenarioValue(service.state, 'jobs'), { speed: 'fast', steps: 2 });
      await postJson(`${base}/__test/reset`, {});
      assert.deepEqual(scenario(service.state), {});
    });
  });
});
