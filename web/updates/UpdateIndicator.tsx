import { useIsMutating, useMutation, useMutationState, useQuery, useQueryClient } from '@tanstack/react-query';
import { Download, LoaderCircle } from 'lucide-react';
import { useState } from 'react';
import { Button, Modal } from '../kit';
import { errorText } from '../shell/errorText';
import { invoke } from '../shell/native';

/** A newer version the native side offers, downloaded (`ready`) or not. */
export interface UpdateStatus {
  version: string;
  ready: boolean;
}

export const UPDATE_QUERY_KEY = ['desktop', 'update'] as const;
export const UPDATE_DOWNLOAD_KEY = ['desktop', 'update', 'download'] as const;
export const UPDATE_CHECK_INTERVAL_MS = 3_600_000;

function updateStatus(value: unknown): UpdateStatus | null {
  if (typeof value !== 'object' || value === null) return null;
  const { version, ready } = value as Record<string, unknown>;
  return typeof version === 'string' && typeof ready === 'boolean' ? { version, ready } : null;
}

/** The sidebar's door to desktop updates: shown while a newer version is available or downloaded. */
export function UpdateIndicator() {
  const queryClient = useQueryClient();
  const [open, setOpen] = useState(false);

  const check = useQuery({
    queryKey: UPDATE_QUERY_KEY,
    queryFn: async () => updateStatus(await invoke<unknown>('desktop_update_check')),
    staleTime: UPDATE_CHECK_INTERVAL_MS,
    refetchInterval: UPDATE_CHECK_INTERVAL_MS,
    refetchIntervalInBackground: true,
    retry: false,
  });

  // The answer is written into the cache by the mutation itself, so a
  // download still lands when the indicator was mounted again meanwhile.
  const download = useMutation({
    mutationKey: UPDATE_DOWNLOAD_KEY,
    mutationFn: async (version: string) => {
      const answer = updateStatus(await invoke<unknown>('desktop_update_download', { version }));
      if (!answer) throw new Error('Couldn’t download the update. Try again.');
      queryClient.setQueryData(UPDATE_QUERY_KEY, answer);
      return answer;
    },
  });
  const install = useMutation({ mutationFn: () => invoke('desktop_update_install') });

  const downloading = useIsMutating({ mutationKey: UPDATE_DOWNLOAD_KEY }) > 0;
  // The latest download anywhere in the client, also one started before a remount.
  const downloads = useMutationState({
    filters: { mutationKey: UPDATE_DOWNLOAD_KEY },
    select: (mutation) => ({ status: mutation.state.status, error: mutation.state.error }),
  });
  const lastDownload = downloads.at(-1);
  const downloadFailed = lastDownload?.status === 'error';

  const status = check.data ?? null;
  if (!status) return null;

  const word = status.ready ? 'Update ready' : 'Update available';
  const name = downloading ? 'Downloading update' : downloadFailed ? 'Update download failed' : word;
  const installing = install.isPending;
  const lastError = status.ready
    ? install.isError
      ? errorText(install.error)
      : null
    : downloadFailed
      ? errorText(lastDownload?.error)
      : null;

  return (
    <>
      <Button
        variant="ghost"
        size="icon"
        aria-label={name}
        title={name}
        disabled={downloading}
        onClick={() => setOpen(true)}
        className="size-8 text-insight-action hover:bg-soft-teal hover:text-insight-action-hover sm:size-8"
      >
        {downloading ? (
          <LoaderCircle aria-hidden="true" className="size-4 animate-spin" />
        ) : (
          <Download aria-hidden="true" className="size-4" />
        )}
      </Button>
      <span role="status" className="sr-only">
        {name}
      </span>
      <Modal open={open} title={word} closeLabel="Close update" closeDisabled={installing} onClose={() => setOpen(false)}>
        <div className="flex flex-col gap-4">
          <p className="text-sm text-secondary-text">
            {status.ready
              ? `Restart Quorvi to install version ${status.version}.`
              : `Quorvi ${status.version} is available. You can keep working while it downloads.`}
          </p>
          {lastError ? (
            <p role="alert" className="text-sm text-danger-strong">
              {lastError}
            </p>
          ) : null}
          <div className="flex justify-end gap-2">
            <Button variant="ghost" disabled={installing} onClick={() => setOpen(false)}>
              Later
            </Button>
            {status.ready ? (
              <Button variant="teal" disabled={installing || downloading} onClick={() => install.mutate()}>
                {installing ? 'Installing…' : 'Restart and install'}
              </Button>
            ) : (
              <Button
                variant="teal"
                disabled={installing || downloading}
                onClick={() => {
                  download.mutate(status.version);
                  setOpen(false);
                }}
              >
                Download update
              </Button>
            )}
          </div>
        </div>
      </Modal>
    </>
  );
}
