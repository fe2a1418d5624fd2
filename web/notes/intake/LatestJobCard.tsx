import { ArrowRight } from 'lucide-react';
import { useId } from 'react';
import { Link } from 'react-router';
import { buttonVariants } from '../../kit';
import type { LatestJob } from '../latestJob';
import { cleanDisplayText } from '../results/text';
import { capitalized } from './modes';

export const UNTITLED_NOTE = 'Untitled note';

export function latestJobTitle(job: Pick<LatestJob, 'title' | 'mode'>): { title: string; subtitle: string | null } {
  const analysis = `${capitalized(job.mode)} analysis`;
  const title = job.title !== null ? cleanDisplayText(job.title, '') : '';
  if (title !== '') return { title, subtitle: analysis };
  return { title: cleanDisplayText(analysis, UNTITLED_NOTE), subtitle: null };
}

export function latestJobLink(job: Pick<LatestJob, 'id' | 'status'>): { to: string; label: string } {
  const id = encodeURIComponent(job.id);
  if (job.status === 'completed') return { to: `/notes/${id}`, label: 'Open results' };
  if (job.status === 'failed') return { to: `/notes/${id}/processing`, label: 'Review failure' };
  return { to: `/notes/${id}/processing`, label: 'Continue' };
}

export function LatestJobCard({ job }: { job: LatestJob }) {
  const headingId = useId();
  const { title, subtitle } = latestJobTitle(job);
  const link = latestJobLink(job);
  return (
    <section
      aria-label="Latest analysis"
      className="flex flex-wrap items-center justify-between gap-4 rounded-lg border border-border bg-card p-4"
    >
      <div className="flex min-w-0 flex-col gap-1">
        <h2 id={headingId} className="text-xs font-semibold uppercase tracking-wide text-muted-text">
          Resume latest analysis
        </h2>
        <p className="truncate font-semibold text-primary-text">{title}</p>
        {subtitle ? <p className="text-sm text-secondary-text">{subtitle}</p> : null}
      </div>
      <Link to={link.to} className={buttonVariants({ variant: 'secondary', size: 'sm' })}>
        {link.label}
        <ArrowRight aria-hidden="true" className="size-4" />
      </Link>
    </section>
  );
}
