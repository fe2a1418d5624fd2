import { useInfiniteQuery, useQueryClient } from '@tanstack/react-query';
import { History, LoaderCircle, MoreHorizontal, Plus, X } from 'lucide-react';
import {
  useCallback,
  useEffect,
  useLayoutEffect,
  useRef,
  useState,
  type CSSProperties,
  type KeyboardEvent,
  type ReactNode,
} from 'react';
import { createPortal } from 'react-dom';
import { useQuorviAuth } from '../../auth';
import { Alert, Button, Modal, cn } from '../../kit';
import { deleteConversation, getConversation, listConversations } from '../conversations';
import { useHistoryLayout } from '../panel/HistoryLayout';
import { historyPopoverPlacement } from '../panel/popoverPlacement';
import { useWideHistory } from '../panel/useMediaQuery';
import type { Conversation, ConversationSummary } from '../types';
import { hasPendingTurn, mergeOlderTurns } from './mergeTurns';

export interface AssistantConversationProps {
  scope: string;
  jobId?: string | null;
  sharedNoteToken?: string | null;
  projectId?: string | null;
  threadId?: string | null;
  selectedId?: string | null;
  refreshRevision?: number;
  onNew: () => void;
  onSelect: (conversation: Conversation) => void;
}

export const CONVERSATIONS_ROOT = 'assistant-conversations';
export const PENDING_REFRESH_MS = 2_000;

export function conversationsQueryKey(p: {
  scope: string;
  jobId?: string | null;
  projectId?: string | null;
  threadId?: string | null;
  sharedNoteToken?: string | null;
}) {
  return [CONVERSATIONS_ROOT, p.scope, p.jobId ?? null, p.projectId ?? null, p.threadId ?? null, p.sharedNoteToken ?? null] as const;
}

function messageOf(error: unknown, fallback = 'Something went wrong.'): string {
  return error instanceof Error && error.message ? error.message : fallback;
}

function shortDate(value: string): string {
  const date = new Date(value);
  return Number.isNaN(date.getTime()) ? '' : date.toLocaleDateString(undefined, { month: 'short', day: 'numeric' });
}

export function AssistantConversation({
  scope,
  jobId,
  sharedNoteToken,
  projectId,
  threadId,
  selectedId,
  refreshRevision,
  onNew,
  onSelect,
}: AssistantConversationProps) {
  const { getToken } = useQuorviAuth();
  const queryClient = useQueryClient();
  const layout = useHistoryLayout();
  const windowWide = useWideHistory();
  const inSidebar = Boolean(layout?.wide);
  const [localOpen, setLocalOpen] = useState(false);
  const historyOpen = layout ? layout.open : localOpen;
  const setHistoryOpen = layout ? layout.setOpen : setLocalOpen;

  const [openConversation, setOpenConversation] = useState<Conversation | null>(null);
  const [opening, setOpening] = useState(false);
  const [olderLoading, setOlderLoading] = useState(false);
  const [menuRow, setMenuRow] = useState<string | null>(null);
  const [confirmRow, setConfirmRow] = useState<string | null>(null);
  const [deleting, setDeleting] = useState(false);
  const [actionError, setActionError] = useState<string | null>(null);
  const revision = useRef(0);
  const mounted = useRef(true);
  const historyButton = useRef<HTMLButtonElement>(null);
  const controls = useRef<HTMLDivElement>(null);
  const listRegion = useRef<HTMLDivElement | null>(null);
  const callbacks = useRef({ onNew, onSelect });
  useLayoutEffect(() => {
    callbacks.current = { onNew, onSelect };
  });
  useEffect(() => {
    mounted.current = true;
    return () => {
      mounted.current = false;
    };
  }, []);

  const queryKey = conversationsQueryKey({ scope, jobId, projectId, threadId, sharedNoteToken });
  const list = useInfiniteQuery({
    queryKey,
    queryFn: ({ pageParam }) =>
      listConversations(getToken, { scope, jobId, projectId, threadId, sharedNoteToken, cursor: pageParam }),
    initialPageParam: null as string | null,
    getNextPageParam: (last) => (typeof last.nextCursor === 'string' && last.nextCursor ? last.nextCursor : undefined),
    enabled: historyOpen,
    // A shared Note's chats are not kept once nothing shows them.
    ...(sharedNoteToken ? { gcTime: 0 } : {}),
  });

  // The sidebar shows new chats and changed titles as soon as a turn finishes.
  const firstRefresh = useRef(true);
  useEffect(() => {
    if (firstRefresh.current) {
      firstRefresh.current = false;
      return;
    }
    if (layout) void queryClient.invalidateQueries({ queryKey });
    // eslint-disable-next-line react-hooks/exhaustive-deps
  }, [selectedId, refreshRevision]);

  const closeHistory = useCallback(
    (returnFocus = true) => {
      setMenuRow(null);
      setConfirmRow(null);
      if (inSidebar) return;
      setHistoryOpen(false);
      if (returnFocus) requestAnimationFrame(() => historyButton.current?.focus());
    },
    [inSidebar, setHistoryOpen],
  );

  const openChat = async (id: string) => {
    const mine = ++revision.current;
    setOpening(true);
    setActionError(null);
    try {
      const conversation = await getConversation(getToken, id);
      if (!mounted.current || mine !== revision.current) return;
      setOpenConversation(conversation);
      closeHistory();
      callbacks.current.onSelect(conversation);
    } catch (error) {
      if (mounted.current && mine === revision.current) setActionError(messageOf(error));
    } finally {
      if (mounted.current && mine === revision.current) setOpening(false);
    }
  };

  // Turns still being answered are followed until they finish.
  useEffect(() => {
    if (!openConversation || !hasPendingTurn(openConversation)) return;
    const mine = revision.current;
    const id = openConversation.id;
    let timer: ReturnType<typeof setTimeout>;
    let stopped = false;
    const refresh = () => {
      timer = setTimeout(async () => {
        try {
          const conversation = await getConversation(getToken, id);
          if (stopped || mine !== revision.current) return;
          setOpenConversation(conversation);
          callbacks.current.onSelect(conversation);
        } catch {
          if (!stopped) refresh();
        }
      }, PENDING_REFRESH_MS);
    };
    refresh();
    return () => {
      stopped = true;
      clearTimeout(timer);
    };
  }, [openConversation, getToken]);

  const loadOlderTurns = async () => {
    const current = openConversation;
    if (!current?.nextTurnCursor) return;
    const mine = revision.current;
    setOlderLoading(true);
    setActionError(null);
    try {
      const [newest, older] = await Promise.all([
        getConversation(getToken, current.id),
        getConversation(getToken, current.id, { turnCursor: current.nextTurnCursor }),
      ]);
      if (!mounted.current || mine !== revision.current) return;
      const merged = mergeOlderTurns(current, newest, older);
      setOpenConversation(merged);
      callbacks.current.onSelect(merged);
    } catch (error) {
      if (mounted.current && mine === revision.current) setActionError(messageOf(error));
    } finally {
      if (mounted.current) setOlderLoading(false);
    }
  };

  const startNew = () => {
    revision.current += 1;
    setOpening(false);
    setOpenConversation(null);
    setActionError(null);
    closeHistory();
    callbacks.current.onNew();
  };

  const remove = async (row: ConversationSummary) => {
    setDeleting(true);
    setActionError(null);
    try {
      await deleteConversation(getToken, row.id);
      if (!mounted.current) return;
      setConfirmRow(null);
      setMenuRow(null);
      await queryClient.invalidateQueries({ queryKey });
      const wasSelected = row.id === selectedId || row.id === openConversation?.id;
      if (wasSelected) {
        revision.current += 1;
        setOpenConversation(null);
        closeHistory();
        callbacks.current.onNew();
      }
      // The row that held the focus is gone; the list keeps it.
      if (!wasSelected || inSidebar) requestAnimationFrame(() => listRegion.current?.focus());
    } catch (error) {
      if (mounted.current) setActionError(messageOf(error));
    } finally {
      if (mounted.current) setDeleting(false);
    }
  };

  const rows = list.data?.pages.flatMap((page) => page.conversations ?? []) ?? [];

  const listBody = (
    <HistoryList
      rows={rows}
      loading={list.isPending && historyOpen}
      listError={list.isError ? messageOf(list.error) : null}
      onRetryList={() => void list.refetch()}
      hasMore={Boolean(list.hasNextPage)}
      loadingMore={list.isFetchingNextPage}
      onLoadMore={() => void list.fetchNextPage()}
      selectedId={selectedId ?? openConversation?.id ?? null}
      opening={opening}
      onOpen={(id) => void openChat(id)}
      menuRow={menuRow}
      setMenuRow={setMenuRow}
      confirmRow={confirmRow}
      setConfirmRow={setConfirmRow}
      deleting={deleting}
      onDelete={(row) => void remove(row)}
      actionError={actionError}
      regionRef={listRegion}
    />
  );

  const olderButton = openConversation?.nextTurnCursor ? (
    <Button variant="ghost" size="sm" className="h-8 sm:h-8" disabled={olderLoading} onClick={() => void loadOlderTurns()}>
      {olderLoading ? 'Loading…' : 'Load older'}
    </Button>
  ) : null;

  if (inSidebar) {
    return (
      <>
        {olderButton}
        {layout?.sidebar && layout.open
          ? createPortal(
              <div className="flex min-h-0 flex-1 flex-col gap-2 p-3">
                <Button variant="secondary" size="sm" className="w-full" onClick={startNew}>
                  <Plus aria-hidden="true" className="size-4" />
                  New chat
                </Button>
                {listBody}
              </div>,
              layout.sidebar,
            )
          : null}
      </>
    );
  }

  const popover = !layout && windowWide;
  const toggleHistory = () => {
    if (historyOpen) closeHistory();
    else {
      setActionError(null);
      setHistoryOpen(true);
    }
  };

  return (
    <div ref={controls} className="flex items-center gap-1">
      <Button variant="ghost" size="sm" className="h-8 gap-1.5 px-2 sm:h-8" onClick={startNew}>
        <Plus aria-hidden="true" className="size-4" />
        New chat
      </Button>
      <Button
        ref={historyButton}
        variant="ghost"
        size={layout ? 'icon' : 'sm'}
        className={layout ? 'size-8 sm:size-8' : 'h-8 gap-1.5 px-2 sm:h-8'}
        aria-haspopup="dialog"
        aria-expanded={historyOpen}
        aria-label={layout ? 'History' : undefined}
        title={layout ? 'History' : undefined}
        onClick={toggleHistory}
      >
        <History aria-hidden="true" className="size-4" />
        {layout ? null : 'History'}
      </Button>
      {olderButton}
      {historyOpen && popover ? (
        <HistoryPopover controls={controls} historyButton={historyButton} onClose={() => closeHistory()}>
          {listBody}
        </HistoryPopover>
      ) : null}
      <Modal
        open={historyOpen && !popover}
        title="History"
        closeLabel="Close history"
        onClose={() => closeHistory()}
        className={
          layout
            ? 'history-drawer ml-0 mr-auto my-0 h-dvh max-h-dvh w-[min(20rem,100vw)] max-w-[20rem] rounded-none rounded-r-lg'
            : 'history-sheet mx-0 mb-0 mt-auto w-full max-w-none rounded-b-none sm:m-auto sm:w-[calc(100vw-2rem)] sm:max-w-[28rem] sm:rounded-lg'
        }
      >
        <div className="flex flex-col gap-2">{listBody}</div>
      </Modal>
    </div>
  );
}

function HistoryPopover({
  controls,
  historyButton,
  onClose,
  children,
}: {
  controls: React.RefObject<HTMLDivElement | null>;
  historyButton: React.RefObject<HTMLButtonElement | null>;
  onClose: () => void;
  children: ReactNode;
}) {
  const popover = useRef<HTMLDivElement>(null);
  const [style, setStyle] = useState<CSSProperties>({ visibility: 'hidden' });
  const close = useRef(onClose);
  useLayoutEffect(() => {
    close.current = onClose;
  });

  useLayoutEffect(() => {
    const place = () => {
      const box = controls.current?.getBoundingClientRect();
      if (!box) return;
      const p = historyPopoverPlacement(box, window.innerWidth, window.innerHeight);
      setStyle({ position: 'fixed', left: p.left, width: p.width, top: p.top, bottom: p.bottom, maxHeight: p.maxHeight });
    };
    place();
    const onScroll = (event: Event) => {
      if (popover.current && event.target instanceof Node && popover.current.contains(event.target)) return;
      place();
    };
    window.addEventListener('resize', place);
    window.addEventListener('scroll', onScroll, true);
    const observer = typeof ResizeObserver === 'function' ? new ResizeObserver(place) : null;
    if (controls.current) observer?.observe(controls.current);
    return () => {
      window.removeEventListener('resize', place);
      window.removeEventListener('scroll', onScroll, true);
      observer?.disconnect();
    };
  }, [controls]);

  useEffect(() => {
    const element = popover.current;
    if (element && !element.contains(document.activeElement)) {
      element.querySelector<HTMLElement>('button:not([disabled])')?.focus();
    }
    const onPointerDown = (event: PointerEvent) => {
      const target = event.target as Node | null;
      if (target && (popover.current?.contains(target) || controls.current?.contains(target))) return;
      close.current();
    };
    document.addEventListener('pointerdown', onPointerDown, true);
    return () => document.removeEventListener('pointerdown', onPointerDown, true);
  }, [controls, historyButton]);

  return createPortal(
    <div
      ref={popover}
      role="dialog"
      aria-label="History"
      style={style}
      onKeyDown={(event) => {
        if (event.key !== 'Escape' || event.defaultPrevented) return;
        event.preventDefault();
        close.current();
      }}
      className="z-50 flex flex-col overflow-hidden rounded-xl border border-border bg-card shadow-xl"
    >
      <div className="flex items-center justify-between gap-2 border-b border-border px-3 py-2">
        <h2 className="text-sm font-semibold text-primary-text">History</h2>
        <Button variant="ghost" size="icon" className="size-8 sm:size-8" aria-label="Close history" title="Close history" onClick={() => close.current()}>
          <X aria-hidden="true" className="size-4" />
        </Button>
      </div>
      <div className="flex min-h-0 flex-1 flex-col gap-2 p-3">{children}</div>
    </div>,
    document.body,
  );
}

interface HistoryListProps {
  rows: ConversationSummary[];
  loading: boolean;
  listError: string | null;
  onRetryList: () => void;
  hasMore: boolean;
  loadingMore: boolean;
  onLoadMore: () => void;
  selectedId: string | null;
  opening: boolean;
  onOpen: (id: string) => void;
  menuRow: string | null;
  setMenuRow: (id: string | null) => void;
  confirmRow: string | null;
  setConfirmRow: (id: string | null) => void;
  deleting: boolean;
  onDelete: (row: ConversationSummary) => void;
  actionError: string | null;
  regionRef: React.RefObject<HTMLDivElement | null>;
}

function HistoryList(props: HistoryListProps) {
  const { rows, loading, listError, onRetryList, hasMore, loadingMore, onLoadMore, actionError, regionRef: region } = props;
  return (
    <>
      {actionError ? (
        <Alert className="border-danger-border bg-danger-surface text-danger-text">
          {actionError}
        </Alert>
      ) : null}
      <div
        ref={region}
        role="region"
        aria-label="Saved chats"
        tabIndex={0}
        className="min-h-0 flex-1 overflow-y-auto rounded-md focus-visible:outline-2 focus-visible:outline-insight-teal"
      >
        {loading ? (
          <p role="status" className="flex items-center gap-2 px-1 py-2 text-sm text-muted-text">
            <LoaderCircle aria-hidden="true" className="size-4 animate-spin" />
            Loading history…
          </p>
        ) : listError ? (
          <div className="space-y-2 px-1 py-2">
            <Alert className="border-danger-border bg-danger-surface text-danger-text">
              {listError}
            </Alert>
            <Button variant="secondary" size="sm" onClick={onRetryList}>
              Try again
            </Button>
          </div>
        ) : rows.length === 0 ? (
          <p className="px-1 py-2 text-sm text-muted-text">No saved chats yet.</p>
        ) : (
          <ul className="space-y-0.5">
            {rows.map((row) => (
              <HistoryRow key={row.id} row={row} {...props} />
            ))}
          </ul>
        )}
        {hasMore && !loading && !listError ? (
          <Button variant="ghost" size="sm" className="mt-1 w-full" disabled={loadingMore} onClick={onLoadMore}>
            {loadingMore ? 'Loading…' : 'Load older'}
          </Button>
        ) : null}
      </div>
    </>
  );
}

function HistoryRow({
  row,
  selectedId,
  opening,
  onOpen,
  menuRow,
  setMenuRow,
  confirmRow,
  setConfirmRow,
  deleting,
  onDelete,
}: HistoryListProps & { row: ConversationSummary }) {
  const menuButton = useRef<HTMLButtonElement>(null);
  const menu = useRef<HTMLDivElement>(null);
  const confirm = useRef<HTMLDivElement>(null);
  const rowRef = useRef<HTMLLIElement>(null);
  const title = row.title || 'Untitled chat';
  const selected = row.id === selectedId;
  const menuOpen = menuRow === row.id;
  const confirming = confirmRow === row.id;

  useEffect(() => {
    if (menuOpen) menu.current?.querySelector<HTMLElement>('[role="menuitem"]')?.focus();
  }, [menuOpen]);
  useEffect(() => {
    if (confirming) confirm.current?.querySelector<HTMLElement>('button')?.focus();
  }, [confirming]);
  useEffect(() => {
    if (!menuOpen) return;
    const onPointerDown = (event: PointerEvent) => {
      const target = event.target as Node | null;
      if (target && (menu.current?.contains(target) || menuButton.current?.contains(target))) return;
      setMenuRow(null);
    };
    document.addEventListener('pointerdown', onPointerDown, true);
    return () => document.removeEventListener('pointerdown', onPointerDown, true);
  }, [menuOpen, setMenuRow]);

  const closeMenu = () => {
    setMenuRow(null);
    menuButton.current?.focus();
  };

  const onMenuKey = (event: KeyboardEvent<HTMLElement>) => {
    if (event.key === 'Escape') {
      event.preventDefault();
      event.stopPropagation();
      closeMenu();
    } else if (['ArrowDown', 'ArrowUp', 'Home', 'End'].includes(event.key) && menuOpen) {
      event.preventDefault();
      menu.current?.querySelector<HTMLElement>('[role="menuitem"]')?.focus();
    }
  };

  if (confirming) {
    return (
      <li ref={rowRef}>
        <div
          ref={confirm}
          role="group"
          aria-label={`Confirm delete ${title}`}
          className="rounded-md border border-danger-border bg-danger-surface p-2 text-sm"
          onKeyDown={(event) => {
            if (event.key === 'Escape' && !deleting) {
              event.preventDefault();
              event.stopPropagation();
              setConfirmRow(null);
            }
          }}
        >
          <p className="mb-2 truncate text-danger-text" title={title}>
            Delete “{title}”?
          </p>
          <div className="flex justify-end gap-2">
            <Button
              variant="secondary"
              size="sm"
              className="h-8 sm:h-8"
              disabled={deleting}
              onClick={() => {
                setConfirmRow(null);
                requestAnimationFrame(() =>
                  rowRef.current?.querySelector<HTMLElement>('[data-row-menu]')?.focus(),
                );
              }}
            >
              Cancel
            </Button>
            <Button
              size="sm"
              className="h-8 bg-danger hover:bg-danger-strong sm:h-8"
              disabled={deleting}
              onClick={() => onDelete(row)}
            >
              {deleting ? 'Deleting' : 'Delete'}
            </Button>
          </div>
        </div>
      </li>
    );
  }

  return (
    <li
      ref={rowRef}
      className="relative"
      onBlur={(event) => {
        if (menuOpen && !event.currentTarget.contains(event.relatedTarget as Node | null)) setMenuRow(null);
      }}
    >
      <div
        className={cn(
          'group flex items-center rounded-md',
          selected ? 'bg-soft-teal text-insight-strong' : 'hover:bg-soft-surface',
        )}
      >
        <button
          type="button"
          aria-current={selected ? 'true' : undefined}
          disabled={opening}
          title={title}
          onClick={() => onOpen(row.id)}
          className="flex min-w-0 flex-1 flex-col items-start rounded-md px-2.5 py-2 text-left focus-visible:outline-2 focus-visible:outline-insight-teal disabled:cursor-wait"
        >
          <span className={cn('w-full truncate text-sm', selected ? 'font-semibold' : 'font-medium text-primary-text')}>
            {title}
          </span>
          <span className="text-xs text-muted-text">{shortDate(row.lastMessageAt)}</span>
        </button>
        <button
          ref={menuButton}
          type="button"
          data-row-menu=""
          aria-label={`More options for ${title}`}
          aria-haspopup="menu"
          aria-expanded={menuOpen}
          onClick={() => setMenuRow(menuOpen ? null : row.id)}
          onKeyDown={onMenuKey}
          className="mr-1 inline-flex size-8 shrink-0 items-center justify-center rounded-md text-muted-text hover:bg-card hover:text-primary-text focus-visible:outline-2 focus-visible:outline-insight-teal"
        >
          <MoreHorizontal aria-hidden="true" className="size-4" />
        </button>
      </div>
      {menuOpen ? (
        <div
          ref={menu}
          role="menu"
          aria-label={`Options for ${title}`}
          onKeyDown={onMenuKey}
          className="absolute right-1 top-full z-10 mt-1 min-w-40 rounded-md border border-border bg-card p-1 shadow-lg"
        >
          <button
            type="button"
            role="menuitem"
            onClick={() => {
              setMenuRow(null);
              setConfirmRow(row.id);
            }}
            className="flex w-full items-center rounded px-2.5 py-1.5 text-left text-sm text-danger hover:bg-danger-surface focus-visible:bg-danger-surface focus-visible:outline-none"
          >
            Delete chat
          </button>
        </div>
      ) : null}
    </li>
  );
}
