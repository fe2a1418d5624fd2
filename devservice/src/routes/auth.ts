import { createHash, createHmac, randomBytes, timingSafeEqual } from 'node:crypto';
import type { ServerResponse } from 'node:http';
import type { AuthUser, TokenVerifier } from '../auth.ts';
import { badRequest, notFound, ServiceError } from '../errors.ts';
import { json, type Reply, type RouteRequest } from '../http.ts';
import { escapeHtml, sendPage } from '../pages.ts';
import { route } from '../router.ts';
import type { RouteModule } from '../service.ts';
import { defineStore, type ServiceState } from '../state.ts';

// Sign-in, as the desktop client meets it:
// - the desktop hand-off: POST /desktop-auth/begin and /desktop-auth/exchange, and the web
//   workspace's page GET /desktop/sign-in?id=… where a test user is chosen (no passwords);
// - the sign-in service's Frontend API subset that the client's library speaks (client tokens in
//   "Authorization", ticket sign-in, short-lived session JWTs, ending sessions);
// - the bearer verifier that turns those session JWTs into users for every other route.
// Nothing secret (proof, ticket, client token, session token) is ever logged.

export const HANDOFF_LIFETIME_MS = 300_000;
export const TICKET_LIFETIME_MS = 120_000;
export const SESSION_TOKEN_LIFETIME_S = 60;

export interface TestUser {
  id: string;
  firstName: string | null;
  lastName: string | null;
  email: string | null;
}

// The people one can sign in as on the development workspace page.
export const TEST_USERS: readonly TestUser[] = [
  { id: 'user_ada', firstName: 'Ada', lastName: 'Lovelace', email: 'ada@quorvi.test' },
  { id: 'user_grace', firstName: 'Grace', lastName: null, email: 'grace@quorvi.test' },
  { id: 'user_nameless', firstName: null, lastName: null, email: 'nameless@quorvi.test' },
];

interface Handoff {
  challenge: string;
  created: number;
  userId: string | null; // set once the browser side has chosen a user
  ticketIssued: boolean;
}

interface Ticket {
  userId: string;
  expires: number;
}

interface Session {
  id: string;
  userId: string;
  active: boolean;
}

interface Client {
  id: string;
  sessions: Session[];
  lastActiveSessionId: string | null;
}

interface AuthStore {
  handoffs: Map<string, Handoff>;
  tickets: Map<string, Ticket>;
  clients: Map<string, Client>; // by client token
  sessions: Map<string, { session: Session; client: Client }>;
  signingKey: Buffer;
}

const store = defineStore<AuthStore>('auth.desktop', () => ({
  handoffs: new Map(),
  tickets: new Map(),
  clients: new Map(),
  sessions: new Map(),
  signingKey: randomBytes(32),
}));

const URL_SAFE_43 = /^[A-Za-z0-9_-]{43}$/;

function secret(prefix: string): string {
  return `${prefix}${randomBytes(32).toString('base64url')}`;
}

function sha256Base64url(text: string): string {
  return createHash('sha256').update(text, 'ascii').digest('base64url');
}

function sameText(a: string, b: string): boolean {
  const x = Buffer.from(a);
  const y = Buffer.from(b);
  return x.length === y.length && timingSafeEqual(x, y);
}

function liveHandoff(s: AuthStore, id: string, now: number): Handoff | null {
  const h = s.handoffs.get(id);
  if (!h) return null;
  if (now - h.created >= HANDOFF_LIFETIME_MS) {
    s.handoffs.delete(id);
    return null;
  }
  return h;
}

// ---- the desktop hand-off ----

async function begin(req: RouteRequest, now: () => number): Promise<Reply> {
  const body = await req.jsonObject();
  const challenge = body.challenge;
  if (typeof challenge !== 'string' || !URL_SAFE_43.test(challenge)) {
    throw badRequest('challenge must be 43 characters of URL-safe Base64 (an S256 challenge).', {
      field: 'challenge',
    });
  }
  const s = req.state.get(store);
  const id = randomBytes(32).toString('base64url');
  s.handoffs.set(id, { challenge, created: now(), userId: null, ticketIssued: false });
  return json({ id });
}

async function exchange(req: RouteRequest, now: () => number): Promise<Reply> {
  const body = await req.jsonObject();
  const { id, proof } = body;
  if (typeof id !== 'string' || typeof proof !== 'string') {
    throw badRequest('id and proof must be strings.');
  }
  const s = req.state.get(store);
  const h = s.handoffs.get(id);
  if (!h) throw notFound('This sign-in is unknown.');
  if (now() - h.created >= HANDOFF_LIFETIME_MS) {
    s.handoffs.delete(id);
    throw new ServiceError(410, 'HANDOFF_EXPIRED', 'This sign-in has expired.');
  }
  // Only the holder of the verifier may exchange; a wrong proof leaves the hand-off as it was.
  if (!sameText(sha256Base64url(proof), h.challenge)) {
    throw new ServiceError(403, 'INVALID_PROOF', 'The proof does not match this sign-in.');
  }
  if (h.ticketIssued) throw new ServiceError(409, 'HANDOFF_USED', 'This sign-in has already been used.');
  if (h.userId === null) return json({ status: 'pending' }, 202);
  h.ticketIssued = true;
  const ticket = secret('tkt_');
  s.tickets.set(ticket, { userId: h.userId, expires: now() + TICKET_LIFETIME_MS });
  return json({ ticket });
}

// ---- the workspace page ----

// A person is shown by name, or by e-mail address when the name is empty.
function displayName(u: TestUser): string {
  return [u.firstName, u.lastName].filter((p): p is string => p !== null).join(' ') || u.email || u.id;
}

const STALE = 'This sign-in link is not valid any more. Start again from Quorvi.';

function signInPage(req: RouteRequest, res: ServerResponse, now: () => number): void {
  const id = req.query.get('id') ?? '';
  const h = URL_SAFE_43.test(id) ? liveHandoff(req.state.get(store), id, now()) : null;
  if (!h || h.ticketIssued) {
    sendPage(res, 'Sign in to Quorvi', `<div class="card"><p>${STALE}</p></div>`, { status: 404, narrow: true });
    return;
  }
  const choices = TEST_USERS.map((u) => {
    const name = displayName(u);
    const email = u.email && u.email !== name ? `<span class="email">${escapeHtml(u.email)}</span>` : '';
    return `<form method="post" action="/desktop/sign-in">
<input type="hidden" name="id" value="${escapeHtml(id)}">
<input type="hidden" name="user" value="${escapeHtml(u.id)}">
<button class="choice" type="submit" data-user="${escapeHtml(u.id)}"><span class="name">Continue as ${escapeHtml(name)}</span>${email}</button>
</form>`;
  }).join('\n');
  sendPage(
    res,
    'Sign in to Quorvi',
    `<p class="lead">Choose who signs in to the desktop app.</p>\n${choices}\n<p class="notice">This development workspace has no passwords: every listed person is a test account.</p>`,
    { narrow: true },
  );
}

async function completeSignIn(req: RouteRequest, res: ServerResponse, now: () => number): Promise<void> {
  const form = new URLSearchParams((await req.body(16 * 1024)).toString('utf8'));
  const id = form.get('id') ?? '';
  const user = TEST_USERS.find((u) => u.id === form.get('user'));
  const h = URL_SAFE_43.test(id) ? liveHandoff(req.state.get(store), id, now()) : null;
  if (!h || h.ticketIssued) {
    sendPage(res, 'Sign in to Quorvi', `<div class="card"><p>${STALE}</p></div>`, { status: 404, narrow: true });
    return;
  }
  if (!user) {
    sendPage(res, 'Sign in to Quorvi', '<div class="card"><p>Choose one of the listed people.</p></div>', {
      status: 400,
      narrow: true,
    });
    return;
  }
  h.userId = user.id;
  const link = `quorvi-desktop://auth/complete?id=${encodeURIComponent(id)}`;
  sendPage(
    res,
    'You’re signed in',
    `<div class="card"><p>Signed in as <strong>${escapeHtml(displayName(user))}</strong>. Return to Quorvi to continue.</p>
<a class="button" id="open-quorvi" href="${escapeHtml(link)}">Open Quorvi</a></div>`,
    { narrow: true },
  );
}

// ---- the Frontend API subset ----

function fapiError(status: number, code: string, message: string): Reply {
  return json({ errors: [{ code, message, long_message: message }] }, status);
}

function userJson(userId: string) {
  const u = TEST_USERS.find((t) => t.id === userId);
  const emails = u?.email ? [{ object: 'email_address', id: `idn_${userId}`, email_address: u.email }] : [];
  return {
    object: 'user',
    id: userId,
    first_name: u?.firstName ?? null,
    last_name: u?.lastName ?? null,
    image_url: null,
    primary_email_address_id: emails[0]?.id ?? null,
    email_addresses: emails,
  };
}

function clientJson(c: Client) {
  const sessions = c.sessions.filter((s) => s.active);
  return {
    object: 'client',
    id: c.id,
    sessions: sessions.map((s) => ({ object: 'session', id: s.id, status: 'active', user: userJson(s.userId) })),
    sign_in: null,
    sign_up: null,
    last_active_session_id: sessions.some((s) => s.id === c.lastActiveSessionId) ? c.lastActiveSessionId : null,
  };
}

// The client named by the request's client token (sent bare, as native clients do).
function clientOf(req: RouteRequest): Client | null {
  const token = req.headers.authorization;
  if (typeof token !== 'string' || token === '') return null;
  return req.state.get(store).clients.get(token) ?? null;
}

function getClient(req: RouteRequest): Reply {
  const c = clientOf(req);
  const body = c ? clientJson(c) : null;
  return json({ response: body, client: body });
}

async function signInWithTicket(req: RouteRequest, now: () => number): Promise<Reply> {
  const form = new URLSearchParams((await req.body(16 * 1024)).toString('utf8'));
  if (form.get('strategy') !== 'ticket') {
    return fapiError(422, 'form_param_value_invalid', 'Only the ticket strategy is available here.');
  }
  const s = req.state.get(store);
  const ticket = form.get('ticket') ?? '';
  const t = s.tickets.get(ticket);
  // A ticket works once.
  s.tickets.delete(ticket);
  if (!t || now() >= t.expires) return fapiError(422, 'ticket_invalid', 'The sign-in ticket is not valid.');

  const headers: Record<string, string> = {};
  let client = clientOf(req);
  if (!client) {
    const token = secret('ct_');
    client = { id: secret('client_'), sessions: [], lastActiveSessionId: null };
    s.clients.set(token, client);
    headers.authorization = token;
  }
  const session: Session = { id: secret('sess_'), userId: t.userId, active: true };
  client.sessions.push(session);
  client.lastActiveSessionId = session.id;
  s.sessions.set(session.id, { session, client });
  const signIn = { object: 'sign_in', id: secret('sia_'), status: 'complete', created_session_id: session.id };
  return json({ response: signIn, client: clientJson(client) }, 200, headers);
}

function base64urlJson(value: unknown): string {
  return Buffer.from(JSON.stringify(value)).toString('base64url');
}

function issueSessionToken(req: RouteRequest, nowMs: () => number): Reply {
  const c = clientOf(req);
  if (!c) return fapiError(401, 'signed_out', 'Sign in first.');
  const entry = req.state.get(store).sessions.get(req.params.sid ?? '');
  if (!entry || entry.client !== c || !entry.session.active) {
    return fapiError(404, 'resource_not_found', 'No such session.');
  }
  const iat = Math.floor(nowMs() / 1000);
  const claims: Record<string, unknown> = {
    sub: entry.session.userId,
    sid: entry.session.id,
    iat,
    nbf: iat - 5,
    exp: iat + SESSION_TOKEN_LIFETIME_S,
  };
  if (req.params.template) claims.template = req.params.template;
  const unsigned = `${base64urlJson({ alg: 'HS256', typ: 'JWT' })}.${base64urlJson(claims)}`;
  const signature = createHmac('sha256', req.state.get(store).signingKey).update(unsigned).digest('base64url');
  return json({ object: 'token', jwt: `${unsigned}.${signature}` });
}

function endSessions(req: RouteRequest): Reply {
  const c = clientOf(req);
  if (!c) return fapiError(401, 'signed_out', 'There is no session to end.');
  for (const s of c.sessions) s.active = false;
  c.lastActiveSessionId = null;
  return json({ response: clientJson(c), client: clientJson(c) });
}

// ---- bearer verification of the session JWTs ----

export function verifySessionToken(token: string, state: ServiceState, nowMs: number = Date.now()): AuthUser | null {
  const parts = token.split('.');
  if (parts.length !== 3) return null;
  const [head, payload, signature] = parts as [string, string, string];
  const expected = createHmac('sha256', state.get(store).signingKey).update(`${head}.${payload}`).digest('base64url');
  if (!sameText(signature, expected)) return null;
  let claims: { sub?: unknown; sid?: unknown; exp?: unknown; nbf?: unknown };
  try {
    const header = JSON.parse(Buffer.from(head, 'base64url').toString('utf8'));
    if (header?.alg !== 'HS256') return null;
    claims = JSON.parse(Buffer.from(payload, 'base64url').toString('utf8'));
  } catch {
    return null;
  }
  const now = Math.floor(nowMs / 1000);
  if (typeof claims.exp !== 'number' || now >= claims.exp) return null;
  if (typeof claims.nbf === 'number' && now < claims.nbf) return null;
  if (typeof claims.sub !== 'string' || typeof claims.sid !== 'string') return null;
  // A token of a session that was signed out stops working at once.
  const entry = state.get(store).sessions.get(claims.sid);
  if (!entry || !entry.session.active || entry.session.userId !== claims.sub) return null;
  return { userId: claims.sub };
}

export function createAuthModule(now: () => number = Date.now): RouteModule {
  const verifier: TokenVerifier = (token, state) => verifySessionToken(token, state, now());
  return {
    verifiers: [verifier],
    routes: [
      route('POST', '/desktop-auth/begin', (req) => begin(req, now)),
      route('POST', '/desktop-auth/exchange', (req) => exchange(req, now)),
      route('GET', '/desktop/sign-in', (req, res) => signInPage(req, res, now)),
      route('POST', '/desktop/sign-in', (req, res) => completeSignIn(req, res, now)),
      route('GET', '/v1/client', getClient),
      route('POST', '/v1/client/sign_ins', (req) => signInWithTicket(req, now)),
      route('POST', '/v1/client/sessions/:sid/tokens', (req) => issueSessionToken(req, now)),
      route('POST', '/v1/client/sessions/:sid/tokens/:template', (req) => issueSessionToken(req, now)),
      route('DELETE', '/v1/client/sessions', endSessions),
    ],
  };
}

export const auth: RouteModule = createAuthModule();
