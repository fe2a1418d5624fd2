import { useQuery } from '@tanstack/react-query';
import { X } from 'lucide-react';
import { useEffect, useId, useRef, useState } from 'react';
import type { BillingRecord } from '../../account/billing';
import { useQuorviAuth } from '../../auth';
import { Button, Modal, cn } from '../../kit';
import { addDocumentSource, addTextSource, estimateCredits } from '../endpoints';
import { notesQueryKeys } from '../queryKeys';
import { ACCEPTED_DOCUMENTS, creditsText, fileNameTitle, uploadFailureText } from './format';

export const QUOTE_SETTLE_MS = 500;
export const QUOTE_STALE_MS = 60_000;
export const CHOOSE_FIRST = 'Choose a document first.';
export const ESTIMATE_FAILED =
  'The credit estimate is unavailable. Try selecting the documents again before uploading.';

export interface AddSourcesDialogProps {
  jobId: string;
  open: boolean;
  onClose: () => void;
  /** How many sources the Note shows now. */
  shownCount: number;
  billing: BillingRecord['billing'] | undefined;
  /** A source was added. */
  onAdded: () => void;
  /** Some uploads failed: the list may still have changed. */
  onPartial: () => void;
}

function messageOf(error: unknown): string | null {
  return error instanceof Error && error.message ? error.message : null;
}

function useSettled(value: string, ms: number): string {
  const [settled, setSettled] = useState(value);
  useEffect(() => {
    const timer = setTimeout(() => setSettled(value), ms);
    return () => clearTimeout(timer);
  }, [value, ms]);
  return settled;
}

const field =
  'w-full rounded-md border border-border bg-card px-3 text-sm text-primary-text placeholder:text-muted-text focus-visible:outline-2 focus-visible:outline-insight-teal';

export function AddSourcesDialog({ jobId, open, onClose, shownCount, billing, onAdded, onPartial }: AddSourcesDialogProps) {
  const { getToken } = useQuorviAuth();
  const [kind, setKind] = useState<'upload' | 'paste'>('upload');
  const [files, setFiles] = useState<File[]>([]);
  const [documentTitle, setDocumentTitle] = useState('');
  const [estimates, setEstimates] = useState<Map<File, number>>(new Map());
  const [estimating, setEstimating] = useState(false);
  const [estimateError, setEstimateError] = useState<string | null>(null);
  const [uploading, setUploading] = useState(false);
  const [uploadError, setUploadError] = useState<string | null>(null);
  const [failedBefore, setFailedBefore] = useState(false);
  const [fileFieldKey, setFileFieldKey] = useState(0);
  const [pasteTitle, setPasteTitle] = useState('');
  const [pasteText, setPasteText] = useState('');
  const [adding, setAdding] = useState(false);
  const [addError, setAddError] = useState<string | null>(null);
  const pass = useRef(0);
  // One idempotency id per chosen file object, kept across its retries.
  const requestIds = useRef(new WeakMap<File, string>());
  const ids = { kind: useId(), file: useId(), title: useId(), pasteTitle: useId(), pasteText: useId() };

  const settledText = useSettled(pasteText.trim(), QUOTE_SETTLE_MS);
  const quote = useQuery({
    queryKey: notesQueryKeys.sourceCreditQuote(settledText),
    queryFn: () => estimateCredits(getToken, settledText),
    enabled: open && kind === 'paste' && settledText !== '',
    staleTime: QUOTE_STALE_MS,
    retry: false,
  });

  const estimate = async (chosen: File[]) => {
    pass.current += 1;
    const mine = pass.current;
    setEstimates(new Map());
    setEstimateError(null);
    if (chosen.length === 0) {
      setEstimating(false);
      return;
    }
    setEstimating(true);
    try {
      for (const file of chosen) {
        const { credits } = await estimateCredits(getToken, file);
        if (pass.current !== mine) return;
        setEstimates((current) => new Map(current).set(file, credits));
      }
    } catch {
      if (pass.current === mine) setEstimateError(ESTIMATE_FAILED);
    } finally {
      if (pass.current === mine) setEstimating(false);
    }
  };

  const choose = (list: FileList | null) => {
    const chosen = list ? [...list] : [];
    setFiles(chosen);
    setDocumentTitle(chosen.length === 1 ? fileNameTitle(chosen[0]!.name) : '');
    setUploadError(null);
    setFailedBefore(false);
    void estimate(chosen);
  };

  const requestIdOf = (file: File): string => {
    let id = requestIds.current.get(file);
    if (!id) {
      id = crypto.randomUUID();
      requestIds.current.set(file, id);
    }
    return id;
  };

  const upload = async () => {
    if (files.length === 0) {
      setUploadError(CHOOSE_FIRST);
      return;
    }
    setUploading(true);
    setUploadError(null);
    const single = files.length === 1;
    const failed: File[] = [];
    let lastMessage: string | null = null;
    for (const file of files) {
      const title = single ? documentTitle.trim() || fileNameTitle(file.name) : fileNameTitle(file.name);
      try {
        await addDocumentSource(getToken, jobId, file, { title: title || undefined, requestId: requestIdOf(file) });
        onAdded();
      } catch (error) {
        failed.push(file);
        lastMessage = messageOf(error);
      }
    }
    setUploading(false);
    if (failed.length > 0) {
      setFiles(failed);
      setFailedBefore(true);
      setUploadError(uploadFailureText(failed.length, lastMessage));
      onPartial();
      return;
    }
    setFiles([]);
    setDocumentTitle('');
    setEstimates(new Map());
    setFailedBefore(false);
    setFileFieldKey((key) => key + 1);
    onClose();
  };

  const addText = async () => {
    setAdding(true);
    setAddError(null);
    try {
      await addTextSource(getToken, jobId, pasteText.trim(), pasteTitle.trim() || undefined);
      setPasteTitle('');
      setPasteText('');
      onAdded();
      onClose();
    } catch (error) {
      setAddError(messageOf(error) ?? 'Something went wrong.');
    } finally {
      setAdding(false);
    }
  };

  const busy = uploading || adding;
  const capabilities = billing?.capabilities;
  const remaining = billing?.usage?.documentCredits?.remaining;
  const total = files.reduce((sum, file) => sum + (estimates.get(file) ?? 0), 0);
  const currentQuote = quote.data && settledText === pasteText.trim() ? quote.data : undefined;
  const canAddText = pasteText.trim() !== '' && currentQuote !== undefined && !busy;
  const uploadLabel = uploading
    ? 'Uploading…'
    : files.length > 1
      ? `Add ${files.length} documents`
      : failedBefore
        ? 'Retry remaining uploads'
        : 'Add document';
  const tokensPerCredit = capabilities?.documentTextTokensPerCredit;
  const perPage = capabilities?.documentCreditsPerPdfPage;

  const choice = (value: 'upload' | 'paste', label: string) => (
    <label
      className={cn(
        'flex flex-1 cursor-pointer items-center justify-center rounded-md px-3 py-2 text-sm font-medium',
        kind === value ? 'bg-card text-primary-text shadow-sm' : 'text-secondary-text hover:text-primary-text',
      )}
    >
      <input
        type="radio"
        name={ids.kind}
        value={value}
        checked={kind === value}
        disabled={busy}
        onChange={() => setKind(value)}
        className="sr-only"
      />
      {label}
    </label>
  );

  return (
    <Modal open={open} title="Add sources" closeLabel="Close add sources" closeDisabled={busy} onClose={onClose} className="max-w-[36rem]">
      <div className="flex flex-col gap-4 text-sm">
        <div role="radiogroup" aria-label="Source input" className="flex gap-1 rounded-lg bg-soft-surface p-1">
          {choice('upload', 'Upload files')}
          {choice('paste', 'Paste text')}
        </div>

        {kind === 'upload' ? (
          <>
            <div className="flex flex-col gap-1">
              <label htmlFor={ids.file} className="font-medium text-primary-text">
                Document source
              </label>
              <input
                key={fileFieldKey}
                id={ids.file}
                type="file"
                multiple
                accept={ACCEPTED_DOCUMENTS}
                disabled={busy}
                onChange={(event) => choose(event.target.files)}
                className="text-sm text-secondary-text file:mr-3 file:rounded-md file:border file:border-border file:bg-card file:px-3 file:py-1.5 file:text-sm file:font-medium file:text-primary-text"
              />
              <p className="text-xs text-muted-text">PDF, Word, PowerPoint, TXT, Markdown</p>
            </div>
            {capabilities ? (
              <dl className="grid grid-cols-3 gap-2 rounded-md border border-border bg-soft-surface/50 p-3 text-xs">
                <div>
                  <dt className="text-muted-text">File size</dt>
                  <dd className="font-medium text-primary-text">Up to {Math.floor(capabilities.maxDocumentBytes / 1_048_576)} MB</dd>
                </div>
                <div>
                  <dt className="text-muted-text">PDF length</dt>
                  <dd className="font-medium text-primary-text">Up to {capabilities.maxPdfPages} pages</dd>
                </div>
                <div>
                  <dt className="text-muted-text">Note sources</dt>
                  <dd className="font-medium text-primary-text">
                    {shownCount} / {capabilities.sourcesPerNote}
                  </dd>
                </div>
              </dl>
            ) : null}
            {remaining !== undefined || total > 0 ? (
              <p className="flex flex-wrap justify-between gap-2 text-xs">
                <span className="font-medium text-primary-text">
                  {total > 0 ? `Uses ${creditsText(total)}` : 'Document processing credits'}
                </span>
                {remaining !== undefined ? <span className="text-muted-text">{remaining} credits remaining</span> : null}
              </p>
            ) : null}
            {perPage !== undefined && tokensPerCredit !== undefined ? (
              <p className="text-xs text-muted-text">
                {creditsText(perPage)} per PDF page. Word, PowerPoint, TXT and Markdown use 1 per{' '}
                {tokensPerCredit.toLocaleString('en-US')} text tokens, rounded up per document.
              </p>
            ) : null}
            <details className="text-xs text-secondary-text">
              <summary className="cursor-pointer font-medium text-primary-text">About document reading</summary>
              <p className="mt-1">
                PDFs can include scans and mixed languages. Word and PowerPoint read text and tables. Export images, charts
                or scanned Office content as PDF first.
              </p>
              <p className="mt-1">
                Credits are used once readable text is saved. Failed reading returns reserved credits. Previews and Note
                updates reuse that reading.
              </p>
            </details>
            {estimating ? (
              <p role="status" className="text-xs text-muted-text">
                Checking documents…
              </p>
            ) : null}
            {estimateError ? (
              <div role="alert" className="flex flex-wrap items-center gap-2 text-danger-text">
                <span>{estimateError}</span>
                <Button variant="secondary" size="sm" onClick={() => void estimate(files)}>
                  Retry estimate
                </Button>
              </div>
            ) : null}
            {files.length === 1 ? (
              <div className="flex flex-col gap-1">
                <label htmlFor={ids.title} className="font-medium text-primary-text">
                  Document title
                </label>
                <input
                  id={ids.title}
                  type="text"
                  value={documentTitle}
                  placeholder="Rubric"
                  disabled={uploading}
                  onChange={(event) => setDocumentTitle(event.target.value)}
                  className={cn(field, 'h-10')}
                />
              </div>
            ) : null}
            {files.length > 1 ? (
              <ul aria-label="Documents to upload" className="flex flex-col gap-1">
                {files.map((file, index) => (
                  <li key={`${file.name}-${index}`} className="flex items-center justify-between gap-2 rounded-md border border-border px-3 py-1.5">
                    <span className="min-w-0 truncate">{file.name}</span>
                    <Button
                      variant="ghost"
                      size="icon"
                      aria-label={`Remove ${file.name}`}
                      title={`Remove ${file.name}`}
                      disabled={uploading}
                      className="size-7 sm:size-7"
                      onClick={() => setFiles((current) => current.filter((f) => f !== file))}
                    >
                      <X aria-hidden="true" className="size-3.5" />
                    </Button>
                  </li>
                ))}
              </ul>
            ) : null}
            {uploadError ? (
              <p role="alert" className="rounded-md border border-danger-border bg-danger-surface px-3 py-2 text-danger-text">
                {uploadError}
              </p>
            ) : null}
            <div className="flex justify-end">
              <Button
                variant="teal"
                disabled={files.length === 0 || uploading || estimating || estimateError !== null}
                onClick={() => void upload()}
              >
                {uploadLabel}
              </Button>
            </div>
          </>
        ) : (
          <>
            <div className="flex flex-col gap-1">
              <label htmlFor={ids.pasteTitle} className="font-medium text-primary-text">
                Source title
              </label>
              <input
                id={ids.pasteTitle}
                type="text"
                value={pasteTitle}
                placeholder="Agenda notes"
                disabled={adding}
                onChange={(event) => setPasteTitle(event.target.value)}
                className={cn(field, 'h-10')}
              />
            </div>
            <div className="flex flex-col gap-1">
              <label htmlFor={ids.pasteText} className="font-medium text-primary-text">
                Source text
              </label>
              <textarea
                id={ids.pasteText}
                value={pasteText}
                rows={7}
                placeholder="Paste notes, agenda details, or follow-up context."
                disabled={adding}
                onChange={(event) => setPasteText(event.target.value)}
                className={cn(field, 'py-2')}
              />
            </div>
            {currentQuote ? (
              <p className="text-xs text-muted-text">
                Uses {currentQuote.credits} document processing {currentQuote.credits === 1 ? 'credit' : 'credits'}.
              </p>
            ) : null}
            {quote.isError ? (
              <p role="alert" className="text-xs text-danger-text">
                Could not estimate credits.{' '}
                <button type="button" className="font-medium underline" onClick={() => void quote.refetch()}>
                  Try again
                </button>
              </p>
            ) : null}
            {addError ? (
              <p role="alert" className="rounded-md border border-danger-border bg-danger-surface px-3 py-2 text-danger-text">
                {addError}
              </p>
            ) : null}
            <div className="flex justify-end">
              <Button variant="teal" disabled={!canAddText} onClick={() => void addText()}>
                {adding ? 'Adding' : 'Add text source'}
              </Button>
            </div>
          </>
        )}
      </div>
    </Modal>
  );
}
