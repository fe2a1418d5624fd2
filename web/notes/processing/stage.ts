import type { Job } from '../types';

export const LARGE_AUDIO_BYTES = 52_428_800;

const READING = 'Reading document.';
const WRITING = 'Writing structured note.';

/** The plain-words name of where a job is. */
export function stageLabel(job: Pick<Job, 'status' | 'inputType' | 'processingProgress'> | undefined, starting: boolean): string {
  if (starting) return 'Starting analysis';
  switch (job?.status) {
    case 'queued':
      return 'Waiting to start';
    case 'transcribing':
      return 'Transcribing recording';
    case 'processing':
      if (job.inputType !== 'document') return 'Writing your Note';
      if (job.processingProgress?.message === READING) return 'Reading document';
      if (job.processingProgress?.message === WRITING) return 'Writing your Note';
      return 'Preparing your Note';
    case 'completed':
      return 'Ready to open';
    default:
      return job?.inputType === 'audio' ? 'Preparing your recording' : 'Preparing your Note';
  }
}

export function stageDetail(job: Pick<Job, 'status'> | undefined): string | undefined {
  const working = job?.status === 'queued' || job?.status === 'transcribing' || job?.status === 'processing';
  return working ? 'You can leave and check Notes later.' : undefined;
}

/** Only an uploaded file leaves its size in the cache, so a sent draft never counts as large. */
export function isLargeRecording(
  job: Pick<Job, 'id' | 'status' | 'inputType'> | undefined,
  cached: { id: string; audioSizeBytes?: number } | null,
): boolean {
  return (
    job !== undefined &&
    job.status !== 'completed' &&
    job.inputType === 'audio' &&
    cached !== null &&
    cached.id === job.id &&
    cached.audioSizeBytes !== undefined &&
    cached.audioSizeBytes > LARGE_AUDIO_BYTES
  );
}
