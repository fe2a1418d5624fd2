import { X } from 'lucide-react';
import { useState } from 'react';
import { Alert, AlertDescription, AlertTitle, Button } from '../kit';
import { DOWNLOAD_FAILED_EVENT, type DownloadFailed } from './native';
import { useNativeEvent } from './useNativeEvent';

/** Tells the user when a file they chose to save could not be written; a cancelled dialog says nothing. */
export function DownloadFailedNotice() {
  const [failure, setFailure] = useState<DownloadFailed | null>(null);
  useNativeEvent<unknown>(DOWNLOAD_FAILED_EVENT, (payload) => {
    if (!payload || typeof payload !== 'object') return;
    const { fileName, error } = payload as Partial<DownloadFailed>;
    if (typeof fileName !== 'string' || typeof error !== 'string') return;
    setFailure({ fileName, error });
  });
  if (!failure) return null;
  return (
    <div className="fixed right-4 bottom-4 z-50 w-80 max-w-[calc(100vw-2rem)] shadow-lg">
      <Alert className="flex items-start gap-2 border-danger-border bg-danger-surface text-danger-text">
        <div className="min-w-0 flex-1">
          <AlertTitle className="break-words">{`“${failure.fileName}” wasn’t saved`}</AlertTitle>
          <AlertDescription>{failure.error}</AlertDescription>
        </div>
        <Button variant="ghost" size="icon" className="size-7" aria-label="Dismiss" onClick={() => setFailure(null)}>
          <X aria-hidden="true" className="size-4" />
        </Button>
      </Alert>
    </div>
  );
}
