// What the cases' in-page services share: a signed-in user and the service's event framing.
import type { AuthSession } from '../../auth';

export const BENCH_SESSION: AuthSession = {
  isLoaded: true,
  isSignedIn: true,
  userId: 'user_bench',
  getToken: async () => 'tok_bench',
  accountDisplayName: 'Bench User',
  accountEmail: 'bench@example.test',
  accountImageUrl: null,
  hasClerk: false,
  hasDevAuth: false,
  signOut: async () => {},
};

/** The same user with no name or address, as a fresh account shows. */
export const UNNAMED_BENCH_SESSION: AuthSession = { ...BENCH_SESSION, accountDisplayName: null, accountEmail: null };

/** One server-sent event as the service writes it. */
export const sseFrame = (event: string, data: unknown) => `event: ${event}\ndata: ${JSON.stringify(data)}\n\n`;
