import type { ServiceState } from '../state.ts';
import { seedWorkstreamTasks } from './tasks.ts';
import { jobStore, type Job } from './uploads.ts';
import {
  addNoteSource,
  newMemory,
  newProject,
  nextId,
  refreshWorkstreamCounts,
  settleProject,
  touch,
  type StoredProject,
} from './workstreamStore.ts';

// Demo Workstreams over the seeded library (order 60, after the Notes): built ones with memory,
// threads, a brief, tasks and project memory; one whose last build failed; one with nothing in it.

const DAY = 86_400_000;

function completedJobs(state: ServiceState, userId: string): Job[] {
  const jobs: Job[] = [];
  for (const stored of state.get(jobStore).jobs.values()) {
    if (stored.owner === userId && stored.job.status === 'completed') jobs.push(stored.job);
  }
  return jobs.sort((a, b) => b.createdAt.localeCompare(a.createdAt));
}

function pick(jobs: Job[], pattern: RegExp, count: number, used: Set<string>): Job[] {
  const out = jobs.filter((j) => !used.has(j.id) && pattern.test(j.title ?? '')).slice(0, count);
  for (const job of out) used.add(job.id);
  return out;
}

function built(state: ServiceState, project: StoredProject, jobs: Job[], at: number, outcome: 'completed' | 'failed'): void {
  jobs.forEach((job, i) => addNoteSource(state, project, job, at - (jobs.length - i) * 3_600_000));
  project.runs.push({ id: nextId(state, 'run'), status: 'running', startedAt: at - 90_000, endsAt: at - 30_000, outcome, factCount: 0 });
  settleProject(state, project, at);
  touch(project, at);
}

export function seedWorkstreams(state: ServiceState, userId: string): void {
  const jobs = completedJobs(state, userId);
  if (jobs.length === 0) return;
  const now = Date.now();
  const used = new Set<string>();

  const launch = newProject(state, userId, 'Product launch', 'Gather decisions, plans, and blockers for the spring release.', now - 40 * DAY);
  launch.description = 'Everything about getting the spring release out of the door.';
  launch.instructions = 'Keep planning replies concise and call out unresolved assumptions.';
  launch.memories = [
    newMemory(state, 'decision', 'The first release ships without the export feature.', 'Release scope', now - 2 * DAY),
    newMemory(state, 'preference', 'Ana prefers written updates over meetings.', 'Weekly check-in', now - 5 * DAY),
    newMemory(state, 'open_question', 'Whether marketing needs a second review.', 'Launch marketing', now - 9 * DAY),
  ];
  built(state, launch, pick(jobs, /product|design|incident|planning/i, 6, used), now - 2 * 3_600_000, 'completed');
  seedWorkstreamTasks(state, userId, launch.id, [
    { title: 'Confirm the release date with marketing', owner: 'Ana', dueDate: new Date(now + 5 * DAY).toISOString().slice(0, 10) },
    { title: 'Write the upgrade notes', owner: 'Ben' },
    { title: 'Review the search design with support', lifecycle: 'needs_review', reviewState: 'proposed' },
    { title: 'Book the launch retrospective', status: 'done', lifecycle: 'done' },
  ]);

  const customers = newProject(state, userId, 'Customer feedback', null, now - 20 * DAY);
  built(state, customers, pick(jobs, /customer|call|podcast/i, 4, used), now - 1 * DAY - 3_600_000, 'completed');

  const hiring = newProject(state, userId, 'Hiring: platform team', 'Collect what each panel said about the candidates.', now - 60 * DAY);
  built(state, hiring, pick(jobs, /hiring|panel/i, 3, used), now - 6 * DAY, 'failed');

  const study = newProject(state, userId, 'Thermodynamics revision', null, now - 90 * DAY);
  built(state, study, pick(jobs, /lecture|seminar|reading/i, 5, used), now - 45 * DAY, 'completed');
  study.presentationMode = 'knowledge';

  const empty = newProject(state, userId, 'Kitchen renovation', null, now - 3 * DAY);
  touch(empty, now - 3 * DAY);

  refreshWorkstreamCounts(state, userId);
}
