import { useInfiniteQuery, useQuery } from '@tanstack/react-query';
import { Archive, Folder as FolderIcon, Inbox, Search } from 'lucide-react';
import { useEffect, useState, type MouseEvent, type ReactNode } from 'react';
import { Link, useLocation } from 'react-router';
import { useQuorviAuth } from '../../auth';
import { Button, cn } from '../../kit';
import { getNoteLibrary } from '../endpoints';
import { notesQueryKeys } from '../queryKeys';
import { cleanDisplayText } from '../results/text';
import { clearSharedNotePassage, writeSharedNotePassage } from '../sharedPassage';
import type { LibraryNote } from '../types';
import { UNTITLED, isSearchMatch, modeLabel, notePath } from './cardText';
import { collectionParams, collectionTitle, folderCollection, type Collection } from './collections';
import { SEARCH_DELAY_MS } from './NoteLibrary';

export const SIDEBAR_PAGE_SIZE = 30;

export interface NoteSidebarProps {
  shared: boolean;
  /** A Note is open: the sidebar also lists the collection's Notes. */
  showNotes: boolean;
  collection: Collection;
  onCollectionChange: (collection: Collection) => void;
}

export function NoteSidebar({ shared, showNotes, collection, onCollectionChange }: NoteSidebarProps) {
  const { userId, getToken } = useQuorviAuth();
  const scopeName = shared ? 'shared' : 'own';
  const [finding, setFinding] = useState(false);
  const [filter, setFilter] = useState('');
  const summary = useQuery({
    queryKey: notesQueryKeys.sidebarFolders(userId, scopeName),
    queryFn: ({ signal }) => getNoteLibrary(getToken, { scope: shared ? 'shared' : undefined, limit: 1 }, signal),
    enabled: Boolean(userId),
  });
  const folders = summary.data?.folders ?? [];
  const needle = filter.trim().toLocaleLowerCase();
  const shownFolders = folders.filter((f) => f.name.toLocaleLowerCase().includes(needle));

  const row = (value: Collection, label: string, count: number | undefined, icon: ReactNode) => {
    const current = collection === value;
    return (
      <li key={value}>
        <button
          type="button"
          aria-current={current ? 'true' : undefined}
          onClick={() => onCollectionChange(value)}
          className={cn(
            'flex h-8 w-full items-center gap-2 rounded-md px-2 text-left text-sm text-secondary-text hover:bg-soft-surface hover:text-primary-text',
            current && 'bg-soft-surface font-medium text-primary-text',
          )}
        >
          <span aria-hidden="true" className="shrink-0 text-muted-text">
            {icon}
          </span>
          <span className="min-w-0 flex-1 truncate">{label}</span>
          <span className="text-xs text-muted-text">{count ?? 0}</span>
        </button>
      </li>
    );
  };

  return (
    <div className="flex min-h-0 flex-1 flex-col overflow-y-auto border-t border-border px-3 py-3">
      <section aria-labelledby="sidebar-folders-heading" className="flex flex-col gap-1">
        <div className="flex items-center justify-between px-2">
          <h2 id="sidebar-folders-heading" className="text-xs font-semibold tracking-wider text-muted-text uppercase">
            Folders
          </h2>
          <Button
            variant="ghost"
            size="icon"
            className="size-7 sm:size-7"
            aria-label="Find folder"
            title="Find folder"
            aria-pressed={finding}
            onClick={() => {
              setFinding((on) => !on);
              setFilter('');
            }}
          >
            <Search aria-hidden="true" className="size-3.5" />
          </Button>
        </div>
        {finding ? (
          <input
            type="search"
            autoFocus
            aria-label="Search folders"
            placeholder="Search folders"
            value={filter}
            onChange={(event) => setFilter(event.target.value)}
            className="mx-1 h-8 rounded-md border border-border bg-card px-2 text-sm focus-visible:outline-2 focus-visible:outline-insight-teal"
          />
        ) : null}
        {summary.isError ? (
          <Button variant="ghost" size="sm" className="justify-start" onClick={() => void summary.refetch()}>
            Retry folders
          </Button>
        ) : (
          <ul className="flex flex-col gap-0.5">
            {shownFolders.map((folder) =>
              row(folderCollection(folder.id), folder.name, folder.noteCount, <FolderIcon className="size-4" />),
            )}
            {needle !== '' && shownFolders.length === 0 && summary.isSuccess ? (
              <li className="px-2 py-1 text-sm text-muted-text">No matching folders.</li>
            ) : null}
            {needle === '' && summary.isSuccess ? (
              <>
                {row('unfiled', 'Unfiled', summary.data.counts.unfiled, <Inbox className="size-4" />)}
                {row('archived', 'Archived', summary.data.counts.archived, <Archive className="size-4" />)}
              </>
            ) : null}
          </ul>
        )}
      </section>
      {showNotes ? (
        <SidebarNotes
          shared={shared}
          collection={collection}
          title={collectionTitle(collection, shared ? 'shared' : 'own', folders, shared ? 'Shared notes' : 'My Notes')}
        />
      ) : null}
    </div>
  );
}

function SidebarNotes({ shared, collection, title }: { shared: boolean; collection: Collection; title: string }) {
  const { userId, getToken } = useQuorviAuth();
  const { pathname } = useLocation();
  const [text, setText] = useState('');
  const [search, setSearch] = useState('');

  useEffect(() => {
    const timer = setTimeout(() => setSearch(text.trim()), SEARCH_DELAY_MS);
    return () => clearTimeout(timer);
  }, [text]);

  const notes = useInfiniteQuery({
    queryKey: notesQueryKeys.sidebarNotes(userId, shared ? 'shared' : 'own', collection, search),
    queryFn: ({ pageParam, signal }) =>
      getNoteLibrary(
        getToken,
        {
          scope: shared ? 'shared' : undefined,
          ...collectionParams(collection),
          q: search || undefined,
          limit: SIDEBAR_PAGE_SIZE,
          offset: pageParam,
        },
        signal,
      ),
    initialPageParam: 0,
    getNextPageParam: (last) => last.nextOffset ?? undefined,
    enabled: Boolean(userId),
  });

  const open = (note: LibraryNote) => (event: MouseEvent<HTMLAnchorElement>) => {
    if (!note.shareToken) return;
    const plain = event.button === 0 && !event.metaKey && !event.ctrlKey && !event.shiftKey && !event.altKey;
    if (plain && isSearchMatch(note.match) && userId) {
      writeSharedNotePassage({ token: note.shareToken, userId, match: note.match, updatedAt: note.job.updatedAt });
    } else {
      clearSharedNotePassage();
    }
  };

  const rows = notes.data?.pages.flatMap((page) => page.notes) ?? [];
  const total = notes.data?.pages[0]?.total;

  return (
    <section aria-labelledby="sidebar-notes-heading" className="mt-4 flex flex-col gap-2 border-t border-border pt-3">
      <h2 id="sidebar-notes-heading" className="truncate px-2 text-xs font-semibold tracking-wider text-muted-text uppercase">
        {title}
      </h2>
      <input
        type="search"
        aria-label="Search notes"
        placeholder="Search notes"
        value={text}
        onChange={(event) => setText(event.target.value)}
        className="mx-1 h-8 rounded-md border border-border bg-card px-2 text-sm focus-visible:outline-2 focus-visible:outline-insight-teal"
      />
      {notes.isPending ? (
        <p role="status" className="px-2 text-sm text-muted-text">
          Loading notes…
        </p>
      ) : notes.isError && rows.length === 0 ? (
        <Button variant="ghost" size="sm" className="justify-start" onClick={() => void notes.refetch()}>
          Try again
        </Button>
      ) : total === 0 ? (
        <p className="px-2 text-sm text-muted-text">{search ? 'No matching notes.' : 'No notes here yet.'}</p>
      ) : (
        <ul className="flex flex-col gap-0.5">
          {rows.map((note) => {
            const to = notePath(note);
            const current = pathname === to || pathname === decodeURIComponent(to) || pathname.startsWith(`${to}/`);
            return (
              <li key={note.job.id}>
                <Link
                  to={to}
                  state={{
                    ...(isSearchMatch(note.match) ? { libraryMatch: note.match } : {}),
                    libraryUpdatedAt: note.job.updatedAt,
                  }}
                  aria-current={current ? 'page' : undefined}
                  onClick={open(note)}
                  className={cn(
                    'flex flex-col rounded-md px-2 py-1.5 text-sm hover:bg-soft-surface',
                    current && 'bg-soft-surface',
                  )}
                >
                  <span className={cn('truncate text-primary-text', current && 'font-semibold')}>
                    {cleanDisplayText(note.job.title, UNTITLED)}
                  </span>{' '}
                  <span className="text-xs text-muted-text">
                    {modeLabel(note.job.mode)} · {new Date(note.job.createdAt).toLocaleDateString(undefined, { month: 'short', day: 'numeric' })}
                  </span>
                </Link>
              </li>
            );
          })}
        </ul>
      )}
      {notes.hasNextPage ? (
        <Button variant="ghost" size="sm" disabled={notes.isFetchingNextPage} onClick={() => void notes.fetchNextPage()}>
          More notes
        </Button>
      ) : null}
    </section>
  );
}
