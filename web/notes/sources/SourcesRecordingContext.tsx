import { useMutation, useQuery, useQueryClient } from '@tanstack/react-query';
import { billingQueryKey } from '../../account/billing';
import { useQuorviAuth } from '../../auth';
import { deleteRecordingContext, getRecordingContext, saveRecordingContext } from '../endpoints';
import { notesQueryKeys } from '../queryKeys';
import { errorMessage, queuedJob, type RecordingContextStatus } from '../refresh/context';
import { RecordingContextCard } from '../refresh/RecordingContextCard';
import type { Job, RecordingContextInput } from '../types';

export interface SourcesRecordingContextProps {
  jobId: string;
  mode: string;
  onSourcesChange?: () => void;
  onRefreshQueued?: (job: Job) => void;
}

/** The recording-context card of an audio Note's Sources tab. */
export function SourcesRecordingContext({ jobId, mode, onSourcesChange, onRefreshQueued }: SourcesRecordingContextProps) {
  const { userId, getToken } = useQuorviAuth();
  const client = useQueryClient();
  const key = notesQueryKeys.recordingContext(userId, jobId);
  const status = useQuery({
    queryKey: key,
    queryFn: () => getRecordingContext<RecordingContextStatus>(getToken, jobId),
    enabled: Boolean(userId && jobId),
  });

  const settle = (job: Job) => {
    void client.invalidateQueries({ queryKey: billingQueryKey(userId) });
    void client.invalidateQueries({ queryKey: key });
    void client.invalidateQueries({ queryKey: notesQueryKeys.jobSources(jobId) });
    onSourcesChange?.();
    onRefreshQueued?.(job);
  };
  const fail = () => void client.invalidateQueries({ queryKey: key });

  const save = useMutation({
    mutationFn: async (input: RecordingContextInput) => queuedJob(await saveRecordingContext(getToken, jobId, input)),
    onSuccess: settle,
    onError: fail,
  });
  const remove = useMutation({
    mutationFn: async () => queuedJob(await deleteRecordingContext(getToken, jobId)),
    onSuccess: settle,
    onError: fail,
  });

  if (status.isPending) return null;
  if (status.isError) {
    return (
      <p role="alert" className="rounded-lg border border-danger-border bg-danger-surface px-3 py-2 text-sm text-danger-text">
        {errorMessage(status.error)}
      </p>
    );
  }
  return (
    <RecordingContextCard
      key={`${userId}:${jobId}`}
      mode={mode}
      context={status.data.recordingContext}
      saving={save.isPending}
      removing={remove.isPending}
      saveError={save.error}
      removeError={remove.error}
      onSave={(input) => save.mutate(input)}
      onRemove={() => remove.mutateAsync()}
    />
  );
}
