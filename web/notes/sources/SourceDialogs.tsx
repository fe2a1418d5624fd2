import { Button, Modal } from '../../kit';
import { ReadingReportBody } from '../results/ReadingDetails';
import { asExtractionReport, readingReport } from '../results/reading';
import { addedLine } from './format';
import type { NoteSource } from './types';

export function SourceDetailsDialog({
  source,
  retrying,
  error,
  onRetry,
  onClose,
}: {
  source: NoteSource;
  retrying: boolean;
  error: string | null;
  onRetry: () => void;
  onClose: () => void;
}) {
  const checked = asExtractionReport(source.extractionReport);
  const report = checked ? readingReport(checked) : null;
  return (
    <Modal open title={source.title || 'Source details'} closeLabel="Close source details" onClose={onClose}>
      <div className="flex flex-col gap-3 text-sm">
        <p className="text-muted-text">{addedLine(source)}</p>
        {report ? (
          <div className="flex flex-col gap-2">
            <ReadingReportBody view={report} />
          </div>
        ) : null}
        {source.errorMessage ? <p className="text-danger-text">{source.errorMessage}</p> : null}
        {source.status === 'failed' && source.type === 'document' ? (
          <div className="flex flex-col items-start gap-2 rounded-md border border-border bg-soft-surface/50 p-3">
            <p className="text-secondary-text">
              The original is kept for up to seven days so you can retry. A failed read does not use document processing
              credits.
            </p>
            <Button variant="secondary" size="sm" disabled={retrying} onClick={onRetry}>
              {retrying ? 'Queuing…' : 'Retry reading'}
            </Button>
          </div>
        ) : null}
        {error ? (
          <p role="alert" className="text-danger-text">
            {error}
          </p>
        ) : null}
      </div>
    </Modal>
  );
}

export function DeleteSourceDialog({
  source,
  deleting,
  error,
  onConfirm,
  onClose,
}: {
  source: NoteSource;
  deleting: boolean;
  error: string | null;
  onConfirm: () => void;
  onClose: () => void;
}) {
  return (
    <Modal open title="Delete source?" closeLabel="Close delete confirmation" closeDisabled={deleting} onClose={onClose}>
      <div className="flex flex-col gap-4 text-sm">
        <p className="text-secondary-text">
          Delete {source.title}? It will no longer be available to Ask Notes. Your saved Note stays as it is until you
          refresh it. This cannot be undone.
        </p>
        {error ? (
          <p role="alert" className="text-danger-text">
            {error}
          </p>
        ) : null}
        <div className="flex justify-end gap-2">
          <Button variant="secondary" disabled={deleting} onClick={onClose}>
            Cancel
          </Button>
          <Button variant="default" className="bg-danger hover:bg-danger/90" disabled={deleting} onClick={onConfirm}>
            {deleting ? 'Deleting…' : 'Delete'}
          </Button>
        </div>
      </div>
    </Modal>
  );
}
