import { AnswerMarkdown } from '../../assistant/markdown';
import type { Brief, Observation } from '../types';
import { citedGroups, observationTag } from './briefLogic';
import { LiteralText } from './LiteralText';

export function ObservationTag({ kind }: { kind: string }) {
  const tag = observationTag(kind);
  if (!tag) return null;
  return (
    <span className="shrink-0 rounded-full border border-insight-border bg-soft-teal px-2 py-0.5 text-[0.7rem] font-semibold text-insight-strong">
      {tag}
    </span>
  );
}

function PassageSection({ brief, heading, ids, empty, delay }: { brief: Brief; heading: string; ids: string[]; empty: string; delay: number }) {
  const groups = citedGroups(brief, ids);
  return (
    <section className="workstream-reveal flex flex-col gap-2" style={{ animationDelay: `${delay}ms` }}>
      <h4 className="text-xs font-semibold tracking-wide text-muted-text uppercase">{heading}</h4>
      {groups.length === 0 ? (
        <p className="text-sm text-secondary-text">{empty}</p>
      ) : (
        groups.map((group) => (
          <div key={group.key} className="rounded-md border border-border bg-card p-3">
            <p className="text-sm font-medium text-primary-text [overflow-wrap:anywhere]">{group.title}</p>
            <div className="mt-2 flex flex-col gap-2">
              {group.passages.map((passage) => (
                <div key={passage.id}>
                  {passage.fileId && passage.section ? <p className="mb-1 text-xs text-muted-text">{passage.section}</p> : null}
                  <blockquote className="border-l-2 border-insight-border pl-3 text-sm text-secondary-text [overflow-wrap:anywhere]">
                    <LiteralText text={passage.text} />
                  </blockquote>
                </div>
              ))}
            </div>
          </div>
        ))
      )}
    </section>
  );
}

/** What one observation rests on: earlier and recent passages, and the memory the user saved. */
export function ObservationEvidence({ brief, observation }: { brief: Brief; observation: Observation }) {
  const memories = (observation.memoryIds ?? [])
    .map((id) => (brief.workingMemory ?? []).find((m) => m.id === id))
    .filter((m): m is Brief['workingMemory'][number] => m !== undefined);
  return (
    <div className="flex flex-col gap-4">
      <div>
        <div className="flex flex-wrap items-start gap-2">
          <h3 className="min-w-0 flex-1 text-sm font-semibold text-primary-text">{observation.title}</h3>
          <ObservationTag kind={observation.kind} />
        </div>
        <div className="mt-1 text-sm text-secondary-text">
          <AnswerMarkdown answer={observation.text ?? ''} fullWidth inheritTypography />
        </div>
        {observation.chronology ? (
          <p className="mt-2 text-sm text-muted-text italic">
            <LiteralText text={observation.chronology} />
          </p>
        ) : null}
      </div>
      <PassageSection brief={brief} heading="Earlier" ids={observation.earlierSourceIds ?? []} empty="No earlier baseline cited." delay={80} />
      <PassageSection brief={brief} heading="Recent" ids={observation.recentSourceIds ?? []} empty="No recent passage cited." delay={150} />
      {memories.map((memory) => (
        <section key={memory.id} className="rounded-md border border-border bg-soft-surface/60 p-3">
          <h4 className="text-xs font-semibold tracking-wide text-muted-text uppercase">User-authored · saved memory</h4>
          <p className="mt-1 text-sm text-primary-text">{memory.content}</p>
          {(memory.sources ?? []).map((source, i) => (
            <p key={i} className="mt-1 text-xs text-secondary-text">
              {source.conversationTitle || 'Saved by you'}
              {source.excerpt ? ` · “${source.excerpt}”` : ''}
            </p>
          ))}
        </section>
      ))}
    </div>
  );
}
