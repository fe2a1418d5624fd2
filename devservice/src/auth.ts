import { randomBytes } from 'node:crypto';
import { ServiceError } from './errors.ts';
import type { RouteRequest } from './http.ts';
import { ensureSeeded } from './seed.ts';
import { defineStore, type ServiceState } from './state.ts';

export interface AuthUser {
  userId: string;
}

// Turns a bearer token into its user, or null when this verifier does not know the token.
// Verifiers are tried in order; the first that knows the token decides.
export type TokenVerifier = (token: string, state: ServiceState) => AuthUser | null | Promise<AuthUser | null>;

const BEARER = /^Bearer[ ]+([A-Za-z0-9._~+/-]+=*)[ ]*$/i;

function unauthorized(message: string): ServiceError {
  return new ServiceError(401, 'UNAUTHORIZED', message, null, { 'www-authenticate': 'Bearer' });
}

export async function requireUser(req: RouteRequest): Promise<AuthUser> {
  const header = req.headers.authorization;
  if (header === undefined || header === '') throw unauthorized('Authentication is required.');
  const match = BEARER.exec(header);
  if (!match) throw unauthorized('Authentication is required.');
  const token = match[1]!;
  for (const verify of req.service.verifiers) {
    const user = await verify(token, req.state);
    if (user) {
      ensureSeeded(req.state, user.userId);
      return user;
    }
  }
  throw unauthorized('Your session is not valid. Sign in again.');
}

// Tokens issued by the test control POST /__test/tokens: random, unguessable, forgotten on reset.
const devTokens = defineStore('auth.devTokens', () => new Map<string, string>());

export function issueDevToken(state: ServiceState, userId: string): string {
  const token = `dev_${randomBytes(32).toString('base64url')}`;
  state.get(devTokens).set(token, userId);
  return token;
}

export const devTokenVerifier: TokenVerifier = (token, state) => {
  const userId = state.get(devTokens).get(token);
  return userId === undefined ? null : { userId };
};
