import assert from 'node:assert/strict';
import { describe, it } from 'node:test';
import { createJob } from '../src/routes/uploads.ts';
import { serveInProcess } from './helpers.ts';

const live = serveInProcess();
const { scenario } = live;

function as(userId: string) {
  const call = live.as(userId);
  return async (method: string, path: string, body?: unknown) => {
    const res = await call(path, {
      method,
      headers: body === undefined ? {} : { 'content-type': 'application/json' },
      body: body === undefined ? undefined : JSON.stringify(body),
    });
    // eslint-disable-next-line @typescript-eslint/no-explicit-any
    return { status: res.status, body: (await res.json()) as any };
  };
}

function note(owner = 'user_ada'): string {
  return createJob(live.service.state, owner, 'general', null).job.id;
}

describe('sharing', () => {
  it('starts restricted with a 43-character token that stays across changes', async () => {
    const ada = as('user_ada');
    const path = `/jobs/${note()}/sharing`;
    const first = (await ada('GET', path)).body;
    assert.match(first.token, /^[A-Za-z0-9_-]{43}$/);
    assert.deepEqual({ ...first, token: 'x' }, { token: 'x', canShare: true, mode: 'restricted', emails: [] });

    const steps: [unknown, Partial<typeof first>][] = [
      [{ inviteEmail: ' Grace@Example.com ' }, { emails: ['grace@example.com'] }],
      [{ inviteEmail: 'grace@example.com' }, { emails: ['grace@example.com'] }],
      [{ mode: 'anyone' }, { mode: 'anyone' }],
      [{ removeEmail: 'grace@example.com' }, { emails: [] }],
      [{ mode: 'restricted' }, { mode: 'restricted' }],
    ];
    for (const [change, expected] of steps) {
      const { status, body } = await ada('PATCH', path, change);
      assert.equal(status, 200, JSON.stringify(change));
      for (const [key, value] of Object.entries(expected)) assert.deepEqual(body[key], value, JSON.stringify(change));
      assert.equal(body.token, first.token);
    }
  });

  for (const [name, change] of [
    ['two changes at once', { mode: 'anyone', inviteEmail: 'a@b.co' }],
    ['no change', {}],
    ['another mode', { mode: 'public' }],
    ['an address without a domain', { inviteEmail: 'grace' }],
    ['an address over 254 characters', { inviteEmail: `${'a'.repeat(250)}@b.co` }],
  ] as const) {
    it(`refuses ${name}`, async () => {
      const { status, body } = await as('user_ada')('PATCH', `/jobs/${note()}/sharing`, change);
      assert.equal(status, 400);
      assert.equal(body.error.code, 'BAD_REQUEST');
    });
  }

  it('a plan without sharing keeps link access it had, may close it, but cannot open it or invite', async () => {
    const ada = as('user_ada');
    const path = `/jobs/${note()}/sharing`;
    await ada('PATCH', path, { mode: 'anyone' });
    await scenario({ sharing: { canShare: false } });
    const kept = (await ada('GET', path)).body;
    assert.deepEqual([kept.canShare, kept.mode], [false, 'anyone']);
    assert.equal((await ada('PATCH', path, { inviteEmail: 'a@b.co' })).status, 402);
    assert.equal((await ada('PATCH', path, { mode: 'restricted' })).body.mode, 'restricted');
    const reopened = await ada('PATCH', path, { mode: 'anyone' });
    assert.deepEqual([reopened.status, reopened.body.error.code], [402, 'PLAN_LIMIT_REACHED']);
  });

  it('only the owner reaches a Note’s sharing', async () => {
    const path = `/jobs/${note('user_ada')}/sharing`;
    assert.equal((await as('user_bob')('GET', path)).status, 404);
    assert.equal((await as('user_bob')('PATCH', path, { mode: 'anyone' })).status, 404);
    assert.equal((await fetch(live.base + path)).status, 401);
  });
});
