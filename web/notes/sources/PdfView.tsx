import { useEffect, useState } from 'react';
import { PDF_TYPE } from './format';

/**
 * The original PDF in a frame of the web view's own viewer. The bytes are re-typed as PDF
 * first (services often answer documents as octet streams, which the viewer would offer as a
 * download), and the object address lives exactly as long as this blob is shown.
 */
export function PdfView({ blob }: { blob: Blob }) {
  const [url, setUrl] = useState<string | null>(null);
  useEffect(() => {
    const typed = blob.type === PDF_TYPE ? blob : new Blob([blob], { type: PDF_TYPE });
    const address = URL.createObjectURL(typed);
    setUrl(address);
    return () => {
      URL.revokeObjectURL(address);
    };
  }, [blob]);
  if (!url) return null;
  return (
    <iframe
      title="Original PDF"
      src={url}
      className="h-[65vh] min-h-[16rem] w-full rounded-md border border-border bg-soft-surface"
    />
  );
}
