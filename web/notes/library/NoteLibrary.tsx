import { keepPreviousData, useQuery, useQueryClient } from '@tanstack/react-query';
import { FolderCog, Plus } from 'lucide-react';
import { useCallback, useEffect, useMemo, useRef, useState, type MouseEvent, type ReactNode } from 'react';
import { Link, useLocation } from 'react-router';
import { billingQueryKey, getBilling } from '../../account';
import { useQuorviAuth } from '../../auth';
import { Button, ContentLoading, ErrorAlert, LibrarySection, SearchInput, ViewToggle, cn, type LibraryView } from '../../kit';
import { errorText } from '../../shell/errorText';
import { newNotePath } from '../../shell/links';
import { getNoteLibrary, organizeNotes } from '../endpoints';
import {
  FolderAllowance,
  FolderEditor,
  ManageFolders,
  RemoveFolderDialog,
  currentFigure,
  figureFromBilling,
  limitReached,
  type EditedFolder,
  type FolderFigure,
  type RememberedFigure,
} from '../folders';
import { forgetLatestJob } from '../latestJob';
import { notesQueryKeys } from '../queryKeys';
import { clearSharedNotePassage, writeSharedNotePassage } from '../sharedPassage';
import type { Folder, LibraryNote, LibraryPage, LibraryScope } from '../types';
import { isSearchMatch, noteTitle } from './cardText';
import {
  collectionTitle,
  folderCollection,
  folderIdOf,
  initialParams,
  pageRange,
  paramsFit,
  previousOffset,
  searchPlaceholder,
  type Collection,
  type LibraryParams,
  type Scope,
} from './collections';
import { librarySections } from './dateGroups';
import { readLayout, saveLayout } from './layoutPreference';
import { DeleteNoteDialog, MoveNotesDialog } from './LibraryDialogs';
import { readNavigationEntry, writeNavigationEntry } from './navigation';
import { NoteCard, type NoteCardProps } from './NoteCard';
import { SelectionBar } from './SelectionBar';

export const SEARCH_DELAY_MS = 250;

export interface DesktopCollection {
  value: Collection;
  onChange: (collection: Collection) => void;
}

export interface NoteLibraryProps {
  scope: Scope;
  collection: DesktopCollection;
  /** Replaces the standard card; given the card's props. */
  renderCard?: (props: NoteCardProps) => ReactNode;
  /** Adds Notes to a Workstream; without it the library offers no such action. */
  onAddToWorkstream?: (jobIds: string[]) => void;
  compact?: boolean;
  toolbarAction?: ReactNode;
  /** Told of every change of the selection, for panels that work on the selected Notes. */
  onSelectionChange?: (jobIds: string[]) => void;
}

export function changeErrorText(error: unknown): string {
  return error instanceof Error && error.message !== '' ? error.message : 'Please try again.';
}

function isPlainPrimaryClick(event: MouseEvent): boolean {
  return event.button === 0 && !event.metaKey && !event.ctrlKey && !event.shiftKey && !event.altKey;
}

export function NoteLibrary({
  scope,
  collection,
  renderCard,
  onAddToWorkstream,
  compact = false,
  toolbarAction,
  onSelectionChange,
}: NoteLibraryProps) {
  const { userId, getToken } = useQuorviAuth();
  const client = useQueryClient();
  const location = useLocation();
  const shared = scope === 'shared';
  const apiScope: LibraryScope | undefined = shared ? 'shared' : undefined;

  // Coming back from a Note opened here: the page, search and place it was left at.
  const [restored] = useState(() => {
    const entry = readNavigationEntry(client, userId, scope, location.key);
    return entry && paramsFit(entry.request, scope, collection.value) ? entry : undefined;
  });
  const [params, setParams] = useState<LibraryParams>(() =>
    restored ? { ...initialParams(scope, collection.value), ...restored.request, ...initialLimit() } : initialParams(scope, collection.value),
  );
  const [searchText, setSearchText] = useState(restored?.request.q ?? '');
  const [layout, setLayout] = useState<LibraryView>(readLayout);
  const [selected, setSelected] = useState<string[]>([]);
  const [menuFor, setMenuFor] = useState<string | null>(null);
  const [deleting, setDeleting] = useState<LibraryNote | null>(null);
  const [moving, setMoving] = useState<string[] | null>(null);
  const [editingFolder, setEditingFolder] = useState<EditedFolder | null>(null);
  const [removingFolder, setRemovingFolder] = useState<Folder | null>(null);
  const [managing, setManaging] = useState(false);
  const [allowance, setAllowance] = useState<{ open: boolean; anchor: HTMLElement | null }>({ open: false, anchor: null });
  const [remembered, setRemembered] = useState<RememberedFigure | null>(null);
  const [changeError, setChangeError] = useState<string | null>(null);
  const gateAnchor = useRef<HTMLElement | null>(null);
  const pendingScroll = useRef<number | null>(restored ? restored.scrollY : null);

  const library = useQuery({
    queryKey: notesQueryKeys.noteLibrary(userId, params),
    queryFn: ({ signal }) => getNoteLibrary(getToken, params, signal),
    enabled: Boolean(userId),
    placeholderData: keepPreviousData,
    ...(shared ? { gcTime: 0 } : {}),
  });
  const billing = useQuery({
    queryKey: billingQueryKey(userId),
    queryFn: () => getBilling(getToken),
    enabled: Boolean(userId),
    staleTime: 0,
    refetchOnMount: 'always',
  });
  const figure: FolderFigure | null = currentFigure(
    billing.data ? figureFromBilling(billing.data) : null,
    remembered,
    userId,
    billing.dataUpdatedAt,
  );

  const page: LibraryPage | undefined = library.data;
  const listReady = library.isSuccess && !library.isPlaceholderData;
  const folders = page?.folders ?? [];
  const title = collectionTitle(collection.value, scope, page?.folders);
  const searching = Boolean(params.q);

  useEffect(() => onSelectionChange?.(selected), [selected, onSelectionChange]);

  useEffect(() => {
    if (!listReady || pendingScroll.current === null) return;
    const y = pendingScroll.current;
    pendingScroll.current = null;
    const frame = requestAnimationFrame(() => window.scrollTo(0, y));
    return () => cancelAnimationFrame(frame);
  }, [listReady]);

  // The search applies a moment after the last keystroke.
  useEffect(() => {
    const q = searchText.trim();
    if (q === (params.q ?? '')) return;
    const timer = setTimeout(() => {
      setParams((current) => ({ ...current, q: q === '' ? undefined : q, offset: 0 }));
      setSelected([]);
      setMenuFor(null);
    }, SEARCH_DELAY_MS);
    return () => clearTimeout(timer);
  }, [searchText, params.q]);

  const refresh = useCallback(() => {
    for (const root of ['note-library', 'jobs', 'note-workstreams', 'billing-me']) {
      void client.invalidateQueries({ queryKey: [root, userId] });
    }
  }, [client, userId]);

  const afterChange = () => {
    setMoving(null);
    setSelected([]);
    setMenuFor(null);
    setChangeError(null);
    refresh();
  };

  const organize = async (change: Parameters<typeof organizeNotes>[1]) => {
    try {
      await organizeNotes(getToken, change, apiScope);
      afterChange();
    } catch (caught) {
      setChangeError(changeErrorText(caught));
    }
  };

  const setOffset = (offset: number) => {
    setParams((current) => ({ ...current, offset }));
    setSelected([]);
  };

  const onOpen = (note: LibraryNote | null) => (event: MouseEvent<HTMLAnchorElement>, kind: 'note' | 'workstream') => {
    writeNavigationEntry(client, userId, scope, location.key, { request: params, scrollY: window.scrollY });
    if (kind !== 'note' || !note?.shareToken) return;
    if (isPlainPrimaryClick(event) && isSearchMatch(note.match) && userId) {
      writeSharedNotePassage({ token: note.shareToken, userId, match: note.match, updatedAt: note.job.updatedAt });
    } else {
      clearSharedNotePassage();
    }
  };

  const askNewFolder = (anchor: HTMLElement) => {
    gateAnchor.current = anchor;
    if (limitReached(figure)) setAllowance({ open: true, anchor });
    else setEditingFolder({ name: '' });
  };

  const notes = page?.notes ?? [];
  const sections = useMemo(() => librarySections(notes, searching, new Date()), [notes, searching]);
  const selectedNotes = notes.filter((n) => selected.includes(n.job.id));

  const dialogs = (
    <>
      {editingFolder ? (
        <FolderEditor
          folder={editingFolder}
          scope={apiScope}
          onClose={() => setEditingFolder(null)}
          onSaved={() => {
            setEditingFolder(null);
            refresh();
          }}
          onLimitReached={(limitFigure) => {
            setEditingFolder(null);
            setRemembered({ figure: limitFigure, userId, billingUpdatedAt: billing.dataUpdatedAt });
            setAllowance({ open: true, anchor: gateAnchor.current });
            void client.invalidateQueries({ queryKey: ['billing-me', userId] });
          }}
        />
      ) : null}
      {removingFolder ? (
        <RemoveFolderDialog
          folder={removingFolder}
          scope={apiScope}
          onClose={() => setRemovingFolder(null)}
          onRemoved={(folderId) => {
            setRemovingFolder(null);
            refresh();
            if (folderIdOf(collection.value) === folderId) collection.onChange('unfiled');
          }}
        />
      ) : null}
      <FolderAllowance
        figure={figure}
        open={allowance.open}
        anchor={allowance.anchor}
        onOpenChange={(open) => setAllowance((current) => ({ ...current, open }))}
      />
      {moving ? (
        <MoveNotesDialog jobIds={moving} folders={folders} scope={apiScope} onClose={() => setMoving(null)} onMoved={afterChange} />
      ) : null}
      {deleting ? (
        <DeleteNoteDialog
          jobId={deleting.job.id}
          title={noteTitle(deleting.job)}
          onClose={() => setDeleting(null)}
          onDeleted={(jobId) => {
            setDeleting(null);
            forgetLatestJob(jobId, userId);
            setSelected((ids) => ids.filter((id) => id !== jobId));
            setMenuFor(null);
            refresh();
          }}
        />
      ) : null}
    </>
  );

  if (managing) {
    return (
      <div className="mx-auto w-full max-w-4xl p-6">
        <ManageFolders
          folders={folders}
          scope={apiScope}
          onBack={() => setManaging(false)}
          onOpenFolder={(folderId) => {
            setManaging(false);
            collection.onChange(folderCollection(folderId));
          }}
          onNewFolder={askNewFolder}
          onRename={(folder) => setEditingFolder({ id: folder.id, name: folder.name })}
          onRemove={setRemovingFolder}
          onSaved={refresh}
        />
        {dialogs}
      </div>
    );
  }

  const card = (note: LibraryNote) => {
    const id = note.job.id;
    const props: NoteCardProps = {
      note,
      shared,
      layout,
      selected: selected.includes(id),
      onSelectedChange: (on) => setSelected((ids) => (on ? [...ids.filter((x) => x !== id), id] : ids.filter((x) => x !== id))),
      menuOpen: menuFor === id,
      onMenuToggle: () => setMenuFor((open) => (open === id ? null : id)),
      onMenuClose: () => setMenuFor((open) => (open === id ? null : open)),
      onPin: () => void organize({ jobIds: [id], pinned: !note.pinnedAt }),
      onArchive: () => void organize({ jobIds: [id], archived: !note.archivedAt }),
      onMove: () => setMoving([id]),
      onDelete: () => setDeleting(note),
      onAddToWorkstream: onAddToWorkstream ? () => onAddToWorkstream([id]) : undefined,
      linkState: {
        ...(isSearchMatch(note.match) ? { libraryMatch: note.match } : {}),
        libraryUpdatedAt: note.job.updatedAt,
        libraryReturnKey: location.key,
      },
      onOpen: onOpen(note),
    };
    return <li key={id}>{renderCard ? renderCard(props) : <NoteCard {...props} />}</li>;
  };

  const showPaging = page && (params.offset > 0 || page.nextOffset !== null);
  const empty = listReady && notes.length === 0;

  return (
    <div className={cn('mx-auto flex w-full max-w-6xl flex-col gap-5', compact ? 'p-4' : 'p-6')}>
      <header className="flex flex-col gap-3">
        <div className="flex flex-wrap items-baseline justify-between gap-2">
          <h1 className="text-2xl font-semibold text-primary-text">{title}</h1>
          {page ? (
            <p className="text-sm text-muted-text">
              {page.total} {page.total === 1 ? 'Note' : 'Notes'}
            </p>
          ) : null}
        </div>
        <div className="flex flex-wrap items-center gap-2">
          <SearchInput
            ariaLabel="Search notes"
            placeholder={searchPlaceholder(collection.value, scope, title)}
            clearLabel="Clear note search"
            value={searchText}
            onChange={setSearchText}
            className="min-w-56 flex-1"
          />
          <Button variant="ghost" size="icon" aria-label="Manage folders" title="Manage folders" onClick={() => setManaging(true)}>
            <FolderCog aria-hidden="true" className="size-4" />
          </Button>
          <ViewToggle
            ariaLabel="Note library layout"
            view={layout}
            onChange={(view) => {
              setLayout(view);
              saveLayout(view);
            }}
          />
          {toolbarAction}
        </div>
      </header>

      {changeError ? <ErrorAlert title="Change not saved" description={changeError} /> : null}

      {selectedNotes.length > 0 ? (
        <SelectionBar
          notes={selectedNotes}
          shared={shared}
          onClear={() => setSelected([])}
          onMove={() => setMoving(selectedNotes.map((n) => n.job.id))}
          onArchive={(archived) => void organize({ jobIds: selectedNotes.map((n) => n.job.id), archived })}
          onAddToWorkstream={onAddToWorkstream}
        />
      ) : null}

      {library.isError && (!page || library.isPlaceholderData) ? (
        <LoadFailure message={errorText(library.error)} onRetry={() => void library.refetch()} />
      ) : !listReady ? (
        <ContentLoading label="Loading notes" shape="rows" />
      ) : empty ? (
        <EmptyLibrary q={params.q} shared={shared} page={page!} title={title} />
      ) : (
        <div className="flex flex-col gap-6">
          {sections.map((section) => (
            <LibrarySection key={section.key} label={section.label} view={layout}>
              {section.items.map(card)}
            </LibrarySection>
          ))}
        </div>
      )}

      {showPaging ? (
        <nav aria-label="Note pages" className="flex items-center justify-between gap-3 border-t border-border pt-4">
          <Button variant="secondary" disabled={params.offset === 0 || !listReady} onClick={() => setOffset(previousOffset(params.offset))}>
            Previous
          </Button>
          <p className="text-sm text-secondary-text">{listReady ? pageRange(params.offset, page) : ''}</p>
          <Button
            variant="secondary"
            disabled={page.nextOffset === null || !listReady}
            onClick={() => page.nextOffset !== null && setOffset(page.nextOffset)}
          >
            Next
          </Button>
        </nav>
      ) : null}
      {dialogs}
    </div>
  );
}

function initialLimit() {
  // Whatever was stored, pages keep their one size.
  return { limit: initialParams('own', 'all').limit };
}

function LoadFailure({ message, onRetry }: { message: string; onRetry: () => void }) {
  return (
    <div className="flex flex-col items-start gap-3">
      <ErrorAlert title="Notes unavailable" description={message} />
      <Button variant="secondary" onClick={onRetry}>
        Retry
      </Button>
    </div>
  );
}

function EmptyLibrary({ q, shared, page, title }: { q?: string; shared: boolean; page: LibraryPage; title: string }) {
  const nothingAtAll = page.counts.all + page.counts.archived === 0;
  const heading = q
    ? `No Notes match “${q}”`
    : nothingAtAll
      ? shared
        ? 'No shared Notes yet'
        : 'No notes yet'
      : `No Notes in ${title}`;
  const text = q
    ? 'Try another word or phrase.'
    : shared
      ? 'Notes shared with your email will appear here.'
      : 'Record, upload audio, or add text or a document.';
  return (
    <div className="flex flex-col items-center gap-3 rounded-lg border border-dashed border-border bg-card px-6 py-12 text-center">
      <h2 className="text-lg font-semibold text-primary-text">{heading}</h2>
      <p className="max-w-md text-sm text-secondary-text">{text}</p>
      {!shared ? (
        <Button asChild>
          <Link to={newNotePath()}>
            <Plus aria-hidden="true" className="size-4" />
            New Note
          </Link>
        </Button>
      ) : null}
    </div>
  );
}
