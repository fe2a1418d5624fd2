import { Sparkles } from 'lucide-react';
import { useEffect, useState } from 'react';
import type { TokenGetter } from '../../api';
import { Button, Modal } from '../../kit';
import { formatTaskDate, parseEvidencePassage } from './logic';
import { acceptTaskReview, getTaskDetail, keepTaskReview } from './requests';
import type { Task, TaskDetail, TaskScope } from './types';

interface TaskDetailsDialogProps {
  scope: TaskScope;
  task: Task;
  getToken: TokenGetter;
  onClose: () => void;
  /** The task after a review was accepted or kept. */
  onTaskChange: (task: Task) => void;
}

export function TaskDetailsDialog({ scope, task, getToken, onClose, onTaskChange }: TaskDetailsDialogProps) {
  const [detail, setDetail] = useState<TaskDetail | null>(null);
  const [loadFailed, setLoadFailed] = useState(false);
  const [reviewBusy, setReviewBusy] = useState(false);
  const [reviewError, setReviewError] = useState<string | null>(null);

  useEffect(() => {
    let live = true;
    getTaskDetail(getToken, scope, task.id).then(
      (value) => live && setDetail(value),
      () => live && setLoadFailed(true),
    );
    return () => {
      live = false;
    };
  }, [getToken, scope.kind, scope.id, task.id]);

  const decide = async (accept: boolean) => {
    setReviewBusy(true);
    setReviewError(null);
    try {
      const { task: served } = await (accept ? acceptTaskReview : keepTaskReview)(getToken, scope, task.id);
      setDetail((d) => (d ? { ...d, task: served, review: null } : d));
      onTaskChange(served);
    } catch {
      setReviewError('Could not update the review.');
    } finally {
      setReviewBusy(false);
    }
  };

  const shown = detail?.task ?? task;
  const review = detail?.review ?? null;
  const changed = review?.changedFields ?? [];
  return (
    <Modal
      open
      title={
        <span className="flex flex-col">
          <span className="text-xs font-medium text-muted-text">Task details</span>
          <span className="break-words">{shown.title}</span>
        </span>
      }
      closeLabel="Close task details"
      onClose={onClose}
    >
      {!detail && !loadFailed ? <p role="status" className="text-sm text-secondary-text">Loading task details…</p> : null}
      {loadFailed ? <p role="alert" className="text-sm text-danger-strong">Could not load task details.</p> : null}
      {detail ? (
        <div className="flex flex-col gap-4 text-sm">
          {shown.owner || shown.dueDate ? (
            <p className="text-secondary-text">
              {[shown.owner, shown.dueDate ? `Due ${formatTaskDate(shown.dueDate)}` : null].filter(Boolean).join(' · ')}
            </p>
          ) : null}
          {review ? (
            <section className="rounded-md border border-insight-border bg-soft-teal p-3" aria-label="AI suggestion">
              <p className="flex items-center gap-2 font-semibold text-insight-strong">
                <Sparkles aria-hidden="true" className="size-4" />
                AI suggestion needs your review
              </p>
              <p className="mt-1 text-insight-text">
                {review.description || review.title || 'A new suggestion is available for this task.'}
              </p>
              <dl className="mt-2 grid grid-cols-[auto_1fr] gap-x-3 gap-y-1 text-insight-text">
                {review.proposedTitle ? (
                  <>
                    <dt className="font-medium">Title:</dt>
                    <dd>{review.proposedTitle}</dd>
                  </>
                ) : null}
                {changed.includes('owner') ? (
                  <>
                    <dt className="font-medium">Owner:</dt>
                    <dd>{review.proposedOwner || 'None'}</dd>
                  </>
                ) : null}
                {changed.includes('dueDate') ? (
                  <>
                    <dt className="font-medium">Due:</dt>
                    <dd>{review.proposedDueDate ? formatTaskDate(review.proposedDueDate) : 'None'}</dd>
                  </>
                ) : null}
                {review.proposedLifecycle ? (
                  <>
                    <dt className="font-medium">Status:</dt>
                    <dd>{review.proposedLifecycle}</dd>
                  </>
                ) : null}
              </dl>
              <div className="mt-3 flex flex-wrap gap-2">
                <Button variant="teal" size="sm" disabled={reviewBusy} onClick={() => void decide(true)}>
                  Accept suggestion
                </Button>
                <Button variant="secondary" size="sm" disabled={reviewBusy} onClick={() => void decide(false)}>
                  Keep current
                </Button>
              </div>
              {reviewError ? <p role="alert" className="mt-2 text-danger-strong">{reviewError}</p> : null}
            </section>
          ) : null}
          <section aria-labelledby="task-details-sources">
            <h3 id="task-details-sources" className="mb-2 font-semibold text-primary-text">
              Source Notes
            </h3>
            {detail.evidence.length === 0 ? (
              <p className="text-secondary-text">This task has no current source Note.</p>
            ) : (
              <ul className="flex flex-col gap-2">
                {detail.evidence.map((evidence) => {
                  const passage = parseEvidencePassage(evidence.sourceType, evidence.sourceText ?? '');
                  return (
                    <li key={evidence.id} className="rounded-md border border-border p-3">
                      <p className="font-medium text-primary-text">{evidence.note?.title || evidence.sourceLabel}</p>
                      <p className="mt-1 text-secondary-text">{passage.text}</p>
                      {passage.owner || passage.dueDate ? (
                        <dl className="mt-1 flex flex-wrap gap-x-4 text-xs text-muted-text">
                          {passage.owner ? (
                            <div className="flex gap-1">
                              <dt>Owner</dt>
                              <dd className="text-secondary-text">{passage.owner}</dd>
                            </div>
                          ) : null}
                          {passage.dueDate ? (
                            <div className="flex gap-1">
                              <dt>Due</dt>
                              <dd className="text-secondary-text">{formatTaskDate(passage.dueDate)}</dd>
                            </div>
                          ) : null}
                        </dl>
                      ) : null}
                    </li>
                  );
                })}
              </ul>
            )}
          </section>
        </div>
      ) : null}
    </Modal>
  );
}
