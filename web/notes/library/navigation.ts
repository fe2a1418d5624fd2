import type { QueryClient } from '@tanstack/react-query';
import { notesQueryKeys } from '../queryKeys';
import type { LibraryParams, Scope } from './collections';

// Where the library was when a Note was opened from it, so "Back to Notes"
// lands on the same page, search and scroll position.

export interface NavigationEntry {
  request: LibraryParams;
  scrollY: number;
}

const ROOT = 'note-library-navigation';

/** The scope element of the key: the own library is `undefined`. */
export function navigationScope(scope: Scope): 'shared' | undefined {
  return scope === 'shared' ? 'shared' : undefined;
}

function key(userId: string | undefined, scope: Scope, historyKey: string) {
  return notesQueryKeys.libraryNavigation(userId, navigationScope(scope) as string, historyKey);
}

export function writeNavigationEntry(
  client: QueryClient,
  userId: string | undefined,
  scope: Scope,
  historyKey: string,
  entry: NavigationEntry,
): void {
  // Kept for the whole session: the cache would otherwise collect an entry
  // that no screen observes after a few minutes.
  client.setQueryDefaults([ROOT], { gcTime: Infinity, staleTime: Infinity });
  client.setQueryData(key(userId, scope, historyKey), entry);
}

export function readNavigationEntry(
  client: QueryClient,
  userId: string | undefined,
  scope: Scope,
  historyKey: string,
): NavigationEntry | undefined {
  const value = client.getQueryData<NavigationEntry>(key(userId, scope, historyKey));
  if (!value || typeof value !== 'object' || !value.request) return undefined;
  return value;
}
