import { useQuery, useQueryClient, type QueryClient, type QueryKey } from '@tanstack/react-query';
import { useCallback } from 'react';

// State the screens keep in the query cache instead of in a component, so it
// outlives the screen (an open investigation, the reading position of a
// brief). It is never stale and never collected: the cache's default would
// drop it five minutes after the last screen that showed it went away.

export const CLIENT_STATE_ROOTS = ['workstream-brief-view', 'workstream-investigation-live'] as const;

export const clientStateOptions = { staleTime: Infinity, gcTime: Infinity } as const;

const prepared = new WeakSet<QueryClient>();

/** Makes every entry under the client-state roots permanent, however it is first written. */
export function prepareClientState(client: QueryClient): void {
  if (prepared.has(client)) return;
  prepared.add(client);
  for (const root of CLIENT_STATE_ROOTS) client.setQueryDefaults([root], clientStateOptions);
}

export function readClientState<T>(client: QueryClient, key: QueryKey, initial: T): T {
  return client.getQueryData<T>(key) ?? initial;
}

export function writeClientState<T>(client: QueryClient, key: QueryKey, initial: T, update: (current: T) => T): T {
  prepareClientState(client);
  const next = update(readClientState(client, key, initial));
  client.setQueryData<T>(key, next);
  return next;
}

/** The state under `key` and a setter; `initial` is used until something was written. */
export function useClientState<T>(key: QueryKey, initial: T): [T, (update: (current: T) => T) => void] {
  const client = useQueryClient();
  prepareClientState(client);
  const query = useQuery({
    queryKey: key,
    queryFn: () => readClientState(client, key, initial),
    initialData: () => readClientState(client, key, initial),
    ...clientStateOptions,
  });
  const keyText = JSON.stringify(key);
  const set = useCallback(
    (update: (current: T) => T) => {
      writeClientState(client, key, initial, update);
    },
    // The key's content, not its identity, names the entry.
    // eslint-disable-next-line react-hooks/exhaustive-deps
    [client, keyText],
  );
  return [query.data as T, set];
}
