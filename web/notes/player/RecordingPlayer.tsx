import { useMutation, useQuery } from '@tanstack/react-query';
import { useState } from 'react';
import { useQuorviAuth } from '../../auth';
import { Button } from '../../kit';
import { AudioPlayer } from '../../recorder/AudioPlayer';
import { getJobRecording, getSharedRecording, setAudioRetention } from '../endpoints';
import { notesQueryKeys } from '../queryKeys';
import type { NoteRecording } from '../types';
import {
  OWNED_RECORDING_STALE_MS,
  RETENTION_FAILED,
  SHARED_RECORDING_REFETCH_MS,
  isFreshEnough,
  isKept,
  retentionView,
} from './retention';

export interface RecordingPlayerProps {
  jobId: string;
  /** A shared Note's recording, streamed under its share token. */
  shared?: { token: string; durationMs: number } | null;
}

export function RecordingPlayer({ jobId, shared }: RecordingPlayerProps) {
  const { userId, getToken } = useQuorviAuth();
  const [retentionError, setRetentionError] = useState<string | null>(null);

  const query = useQuery<{ recording: NoteRecording }>({
    queryKey: shared ? notesQueryKeys.sharedRecording(userId, shared.token) : notesQueryKeys.jobRecording(userId, jobId),
    queryFn: () => (shared ? getSharedRecording(shared.token, shared.durationMs) : getJobRecording(getToken, jobId)),
    enabled: shared ? true : Boolean(userId && jobId),
    staleTime: shared ? 0 : OWNED_RECORDING_STALE_MS,
    refetchInterval: shared ? SHARED_RECORDING_REFETCH_MS : false,
    refetchOnWindowFocus: false,
    refetchOnReconnect: false,
    retry: false,
  });
  const recording = query.data?.recording;

  const retention = useMutation({
    mutationFn: (kept: boolean) => setAudioRetention(getToken, jobId, kept),
    onMutate: () => setRetentionError(null),
    onSuccess: () => void query.refetch(),
    onError: () => setRetentionError(RETENTION_FAILED),
  });

  const resolveSource = recording
    ? async () => {
        const current = query.data?.recording;
        if (current && isFreshEnough(current, Date.now())) return current.playbackUrl;
        const renewed = await query.refetch();
        return renewed.data?.recording.playbackUrl ?? null;
      }
    : undefined;

  const view = recording && !shared ? retentionView(recording) : null;
  const footer =
    view && recording ? (
      <div className="flex flex-wrap items-center justify-between gap-2 text-xs text-muted-text">
        <span>{view.text}</span>
        <Button
          variant="secondary"
          size="sm"
          className="h-8 sm:h-8"
          disabled={view.blocked || retention.isPending}
          onClick={() => retention.mutate(!isKept(recording))}
        >
          {view.button}
        </Button>
        {retentionError ? (
          <p role="alert" className="w-full text-danger-text">
            {retentionError}
          </p>
        ) : null}
      </div>
    ) : null;

  return (
    <AudioPlayer
      src={recording?.playbackUrl ?? null}
      durationMs={recording?.durationMs ?? shared?.durationMs ?? null}
      resolveSource={resolveSource}
      preload={shared ? 'metadata' : 'auto'}
      unavailable={query.isError || recording?.available === false}
      footer={footer}
    />
  );
}
