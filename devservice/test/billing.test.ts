import assert from 'node:assert/strict';
import { describe, it } from 'node:test';
import { AI_CONSENT_VERSION } from '../src/routes/billing.ts';
import { read, serveInProcess } from './helpers.ts';

const live = serveInProcess();
const { as, scenario } = live;

function putConsent(call: ReturnType<typeof as>, body: unknown) {
  return call('/account/ai-consent', {
    method: 'PUT',
    headers: { 'content-type': 'application/json' },
    body: JSON.stringify(body),
  });
}

describe('GET /billing/me', () => {
  it('needs a signed-in user', async () => {
    for (const path of ['/billing/me', '/account/ai-consent']) {
      const res = await fetch(live.base + path);
      assert.equal(res.status, 401);
      assert.equal((await read(res)).error.code, 'UNAUTHORIZED');
    }
  });

  it('answers the plan, the capabilities and consistent meters', async () => {
    const { billing } = await read(as('user_1')('/billing/me'));
    assert.equal(typeof billing.account.plan, 'string');
    assert.equal(typeof billing.capabilities.maxRecordingMinutes, 'number');
    assert.equal(typeof billing.usage.deepReasoningAnswers.remaining, 'number');
    for (const name of ['audioMinutes', 'notes', 'assistantAnswers', 'documentCredits', 'fullNotesCredits', 'workstreamBuilds', 'folders']) {
      const meter = billing.usage[name];
      assert.equal(meter.remaining, meter.limit - meter.used, name);
    }
  });

  it('a scenario reshapes the record and keeps the remainders right', async () => {
    await scenario({ billing: { account: { plan: 'team plus' }, usage: { notes: { used: 9, limit: 0 }, audioMinutes: { limit: 'unlimited' } } } });
    const { billing } = await read(as('user_1')('/billing/me'));
    assert.equal(billing.account.plan, 'team plus');
    assert.deepEqual(billing.usage.notes, { used: 9, limit: 0, remaining: 0 });
    assert.equal(billing.usage.audioMinutes.limit, null);
    assert.ok(billing.usage.audioMinutes.remaining > 1000);
    assert.equal(typeof billing.capabilities.maxPdfPages, 'number');
  });
});

describe('/account/ai-consent', () => {
  it('starts undecided, stores a choice per user and answers the new record', async () => {
    const ada = as('user_ada');
    const first = await read(ada('/account/ai-consent'));
    assert.deepEqual(first.aiConsent, { version: AI_CONSENT_VERSION, allowed: null });
    for (const key of ['description', 'details', 'privacyUrl']) assert.equal(typeof first.disclosure[key], 'string');

    const saved = await putConsent(ada, { version: first.aiConsent.version, allowed: false });
    assert.equal(saved.status, 200);
    assert.equal((await read(saved)).aiConsent.allowed, false);
    assert.equal((await read(ada('/account/ai-consent'))).aiConsent.allowed, false);
    assert.equal((await read(as('user_grace')('/account/ai-consent'))).aiConsent.allowed, null);
  });

  it('a scenario sets the starting choice', async () => {
    await scenario({ aiConsent: { allowed: true } });
    assert.equal((await read(as('user_1')('/account/ai-consent'))).aiConsent.allowed, true);
  });

  for (const [name, body, status, code] of [
    ['no version', { allowed: true }, 400, 'BAD_REQUEST'],
    ['allowed not a boolean', { version: AI_CONSENT_VERSION, allowed: null }, 400, 'BAD_REQUEST'],
    ['an older disclosure', { version: 'ai-processing-2020-01', allowed: true }, 409, 'AI_CONSENT_VERSION_CHANGED'],
    ['not an object', [true], 400, 'BAD_REQUEST'],
  ] as const) {
    it(`refuses ${name} and keeps the choice`, async () => {
      const call = as('user_1');
      const res = await putConsent(call, body);
      assert.equal(res.status, status);
      assert.equal((await read(res)).error.code, code);
      assert.equal((await read(call('/account/ai-consent'))).aiConsent.allowed, null);
    });
  }
});
