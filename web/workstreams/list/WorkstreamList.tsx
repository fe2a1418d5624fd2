import { useMutation, useQuery, useQueryClient } from '@tanstack/react-query';
import { Ellipsis, Layers, Plus } from 'lucide-react';
import { useMemo, useState } from 'react';
import { Link } from 'react-router';
import { useQuorviAuth } from '../../auth';
import { Button, ContentLoading, ErrorAlert, LibrarySection, SearchInput, ViewToggle, cn, type LibraryView } from '../../kit';
import { AnimatedDots } from '../AnimatedDots';
import { deleteWorkstream, listWorkstreams } from '../endpoints';
import { readWorkstreamLayout, saveWorkstreamLayout } from '../layoutPreference';
import { workstreamKeys } from '../queryKeys';
import { isBuilding, workstreamStatusText } from '../status';
import type { Workstream } from '../types';
import { matchesSearch, shortDate, sourcesText, workstreamGroups } from './listLogic';

export const LIST_POLL_MS = 1_500;

function messageOr(error: unknown, fallback: string): string {
  return error instanceof Error && error.message !== '' ? error.message : fallback;
}

export function WorkstreamList() {
  const { userId, getToken } = useQuorviAuth();
  const client = useQueryClient();
  const [search, setSearch] = useState('');
  const [layout, setLayout] = useState<LibraryView>(readWorkstreamLayout);
  const [actionsFor, setActionsFor] = useState<string | null>(null);
  const [confirmFor, setConfirmFor] = useState<string | null>(null);

  const list = useQuery({
    queryKey: workstreamKeys.projects(userId),
    queryFn: () => listWorkstreams(getToken),
    enabled: Boolean(userId),
    refetchInterval: (query) =>
      (query.state.data as { projects: Workstream[] } | undefined)?.projects.some(isBuilding) ? LIST_POLL_MS : false,
  });

  const remove = useMutation({
    mutationFn: (id: string) => deleteWorkstream(getToken, id),
    onSuccess: (_reply, id) => {
      setActionsFor(null);
      setConfirmFor(null);
      client.setQueryData<{ projects: Workstream[] }>(workstreamKeys.projects(userId), (data) =>
        data ? { ...data, projects: data.projects.filter((w) => w.id !== id) } : data,
      );
      void client.invalidateQueries({ queryKey: workstreamKeys.projects(userId) });
    },
  });

  const all = list.data?.projects ?? [];
  const shown = useMemo(() => all.filter((w) => matchesSearch(w, search)), [all, search]);
  const groups = useMemo(() => workstreamGroups(shown, new Date()), [shown]);
  const searching = search.trim() !== '';
  const hasAny = all.length > 0;

  const closeActions = () => {
    setActionsFor(null);
    setConfirmFor(null);
  };

  return (
    <div className="mx-auto flex w-full max-w-6xl flex-col gap-5 p-6">
      <header className="flex flex-col gap-3">
        <h1 className="text-2xl font-semibold text-primary-text">Your workstreams</h1>
        {hasAny ? (
          <div className="flex flex-wrap items-center gap-2">
            <SearchInput
              ariaLabel="Search workstreams"
              placeholder="Search workstreams"
              clearLabel="Clear workstream search"
              value={search}
              onChange={setSearch}
              className="min-w-56 flex-1"
            />
            <ViewToggle
              ariaLabel="Workstream library layout"
              view={layout}
              onChange={(view) => {
                setLayout(view);
                saveWorkstreamLayout(view);
              }}
            />
            <Button asChild size="sm">
              <Link to="/workstreams/new">
                <Plus aria-hidden="true" className="size-4" />
                New workstream
              </Link>
            </Button>
          </div>
        ) : null}
      </header>

      {searching && hasAny ? (
        <p role="status" className="sr-only">
          {`${shown.length} of ${all.length} ${all.length === 1 ? 'workstream' : 'workstreams'}`}
        </p>
      ) : null}

      {remove.isError ? <ErrorAlert title="Workstream not deleted" description={messageOr(remove.error, 'Something went wrong.')} /> : null}

      {list.isError && !list.data ? (
        <ErrorAlert title="Workstreams unavailable" description={messageOr(list.error, 'Your workstreams could not be loaded.')} />
      ) : !list.data ? (
        <ContentLoading label="Loading workstreams" shape="rows" />
      ) : !hasAny ? (
        <FirstWorkstream />
      ) : shown.length === 0 ? (
        <p className="rounded-lg border border-dashed border-border bg-card px-6 py-10 text-center text-sm text-secondary-text">
          No workstreams match “{search.trim()}”.
        </p>
      ) : (
        <div className="flex flex-col gap-6">
          {groups.map((group) => (
            <LibrarySection key={group.key} label={group.label} view={layout}>
              {group.items.map((workstream) => (
                <WorkstreamCard
                  key={workstream.id}
                  workstream={workstream}
                  layout={layout}
                  actionsOpen={actionsFor === workstream.id}
                  confirming={confirmFor === workstream.id}
                  deleting={remove.isPending}
                  deletingThis={remove.isPending && remove.variables === workstream.id}
                  onOpenActions={() => {
                    setActionsFor(workstream.id);
                    setConfirmFor(null);
                  }}
                  onAskDelete={() => setConfirmFor(workstream.id)}
                  onCancel={closeActions}
                  onDelete={() => remove.mutate(workstream.id)}
                />
              ))}
            </LibrarySection>
          ))}
        </div>
      )}
    </div>
  );
}

function FirstWorkstream() {
  return (
    <section
      aria-labelledby="first-workstream-heading"
      className="flex flex-col items-center gap-3 rounded-lg border border-dashed border-border bg-card px-6 py-12 text-center"
    >
      <span className="inline-flex size-11 items-center justify-center rounded-full bg-soft-teal text-insight-action">
        <Layers aria-hidden="true" className="size-5" />
      </span>
      <h2 id="first-workstream-heading" className="text-lg font-semibold text-primary-text">
        Create your first workstream
      </h2>
      <p className="max-w-md text-sm text-secondary-text">
        Start with a name and talk through your ideas. Add Notes or files when you have them.
      </p>
      <Button asChild>
        <Link to="/workstreams/new">
          <Plus aria-hidden="true" className="size-4" />
          Create workstream
        </Link>
      </Button>
    </section>
  );
}

interface WorkstreamCardProps {
  workstream: Workstream;
  layout: LibraryView;
  actionsOpen: boolean;
  confirming: boolean;
  deleting: boolean;
  deletingThis: boolean;
  onOpenActions: () => void;
  onAskDelete: () => void;
  onCancel: () => void;
  onDelete: () => void;
}

function StatusWord({ workstream }: { workstream: Workstream }) {
  const building = isBuilding(workstream);
  const text = workstreamStatusText(workstream);
  return (
    <span
      className={cn(
        'inline-flex items-center rounded-full px-2 py-0.5 text-xs font-medium',
        building
          ? 'bg-soft-teal text-insight-strong'
          : text === 'Needs attention'
            ? 'bg-warning-surface text-warning-text'
            : 'bg-soft-surface text-secondary-text',
      )}
    >
      {building ? (
        <>
          Refreshing
          <AnimatedDots />
        </>
      ) : (
        text
      )}
    </span>
  );
}

function WorkstreamCard({
  workstream,
  layout,
  actionsOpen,
  confirming,
  deleting,
  deletingThis,
  onOpenActions,
  onAskDelete,
  onCancel,
  onDelete,
}: WorkstreamCardProps) {
  const { name } = workstream;
  const list = layout === 'list';
  const actions = confirming ? (
    <div role="group" aria-label={`Confirm delete ${name}`} className="flex items-center gap-1.5">
      <Button variant="secondary" size="sm" disabled={deleting} onClick={onCancel}>
        Cancel
      </Button>
      <Button size="sm" className="bg-danger hover:bg-danger-strong" disabled={deleting} onClick={onDelete}>
        {deletingThis ? (
          <span>
            Deleting
            <AnimatedDots />
          </span>
        ) : (
          'Delete'
        )}
      </Button>
    </div>
  ) : actionsOpen ? (
    <div role="group" aria-label={`Workstream actions for ${name}`} className="flex items-center gap-1.5">
      <Button variant="secondary" size="sm" onClick={onCancel}>
        Cancel
      </Button>
      <Button variant="secondary" size="sm" aria-label={`Delete ${name} workstream`} className="text-danger" onClick={onAskDelete}>
        Delete workstream
      </Button>
    </div>
  ) : (
    <Button
      variant="ghost"
      size="icon"
      aria-label={`Workstream actions for ${name}`}
      title={`Workstream actions for ${name}`}
      aria-expanded={false}
      disabled={deleting}
      onClick={onOpenActions}
    >
      <Ellipsis aria-hidden="true" className="size-4" />
    </Button>
  );

  return (
    <li
      className={cn(
        'group flex rounded-lg border border-border bg-card transition-colors hover:border-muted-text',
        list ? 'items-center gap-3 px-4 py-3' : 'h-full flex-col gap-3 p-4',
      )}
    >
      <Link
        to={`/workstreams/${encodeURIComponent(workstream.id)}`}
        className="flex min-w-0 flex-1 flex-col gap-1 rounded focus-visible:outline-2 focus-visible:outline-insight-teal"
      >
        <span className={cn('font-semibold text-primary-text', list ? 'truncate' : 'break-words')}>{name}</span>
        <span className="flex flex-wrap items-center gap-x-2 gap-y-1 text-sm text-muted-text">
          <span>{sourcesText(workstream)}</span>
          <span aria-hidden="true">·</span>
          <span>Updated {shortDate(workstream.updatedAt)}</span>
          {list ? (
            <span className="md:hidden">
              <StatusWord workstream={workstream} />
            </span>
          ) : null}
        </span>
      </Link>
      <div className={cn('flex items-center gap-2', list ? '' : 'justify-between')}>
        <span className={list ? 'hidden w-36 justify-end md:flex' : ''}>
          <StatusWord workstream={workstream} />
        </span>
        {actions}
      </div>
    </li>
  );
}
