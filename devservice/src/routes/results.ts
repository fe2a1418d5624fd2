import { json, type RouteRequest } from '../http.ts';
import { route } from '../router.ts';
import type { RouteModule } from '../service.ts';
import { resultForJob } from '../fixtures/results/index.ts';
import { completedJob, noteTasksOf } from './tasks.ts';

// GET /jobs/{id}/results: the results record of a completed job, made from the fixture of its
// mode with the Note's current tasks. Before the job completes: 409 JOB_NOT_COMPLETED.

async function getResults(req: RouteRequest) {
  const { stored } = await completedJob(req);
  return json(resultForJob(stored.job, noteTasksOf(req.state, stored.job)));
}

export const results: RouteModule = {
  routes: [route('GET', '/jobs/:id/results', getResults)],
};
