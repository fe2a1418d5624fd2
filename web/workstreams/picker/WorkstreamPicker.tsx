import { useQuery, useQueryClient } from '@tanstack/react-query';
import { LoaderCircle } from 'lucide-react';
import { useMemo, useState } from 'react';
import { Link } from 'react-router';
import { useQuorviAuth } from '../../auth';
import { Button, ErrorAlert, Modal, SearchInput, cn } from '../../kit';
import { addWorkstreamNote, listWorkstreamNotes, listWorkstreams, startWorkstreamRun } from '../endpoints';
import { invalidateWorkstreamQueries, workstreamKeys } from '../queryKeys';
import { notesWord, pickerState, rowDetail } from './pickerLogic';

export interface WorkstreamPickerProps {
  jobIds: string[];
  onClose: () => void;
}

export const ADDED_SAVED = 'Added Notes are saved. Finish updating this Workstream or return to it later.';
export const ADD_FALLBACK = 'Couldn’t add the Notes. Try again.';

export function WorkstreamPicker({ jobIds, onClose }: WorkstreamPickerProps) {
  const { userId, getToken } = useQuorviAuth();
  const client = useQueryClient();
  const [search, setSearch] = useState('');
  const [chosenId, setChosenId] = useState<string | null>(null);
  const [addedHere, setAddedHere] = useState<string[]>([]);
  const [adding, setAdding] = useState(false);
  const [done, setDone] = useState(false);
  const [error, setError] = useState<unknown>(null);

  const projects = useQuery({
    queryKey: workstreamKeys.projects(userId),
    queryFn: () => listWorkstreams(getToken),
    enabled: Boolean(userId),
  });
  const notes = useQuery({
    queryKey: workstreamKeys.projectNotes(userId, chosenId ?? ''),
    queryFn: () => listWorkstreamNotes(getToken, chosenId!),
    enabled: Boolean(userId && chosenId),
  });

  const all = projects.data?.projects ?? [];
  const sorted = useMemo(() => [...all].sort((a, b) => a.name.localeCompare(b.name)), [all]);
  const needle = search.trim().toLocaleLowerCase();
  const shown = sorted.filter((w) => w.name.toLocaleLowerCase().includes(needle));
  const chosen = all.find((w) => w.id === chosenId);
  const chosenHidden = chosen !== undefined && !shown.includes(chosen);
  const locked = addedHere.length > 0;
  const count = jobIds.length;

  const state = pickerState({
    jobIds,
    workstream: chosen,
    existing: notes.data?.notes.map((n) => n.jobId),
    addedHere,
    notesSettled: notes.isSuccess && !notes.isFetching && !notes.isError,
  });

  const add = async () => {
    if (!chosen || !state.canAdd || adding) return;
    const workstreamId = chosen.id;
    setAdding(true);
    setError(null);
    try {
      for (const jobId of state.toAdd) {
        await addWorkstreamNote(getToken, workstreamId, jobId, false);
        setAddedHere((ids) => [...ids, jobId]);
      }
      await startWorkstreamRun(getToken, workstreamId);
      setDone(true);
    } catch (caught) {
      setError(caught ?? new Error(ADD_FALLBACK));
    } finally {
      await invalidateWorkstreamQueries(client, userId, workstreamId);
      setAdding(false);
    }
  };

  const buttonText = adding
    ? 'Updating…'
    : state.nothingToAdd
      ? addedHere.length > 0
        ? 'Retry update'
        : 'Already added'
      : `Add ${notesWord(state.toAdd.length)}`;
  const listFailed = projects.isError || notes.isError;
  const listError = projects.error ?? notes.error;

  return (
    <Modal open title="Add to Workstream" closeLabel="Close Workstream picker" closeDisabled={adding} onClose={onClose}>
      <div className="flex flex-col gap-4">
        <p className="text-sm text-secondary-text">
          {count === 1
            ? `${count} Note selected. Choose the ongoing work they belong to.`
            : `${count} Notes selected. Choose the ongoing work they belong to.`}
        </p>
        {/* The choice and the search stay as they were once a Note went in. */}
        <fieldset disabled={locked || adding} className="contents">
          <SearchInput
            ariaLabel="Search Workstreams"
            placeholder="Search Workstreams"
            clearLabel="Clear Workstream search"
            value={search}
            onChange={setSearch}
          />
        </fieldset>
        <section aria-labelledby="picker-workstreams" className="flex flex-col gap-2">
          <div className="flex items-baseline justify-between">
            <h3 id="picker-workstreams" className="text-sm font-semibold text-primary-text">
              Workstreams
            </h3>
            {projects.data ? (
              <span className="text-xs text-muted-text">
                {needle !== '' ? `${shown.length} of ${all.length}` : `${all.length} available`}
              </span>
            ) : null}
          </div>
          {projects.isPending ? (
            <p role="status" className="flex items-center gap-2 py-2 text-sm text-secondary-text">
              <LoaderCircle aria-hidden="true" className="size-4 animate-spin text-insight-action" />
              Loading Workstreams…
            </p>
          ) : projects.data ? (
            shown.length === 0 ? (
              <p className="py-2 text-sm text-muted-text">{all.length === 0 ? 'No Workstreams yet.' : 'No Workstreams found.'}</p>
            ) : (
              <div role="radiogroup" aria-label="Workstreams" className="flex max-h-64 flex-col gap-1.5 overflow-y-auto">
                {shown.map((workstream) => (
                  <label
                    key={workstream.id}
                    className={cn(
                      'flex min-h-11 items-center gap-3 rounded-md border px-3 py-2 text-sm',
                      locked ? 'cursor-default' : 'cursor-pointer',
                      chosenId === workstream.id ? 'border-insight-teal bg-soft-teal' : 'border-border hover:bg-soft-surface',
                    )}
                  >
                    <input
                      type="radio"
                      name="picker-workstream"
                      value={workstream.id}
                      checked={chosenId === workstream.id}
                      disabled={locked || adding}
                      onChange={() => {
                        setChosenId(workstream.id);
                        setError(null);
                        setDone(false);
                      }}
                      className="accent-insight-action"
                    />
                    <span className="min-w-0 flex-1 truncate font-medium text-primary-text">{workstream.name}</span>
                    <span className="shrink-0 text-xs text-muted-text">{rowDetail(workstream)}</span>
                  </label>
                ))}
              </div>
            )
          ) : null}
          {chosenHidden ? <p className="text-sm text-secondary-text">Selected: {chosen.name}</p> : null}
          {chosen && notes.isFetching ? (
            <p role="status" className="flex items-center gap-2 text-sm text-secondary-text">
              <LoaderCircle aria-hidden="true" className="size-4 animate-spin text-insight-action" />
              Checking Notes…
            </p>
          ) : null}
        </section>

        {state.ready && state.tooMany ? (
          <p role="alert" className="rounded-md border border-warning/40 bg-warning-surface px-3 py-2 text-sm text-warning-text">
            This Workstream has room for {state.room} more Notes. Choose fewer Notes.
          </p>
        ) : null}
        {state.ready && state.nothingToAdd && addedHere.length === 0 ? (
          <p className="text-sm text-secondary-text">These Notes are already in this Workstream.</p>
        ) : null}

        {done ? (
          <p role="status" className="rounded-md border border-insight-border bg-soft-teal/60 px-3 py-2 text-sm text-insight-strong">
            Notes added. Your Workstream is updating.
          </p>
        ) : null}
        {error !== null || listFailed ? (
          <div className="flex flex-col gap-2">
            {error !== null && addedHere.length > 0 ? <p className="text-sm text-secondary-text">{ADDED_SAVED}</p> : null}
            <ErrorAlert
              title={error !== null ? (error instanceof Error && error.message !== '' ? error.message : ADD_FALLBACK) : listErrorText(listError)}
            />
            {listFailed ? (
              <Button
                variant="secondary"
                size="sm"
                className="w-fit"
                onClick={() => {
                  void projects.refetch();
                  if (chosenId) void notes.refetch();
                }}
              >
                Try again
              </Button>
            ) : null}
          </div>
        ) : null}

        <div className="flex flex-wrap items-center justify-between gap-2 border-t border-border pt-4">
          {addedHere.length === 0 ? (
            <Link
              to="/workstreams/new"
              state={{ selectedJobIds: jobIds }}
              className="text-sm font-medium text-insight-action hover:underline"
            >
              Create a Workstream
            </Link>
          ) : (
            <span />
          )}
          {done && chosen ? (
            <Button asChild>
              <Link to={`/workstreams/${encodeURIComponent(chosen.id)}`}>Open Workstream</Link>
            </Button>
          ) : (
            <Button disabled={!state.canAdd || adding} onClick={() => void add()}>
              {buttonText}
            </Button>
          )}
        </div>
      </div>
    </Modal>
  );
}

function listErrorText(error: unknown): string {
  return error instanceof Error && error.message !== '' ? error.message : ADD_FALLBACK;
}
