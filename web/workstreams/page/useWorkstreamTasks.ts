import { useInfiniteQuery, useQueryClient, type InfiniteData } from '@tanstack/react-query';
import { useCallback, useMemo } from 'react';
import type { TokenGetter } from '../../api';
import { listTasks } from '../../notes/tasks/requests';
import type { Task, TaskCounts, TaskPage, WorkstreamTaskViewName } from '../../notes/tasks/types';
import { workstreamKeys } from '../queryKeys';
import { withCountDelta, withTasks } from './logic';

const ZERO: TaskCounts = { active: 0, needsReview: 0, closed: 0 };

/** A Workstream's task list of one view, page by page, and the way its panel's reports go back into the cache. */
export function useWorkstreamTasks(userId: string | undefined, workstreamId: string, view: WorkstreamTaskViewName, getToken: TokenGetter, ready: boolean) {
  const client = useQueryClient();
  const key = workstreamKeys.tasks(userId, workstreamId, view);
  const query = useInfiniteQuery({
    queryKey: key,
    queryFn: ({ pageParam }) =>
      listTasks(getToken, { kind: 'workstream', id: workstreamId }, { view, cursor: pageParam }) as Promise<TaskPage>,
    initialPageParam: null as string | null,
    getNextPageParam: (last) => (last.nextCursor ? last.nextCursor : undefined),
    enabled: ready && Boolean(userId),
  });
  const pages = query.data?.pages ?? [];
  const tasks = useMemo(() => pages.flatMap((p) => p.tasks ?? []), [pages]);
  const counts = pages[0]?.counts ?? ZERO;
  const nextCursor = pages.at(-1)?.nextCursor ?? null;

  const onCountsChange = useCallback(
    (delta: TaskCounts) => {
      const root = ['workstream-tasks', userId, workstreamId];
      client.setQueriesData<InfiniteData<TaskPage>>({ queryKey: root }, (data) => withCountDelta(data, delta));
      void client.invalidateQueries({ queryKey: root, refetchType: 'none', predicate: (q) => q.getObserversCount() === 0 });
    },
    [client, userId, workstreamId],
  );
  const writeTasks = useCallback(
    (next: Task[]) => client.setQueryData<InfiniteData<TaskPage>>(key, (data) => withTasks(data, next)),
    // eslint-disable-next-line react-hooks/exhaustive-deps
    [client, userId, workstreamId, view],
  );
  return { query, tasks, counts, nextCursor, onCountsChange, writeTasks };
}
