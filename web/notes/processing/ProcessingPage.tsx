import { useMutation, useQuery, useQueryClient } from '@tanstack/react-query';
import { LoaderCircle, TriangleAlert } from 'lucide-react';
import { useEffect, useRef } from 'react';
import { Link, useLocation, useNavigate, useParams } from 'react-router';
import { isApiRequestError } from '../../api';
import { useQuorviAuth } from '../../auth';
import { Button, Card, ContentLoading, ErrorAlert, buttonVariants } from '../../kit';
import { getJob, processJob } from '../endpoints';
import { forgetLatestJob, readLatestJob, storeLatestJob, updateLatestJobStatus } from '../latestJob';
import { notesQueryKeys } from '../queryKeys';
import type { Job } from '../types';
import { autoStartKey, claimAutoStart, recordStart, startRecord } from './autoStart';
import { isLargeRecording, stageDetail, stageLabel } from './stage';

export const POLL_MS = 5_000;
const FAILED_FALLBACK = 'Analysis needs another try.';

function messageOf(error: unknown): string {
  return error instanceof Error && error.message ? error.message : 'Something went wrong.';
}

function finished(job: Job | undefined): boolean {
  return job?.status === 'completed' || job?.status === 'failed';
}

export function ProcessingPage() {
  const { jobId = '' } = useParams();
  const location = useLocation();
  const navigate = useNavigate();
  const queryClient = useQueryClient();
  const { userId, getToken } = useQuorviAuth();
  const queryKey = notesQueryKeys.job(userId, jobId);
  const key = autoStartKey(userId ?? '', jobId);

  const query = useQuery({
    queryKey,
    queryFn: async () => (await getJob(getToken, jobId)).job,
    enabled: Boolean(userId),
    refetchInterval: (q) => (finished(q.state.data) ? false : POLL_MS),
    refetchIntervalInBackground: true,
    refetchOnWindowFocus: true,
  });
  const job = query.data;

  // The Note page gets the location state this page was given (the library's search match).
  const openNote = useRef(() => {});
  openNote.current = () => {
    void navigate(`/notes/${encodeURIComponent(jobId)}`, { replace: true, state: location.state });
  };

  const start = useMutation({
    // An automatic start keeps the job's own stage on screen; only the user's retry says it is starting.
    mutationFn: async (_how: { automatic: boolean }) => (await processJob(getToken, jobId)).data,
    onMutate: () => recordStart(key, { finishedAt: null, error: null }),
    onSuccess: (started) => {
      recordStart(key, { finishedAt: Date.now(), error: null });
      updateLatestJobStatus(started, userId);
      void queryClient.invalidateQueries({ queryKey });
      if (started.status === 'completed') openNote.current();
    },
    onError: (error) => {
      recordStart(key, { finishedAt: Date.now(), error: messageOf(error) });
      void queryClient.invalidateQueries({ queryKey });
    },
  });

  useEffect(() => {
    if (job) storeLatestJob(job, userId);
  }, [job, userId]);

  const notFound = isApiRequestError(query.error) && query.error.code === 'NOT_FOUND';
  useEffect(() => {
    if (notFound) forgetLatestJob(jobId, userId);
  }, [notFound, jobId, userId]);

  useEffect(() => {
    if (job?.status === 'completed') openNote.current();
  }, [job?.status]);

  const startJob = start.mutate;
  useEffect(() => {
    if (job?.status === 'uploaded' && userId && claimAutoStart(key)) startJob({ automatic: true });
  }, [job?.status, userId, key, startJob]);

  // A start tried earlier that left the job "uploaded" (refused, or lost on the way) would
  // otherwise wait here for ever: it is shown as a failure the user can retry.
  const record = startRecord(key);
  const stalled =
    job?.status === 'uploaded' &&
    !start.isPending &&
    !start.isError &&
    record !== undefined &&
    record.finishedAt !== null &&
    (record.error !== null || query.dataUpdatedAt > record.finishedAt);

  const failedJob = job?.status === 'failed';
  const showFailure = failedJob || query.isError || start.isError || stalled;

  if (showFailure) {
    let message: string;
    if (failedJob) message = job.errorMessage || FAILED_FALLBACK;
    else if (start.isError) message = messageOf(start.error);
    else if (query.isError) message = messageOf(query.error);
    else message = record?.error ?? FAILED_FALLBACK;
    const canRetry = failedJob || start.isError || stalled;
    return (
      <div className="mx-auto flex w-full max-w-3xl flex-col gap-5 px-6 py-8">
        <h1 className="text-xl font-semibold text-primary-text">Processing analysis</h1>
        <ErrorAlert title="Processing failed" description={message} />
        <div className="flex flex-wrap gap-3">
          {canRetry ? (
            <Button
              disabled={start.isPending}
              onClick={() => {
                start.reset();
                start.mutate({ automatic: false });
              }}
            >
              {start.isPending ? <LoaderCircle aria-hidden="true" className="size-4 animate-spin" /> : null}
              Retry processing
            </Button>
          ) : null}
          <Link to="/?new=1" className={buttonVariants({ variant: 'secondary' })}>
            Back to upload
          </Link>
        </div>
      </div>
    );
  }

  const large = isLargeRecording(job, readLatestJob(userId));
  return (
    <div className="mx-auto flex w-full max-w-3xl flex-col gap-5 px-6 py-8">
      <h1 className="text-xl font-semibold text-primary-text">Processing analysis</h1>
      <Card className="flex flex-col gap-5 p-5">
        <ContentLoading label={stageLabel(job, start.isPending && start.variables?.automatic === false)} detail={stageDetail(job)} live shape="rows" />
        {large ? (
          <div className="flex gap-3 rounded-md border border-warning bg-warning-surface p-3 text-sm text-warning-text">
            <TriangleAlert aria-hidden="true" className="mt-0.5 size-4 shrink-0" />
            <div>
              <p className="font-semibold">Large recording</p>
              <p>Processing may take a little longer and may need a retry.</p>
            </div>
          </div>
        ) : null}
      </Card>
    </div>
  );
}
