import { createHash } from 'node:crypto';
import type { ServerResponse } from 'node:http';
import { Readable } from 'node:stream';
import { pipeline } from 'node:stream/promises';
import { devTokenVerifier, issueDevToken } from '../auth.ts';
import { badRequest } from '../errors.ts';
import { intParam, json, openEventStream, sleep, sseFrame, type RouteRequest } from '../http.ts';
import { pseudoRandomChunks } from '../pseudoRandom.ts';
import { clearRequestLog, loggedRequests } from '../requestLog.ts';
import { route } from '../router.ts';
import { applyScenario, MAX_DELAY_MS } from '../scenario.ts';
import { setSeeding } from '../seed.ts';
import type { RouteModule } from '../service.ts';
import { defineStore } from '../state.ts';

// Test controls: state, request log, scenario switches, tokens, and small endpoints that let the
// client's HTTP layers be tested (event streams, redirects, bytes, echo, slow answers).

const sseCounters = defineStore('test.sse', () => ({ closedEarly: 0 }));

const MAX_BYTES = 1024 * 1024 * 1024;
const EVENT_NAME = /^[A-Za-z0-9_.:-]{1,64}$/;
const LOOPBACK_HOSTS = new Set(['127.0.0.1', 'localhost', '[::1]']);

function issueToken(body: Record<string, unknown>, req: RouteRequest) {
  const userId = body.userId;
  if (typeof userId !== 'string' || userId.trim() === '' || userId.length > 200) {
    throw badRequest('userId must be a non-empty string of at most 200 characters.', { field: 'userId' });
  }
  return json({ token: issueDevToken(req.state, userId) });
}

async function streamEvents(req: RouteRequest, res: ServerResponse): Promise<void> {
  const count = intParam(req.query, 'count', { min: 0, max: 1000, fallback: 3 });
  const interval = intParam(req.query, 'interval', { min: 0, max: MAX_DELAY_MS, fallback: 300 });
  const event = req.query.get('event') ?? 'message';
  // A line break in the name would forge frames of its own.
  if (!EVENT_NAME.test(event)) {
    throw badRequest('event must be 1 to 64 letters, digits or "_.:-".', { parameter: 'event' });
  }
  const counters = req.state.get(sseCounters);
  res.once('close', () => {
    if (!res.writableFinished) counters.closedEarly += 1;
  });
  openEventStream(res);
  try {
    for (let n = 0; n < count; n++) {
      if (n > 0) await sleep(interval, req.signal);
      res.write(sseFrame(event, { n }));
    }
    res.end();
  } catch {
    // The client went away; the close handler above has counted it.
  }
}

function redirect(req: RouteRequest) {
  const to = req.query.get('to');
  if (!to) throw badRequest('The query parameter to is required.', { parameter: 'to' });
  if (!isLoopbackTarget(to)) {
    throw badRequest('to must be a path on this service or an http URL on a loopback address.', {
      parameter: 'to',
    });
  }
  return json({ location: to }, 302, { location: to });
}

// Only this machine is ever a redirect target, so a client that wrongly follows cannot leave it.
function isLoopbackTarget(to: string): boolean {
  if (to.startsWith('/')) return !to.startsWith('//') && !to.startsWith('/\\');
  try {
    const url = new URL(to);
    return (url.protocol === 'http:' || url.protocol === 'https:') && LOOPBACK_HOSTS.has(url.hostname);
  } catch {
    return false;
  }
}

async function bytes(req: RouteRequest, res: ServerResponse): Promise<void> {
  const size = intParam(req.query, 'size', { min: 0, max: MAX_BYTES });
  const seed = intParam(req.query, 'seed', { min: 0, max: 0xffffffff, fallback: 0 });
  res.writeHead(200, {
    'content-type': 'application/octet-stream',
    'content-length': String(size),
    'cache-control': 'no-store',
  });
  try {
    await pipeline(Readable.from(pseudoRandomChunks(size, seed)), res);
  } catch {
    // The client stopped reading; nothing more to send.
  }
}

async function echo(req: RouteRequest) {
  const body = await req.body();
  const names: string[] = [];
  for (let i = 0; i < req.raw.rawHeaders.length; i += 2) names.push(req.raw.rawHeaders[i]!.toLowerCase());
  return json({
    method: req.method,
    headers: names,
    sha256: createHash('sha256').update(body).digest('hex'),
    length: body.length,
  });
}

async function slow(req: RouteRequest) {
  const ms = intParam(req.query, 'ms', { min: 0, max: MAX_DELAY_MS });
  await sleep(ms, req.signal);
  return json({ ok: true, ms });
}

export const testControls: RouteModule = {
  verifiers: [devTokenVerifier],
  routes: [
    route('POST', '/__test/reset', (req) => {
      req.state.reset();
      return json({ ok: true });
    }),
    route('POST', '/__test/seed', async (req) => {
      const body = await req.jsonObject();
      if (typeof body.enabled !== 'boolean') throw badRequest('enabled must be true or false.', { field: 'enabled' });
      setSeeding(req.state, body.enabled);
      return json({ ok: true, enabled: body.enabled });
    }),
    route('GET', '/__test/requests', (req) => json({ requests: loggedRequests(req.state) })),
    route('DELETE', '/__test/requests', (req) => {
      clearRequestLog(req.state);
      return json({ ok: true });
    }),
    route('POST', '/__test/scenario', async (req) =>
      json({ scenario: applyScenario(req.state, await req.jsonObject()) }),
    ),
    route('POST', '/__test/tokens', async (req) => issueToken(await req.jsonObject(), req)),
    route('GET', '/__test/sse', streamEvents),
    route('GET', '/__test/sse-closed', (req) => json({ closed: req.state.get(sseCounters).closedEarly })),
    route('GET', '/__test/redirect', redirect),
    route('GET', '/__test/bytes', bytes),
    ...['POST', 'PUT', 'PATCH', 'DELETE'].map((method) => route(method, '/__test/echo', echo)),
    route('GET', '/__test/slow', slow),
  ],
};
