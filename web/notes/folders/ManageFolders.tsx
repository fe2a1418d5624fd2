import { ArrowDown, ArrowLeft, ArrowUp, Folder as FolderIcon, FolderPlus, GripVertical, Pencil, Trash2 } from 'lucide-react';
import {
  useEffect,
  useLayoutEffect,
  useReducer,
  useRef,
  useState,
  type PointerEvent as ReactPointerEvent,
} from 'react';
import { createPortal } from 'react-dom';
import { useQuorviAuth } from '../../auth';
import { ActionsMenu, Button, ErrorAlert, SearchInput, cn } from '../../kit';
import { errorText } from '../../shell/errorText';
import { saveFolderOrder } from '../endpoints';
import type { Folder, LibraryScope } from '../types';
import { dragTargetIndex, edgeScroll, notOrdering, orderingReducer } from './ordering';

export interface ManageFoldersProps {
  folders: Folder[];
  onBack: () => void;
  onOpenFolder: (folderId: string) => void;
  /** Given the pressed button, for the allowance popover to sit under. */
  onNewFolder: (anchor: HTMLElement) => void;
  onRename: (folder: Folder) => void;
  onRemove: (folder: Folder) => void;
  onSaved: () => void;
  scope?: LibraryScope;
}

const SLIDE_MS = 160;

function prefersReducedMotion(): boolean {
  return typeof window.matchMedia === 'function' && window.matchMedia('(prefers-reduced-motion: reduce)').matches;
}

export function ManageFolders({
  folders,
  onBack,
  onOpenFolder,
  onNewFolder,
  onRename,
  onRemove,
  onSaved,
  scope,
}: ManageFoldersProps) {
  const { getToken } = useQuorviAuth();
  const [search, setSearch] = useState('');
  const [ordering, dispatch] = useReducer(orderingReducer, notOrdering);
  const [saving, setSaving] = useState(false);
  const [saveError, setSaveError] = useState<string | null>(null);
  const [menuFor, setMenuFor] = useState<string | null>(null);
  const rows = useRef(new Map<string, HTMLLIElement>());
  const lastTops = useRef(new Map<string, number>());
  const list = useRef<HTMLUListElement>(null);

  const byId = new Map(folders.map((f) => [f.id, f]));
  const isOrdering = ordering.order !== null;
  const shownOrder = isOrdering ? ordering.order!.filter((id) => byId.has(id)) : folders.map((f) => f.id);
  const needle = search.trim().toLocaleLowerCase();
  const searching = needle !== '';
  const shown = shownOrder
    .map((id) => byId.get(id)!)
    .filter((f) => !searching || f.name.toLocaleLowerCase().includes(needle));
  const alphabetical = !folders.some((f) => f.position !== null);
  const drag = ordering.drag;
  const dragged = drag ? byId.get(drag.id) : undefined;

  const save = async (folderIds: string[] | null) => {
    setSaving(true);
    setSaveError(null);
    try {
      await saveFolderOrder(getToken, folderIds, scope);
      dispatch({ type: 'leave' });
      onSaved();
    } catch (caught) {
      setSaveError(errorText(caught));
    } finally {
      setSaving(false);
    }
  };

  // Rows that changed place slide from where they were.
  useLayoutEffect(() => {
    const reduced = prefersReducedMotion();
    const tops = new Map<string, number>();
    for (const [id, element] of rows.current) {
      // Layout offsets, not client rectangles: a row still sliding would report where it is drawn.
      const top = element.offsetTop;
      tops.set(id, top);
      const before = lastTops.current.get(id);
      if (reduced || before === undefined || id === drag?.id || typeof element.animate !== 'function') continue;
      const delta = before - top;
      if (Math.abs(delta) < 1) continue;
      element.animate([{ transform: `translateY(${delta}px)` }, { transform: 'none' }], {
        duration: SLIDE_MS,
        easing: 'ease-out',
      });
    }
    lastTops.current = tops;
  }, [shown.map((f) => f.id).join('\u0000'), drag?.id]);

  // Pointer and keyboard handling for one drag, with the page scrolled near its edges.
  const dragId = drag?.id ?? null;
  const dragRef = useRef(drag);
  dragRef.current = drag;
  useEffect(() => {
    if (dragId === null) return;
    let pointerY = dragRef.current!.pointerY;
    const target = () => {
      const current = dragRef.current;
      if (!current) return 0;
      const centres: number[] = [];
      const listTop = list.current?.getBoundingClientRect().top ?? 0;
      for (const [id, element] of rows.current) {
        if (id === current.id) continue;
        centres.push(listTop + element.offsetTop + element.offsetHeight / 2);
      }
      return dragTargetIndex(centres, pointerY, current.grabOffset, current.height);
    };
    const onMove = (event: PointerEvent) => {
      pointerY = event.clientY;
      dispatch({ type: 'dragMove', pointerY, target: target() });
    };
    const onUp = () => dispatch({ type: 'dragEnd' });
    const onCancel = () => dispatch({ type: 'dragCancel' });
    const onKey = (event: KeyboardEvent) => {
      if (event.key !== 'Escape') return;
      event.preventDefault();
      event.stopPropagation();
      dispatch({ type: 'dragCancel' });
    };
    let frame = 0;
    const tick = () => {
      const by = edgeScroll(pointerY, window.innerHeight);
      const scroller = document.scrollingElement ?? document.documentElement;
      const canScroll =
        by < 0 ? window.scrollY > 0 : by > 0 ? window.scrollY + window.innerHeight < scroller.scrollHeight : false;
      if (canScroll) {
        window.scrollBy(0, by);
        dispatch({ type: 'dragTarget', target: target() });
      }
      frame = requestAnimationFrame(tick);
    };
    frame = requestAnimationFrame(tick);
    document.body.dataset.sorting = 'true';
    window.addEventListener('pointermove', onMove);
    window.addEventListener('pointerup', onUp);
    window.addEventListener('pointercancel', onCancel);
    window.addEventListener('keydown', onKey, true);
    window.addEventListener('blur', onCancel);
    return () => {
      cancelAnimationFrame(frame);
      delete document.body.dataset.sorting;
      window.removeEventListener('pointermove', onMove);
      window.removeEventListener('pointerup', onUp);
      window.removeEventListener('pointercancel', onCancel);
      window.removeEventListener('keydown', onKey, true);
      window.removeEventListener('blur', onCancel);
    };
  }, [dragId]);

  const startDrag = (event: ReactPointerEvent<HTMLButtonElement>, id: string) => {
    if (event.button !== 0 || searching || saving) return;
    event.preventDefault();
    event.currentTarget.focus();
    const row = rows.current.get(id);
    if (!row) return;
    const rect = row.getBoundingClientRect();
    dispatch({
      type: 'dragStart',
      drag: {
        id,
        pointerY: event.clientY,
        grabOffset: event.clientY - rect.top,
        left: rect.left,
        width: rect.width,
        height: rect.height,
      },
    });
  };

  const enterOrdering = () => {
    setSearch('');
    setSaveError(null);
    dispatch({ type: 'enter', ids: folders.map((f) => f.id) });
  };

  return (
    <section aria-labelledby="manage-folders-heading" className="flex flex-col gap-4">
      <div>
        <Button variant="ghost" size="sm" disabled={saving} onClick={onBack}>
          <ArrowLeft aria-hidden="true" className="size-4" />
          Back to Notes
        </Button>
      </div>
      <div className="flex flex-wrap items-center justify-between gap-3">
        <h1 id="manage-folders-heading" className="text-2xl font-semibold text-primary-text">
          Manage folders
        </h1>
        <Button disabled={isOrdering || saving} onClick={(event) => onNewFolder(event.currentTarget)}>
          <FolderPlus aria-hidden="true" className="size-4" />
          New folder
        </Button>
      </div>
      <div className="flex flex-wrap items-center gap-2">
        <SearchInput
          ariaLabel="Search folders"
          placeholder="Search folders"
          clearLabel="Clear folder search"
          value={search}
          onChange={setSearch}
          className="min-w-56 flex-1"
        />
        {isOrdering ? (
          <>
            <Button variant="secondary" disabled={saving} onClick={() => dispatch({ type: 'leave' })}>
              Cancel order
            </Button>
            <Button disabled={saving} onClick={() => void save(ordering.order)}>
              {saving ? 'Saving…' : 'Save order'}
            </Button>
          </>
        ) : (
          <div role="group" aria-label="Folder order" className="inline-flex gap-1">
            <Button
              variant={alphabetical ? 'default' : 'secondary'}
              aria-pressed={alphabetical}
              disabled={saving}
              onClick={() => void save(null)}
            >
              Alphabetical order
            </Button>
            <Button
              variant={alphabetical ? 'secondary' : 'default'}
              aria-pressed={!alphabetical}
              disabled={saving || folders.length < 2}
              onClick={enterOrdering}
            >
              Custom order
            </Button>
          </div>
        )}
      </div>
      {isOrdering ? (
        <p className="text-sm text-secondary-text">
          Drag folders or use the arrows, then save your order. Clear search to reorder.
        </p>
      ) : null}
      {saveError ? <ErrorAlert title="Order not saved" description={saveError} /> : null}
      {shown.length === 0 ? (
        <p className="rounded-lg border border-dashed border-border bg-card p-6 text-center text-sm text-secondary-text">
          {folders.length > 0 ? 'No folders found.' : 'Create a folder to organize your Notes.'}
        </p>
      ) : (
        <ul ref={list} className="relative flex flex-col gap-2" aria-label="Folders">
          {shown.map((folder) => {
            const index = shownOrder.indexOf(folder.id);
            const count = folder.noteCount ?? 0;
            const arrowsOff = searching || saving || drag !== null;
            return (
              <li
                key={folder.id}
                ref={(element) => {
                  if (element) rows.current.set(folder.id, element);
                  else rows.current.delete(folder.id);
                }}
                className={cn(
                  'flex min-h-14 items-center gap-3 rounded-lg border border-border bg-card px-3 py-2',
                  drag?.id === folder.id && 'border-dashed opacity-40',
                )}
              >
                {isOrdering ? (
                  <button
                    type="button"
                    aria-label={`Drag ${folder.name}`}
                    title={`Drag ${folder.name}`}
                    disabled={searching || saving}
                    onPointerDown={(event) => startDrag(event, folder.id)}
                    className="inline-flex size-9 shrink-0 cursor-grab touch-none items-center justify-center rounded text-muted-text hover:bg-soft-surface disabled:cursor-not-allowed disabled:opacity-40"
                  >
                    <GripVertical aria-hidden="true" className="size-4" />
                  </button>
                ) : (
                  <FolderIcon aria-hidden="true" className="mx-2.5 size-4 shrink-0 text-muted-text" />
                )}
                <button
                  type="button"
                  disabled={isOrdering || saving}
                  onClick={() => onOpenFolder(folder.id)}
                  className="min-w-0 flex-1 truncate text-left text-sm font-medium text-primary-text hover:underline disabled:no-underline"
                >
                  {folder.name}
                </button>
                <span className="shrink-0 text-sm text-muted-text">
                  {count} {count === 1 ? 'Note' : 'Notes'}
                </span>
                {isOrdering ? (
                  <span className="flex shrink-0 gap-1">
                    <Button
                      variant="ghost"
                      size="icon"
                      aria-label={`Move ${folder.name} up`}
                      title={`Move ${folder.name} up`}
                      disabled={arrowsOff || index <= 0}
                      onClick={() => dispatch({ type: 'step', id: folder.id, by: -1 })}
                    >
                      <ArrowUp aria-hidden="true" className="size-4" />
                    </Button>
                    <Button
                      variant="ghost"
                      size="icon"
                      aria-label={`Move ${folder.name} down`}
                      title={`Move ${folder.name} down`}
                      disabled={arrowsOff || index >= shownOrder.length - 1}
                      onClick={() => dispatch({ type: 'step', id: folder.id, by: 1 })}
                    >
                      <ArrowDown aria-hidden="true" className="size-4" />
                    </Button>
                  </span>
                ) : (
                  <ActionsMenu
                    label={`Folder actions for ${folder.name}`}
                    open={menuFor === folder.id}
                    compact
                    onToggle={() => setMenuFor((open) => (open === folder.id ? null : folder.id))}
                    onClose={() => setMenuFor(null)}
                    actions={[
                      { label: 'Rename folder', icon: Pencil, onSelect: () => onRename(folder) },
                      { label: 'Remove folder', icon: Trash2, danger: true, onSelect: () => onRemove(folder) },
                    ]}
                  />
                )}
              </li>
            );
          })}
        </ul>
      )}
      <p role="status" className="sr-only">
        {dragged ? `Moving ${dragged.name}. Release to place, or press Escape to cancel.` : ''}
      </p>
      {drag && dragged
        ? createPortal(
            <div
              aria-hidden="true"
              style={{ position: 'fixed', top: drag.pointerY - drag.grabOffset, left: drag.left, width: drag.width, height: drag.height }}
              className="pointer-events-none z-50 flex items-center gap-3 rounded-lg border border-insight-teal bg-card px-3 shadow-xl"
            >
              <GripVertical className="mx-2.5 size-4 text-muted-text" />
              <span className="min-w-0 flex-1 truncate text-sm font-medium text-primary-text">{dragged.name}</span>
              <span className="text-sm text-muted-text">
                {dragged.noteCount ?? 0} {(dragged.noteCount ?? 0) === 1 ? 'Note' : 'Notes'}
              </span>
            </div>,
            document.body,
          )
        : null}
    </section>
  );
}
