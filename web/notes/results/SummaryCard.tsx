import { memo, useEffect, useState, type MouseEvent } from 'react';
import { Button, cn } from '../../kit';
import { CopyButton } from './CopyButton';
import { ReadingIcon, hasReadingIcon } from './icons';
import { Emphasized, Muted, NoteCard } from './parts';
import {
  featuredTakeaways,
  isLongSummary,
  isStructuredSummary,
  keyTopics,
  summaryCopyText,
  summaryParagraph,
  summaryTakeaways,
  takeawayEmphasis,
} from './summary';
import { cleanDisplayText } from './text';
import type { NoteSummary, SearchMatch, SummarySection } from './types';

export const COLLAPSED_TAKEAWAYS = 2;

function prefersReducedMotion(): boolean {
  return typeof window.matchMedia === 'function' && window.matchMedia('(prefers-reduced-motion: reduce)').matches;
}

/** Scrolls to a section of the page and names it in the address without a new history entry. */
export function jumpToSection(event: MouseEvent, id: string) {
  const target = document.getElementById(id);
  if (!target) return;
  event.preventDefault();
  target.scrollIntoView({ block: 'start', behavior: prefersReducedMotion() ? 'auto' : 'smooth' });
  const { pathname, search } = window.location;
  window.history.replaceState(window.history.state, '', `${pathname}${search}#${id}`);
}

function TakeawayList({ summary, items, label }: { summary: NoteSummary; items: readonly string[]; label: string }) {
  return (
    <ul aria-label={label} className="flex flex-col gap-2">
      {items.map((item, i) => (
        <li key={i} dir="auto" className="flex gap-2 text-sm leading-relaxed text-secondary-text">
          <span aria-hidden="true" className="mt-2 size-1.5 shrink-0 rounded-full bg-insight-teal" />
          <span>
            <Emphasized text={item} phrases={takeawayEmphasis(summary, item)} />
          </span>
        </li>
      ))}
    </ul>
  );
}

function sectionTakeaways(section: SummarySection, featured: ReadonlySet<string>): string[] {
  const list = Array.isArray(section.takeaways) ? section.takeaways : [];
  return list.filter((t) => typeof t === 'string' && t.trim() !== '' && !featured.has(cleanDisplayText(t, '')));
}

function SummarySections({
  summary,
  featured,
  match,
}: {
  summary: NoteSummary;
  featured: ReadonlySet<string>;
  match?: SearchMatch | null;
}) {
  const sections = summary.sections ?? [];
  const long = isLongSummary(summary);
  const withIcons = sections.some((s) => hasReadingIcon(s.icon));
  const [open, setOpen] = useState<ReadonlySet<string>>(new Set());

  // A new search hit opens every section whose takeaways hold it; sections opened before stay open.
  const fingerprint = match?.fingerprint;
  useEffect(() => {
    if (!match?.text) return;
    const text = match.text;
    const hit = sections.filter((s) => sectionTakeaways(s, featured).some((t) => t.includes(text))).map((s) => s.id);
    if (hit.length > 0) setOpen((prev) => new Set([...prev, ...hit]));
    // Only a new hit opens sections.
  }, [fingerprint]);

  return (
    <div className="flex flex-col gap-3">
      {sections.map((section, index) => {
        const takeaways = sectionTakeaways(section, featured);
        const isOpen = open.has(section.id);
        const shown = long && !isOpen ? takeaways.slice(0, COLLAPSED_TAKEAWAYS) : takeaways;
        const hidden = takeaways.length - COLLAPSED_TAKEAWAYS;
        const topics = Array.isArray(section.relatedTopics) ? section.relatedTopics : [];
        return (
          <article
            key={section.id || index}
            id={section.id || undefined}
            className={cn('scroll-mt-24 rounded-md border border-border p-3 sm:p-4', withIcons && 'flex gap-3')}
          >
            {withIcons ? (
              <div className="w-6 shrink-0 pt-0.5 text-insight-action">
                <ReadingIcon name={section.icon} />
              </div>
            ) : null}
            <div className="flex min-w-0 flex-1 flex-col gap-2">
              <h4 dir="auto" className="text-sm font-semibold text-primary-text">
                {section.title}
              </h4>
              {section.summary ? (
                <p dir="auto" className="text-sm leading-relaxed text-secondary-text">
                  <Emphasized text={section.summary} phrases={section.emphasis} />
                </p>
              ) : null}
              {topics.length > 0 ? (
                <p className="text-xs text-muted-text">Related topics: {topics.join(' · ')}</p>
              ) : null}
              {shown.length > 0 ? <TakeawayList summary={summary} items={shown} label={`${section.title} takeaways`} /> : null}
              {long && hidden > 0 ? (
                <div>
                  <Button
                    variant="ghost"
                    size="sm"
                    aria-expanded={isOpen}
                    aria-label={isOpen ? `Show less ${section.title}` : `Show more ${section.title}`}
                    className="-ml-3 text-insight-action"
                    onClick={() =>
                      setOpen((prev) => {
                        const next = new Set(prev);
                        if (isOpen) next.delete(section.id);
                        else next.add(section.id);
                        return next;
                      })
                    }
                  >
                    {isOpen ? 'Show less' : `Show ${hidden} more`}
                  </Button>
                </div>
              ) : null}
            </div>
          </article>
        );
      })}
    </div>
  );
}

export interface SummaryCardProps {
  summary: NoteSummary;
  match?: SearchMatch | null;
}

export const SummaryCard = memo(function SummaryCard({ summary, match }: SummaryCardProps) {
  const title = cleanDisplayText(summary.title, 'Summary');
  const topics = keyTopics(summary);
  const featured = featuredTakeaways(summary);
  const featuredSet = new Set(featured);
  const structured = isStructuredSummary(summary);
  const rest = summaryTakeaways(summary)
    .map((t) => t.text)
    .filter((t) => !featuredSet.has(t));
  return (
    <NoteCard id="note-summary">
      <div className="flex flex-col gap-5">
        <div className="flex items-center gap-2">
          <h2 dir="auto" className="min-w-0 flex-1 text-lg font-semibold text-primary-text">
            {title}
          </h2>
          <CopyButton label="Summary" text={summaryCopyText(summary)} />
        </div>
        <p dir="auto" className="-mt-2 text-base leading-relaxed text-secondary-text">
          <Emphasized text={summaryParagraph(summary)} phrases={summary.summaryEmphasis} />
        </p>
        {topics.length > 0 ? (
          <div className="flex flex-col gap-2">
            <h3 className="text-sm font-semibold tracking-wide text-muted-text uppercase">Key topics</h3>
            <ul className="grid grid-cols-1 gap-2 sm:grid-cols-2 xl:grid-cols-3">
              {topics.map((topic, i) => (
                <li key={i} dir="auto">
                  {topic.sectionId ? (
                    <a
                      href={`#${topic.sectionId}`}
                      onClick={(event) => jumpToSection(event, topic.sectionId!)}
                      className="block rounded-md border border-insight-border bg-soft-teal px-3 py-2 text-sm text-insight-strong hover:border-insight-teal focus-visible:outline-2 focus-visible:outline-insight-teal"
                    >
                      {topic.text}
                    </a>
                  ) : (
                    <span className="block rounded-md border border-border bg-soft-surface/60 px-3 py-2 text-sm text-secondary-text">
                      {topic.text}
                    </span>
                  )}
                </li>
              ))}
            </ul>
          </div>
        ) : null}
        {featured.length > 0 ? (
          <div className="flex flex-col gap-2">
            <h3 className="text-sm font-semibold tracking-wide text-muted-text uppercase">Key takeaways</h3>
            <TakeawayList summary={summary} items={featured} label="Key takeaways" />
          </div>
        ) : null}
        {structured ? (
          <SummarySections summary={summary} featured={featuredSet} match={match} />
        ) : rest.length > 0 ? (
          <div className="flex flex-col gap-2">
            <h3 className="text-sm font-semibold tracking-wide text-muted-text uppercase">Summary notes</h3>
            <TakeawayList summary={summary} items={rest} label="Summary notes" />
          </div>
        ) : featured.length === 0 ? (
          <Muted>No takeaways returned.</Muted>
        ) : null}
      </div>
    </NoteCard>
  );
});
