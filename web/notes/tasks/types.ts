export type TaskStatus = 'todo' | 'done';
export type TaskLifecycle = 'active' | 'analyzing' | 'needs_review' | 'done' | 'archived';
export type TaskSection = 'meeting_action' | 'study_guide' | 'general_next_step';

/** One task of a Note or of a Workstream, as every task request answers it. */
export interface Task {
  id: string;
  title: string;
  owner: string | null;
  /** A calendar date written YYYY-MM-DD. */
  dueDate: string | null;
  status: TaskStatus;
  lifecycle?: TaskLifecycle;
  reviewState?: string | null;
  origin?: string | null;
  sourceNotes?: { title: string; [field: string]: unknown }[];
  sourceLabel?: string | null;
  createdAt: string;
  updatedAt: string;
  completedAt: string | null;
  section?: TaskSection | string;
}

export type TaskScopeKind = 'note' | 'workstream';

export interface TaskScope {
  kind: TaskScopeKind;
  /** The job id of a Note, or the Workstream id. */
  id: string;
}

export type WorkstreamTaskViewName = 'active' | 'needs_review' | 'closed';

export interface TaskCounts {
  active: number;
  needsReview: number;
  closed: number;
}

/** What a Workstream page hands to the panel for its lifecycle tabs. */
export interface WorkstreamTaskView {
  view: WorkstreamTaskViewName;
  counts: TaskCounts;
  onViewChange: (view: WorkstreamTaskViewName) => void;
  /** Receives each count change; without it the panel keeps the changes itself. */
  onCountsChange?: (delta: TaskCounts) => void;
  nextCursor: string | null;
  loadingMore?: boolean;
  onLoadMore?: () => void;
}

export interface TaskInput {
  title: string;
  owner: string | null;
  dueDate: string | null;
}

export type TaskChange = Partial<TaskInput> & { status?: TaskStatus };

export interface TaskReview {
  title?: string | null;
  description?: string | null;
  proposedTitle?: string | null;
  changedFields?: string[];
  proposedOwner?: string | null;
  proposedDueDate?: string | null;
  proposedLifecycle?: string | null;
}

export interface TaskEvidence {
  id: string;
  sourceType: string;
  sourceText: string;
  note: { title: string } | null;
  sourceLabel?: string | null;
}

export interface TaskDetail {
  task: Task;
  review: TaskReview | null;
  evidence: TaskEvidence[];
}

/** One page of a Workstream's task list. */
export interface TaskPage {
  tasks: Task[];
  counts: TaskCounts;
  nextCursor: string | null;
}

export interface TaskListFilters {
  view?: string;
  cursor?: string | null;
  [key: string]: string | null | undefined;
}
