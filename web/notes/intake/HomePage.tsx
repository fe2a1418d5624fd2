import { useQuery } from '@tanstack/react-query';
import type { ReactNode } from 'react';
import { Navigate, useSearchParams } from 'react-router';
import { useQuorviAuth } from '../../auth';
import { ContentLoading } from '../../kit';
import { listJobs } from '../endpoints';
import { notesQueryKeys } from '../queryKeys';
import { NoteIntake } from './NoteIntake';

// "/" shows the intake to a user without Notes and sends everybody else to the library;
// "/?new=1" always shows the intake.
export function HomePage({ captureAction }: { captureAction?: ReactNode }) {
  const [params] = useSearchParams();
  const { userId, getToken } = useQuorviAuth();
  const wantsNew = params.get('new') === '1';
  const jobs = useQuery({
    queryKey: notesQueryKeys.jobs(userId),
    queryFn: () => listJobs(getToken),
    enabled: !wantsNew && Boolean(userId),
    refetchOnMount: 'always',
  });

  if (!wantsNew) {
    if (jobs.isPending || jobs.isFetching) {
      return (
        <div className="mx-auto w-full max-w-5xl px-6 py-6">
          <ContentLoading label="Loading your workspace" live shape="panel" />
        </div>
      );
    }
    if (jobs.isSuccess && jobs.data.jobs.length > 0) return <Navigate to="/notes" replace />;
  }
  return <NoteIntake captureAction={captureAction} />;
}
