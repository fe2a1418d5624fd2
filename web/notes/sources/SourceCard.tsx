import { FileText, FileType2, Type } from 'lucide-react';
import Markdown from 'react-markdown';
import { ActionsMenu, cn, type MenuAction } from '../../kit';
import { addedLine, isPdf, kindLine, placeholderText, statusLine } from './format';
import type { NoteSource } from './types';

const INLINE_ELEMENTS = ['p', 'strong', 'em', 'code'];

// Paragraphs run together as one short passage.
function InlinePreview({ text }: { text: string }) {
  return (
    <Markdown
      allowedElements={INLINE_ELEMENTS}
      unwrapDisallowed
      skipHtml
      components={{
        p: ({ children }) => <span>{children} </span>,
        code: ({ children }) => <code className="rounded bg-soft-surface px-1 text-[0.85em]">{children}</code>,
      }}
    >
      {text}
    </Markdown>
  );
}

export function SourceIcon({ source, className }: { source: { type?: string; mimeType?: string | null }; className?: string }) {
  const Icon = source.type === 'text' ? Type : isPdf(source) ? FileType2 : FileText;
  return <Icon aria-hidden="true" className={cn('size-4 shrink-0 text-insight-action', className)} />;
}

export interface SourceCardProps {
  source: NoteSource;
  layout: 'grid' | 'list';
  menuOpen: boolean;
  onMenuToggle: () => void;
  onMenuClose: () => void;
  onPreview: () => void;
  onDetails: () => void;
  onRetry: () => void;
  onDelete: () => void;
}

export function SourceCard({
  source,
  layout,
  menuOpen,
  onMenuToggle,
  onMenuClose,
  onPreview,
  onDetails,
  onRetry,
  onDelete,
}: SourceCardProps) {
  const status = statusLine(source);
  const preview = source.status === 'ready' && source.previewText ? source.previewText : null;
  const actions: MenuAction[] = [
    { label: 'Preview', onSelect: onPreview },
    { label: 'Details', onSelect: onDetails },
    ...(source.status === 'failed' && source.type === 'document' ? [{ label: 'Retry reading', onSelect: onRetry }] : []),
    { label: 'Delete', onSelect: onDelete, danger: true },
  ];
  return (
    <li
      className={cn(
        'flex min-w-0 gap-3 rounded-lg border border-border bg-card p-3',
        layout === 'grid' ? 'flex-col' : 'flex-row items-start',
      )}
    >
      <div className="flex min-w-0 flex-1 items-start gap-2">
        <SourceIcon source={source} className="mt-0.5" />
        <div className="min-w-0 flex-1">
          <button
            type="button"
            aria-label={`Preview ${source.title}`}
            onClick={onPreview}
            className="block max-w-full truncate text-left text-sm font-semibold text-primary-text hover:underline"
          >
            {source.title}
          </button>
          <p className="text-xs text-muted-text">{addedLine(source)}</p>
          <p className="mt-1.5 line-clamp-3 text-sm text-secondary-text">
            {preview ? <InlinePreview text={preview} /> : <span className="italic">{placeholderText(source)}</span>}
          </p>
          <p className="mt-1.5 text-xs text-muted-text">
            {kindLine(source)}
            {status ? (
              <>
                {' · '}
                <span className={source.status === 'failed' ? 'font-medium text-danger-text' : undefined}>{status}</span>
              </>
            ) : null}
          </p>
        </div>
        <ActionsMenu
          label={`Actions for ${source.title}`}
          open={menuOpen}
          compact
          actions={actions}
          onToggle={onMenuToggle}
          onClose={onMenuClose}
        />
      </div>
    </li>
  );
}
