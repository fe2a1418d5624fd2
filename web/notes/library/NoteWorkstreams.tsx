import { useQuery } from '@tanstack/react-query';
import { ChevronDown, ChevronRight } from 'lucide-react';
import { useState, type MouseEvent, type ReactNode } from 'react';
import { Link } from 'react-router';
import { useQuorviAuth } from '../../auth';
import { Button } from '../../kit';
import { getNoteWorkstreams } from '../endpoints';
import { notesQueryKeys } from '../queryKeys';

/** The label of the toggle: the count when the library knows it. */
export function workstreamToggleLabel(count: number | undefined): string {
  return count === undefined ? 'Workstreams using this Note' : `In ${count} ${count === 1 ? 'Workstream' : 'Workstreams'}`;
}

/** The Workstreams a Note is in, fetched only while the list is open; no toggle when the count is 0. */
export function NoteWorkstreams({
  jobId,
  workstreamCount,
  onOpenWorkstream,
  leading,
}: {
  jobId: string;
  workstreamCount?: number;
  onOpenWorkstream?: (event: MouseEvent<HTMLAnchorElement>) => void;
  /** Shown in the toggle's row, before it (the card's folder and marks). */
  leading?: ReactNode;
}) {
  const [expanded, setExpanded] = useState(false);
  const { userId, getToken } = useQuorviAuth();
  const workstreams = useQuery({
    queryKey: notesQueryKeys.noteWorkstreams(userId, jobId),
    queryFn: () => getNoteWorkstreams(getToken, jobId),
    enabled: expanded && Boolean(userId),
    refetchOnWindowFocus: true,
  });
  const Chevron = expanded ? ChevronDown : ChevronRight;

  return (
    <div className="flex flex-col gap-2">
      <div className="flex flex-wrap items-center gap-2">
        {leading}
        {workstreamCount !== 0 ? (
        <button
          type="button"
          aria-expanded={expanded}
          onClick={() => setExpanded((open) => !open)}
          className="inline-flex items-center gap-1 rounded px-1 py-0.5 font-medium text-insight-text hover:bg-soft-teal"
        >
          <Chevron aria-hidden="true" className="size-3.5" />
          {workstreamToggleLabel(workstreamCount)}
        </button>
        ) : null}
      </div>
      {expanded ? (
        workstreams.isPending ? (
          <p role="status">Loading Workstreams…</p>
        ) : workstreams.isError ? (
          <div>
            <Button variant="secondary" size="sm" onClick={() => void workstreams.refetch()}>
              Retry Workstreams
            </Button>
          </div>
        ) : workstreams.data.workstreams.length === 0 ? (
          <p>This Note is not in a Workstream yet.</p>
        ) : (
          <ul className="flex flex-col gap-1">
            {workstreams.data.workstreams.map((workstream) => (
              <li key={workstream.id}>
                <Link
                  to={`/workstreams/${encodeURIComponent(workstream.id)}`}
                  onClick={onOpenWorkstream}
                  className="text-insight-text underline-offset-2 hover:underline"
                >
                  {workstream.name}
                </Link>
              </li>
            ))}
          </ul>
        )
      ) : null}
    </div>
  );
}

/** Below a Note's tabs: the same list, for the Note page. */
export function NoteWorkstreamStrip({ jobId }: { jobId: string }) {
  return (
    <div className="text-sm text-secondary-text">
      <NoteWorkstreams jobId={jobId} />
    </div>
  );
}
