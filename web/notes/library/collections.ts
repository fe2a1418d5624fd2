import type { Folder, LibraryPage, LibraryRequest } from '../types';

/** "all", "unfiled", "archived", or "folder:" followed by a folder id. */
export type Collection = string;

export type Scope = 'own' | 'shared';

// Every page request names its size: "Previous" steps back by exactly this
// much, whatever page size the service would pick on its own.
export const PAGE_SIZE = 50;

export const FOLDER_PREFIX = 'folder:';

export function folderCollection(folderId: string): Collection {
  return `${FOLDER_PREFIX}${folderId}`;
}

export function folderIdOf(collection: Collection): string | null {
  return collection.startsWith(FOLDER_PREFIX) ? collection.slice(FOLDER_PREFIX.length) : null;
}

export function collectionParams(collection: Collection): { view: string; folderId?: string } {
  const folderId = folderIdOf(collection);
  if (folderId !== null) return { view: 'all', folderId };
  if (collection === 'unfiled' || collection === 'archived') return { view: collection };
  return { view: 'all' };
}

export interface LibraryParams {
  scope?: 'shared';
  q?: string;
  view: string;
  folderId?: string;
  offset: number;
  limit: number;
}

export function initialParams(scope: Scope, collection: Collection): LibraryParams {
  return {
    ...(scope === 'shared' ? { scope: 'shared' as const } : {}),
    ...collectionParams(collection),
    offset: 0,
    limit: PAGE_SIZE,
  };
}

/** Whether stored parameters still describe the given library and collection. */
export function paramsFit(params: LibraryRequest, scope: Scope, collection: Collection): boolean {
  const expected = collectionParams(collection);
  return (
    (params.scope === 'shared') === (scope === 'shared') &&
    params.view === expected.view &&
    (params.folderId ?? undefined) === expected.folderId
  );
}

export function collectionTitle(
  collection: Collection,
  scope: Scope,
  folders: readonly Folder[] | undefined,
  allLabel?: string,
): string {
  const folderId = folderIdOf(collection);
  if (folderId !== null) return folders?.find((f) => f.id === folderId)?.name ?? 'Folder';
  if (collection === 'unfiled') return 'Unfiled';
  if (collection === 'archived') return 'Archived';
  return allLabel ?? (scope === 'shared' ? 'Shared with me' : 'All Notes');
}

export function searchPlaceholder(collection: Collection, scope: Scope, title: string): string {
  if (collection === 'all') return scope === 'shared' ? 'Search shared Notes' : 'Search notes';
  return `Search ${title}`;
}

export function pageRange(offset: number, page: Pick<LibraryPage, 'notes' | 'total'>): string {
  return `${offset + 1}–${offset + page.notes.length} of ${page.total}`;
}

export function previousOffset(offset: number): number {
  return Math.max(0, offset - PAGE_SIZE);
}
