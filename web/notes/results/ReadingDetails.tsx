import { FileSearch } from 'lucide-react';
import { useState } from 'react';
import { Button, Modal } from '../../kit';
import { readingReport, type ReadingReportView } from './reading';
import type { ExtractionReport } from './types';

export function ReadingDetails({ report }: { report?: ExtractionReport | null }) {
  const [open, setOpen] = useState(false);
  if (!report) return null;
  const view = readingReport(report);
  return (
    <>
      <Button
        variant="ghost"
        size="icon"
        aria-label="Document reading details"
        title="Reading details"
        className="size-9 text-muted-text sm:size-8"
        onClick={() => setOpen(true)}
      >
        <FileSearch aria-hidden="true" className="size-4" />
      </Button>
      <Modal open={open} title="Reading details" closeLabel="Close reading details" onClose={() => setOpen(false)}>
        <div className="flex flex-col gap-3 text-sm">
          <ReadingReportBody view={view} />
        </div>
      </Modal>
    </>
  );
}

/** The headline, each page's warnings and the document's: the reading report wherever it is shown. */
export function ReadingReportBody({ view }: { view: ReadingReportView }) {
  return (
    <>
      <p className="font-medium text-primary-text">{view.headline}</p>
      {view.pages.length > 0 ? (
        <ul className="flex flex-col gap-2">
          {view.pages.map((page) => (
            <li key={page.label} className="rounded-md border border-border bg-soft-surface/50 px-3 py-2">
              <p className="font-medium text-primary-text">{page.label}</p>
              {page.warnings.length > 0 ? (
                <ul className="mt-1 list-disc pl-5 text-secondary-text">
                  {page.warnings.map((warning, i) => (
                    <li key={i}>{warning}</li>
                  ))}
                </ul>
              ) : null}
            </li>
          ))}
        </ul>
      ) : null}
      {view.warnings.length > 0 ? (
        <ul className="list-disc pl-5 text-secondary-text">
          {view.warnings.map((warning, i) => (
            <li key={i}>{warning}</li>
          ))}
        </ul>
      ) : null}
    </>
  );
}
