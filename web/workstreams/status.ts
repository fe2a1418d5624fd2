import type { Workstream } from './types';

/** The status word of a Workstream on its card. */
export function workstreamStatusText(workstream: Pick<Workstream, 'latestRun' | 'refreshStatus'>): string {
  const run = workstream.latestRun;
  if (run?.status === 'running') return 'Refreshing';
  if (run?.status === 'failed' || workstream.refreshStatus === 'failed') return 'Needs attention';
  if (run?.status === 'completed') return `${run.factCount} ${run.factCount === 1 ? 'item' : 'items'}`;
  return 'Ready';
}

export function isBuilding(workstream: Pick<Workstream, 'latestRun'>): boolean {
  return workstream.latestRun?.status === 'running';
}
