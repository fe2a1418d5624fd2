import { useQuery, useQueryClient } from '@tanstack/react-query';
import { FileText, NotebookText, Plus } from 'lucide-react';
import { useMemo, useState } from 'react';
import Markdown from 'react-markdown';
import { Link } from 'react-router';
import { useQuorviAuth } from '../../auth';
import { ActionsMenu, Button, Modal, SearchInput, type MenuAction } from '../../kit';
import { asExtractionReport, readingReport } from '../../notes/results/reading';
import { DocumentPreview } from '../../notes/sources';
import { errorText } from '../../shell/errorText';
import {
  deleteSource,
  downloadSourceOriginal,
  getSource,
  getSourceInventory,
  removeWorkstreamNote,
  retrySource,
  retryWorkstreamNote,
} from '../endpoints';
import { invalidateWorkstreamQueries, workstreamKeys } from '../queryKeys';
import type { InventorySource } from '../types';
import { addedDate, fileBodyText, inventoryPollInterval, isFile, kilobytes, searchInventory, statusWord } from './logic';

export interface WorkstreamSourcesPanelProps {
  workstreamId: string;
  onAdd: () => void;
}

// A file's preview runs its paragraphs together as one short passage.
function InlinePreview({ text }: { text: string }) {
  return (
    <Markdown
      allowedElements={['p', 'strong', 'em', 'code', 'li', 'h1', 'h2', 'h3']}
      unwrapDisallowed
      skipHtml
      components={{
        p: ({ children }) => <span>{children} </span>,
        li: ({ children }) => <span>{children} · </span>,
        h1: ({ children }) => <strong>{children} </strong>,
        h2: ({ children }) => <strong>{children} </strong>,
        h3: ({ children }) => <strong>{children} </strong>,
      }}
    >
      {text}
    </Markdown>
  );
}

function ReportView({ report }: { report: unknown }) {
  const checked = asExtractionReport(report);
  if (!checked) return null;
  const view = readingReport(checked);
  return (
    <div className="flex flex-col gap-2">
      <p className="font-medium text-primary-text">{view.headline}</p>
      {view.pages.map((page) => (
        <div key={page.label} className="rounded-md border border-border bg-soft-surface/50 px-3 py-2">
          <p className="font-medium text-primary-text">{page.label}</p>
          {page.warnings.map((warning, i) => (
            <p key={i} className="text-secondary-text">
              {warning}
            </p>
          ))}
        </div>
      ))}
      {view.warnings.map((warning, i) => (
        <p key={i} className="text-secondary-text">
          {warning}
        </p>
      ))}
    </div>
  );
}

type Dialog = { kind: 'preview' | 'details' | 'remove'; source: InventorySource } | null;

export function WorkstreamSourcesPanel({ workstreamId, onAdd }: WorkstreamSourcesPanelProps) {
  const { userId, getToken } = useQuorviAuth();
  const client = useQueryClient();
  const [search, setSearch] = useState('');
  const [menuFor, setMenuFor] = useState<string | null>(null);
  const [dialog, setDialog] = useState<Dialog>(null);
  const [busy, setBusy] = useState<string | null>(null);
  const [removeError, setRemoveError] = useState<string | null>(null);
  const [actionError, setActionError] = useState<string | null>(null);

  const inventory = useQuery({
    queryKey: workstreamKeys.sourceInventory(userId, workstreamId),
    queryFn: () => getSourceInventory(getToken, workstreamId),
    enabled: Boolean(userId),
    refetchInterval: (query) => inventoryPollInterval(query.state.data),
  });
  const sources = inventory.data?.sources ?? [];
  const shown = useMemo(() => searchInventory(sources, search), [sources, search]);
  const capacity = inventory.data?.sourceCapacity;

  const retry = async (source: InventorySource) => {
    setBusy(source.id);
    setActionError(null);
    try {
      if (isFile(source)) await retrySource(getToken, workstreamId, source.id);
      else await retryWorkstreamNote(getToken, workstreamId, source.id);
      await invalidateWorkstreamQueries(client, userId, workstreamId);
    } catch (error) {
      setActionError(errorText(error));
    } finally {
      setBusy(null);
    }
  };

  const remove = async (source: InventorySource) => {
    setBusy(source.id);
    setRemoveError(null);
    try {
      if (isFile(source)) await deleteSource(getToken, workstreamId, source.id);
      else await removeWorkstreamNote(getToken, workstreamId, source.id);
      setDialog(null);
      await invalidateWorkstreamQueries(client, userId, workstreamId);
    } catch (error) {
      setRemoveError(errorText(error));
    } finally {
      setBusy(null);
    }
  };

  const actionsOf = (source: InventorySource): MenuAction[] => {
    const open = (kind: 'preview' | 'details' | 'remove') => () => {
      setRemoveError(null);
      setDialog({ kind, source });
    };
    if (!isFile(source)) {
      return [
        ...(source.refreshStatus === 'failed' ? [{ label: 'Retry Note update', onSelect: () => void retry(source) }] : []),
        { label: 'Detach Note', onSelect: open('remove'), danger: true },
      ];
    }
    return [
      { label: 'Preview', onSelect: open('preview') },
      { label: 'Details', onSelect: open('details') },
      ...(source.status === 'failed' ? [{ label: 'Retry reading', onSelect: () => void retry(source) }] : []),
      { label: 'Remove', onSelect: open('remove'), danger: true },
    ];
  };

  const removing = dialog?.kind === 'remove' && busy === dialog.source.id;

  return (
    <section aria-labelledby="workstream-sources-heading" className="flex flex-col gap-4">
      <header className="flex flex-wrap items-center gap-3">
        <h2 id="workstream-sources-heading" className="text-lg font-semibold text-primary-text">
          Sources
        </h2>
        {capacity ? (
          <span className="text-sm text-muted-text">
            {capacity.used} / {capacity.limit} sources
          </span>
        ) : null}
        <span className="flex-1" />
        <Button variant="secondary" size="sm" onClick={onAdd}>
          <Plus aria-hidden="true" className="size-4" />
          Add sources
        </Button>
      </header>

      {inventory.isPending ? (
        <p role="status" className="text-sm text-muted-text">
          Loading sources…
        </p>
      ) : inventory.isError ? (
        <div role="alert" className="flex flex-col items-start gap-2 rounded-md border border-danger-border bg-danger-surface p-3 text-sm text-danger-text">
          <p>{errorText(inventory.error)}</p>
          <Button variant="secondary" size="sm" onClick={() => void inventory.refetch()}>
            Try again
          </Button>
        </div>
      ) : sources.length === 0 ? (
        <p className="rounded-lg border border-dashed border-border px-4 py-8 text-center text-sm text-muted-text">
          Add existing Notes or reference files to build this Workstream.
        </p>
      ) : (
        <>
          <SearchInput ariaLabel="Search sources" placeholder="Search sources" value={search} onChange={setSearch} clearLabel="Clear source search" />
          {actionError ? (
            <p role="alert" className="text-sm text-danger-text">
              {actionError}
            </p>
          ) : null}
          <ul aria-label="Sources" className="grid gap-3 md:grid-cols-2">
            {shown.map((source) => {
              const Icon = isFile(source) ? FileText : NotebookText;
              const word = statusWord(source);
              const failed = word === 'Reading failed' || word === 'Update failed';
              return (
                <li key={source.id} className="flex flex-col gap-2 rounded-lg border border-border bg-card p-3">
                  <div className="flex min-w-0 items-start gap-2">
                    <Icon aria-hidden="true" className="mt-0.5 size-4 shrink-0 text-insight-action" />
                    <div className="min-w-0 flex-1">
                      {isFile(source) ? (
                        <button
                          type="button"
                          onClick={() => setDialog({ kind: 'preview', source })}
                          className="block max-w-full truncate text-left text-sm font-semibold text-primary-text hover:underline"
                        >
                          {source.title}
                        </button>
                      ) : (
                        <Link
                          to={`/notes/${encodeURIComponent(source.id)}`}
                          className="block max-w-full truncate text-sm font-semibold text-primary-text hover:underline"
                        >
                          {source.title}
                        </Link>
                      )}
                      <p className="text-xs text-muted-text">Added {addedDate(source.createdAt)}</p>
                    </div>
                  </div>
                  {!isFile(source) && source.errorMessage ? <p className="text-sm text-danger-text">{source.errorMessage}</p> : null}
                  {isFile(source) ? (
                    <p className="line-clamp-3 text-sm text-secondary-text">
                      {source.previewText ? <InlinePreview text={source.previewText} /> : <span className="italic">{fileBodyText(source)}</span>}
                    </p>
                  ) : null}
                  <div className="mt-auto flex items-center justify-between gap-2 border-t border-border pt-2">
                    <span className={failed ? 'text-xs font-medium text-danger-text' : 'text-xs text-muted-text'}>{word}</span>
                    <ActionsMenu
                      label={`Actions for ${source.title}`}
                      open={menuFor === source.id}
                      compact
                      disabled={busy !== null}
                      actions={actionsOf(source)}
                      onToggle={() => setMenuFor((current) => (current === source.id ? null : source.id))}
                      onClose={() => setMenuFor(null)}
                    />
                  </div>
                </li>
              );
            })}
          </ul>
        </>
      )}

      {dialog?.kind === 'preview' ? (
        <DocumentPreview
          jobId={`workstream-${workstreamId}`}
          title={dialog.source.title}
          provider={{
            id: dialog.source.id,
            mimeType: dialog.source.mimeType ?? 'application/octet-stream',
            status: dialog.source.status ?? '',
            loadOriginal: (signal) => downloadSourceOriginal(getToken, workstreamId, dialog.source.id, signal),
            loadText: () => getSource(getToken, workstreamId, dialog.source.id),
          }}
          onClose={() => setDialog(null)}
        />
      ) : null}

      {dialog?.kind === 'details' ? (
        <Modal open title={dialog.source.title || 'Source details'} closeLabel="Close source details" onClose={() => setDialog(null)}>
          <div className="flex flex-col gap-3 text-sm">
            <p className="text-muted-text">
              Added {addedDate(dialog.source.createdAt)} · {kilobytes(dialog.source.size)} KB
            </p>
            <ReportView report={dialog.source.extractionReport} />
            {dialog.source.errorMessage ? <p className="text-danger-text">{dialog.source.errorMessage}</p> : null}
            {isFile(dialog.source) && dialog.source.status === 'failed' ? (
              <p className="rounded-md border border-border bg-soft-surface/50 p-3 text-secondary-text">
                The original is kept for seven days so you can retry. Failed reads do not use document credits.
              </p>
            ) : null}
          </div>
        </Modal>
      ) : null}

      {dialog?.kind === 'remove' ? (
        <Modal
          open
          title={isFile(dialog.source) ? 'Remove file?' : 'Detach Note?'}
          closeLabel="Cancel removal"
          closeDisabled={removing}
          onClose={() => setDialog(null)}
        >
          <div className="flex flex-col gap-4 text-sm">
            <p className="text-secondary-text">
              {isFile(dialog.source)
                ? 'This file and the Workstream content that depends on it will be removed.'
                : 'The Note stays in your library. Its evidence will be detached from this Workstream.'}
            </p>
            {removeError ? (
              <p role="alert" className="text-danger-text">
                {removeError}
              </p>
            ) : null}
            <div className="flex justify-end gap-2">
              <Button variant="secondary" disabled={removing} onClick={() => setDialog(null)}>
                Cancel
              </Button>
              <Button
                variant="default"
                className="bg-danger hover:bg-danger/90"
                disabled={removing}
                onClick={() => void remove(dialog.source)}
              >
                {removing ? 'Removing…' : isFile(dialog.source) ? 'Remove file' : 'Detach Note'}
              </Button>
            </div>
          </div>
        </Modal>
      ) : null}
    </section>
  );
}
