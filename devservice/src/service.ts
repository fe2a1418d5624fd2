import { createServer, type IncomingMessage, type Server, type ServerResponse } from 'node:http';
import type { AddressInfo } from 'node:net';
import type { TokenVerifier } from './auth.ts';
import { ServiceError, errorForStatus, notFound } from './errors.ts';
import { RouteRequest, sendError, sendJson, sleep, type ServiceContext } from './http.ts';
import { logRequest } from './requestLog.ts';
import { Router, type Route } from './router.ts';
import { delayFor, faultFor } from './scenario.ts';
import { ServiceState } from './state.ts';

// One area of the service (health, test controls, later auth, uploads, jobs …).
export interface RouteModule {
  readonly routes: readonly Route[];
  readonly verifiers?: readonly TokenVerifier[];
}

export const TEST_PREFIX = '/__test/';
export const HOST = '127.0.0.1';

export interface Service {
  readonly server: Server;
  readonly state: ServiceState;
  listen(port: number): Promise<number>;
  close(): Promise<void>;
}

export function createService(modules: readonly RouteModule[]): Service {
  const router = new Router();
  const verifiers: TokenVerifier[] = [];
  for (const module of modules) {
    router.add(...module.routes);
    verifiers.push(...(module.verifiers ?? []));
  }
  const context: ServiceContext = { state: new ServiceState(), verifiers };

  const server = createServer({ noDelay: true }, (req, res) => {
    handle(router, context, req, res).catch((err: unknown) => {
      // Only reached when answering itself failed; the client has gone or the socket broke.
      console.error('devservice: failed to answer a request:', err instanceof Error ? err.message : err);
      res.destroy();
    });
  });

  return {
    server,
    state: context.state,
    listen(port) {
      return new Promise((resolve, reject) => {
        server.once('error', reject);
        server.listen(port, HOST, () => {
          server.off('error', reject);
          resolve((server.address() as AddressInfo).port);
        });
      });
    },
    close() {
      return new Promise((resolve) => {
        server.close(() => resolve());
        // Event streams and slow answers would otherwise hold the close open.
        server.closeAllConnections();
      });
    },
  };
}

function splitTarget(target: string): { path: string; query: URLSearchParams } | null {
  const q = target.indexOf('?');
  const path = q < 0 ? target : target.slice(0, q);
  if (!path.startsWith('/')) return null;
  return { path, query: new URLSearchParams(q < 0 ? '' : target.slice(q + 1)) };
}

async function handle(
  router: Router,
  context: ServiceContext,
  req: IncomingMessage,
  res: ServerResponse,
): Promise<void> {
  const method = (req.method ?? 'GET').toUpperCase();
  const target = splitTarget(req.url ?? '/');
  if (!target) {
    sendError(res, new ServiceError(400, 'BAD_REQUEST', 'The request target must be a path.'));
    return;
  }
  const { path, query } = target;
  const isTestControl = path.startsWith(TEST_PREFIX);
  if (!isTestControl) logRequest(context.state, req, res, method, path, query);

  // Requests arrive from the native side, not from a browser, so no CORS headers are needed;
  // a preflight still gets a plain yes.
  if (method === 'OPTIONS') {
    res.writeHead(204);
    res.end();
    return;
  }

  const closed = new AbortController();
  res.once('close', () => {
    if (!res.writableFinished) closed.abort(new Error('client closed the connection'));
  });

  // Paths can hold identifiers that are secrets (share tokens), so failures name the pattern.
  let pattern = '(no route)';
  try {
    const match = router.match(method, path);
    if (match.kind === 'found') pattern = match.route.path;
    if (!isTestControl) {
      const keys = [`${method} ${path}`];
      if (match.kind === 'found' && match.route.path !== path) keys.push(`${method} ${match.route.path}`);
      const delay = delayFor(context.state, keys);
      if (delay > 0) await sleep(delay, closed.signal);
      const fault = faultFor(context.state, keys);
      if (fault) throw fault;
    }
    if (match.kind === 'not-found') throw notFound(`No route for ${method} ${path}.`);
    if (match.kind === 'method-not-allowed') {
      throw new ServiceError(
        405,
        'METHOD_NOT_ALLOWED',
        `${method} is not allowed on ${path}.`,
        { allowed: match.allowed },
        { allow: match.allowed.join(', ') },
      );
    }
    const request = new RouteRequest({
      raw: req,
      method,
      path,
      query,
      params: match.params,
      route: match.route.path,
      service: context,
      signal: closed.signal,
    });
    const reply = await match.route.handler(request, res);
    if (reply) sendJson(res, reply.status, reply.body, reply.headers);
    else if (!res.headersSent && !res.destroyed) {
      throw new Error(`route ${method} ${match.route.path} returned no answer`);
    }
  } catch (err) {
    if (closed.signal.aborted || res.destroyed) return;
    if (res.headersSent) {
      // Some of a stream is already out; the only honest signal left is a broken connection.
      res.destroy();
      return;
    }
    if (err instanceof ServiceError) {
      sendError(res, err);
      return;
    }
    console.error(`devservice: ${method} ${pattern} failed:`, err instanceof Error ? err.stack ?? err.message : err);
    sendError(res, errorForStatus(500));
  }
}
