import { Check, Copy, Download, FileDown } from 'lucide-react';
import { useEffect, useId, useRef, useState } from 'react';
import { Button, copyText } from '../../kit';
import type { NoteResult } from '../results/types';
import { saveFile } from '../fullNotes/saveFile';
import { EXPORT_FILE_TYPE, exportFileName, noteMarkdown } from './markdown';

export const EXPORT_COPIED_MS = 900;

export interface ExportMenuProps {
  result: NoteResult;
  /** Saves the document; the page's download path unless the host gives its own. */
  save?: (fileName: string, text: string, type: string) => void | Promise<void>;
}

const download = (fileName: string, text: string, type: string) => saveFile(text, fileName, type);

export function ExportMenu({ result, save = download }: ExportMenuProps) {
  const [open, setOpen] = useState(false);
  const [copied, setCopied] = useState(false);
  const root = useRef<HTMLDivElement>(null);
  const timer = useRef<ReturnType<typeof setTimeout> | undefined>(undefined);
  const menuId = useId();

  useEffect(() => () => clearTimeout(timer.current), []);
  useEffect(() => {
    if (!open) return;
    const onPointer = (event: PointerEvent) => {
      if (!root.current?.contains(event.target as Node)) setOpen(false);
    };
    const onKey = (event: KeyboardEvent) => {
      if (event.key === 'Escape') setOpen(false);
    };
    document.addEventListener('pointerdown', onPointer);
    document.addEventListener('keydown', onKey);
    return () => {
      document.removeEventListener('pointerdown', onPointer);
      document.removeEventListener('keydown', onKey);
    };
  }, [open]);

  const close = () => {
    clearTimeout(timer.current);
    setCopied(false);
    setOpen(false);
  };

  const saveMarkdown = () => {
    void save(exportFileName(result), noteMarkdown(result), EXPORT_FILE_TYPE);
    close();
  };

  const copy = () => {
    copyText(noteMarkdown(result)).then(
      () => {
        setCopied(true);
        clearTimeout(timer.current);
        timer.current = setTimeout(close, EXPORT_COPIED_MS);
      },
      () => close(),
    );
  };

  const item =
    'flex w-full items-center gap-2 rounded-md px-3 py-2 text-left text-sm text-primary-text hover:bg-soft-surface focus-visible:bg-soft-surface focus-visible:outline-none';

  return (
    <div ref={root} className="relative">
      <Button
        variant="ghost"
        size="icon"
        aria-label="Export note"
        title="Export note"
        aria-haspopup="menu"
        aria-expanded={open}
        aria-controls={open ? menuId : undefined}
        className="size-9 text-muted-text sm:size-8"
        onClick={() => (open ? close() : setOpen(true))}
      >
        <FileDown aria-hidden="true" className="size-4" />
      </Button>
      {open ? (
        <div
          id={menuId}
          role="menu"
          aria-label="Export note"
          className="absolute right-0 z-30 mt-1 w-52 rounded-lg border border-border bg-card p-1 shadow-lg"
        >
          <button type="button" role="menuitem" className={item} onClick={saveMarkdown}>
            <Download aria-hidden="true" className="size-4 text-muted-text" />
            Download Markdown
          </button>
          <button type="button" role="menuitem" className={item} onClick={copy}>
            {copied ? (
              <Check aria-hidden="true" className="size-4 text-success" />
            ) : (
              <Copy aria-hidden="true" className="size-4 text-muted-text" />
            )}
            {copied ? 'Copied' : 'Copy Markdown'}
          </button>
        </div>
      ) : null}
    </div>
  );
}
