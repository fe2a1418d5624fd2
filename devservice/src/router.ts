import type { ServerResponse } from 'node:http';
import type { Reply, RouteRequest } from './http.ts';

// A handler either returns a Reply (sent as JSON) or writes the response itself (event streams,
// bytes) and returns nothing.
export type Handler = (req: RouteRequest, res: ServerResponse) => Reply | void | Promise<Reply | void>;

export interface Route {
  readonly method: string;
  readonly path: string;
  readonly handler: Handler;
}

export function route(method: string, path: string, handler: Handler): Route {
  return { method: method.toUpperCase(), path, handler };
}

type Segment = { literal: string } | { param: string };

interface CompiledRoute {
  route: Route;
  segments: Segment[];
}

export type Match =
  | { kind: 'found'; route: Route; params: Record<string, string> }
  | { kind: 'method-not-allowed'; allowed: string[] }
  | { kind: 'not-found' };

function splitPath(path: string): string[] {
  // "/a/b/" and "/a/b" are the same route; empty inner segments are kept so "/a//b" stays distinct.
  const trimmed = path.length > 1 && path.endsWith('/') ? path.slice(0, -1) : path;
  return trimmed.split('/').slice(1);
}

function compile(route: Route): CompiledRoute {
  if (!route.path.startsWith('/')) throw new Error(`route path must begin with "/": ${route.path}`);
  const segments = splitPath(route.path).map((part): Segment => {
    if (part.startsWith(':')) {
      const name = part.slice(1);
      if (!/^[A-Za-z_][A-Za-z0-9_]*$/.test(name)) throw new Error(`bad parameter name in ${route.path}`);
      return { param: name };
    }
    return { literal: part };
  });
  return { route, segments };
}

function decodeSegment(part: string): string | null {
  try {
    return decodeURIComponent(part);
  } catch {
    return null;
  }
}

export class Router {
  private readonly routes: CompiledRoute[] = [];

  add(...routes: Route[]): this {
    for (const r of routes) {
      const compiled = compile(r);
      const clash = this.routes.find(
        (other) => other.route.method === r.method && samePattern(other.segments, compiled.segments),
      );
      if (clash) throw new Error(`duplicate route ${r.method} ${r.path} (already ${clash.route.path})`);
      this.routes.push(compiled);
    }
    return this;
  }

  // `path` is the raw (still percent-encoded) path of the request, without its query.
  match(method: string, path: string): Match {
    const parts = splitPath(path);
    const allowed = new Set<string>();
    let best: { compiled: CompiledRoute; params: Record<string, string> } | null = null;
    for (const compiled of this.routes) {
      const params = matchSegments(compiled.segments, parts);
      if (!params) continue;
      if (compiled.route.method !== method) {
        allowed.add(compiled.route.method);
        continue;
      }
      // "/jobs/latest" wins over "/jobs/:id" whatever the order of registration.
      if (!best || moreSpecific(compiled.segments, best.compiled.segments)) best = { compiled, params };
    }
    if (best) return { kind: 'found', route: best.compiled.route, params: best.params };
    return allowed.size > 0 ? { kind: 'method-not-allowed', allowed: [...allowed] } : { kind: 'not-found' };
  }
}

function matchSegments(segments: Segment[], parts: string[]): Record<string, string> | null {
  if (segments.length !== parts.length) return null;
  const params: Record<string, string> = {};
  for (let i = 0; i < segments.length; i++) {
    const segment = segments[i]!;
    const part = parts[i]!;
    if ('literal' in segment) {
      if (segment.literal !== part) return null;
      continue;
    }
    const value = decodeSegment(part);
    // A parameter is never empty and never smuggles a "/" in through %2F.
    if (value === null || value === '' || value.includes('/')) return null;
    params[segment.param] = value;
  }
  return params;
}

// The first position where the two differ decides: a literal there beats a parameter.
function moreSpecific(a: Segment[], b: Segment[]): boolean {
  for (let i = 0; i < a.length; i++) {
    const aLiteral = 'literal' in a[i]!;
    const bLiteral = 'literal' in b[i]!;
    if (aLiteral !== bLiteral) return aLiteral;
  }
  return false;
}

function samePattern(a: Segment[], b: Segment[]): boolean {
  return (
    a.length === b.length &&
    a.every((s, i) => {
      const t = b[i]!;
      return 'literal' in s ? 'literal' in t && t.literal === s.literal : 'param' in t;
    })
  );
}
