import { QuorviMark } from '../../kit';
import './investigations.css';

/** What the service is doing now, named by its label; enters again whenever the label changes. */
export function ActivityStatus({ label }: { label: string }) {
  return (
    <div
      key={label}
      role="status"
      aria-label={label}
      className="quorvi-activity-status flex items-center gap-2.5 rounded-lg border border-insight-border bg-soft-teal/60 px-3.5 py-2.5 text-sm font-medium text-insight-strong"
    >
      <QuorviMark className="quorvi-analysis-mark size-5 shrink-0" />
      <span>{label}</span>
      <span aria-hidden="true" className="quorvi-activity-dots -ml-1.5 inline-flex">
        <span>.</span>
        <span>.</span>
        <span>.</span>
      </span>
    </div>
  );
}
