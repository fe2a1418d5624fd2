import { AudioLines, FileText, Folder as FolderIcon, Pin } from 'lucide-react';
import { type MouseEvent } from 'react';
import { Link } from 'react-router';
import { ActionsMenu, cn, type MenuAction } from '../../kit';
import { NoteWorkstreams } from './NoteWorkstreams';
import type { SearchMatch } from '../results/types';
import type { LibraryNote } from '../types';
import {
  excerptPieces,
  inputLabel,
  isSearchMatch,
  noteMeta,
  notePath,
  noteTitle,
  sectionLabel,
  statusWord,
} from './cardText';

export interface NoteLinkState {
  libraryMatch?: SearchMatch;
  libraryUpdatedAt: string;
  libraryReturnKey?: string;
}

export interface NoteCardProps {
  note: LibraryNote;
  shared: boolean;
  layout: 'list' | 'grid';
  selected: boolean;
  onSelectedChange: (selected: boolean) => void;
  menuOpen: boolean;
  onMenuToggle: () => void;
  onMenuClose: () => void;
  onPin: () => void;
  onArchive: () => void;
  onMove: () => void;
  onDelete: () => void;
  /** Absent until a Workstream picker is available. */
  onAddToWorkstream?: () => void;
  linkState: NoteLinkState;
  /** Called for any link that leaves the library (the Note, or one of its Workstreams). */
  onOpen: (event: MouseEvent<HTMLAnchorElement>, kind: 'note' | 'workstream') => void;
}

export function NoteCard({
  note,
  shared,
  layout,
  selected,
  onSelectedChange,
  menuOpen,
  onMenuToggle,
  onMenuClose,
  onPin,
  onArchive,
  onMove,
  onDelete,
  onAddToWorkstream,
  linkState,
  onOpen,
}: NoteCardProps) {
  const { job } = note;
  const title = noteTitle(job);
  const match = isSearchMatch(note.match) ? note.match : null;
  const completed = job.status === 'completed';
  const pinned = Boolean(note.pinnedAt);
  const archived = Boolean(note.archivedAt);
  const InputIcon = job.inputType === 'audio' ? AudioLines : FileText;

  const actions: MenuAction[] = [
    { label: pinned ? 'Unpin' : 'Pin', onSelect: onPin },
    { label: 'Move to folder', onSelect: onMove },
  ];
  if (completed && !shared && onAddToWorkstream) actions.push({ label: 'Add to Workstream', onSelect: onAddToWorkstream });
  actions.push({ label: archived ? 'Restore' : 'Archive', onSelect: onArchive });
  if (!shared) actions.push({ label: 'Delete note', danger: true, onSelect: onDelete });

  const workstreamCount = (note as { workstreamCount?: number }).workstreamCount;
  const showFooter = Boolean(note.folder) || pinned || archived || workstreamCount !== 0;

  return (
    <article
      aria-label={title}
      className={cn(
        'group relative flex gap-3 rounded-lg border bg-card p-4 transition-colors',
        selected ? 'border-insight-teal ring-1 ring-insight-teal' : 'border-border hover:border-muted-text',
        layout === 'grid' && 'h-full',
      )}
    >
      <input
        type="checkbox"
        aria-label={`Select ${title}`}
        checked={selected}
        onChange={(event) => onSelectedChange(event.target.checked)}
        className="mt-1 size-4 shrink-0 accent-insight-action"
      />
      <div className="flex min-w-0 flex-1 flex-col gap-2">
        <div className="flex items-start gap-2">
          <span
            aria-hidden="true"
            className="inline-flex size-8 shrink-0 items-center justify-center rounded-md bg-soft-surface text-secondary-text"
          >
            <InputIcon className="size-4" />
          </span>
          <div className="min-w-0 flex-1">
            <h3 className="text-base leading-snug font-semibold text-primary-text">
              <Link
                to={notePath(note)}
                state={linkState}
                onClick={(event) => onOpen(event, 'note')}
                className="line-clamp-2 rounded-sm hover:underline focus-visible:outline-2 focus-visible:outline-insight-teal"
              >
                {title}
              </Link>
            </h3>
            <p className="mt-0.5 flex flex-wrap items-center gap-x-2 text-xs text-muted-text">
              <span>{noteMeta(job)}</span>
              <span className="rounded bg-soft-surface px-1.5 py-0.5 text-secondary-text">{inputLabel(job.inputType)}</span>
              {!completed ? (
                <span className={cn('font-medium', job.status === 'failed' ? 'text-warning-text' : 'text-secondary-text')}>
                  {statusWord(job.status)}
                </span>
              ) : null}
            </p>
          </div>
          <ActionsMenu
            label={`Note actions for ${title}`}
            open={menuOpen}
            compact
            onToggle={onMenuToggle}
            onClose={onMenuClose}
            actions={actions}
          />
        </div>
        {match ? (
          <div className="rounded-md bg-soft-surface px-3 py-2 text-sm">
            <p className="text-xs font-semibold tracking-wide text-insight-text uppercase">{sectionLabel(match.section)}</p>
            <p className="mt-1 line-clamp-3 text-secondary-text">
              {excerptPieces(match).map((piece, index) =>
                piece.marked ? (
                  <mark key={index} className="rounded-sm bg-warning-surface px-0.5 text-primary-text">
                    {piece.text}
                  </mark>
                ) : (
                  <span key={index}>{piece.text}</span>
                ),
              )}
            </p>
          </div>
        ) : null}
        {job.errorMessage ? <p className="text-sm text-danger">{job.errorMessage}</p> : null}
        {showFooter ? (
          <CardFooter note={note} workstreamCount={workstreamCount} onOpenWorkstream={(event) => onOpen(event, 'workstream')} />
        ) : null}
      </div>
    </article>
  );
}

function CardFooter({
  note,
  workstreamCount,
  onOpenWorkstream,
}: {
  note: LibraryNote;
  workstreamCount: number | undefined;
  onOpenWorkstream: (event: MouseEvent<HTMLAnchorElement>) => void;
}) {
  return (
    <div className="mt-auto border-t border-border pt-2 text-xs text-secondary-text">
      <NoteWorkstreams
        jobId={note.job.id}
        workstreamCount={workstreamCount}
        onOpenWorkstream={onOpenWorkstream}
        leading={
          <>
            {note.folder ? (
              <span className="inline-flex items-center gap-1">
                <FolderIcon aria-hidden="true" className="size-3.5" />
                {note.folder.name}
              </span>
            ) : null}
            {note.pinnedAt ? (
              <span className="inline-flex items-center gap-1">
                <Pin aria-hidden="true" className="size-3.5" />
                Pinned
              </span>
            ) : null}
            {note.archivedAt ? <span className="rounded bg-soft-surface px-1.5 py-0.5">Archived</span> : null}
          </>
        }
      />
    </div>
  );
}
