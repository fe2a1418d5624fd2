import assert from 'node:assert/strict';
import { createHash, randomBytes } from 'node:crypto';
import { beforeEach, describe, it } from 'node:test';
import { auth, createAuthModule, HANDOFF_LIFETIME_MS, SESSION_TOKEN_LIFETIME_S } from '../src/routes/auth.ts';
import { modules } from '../src/routes/index.ts';
import { serveInProcess } from './helpers.ts';

let now = 1_700_000_000_000;

// The real modules, with the sign-in area on a clock the tests move.
const live = serveInProcess([...modules.filter((m) => m !== auth), createAuthModule(() => now)]);

beforeEach(() => {
  now = 1_700_000_000_000;
});

function postJson(path: string, body: unknown, headers: Record<string, string> = {}) {
  return fetch(live.base + path, {
    method: 'POST',
    headers: { 'content-type': 'application/json', ...headers },
    body: JSON.stringify(body),
  });
}

function postForm(path: string, fields: Record<string, string>, headers: Record<string, string> = {}) {
  return fetch(live.base + path, {
    method: 'POST',
    headers: { 'content-type': 'application/x-www-form-urlencoded', ...headers },
    body: new URLSearchParams(fields).toString(),
    redirect: 'manual',
  });
}

function pkce() {
  const verifier = randomBytes(32).toString('base64url');
  const challenge = createHash('sha256').update(verifier).digest('base64url');
  return { verifier, challenge };
}

async function begin() {
  const { verifier, challenge } = pkce();
  const res = await postJson('/desktop-auth/begin', { challenge });
  assert.equal(res.status, 200);
  const { id } = (await res.json()) as { id: string };
  return { id, verifier, challenge };
}

async function chooseUser(id: string, user = 'user_ada') {
  return postForm('/desktop/sign-in', { id, user });
}

function exchange(id: string, proof: string) {
  return postJson('/desktop-auth/exchange', { id, proof });
}

// A whole browser sign-in up to the ticket.
async function ticketFor(user = 'user_ada') {
  const h = await begin();
  assert.equal((await chooseUser(h.id, user)).status, 200);
  const res = await exchange(h.id, h.verifier);
  assert.equal(res.status, 200);
  return ((await res.json()) as { ticket: string }).ticket;
}

async function signIn(ticket: string, clientToken?: string) {
  return postForm(
    '/v1/client/sign_ins?_is_native=1',
    { strategy: 'ticket', ticket },
    clientToken ? { authorization: clientToken } : {},
  );
}

async function signedInClient(user = 'user_ada') {
  const res = await signIn(await ticketFor(user));
  assert.equal(res.status, 200);
  const body = (await res.json()) as { response: { created_session_id: string } };
  return { clientToken: res.headers.get('authorization')!, sessionId: body.response.created_session_id };
}

async function sessionToken(clientToken: string, sessionId: string) {
  const res = await fetch(`${live.base}/v1/client/sessions/${sessionId}/tokens?_is_native=1`, {
    method: 'POST',
    headers: { authorization: clientToken },
  });
  assert.equal(res.status, 200);
  return ((await res.json()) as { jwt: string }).jwt;
}

describe('desktop hand-off', () => {
  it('begins only with an S256 challenge and answers a 43-character id', async () => {
    for (const challenge of [undefined, 42, 'short', 'x'.repeat(43) + '=', '+'.repeat(43)]) {
      assert.equal((await postJson('/desktop-auth/begin', { challenge })).status, 400, String(challenge));
    }
    const { id } = await begin();
    assert.match(id, /^[A-Za-z0-9_-]{43}$/);
  });

  it('answers 202 until the browser side is done, then one ticket, once', async () => {
    const h = await begin();
    const pending = await exchange(h.id, h.verifier);
    assert.equal(pending.status, 202);
    assert.equal(typeof (await pending.json()), 'object');

    assert.equal((await chooseUser(h.id)).status, 200);
    const first = await exchange(h.id, h.verifier);
    assert.equal(first.status, 200);
    const { ticket } = (await first.json()) as { ticket: string };
    assert.match(ticket, /^tkt_/);

    assert.equal((await exchange(h.id, h.verifier)).status, 409);
  });

  it('refuses unknown, wrong-proof and expired hand-offs with a 4xx', async () => {
    assert.equal((await exchange('a'.repeat(43), 'whatever')).status, 404);

    const h = await begin();
    await chooseUser(h.id);
    const wrong = await exchange(h.id, pkce().verifier);
    assert.equal(wrong.status, 403);
    // A wrong proof does not burn the hand-off for its rightful owner.
    assert.equal((await exchange(h.id, h.verifier)).status, 200);

    const late = await begin();
    await chooseUser(late.id);
    now += HANDOFF_LIFETIME_MS;
    const expired = await exchange(late.id, late.verifier);
    assert.equal(expired.status, 410);
    assert.equal(((await expired.json()) as { error: { code: string } }).error.code, 'HANDOFF_EXPIRED');
  });

  it('exchanges a hand-off 299 seconds old', async () => {
    const h = await begin();
    await chooseUser(h.id);
    now += HANDOFF_LIFETIME_MS - 1000;
    assert.equal((await exchange(h.id, h.verifier)).status, 200);
  });
});

describe('workspace sign-in page', () => {
  it('lists the test users and completes the hand-off for the chosen one', async () => {
    const h = await begin();
    const page = await fetch(`${live.base}/desktop/sign-in?id=${h.id}`);
    assert.equal(page.status, 200);
    assert.match(page.headers.get('content-type') ?? '', /text\/html/);
    const html = await page.text();
    assert.match(html, /name="user" value="user_ada"/);
    assert.match(html, new RegExp(`name="id" value="${h.id}"`));
    // A person without a name is offered by e-mail address.
    assert.match(html, /Continue as nameless@quorvi\.test/);
    assert.doesNotMatch(html, /no name/);

    const done = await chooseUser(h.id, 'user_grace');
    assert.equal(done.status, 200);
    const link = /href="(quorvi-desktop:[^"]+)"/.exec(await done.text())?.[1];
    assert.equal(link, `quorvi-desktop://auth/complete?id=${h.id}`);

    const ticket = ((await (await exchange(h.id, h.verifier)).json()) as { ticket: string }).ticket;
    const signedIn = (await (await signIn(ticket)).json()) as { client: { sessions: { user: { id: string } }[] } };
    assert.equal(signedIn.client.sessions[0]!.user.id, 'user_grace');
  });

  it('says so for links that are unknown, expired or already used, and for unknown users', async () => {
    assert.equal((await fetch(`${live.base}/desktop/sign-in?id=${'b'.repeat(43)}`)).status, 404);
    assert.equal((await fetch(`${live.base}/desktop/sign-in?id=<script>`)).status, 404);
    const h = await begin();
    assert.equal((await chooseUser(h.id, 'user_nobody')).status, 400);
    await chooseUser(h.id);
    await exchange(h.id, h.verifier);
    assert.equal((await fetch(`${live.base}/desktop/sign-in?id=${h.id}`)).status, 404);
    const late = await begin();
    now += HANDOFF_LIFETIME_MS;
    assert.equal((await chooseUser(late.id)).status, 404);
  });
});

describe('Frontend API subset', () => {
  it('signs in with a ticket once, issuing a client token', async () => {
    const ticket = await ticketFor();
    const res = await signIn(ticket);
    assert.equal(res.status, 200);
    const clientToken = res.headers.get('authorization');
    assert.match(clientToken ?? '', /^ct_/);
    const body = (await res.json()) as {
      response: { object: string; status: string; created_session_id: string };
      client: { object: string; last_active_session_id: string; sessions: { id: string; user: Record<string, unknown> }[] };
    };
    assert.equal(body.response.object, 'sign_in');
    assert.equal(body.response.status, 'complete');
    assert.equal(body.client.last_active_session_id, body.response.created_session_id);
    const user = body.client.sessions[0]!.user;
    assert.equal(user.id, 'user_ada');
    assert.equal(user.first_name, 'Ada');
    assert.equal(user.primary_email_address_id, 'idn_user_ada');

    assert.equal((await signIn(ticket)).status, 422);
    assert.equal((await postForm('/v1/client/sign_ins', { strategy: 'password', identifier: 'x' })).status, 422);
  });

  it('knows the client by its token and forgets nobody', async () => {
    const { clientToken, sessionId } = await signedInClient();
    const known = (await (await fetch(`${live.base}/v1/client`, { headers: { authorization: clientToken } })).json()) as {
      response: { sessions: { id: string }[] };
    };
    assert.equal(known.response.sessions[0]!.id, sessionId);
    const unknown = (await (await fetch(`${live.base}/v1/client`, { headers: { authorization: 'ct_nope' } })).json()) as {
      response: unknown;
    };
    assert.equal(unknown.response, null);
    // A second sign-in on the same client keeps its token.
    const again = await signIn(await ticketFor('user_grace'), clientToken);
    assert.equal(again.headers.get('authorization'), null);
  });

  it('issues short-lived session tokens that every other route accepts as bearer tokens', async () => {
    const { clientToken, sessionId } = await signedInClient();
    const jwt = await sessionToken(clientToken, sessionId);
    const claims = JSON.parse(Buffer.from(jwt.split('.')[1]!, 'base64url').toString()) as { exp: number; iat: number };
    assert.equal(claims.exp - claims.iat, SESSION_TOKEN_LIFETIME_S);

    const me = await fetch(`${live.base}/billing/me`, { headers: { authorization: `Bearer ${jwt}` } });
    assert.equal(me.status, 200);

    const tampered = jwt.slice(0, -2) + (jwt.endsWith('A') ? 'BB' : 'AA');
    assert.equal((await fetch(`${live.base}/billing/me`, { headers: { authorization: `Bearer ${tampered}` } })).status, 401);
    const forged = `${jwt.split('.')[0]}.${Buffer.from(JSON.stringify({ ...claims, sub: 'user_grace' })).toString('base64url')}.${jwt.split('.')[2]}`;
    assert.equal((await fetch(`${live.base}/billing/me`, { headers: { authorization: `Bearer ${forged}` } })).status, 401);

    now += SESSION_TOKEN_LIFETIME_S * 1000;
    assert.equal((await fetch(`${live.base}/billing/me`, { headers: { authorization: `Bearer ${jwt}` } })).status, 401);
  });

  it('refuses tokens for sessions of other clients', async () => {
    const a = await signedInClient();
    const b = await signedInClient('user_grace');
    const res = await fetch(`${live.base}/v1/client/sessions/${a.sessionId}/tokens`, {
      method: 'POST',
      headers: { authorization: b.clientToken },
    });
    assert.equal(res.status, 404);
    assert.equal((await fetch(`${live.base}/v1/client/sessions/${a.sessionId}/tokens`, { method: 'POST' })).status, 401);
  });

  it('ends every session of the client at once', async () => {
    const { clientToken, sessionId } = await signedInClient();
    const jwt = await sessionToken(clientToken, sessionId);
    const res = await fetch(`${live.base}/v1/client/sessions`, { method: 'DELETE', headers: { authorization: clientToken } });
    assert.equal(res.status, 200);
    const body = (await res.json()) as { response: { sessions: unknown[]; last_active_session_id: unknown } };
    assert.deepEqual(body.response.sessions, []);
    assert.equal(body.response.last_active_session_id, null);
    assert.equal((await fetch(`${live.base}/billing/me`, { headers: { authorization: `Bearer ${jwt}` } })).status, 401);
    const token = await fetch(`${live.base}/v1/client/sessions/${sessionId}/tokens`, {
      method: 'POST',
      headers: { authorization: clientToken },
    });
    assert.equal(token.status, 404);
  });
});

describe('secrets', () => {
  it('never reach the request log', async () => {
    const h = await begin();
    await chooseUser(h.id);
    const { ticket } = (await (await exchange(h.id, h.verifier)).json()) as { ticket: string };
    const res = await signIn(ticket);
    const clientToken = res.headers.get('authorization')!;
    const { response } = (await res.json()) as { response: { created_session_id: string } };
    const jwt = await sessionToken(clientToken, response.created_session_id);
    await fetch(`${live.base}/billing/me`, { headers: { authorization: `Bearer ${jwt}` } });

    const log = await (await fetch(`${live.base}/__test/requests`)).text();
    for (const secret of [h.verifier, ticket, clientToken, jwt]) assert.ok(!log.includes(secret));
  });
});
