import { ApiRequestError, apiRequest, type RequestOptions, type TokenGetter } from '../../api';
import { JOB_ID_PATTERN } from '../audioUrls';
import { NOTE_UNAVAILABLE } from '../endpoints';
import type { Task, TaskChange, TaskDetail, TaskInput, TaskListFilters, TaskPage, TaskScope } from './types';

// Job ids are inserted as they are (the service's paths take them raw), so one of the wrong form
// never reaches a path; Workstream and task ids are encoded.
export function taskBasePath(scope: TaskScope): string {
  if (scope.kind === 'note') {
    if (!JOB_ID_PATTERN.test(scope.id)) throw new ApiRequestError(NOTE_UNAVAILABLE, 404, 'NOT_FOUND');
    return `/jobs/${scope.id}/tasks`;
  }
  return `/memory/projects/${encodeURIComponent(scope.id)}/tasks`;
}

function taskPath(scope: TaskScope, taskId: string, action = ''): string {
  return `${taskBasePath(scope)}/${encodeURIComponent(taskId)}${action}`;
}

function json(method: string, body: unknown): RequestOptions {
  return { method, headers: { 'Content-Type': 'application/json' }, body: JSON.stringify(body) };
}

type TaskReply = Promise<{ task: Task }>;

/** A Note answers {tasks}; a Workstream a `TaskPage`, filtered by the non-empty filters. */
export async function listTasks(
  getToken: TokenGetter,
  scope: TaskScope,
  filters: TaskListFilters = {},
): Promise<{ tasks: Task[] } | TaskPage> {
  let path = taskBasePath(scope);
  if (scope.kind === 'workstream') {
    const query = new URLSearchParams();
    for (const [key, value] of Object.entries(filters)) if (value) query.set(key, value);
    const text = query.toString();
    if (text) path += `?${text}`;
  }
  return apiRequest(path, getToken);
}

export async function createTask(getToken: TokenGetter, scope: TaskScope, input: TaskInput): TaskReply {
  return apiRequest(taskBasePath(scope), getToken, json('POST', input));
}

export async function updateTask(getToken: TokenGetter, scope: TaskScope, taskId: string, change: TaskChange): TaskReply {
  return apiRequest(taskPath(scope, taskId), getToken, json('PATCH', change));
}

export async function completeTask(getToken: TokenGetter, scope: TaskScope, taskId: string): TaskReply {
  return apiRequest(taskPath(scope, taskId, '/complete'), getToken, { method: 'POST' });
}

export async function reopenTask(getToken: TokenGetter, scope: TaskScope, taskId: string): TaskReply {
  return apiRequest(taskPath(scope, taskId, '/reopen'), getToken, { method: 'POST' });
}

export async function deleteTask(getToken: TokenGetter, scope: TaskScope, taskId: string): Promise<unknown> {
  return apiRequest(taskPath(scope, taskId), getToken, { method: 'DELETE' });
}

export async function archiveTask(getToken: TokenGetter, scope: TaskScope, taskId: string): TaskReply {
  return apiRequest(taskPath(scope, taskId, '/archive'), getToken, { method: 'POST' });
}

export async function restoreTask(getToken: TokenGetter, scope: TaskScope, taskId: string): TaskReply {
  return apiRequest(taskPath(scope, taskId, '/restore'), getToken, { method: 'POST' });
}

export async function getTaskDetail(getToken: TokenGetter, scope: TaskScope, taskId: string): Promise<TaskDetail> {
  return apiRequest(taskPath(scope, taskId), getToken);
}

export async function acceptTaskReview(getToken: TokenGetter, scope: TaskScope, taskId: string): TaskReply {
  return apiRequest(taskPath(scope, taskId, '/review/accept'), getToken, { method: 'POST' });
}

export async function keepTaskReview(getToken: TokenGetter, scope: TaskScope, taskId: string): TaskReply {
  return apiRequest(taskPath(scope, taskId, '/review/keep'), getToken, { method: 'POST' });
}
