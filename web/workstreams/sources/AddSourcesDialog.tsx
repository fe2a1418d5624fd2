import { useQuery, useQueryClient } from '@tanstack/react-query';
import { FileUp, NotebookText } from 'lucide-react';
import { useRef, useState, type ChangeEvent } from 'react';
import { useBilling } from '../../account';
import { useQuorviAuth } from '../../auth';
import { Button, Modal, SearchInput, cn } from '../../kit';
import { listJobs } from '../../notes/endpoints';
import { errorText } from '../../shell/errorText';
import { addWorkstreamNote, getSourceInventory, quoteSources, startWorkstreamRun, uploadSources } from '../endpoints';
import { invalidateWorkstreamQueries, workstreamKeys } from '../queryKeys';
import { ACCEPTED_FILES, OVER_CAPACITY, addButton, kilobytes, mayRetryUpload, offeredNotes, type SourceType } from './logic';

export interface AddSourcesDialogProps {
  workstreamId: string;
  onClose: () => void;
}

interface Selection {
  files: File[];
  key: string;
}

function newKey(): string {
  return globalThis.crypto?.randomUUID?.() ?? `sel-${Date.now()}-${Math.random().toString(36).slice(2)}`;
}

function Figure({ label, value, detail }: { label: string; value: string; detail: string }) {
  return (
    <div className="rounded-md border border-border bg-soft-surface/50 px-3 py-2">
      <p className="text-xs font-medium text-muted-text">{label}</p>
      <p className="font-semibold text-primary-text">{value}</p>
      <p className="text-xs text-secondary-text">{detail}</p>
    </div>
  );
}

export function AddSourcesDialog({ workstreamId, onClose }: AddSourcesDialogProps) {
  const { userId, getToken } = useQuorviAuth();
  const client = useQueryClient();
  const billing = useBilling();
  const [type, setType] = useState<SourceType | null>(null);
  const [search, setSearch] = useState('');
  const [ticked, setTicked] = useState<Set<string>>(new Set());
  const [attached, setAttached] = useState<Set<string>>(new Set());
  const [selection, setSelection] = useState<Selection | null>(null);
  const [adding, setAdding] = useState(false);
  const [attemptError, setAttemptError] = useState<unknown>(null);
  const [retryableFor, setRetryableFor] = useState<string | null>(null);
  const attachedRef = useRef(attached);
  attachedRef.current = attached;

  const inventory = useQuery({
    queryKey: workstreamKeys.sourceInventory(userId, workstreamId),
    queryFn: () => getSourceInventory(getToken, workstreamId),
    enabled: Boolean(userId),
  });
  const jobs = useQuery({
    queryKey: workstreamKeys.memoryJobs(userId),
    queryFn: () => listJobs(getToken),
    enabled: Boolean(userId) && type === 'notes',
  });
  const files = selection?.files ?? [];
  const quote = useQuery({
    queryKey: workstreamKeys.fileQuote(workstreamId, selection?.key ?? ''),
    queryFn: () => quoteSources(getToken, workstreamId, files),
    enabled: type === 'files' && files.length > 0,
    retry: false,
    // The request carries the files: asking again on focus or reconnection would upload them again.
    staleTime: Number.POSITIVE_INFINITY,
    refetchOnWindowFocus: false,
    refetchOnReconnect: false,
  });

  const toAddNotes = [...ticked].filter((id) => !attached.has(id));
  const toAdd = type === 'files' ? files.length : type === 'notes' ? toAddNotes.length : 0;
  const capacity = (type === 'files' ? quote.data?.sourceCapacity : undefined) ?? inventory.data?.sourceCapacity ?? null;
  const availableBuilds =
    type === 'files'
      ? (quote.data?.availableWorkstreamBuilds ?? null)
      : (billing.data?.billing?.usage?.workstreamBuilds?.remaining ?? null);
  const uploadFailedRetryable = type === 'files' && selection !== null && retryableFor === selection.key;
  const button = addButton({
    type,
    adding,
    toAdd,
    attached: attached.size,
    capacity,
    availableBuilds,
    quote: quote.data ?? null,
    quoteLoading: quote.isFetching,
    uploadFailedRetryable,
  });

  const chooseType = (next: SourceType | null) => {
    setType(next);
    setAttemptError(null);
  };

  const chooseFiles = (event: ChangeEvent<HTMLInputElement>) => {
    const chosen = Array.from(event.target.files ?? []);
    setAttemptError(null);
    setRetryableFor(null);
    setSelection(chosen.length > 0 ? { files: chosen, key: newKey() } : null);
  };

  const add = async () => {
    if (button.disabled) return;
    setAdding(true);
    setAttemptError(null);
    try {
      if (type === 'files' && selection) {
        // The key is the selection's, so a repeated upload is recognised by the service.
        await uploadSources(getToken, workstreamId, selection.files, quote.data?.documentCredits ?? 0, selection.key);
      } else {
        for (const jobId of toAddNotes) {
          await addWorkstreamNote(getToken, workstreamId, jobId, false);
          const next = new Set(attachedRef.current).add(jobId);
          attachedRef.current = next;
          setAttached(next);
        }
        await startWorkstreamRun(getToken, workstreamId);
      }
      await invalidateWorkstreamQueries(client, userId, workstreamId);
      await client.invalidateQueries({ queryKey: workstreamKeys.billing(userId) });
      onClose();
    } catch (error) {
      setAttemptError(error);
      if (type === 'files' && selection) setRetryableFor(mayRetryUpload(error) ? selection.key : null);
      void inventory.refetch();
      if (type === 'files') void quote.refetch();
    } finally {
      setAdding(false);
    }
  };

  const shownError =
    attemptError ?? inventory.error ?? (type === 'files' ? quote.error : type === 'notes' ? jobs.error : null);
  const something = toAdd > 0 || attached.size > 0;
  const notes = offeredNotes(jobs.data?.jobs ?? [], inventory.data, attached, search);

  return (
    <Modal
      open
      title="Add sources"
      closeLabel="Close Add sources"
      closeDisabled={adding}
      onClose={onClose}
      className={cn(type ? 'max-w-2xl' : 'max-w-lg')}
    >
      <div className="flex flex-col gap-4 text-sm">
        {type === null ? (
          <div className="grid gap-3 sm:grid-cols-2">
            <button
              type="button"
              onClick={() => chooseType('notes')}
              className="flex flex-col items-start gap-1 rounded-lg border border-border bg-card p-4 text-left hover:border-insight-action hover:bg-soft-teal/40"
            >
              <NotebookText aria-hidden="true" className="size-5 text-insight-action" />
              <span className="font-semibold text-primary-text">Existing Notes</span>
              <span className="text-xs text-secondary-text">Finished Notes from your library.</span>
            </button>
            <button
              type="button"
              onClick={() => chooseType('files')}
              className="flex flex-col items-start gap-1 rounded-lg border border-border bg-card p-4 text-left hover:border-insight-action hover:bg-soft-teal/40"
            >
              <FileUp aria-hidden="true" className="size-5 text-insight-action" />
              <span className="font-semibold text-primary-text">Upload files</span>
              <span className="text-xs text-secondary-text">Reference documents for this Workstream.</span>
            </button>
          </div>
        ) : (
          <>
            <div>
              <Button variant="ghost" size="sm" disabled={adding} onClick={() => chooseType(null)}>
                Change source type
              </Button>
            </div>
            {type === 'notes' ? (
              <div className="flex flex-col gap-2">
                <SearchInput ariaLabel="Search Notes" placeholder="Search Notes" value={search} onChange={setSearch} clearLabel="Clear Note search" autoFocus />
                {jobs.isPending ? (
                  <p role="status" className="py-4 text-center text-muted-text">
                    Loading Notes…
                  </p>
                ) : (
                  <ul className="max-h-64 overflow-y-auto rounded-md border border-border">
                    {notes.map((job) => (
                      <li key={job.id}>
                        <label className="flex cursor-pointer items-center gap-2 px-3 py-2 hover:bg-soft-surface">
                          <input
                            type="checkbox"
                            className="accent-insight-action"
                            checked={ticked.has(job.id)}
                            disabled={adding}
                            onChange={() =>
                              setTicked((current) => {
                                const next = new Set(current);
                                if (next.has(job.id)) next.delete(job.id);
                                else next.add(job.id);
                                return next;
                              })
                            }
                          />
                          <span className="truncate text-primary-text">{job.title || 'Untitled Note'}</span>
                        </label>
                      </li>
                    ))}
                  </ul>
                )}
              </div>
            ) : (
              <div className="flex flex-col gap-2">
                <label className="flex flex-col gap-1">
                  <span className="font-medium text-primary-text">Files</span>
                  <input
                    type="file"
                    multiple
                    accept={ACCEPTED_FILES}
                    disabled={adding}
                    onChange={chooseFiles}
                    className="text-sm file:mr-3 file:rounded-md file:border file:border-border file:bg-card file:px-3 file:py-1.5"
                  />
                </label>
                <p className="text-xs text-muted-text">PDF, DOCX, PPTX, TXT or Markdown. Add audio through Notes.</p>
                {files.length > 0 ? (
                  <section aria-label="Selected files">
                    <ul className="flex flex-col gap-1">
                      {files.map((file, i) => (
                        <li key={`${file.name}-${i}`} className="flex justify-between gap-3 rounded-md bg-soft-surface/60 px-3 py-1.5">
                          <span className="truncate text-primary-text">{file.name}</span>
                          <span className="shrink-0 text-muted-text">{kilobytes(file.size)} KB</span>
                        </li>
                      ))}
                    </ul>
                  </section>
                ) : null}
              </div>
            )}
          </>
        )}

        {type && something ? (
          <section aria-label="Before you add" aria-live="polite" className="flex flex-col gap-2">
            <h3 className="font-semibold text-primary-text">Before you add</h3>
            {type === 'files' && quote.isPending ? (
              <p className="text-secondary-text">Checking processing credits…</p>
            ) : (
              <div className="grid gap-2 sm:grid-cols-2">
                {type === 'files' ? (
                  <Figure
                    label="Document processing"
                    value={`${quote.data?.documentCredits ?? 0} credits`}
                    detail={`${quote.data?.availableDocumentCredits ?? 0} available`}
                  />
                ) : (
                  <Figure label="Document processing" value="0 credits" detail="Notes use no document credits" />
                )}
                <Figure
                  label="Workstream"
                  value="1 update"
                  detail={availableBuilds === null ? 'Checking available' : `${availableBuilds} available`}
                />
              </div>
            )}
            {capacity ? (
              <p className="text-secondary-text">
                {capacity.remaining} source slots available · {capacity.used} of {capacity.limit} used
              </p>
            ) : null}
            {button.overCapacity ? (
              <p role="alert" className="text-danger-text">
                {OVER_CAPACITY}
              </p>
            ) : null}
          </section>
        ) : null}

        {shownError ? (
          <p role="alert" className="rounded-md border border-danger-border bg-danger-surface px-3 py-2 text-danger-text">
            {errorText(shownError)}
          </p>
        ) : null}

        <div className="flex justify-end gap-2">
          <Button variant="secondary" disabled={adding} onClick={onClose}>
            Cancel
          </Button>
          {type ? (
            <Button variant="teal" disabled={button.disabled} onClick={() => void add()}>
              {button.label}
            </Button>
          ) : null}
        </div>
      </div>
    </Modal>
  );
}
