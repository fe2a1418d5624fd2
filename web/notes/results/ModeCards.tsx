import type { ReactNode } from 'react';
import { Block, Chips, Muted, NoteCard } from './parts';
import { definitionsCopyText, ideaClustersCopyText, listCopyText } from './summary';
import { cleanDisplayText, cleanList } from './text';
import type { NoteResult } from './types';

export function GeneralNotesCard({ general, checklist }: { general: NoteResult['general']; checklist: ReactNode }) {
  const themes = cleanList(general?.themes);
  const clusters = Array.isArray(general?.ideaClusters) ? general.ideaClusters : [];
  return (
    <NoteCard id="note-general-notes">
      <div className="flex flex-col gap-6">
        <h2 className="text-lg font-semibold text-primary-text">General notes</h2>
        <Block title="Themes" copyText={listCopyText('Themes', themes)}>
          {themes.length > 0 ? <Chips items={themes} label="Themes" /> : <Muted>No items returned.</Muted>}
        </Block>
        <Block title="Idea clusters" copyText={ideaClustersCopyText(clusters)}>
          {clusters.length > 0 ? (
            <ul className="grid grid-cols-1 gap-3 md:grid-cols-2">
              {clusters.map((cluster, i) => {
                const ideas = cleanList(cluster?.ideas);
                return (
                  <li key={i} className="rounded-md border border-border p-3">
                    <h4 dir="auto" className="text-sm font-semibold text-primary-text">
                      {cleanDisplayText(cluster?.label, 'Idea cluster')}
                    </h4>
                    {ideas.length > 0 ? (
                      <ul className="mt-2 list-disc space-y-1 pl-5 text-sm text-secondary-text">
                        {ideas.map((idea, j) => (
                          <li key={j} dir="auto">
                            {idea}
                          </li>
                        ))}
                      </ul>
                    ) : (
                      <p className="mt-2 text-sm text-muted-text">No ideas returned.</p>
                    )}
                  </li>
                );
              })}
            </ul>
          ) : (
            <Muted>No idea clusters returned.</Muted>
          )}
        </Block>
        {checklist}
      </div>
    </NoteCard>
  );
}

export function StudyMaterialCard({ study, checklist }: { study: NoteResult['study']; checklist: ReactNode }) {
  const concepts = cleanList(study?.concepts);
  const definitions = Array.isArray(study?.definitions) ? study.definitions : [];
  return (
    <NoteCard id="note-study-material">
      <div className="flex flex-col gap-6">
        <h2 className="text-lg font-semibold text-primary-text">Study material</h2>
        {checklist}
        <Block title="Concepts" copyText={listCopyText('Concepts', concepts)}>
          {concepts.length > 0 ? <Chips items={concepts} label="Concepts" /> : <Muted>No items returned.</Muted>}
        </Block>
        <Block title="Definitions" copyText={definitionsCopyText(definitions)}>
          {definitions.length > 0 ? (
            <dl className="grid grid-cols-1 gap-3 md:grid-cols-2">
              {definitions.map((d, i) => (
                <div key={i} className="rounded-md border border-border p-3">
                  <dt dir="auto" className="text-sm font-semibold text-primary-text">
                    {cleanDisplayText(d?.term, 'Definition')}
                  </dt>
                  <dd dir="auto" className="mt-1 text-sm leading-relaxed text-secondary-text">
                    {cleanDisplayText(d?.definition, 'Review this definition.')}
                  </dd>
                </div>
              ))}
            </dl>
          ) : (
            <Muted>No definitions returned.</Muted>
          )}
        </Block>
      </div>
    </NoteCard>
  );
}

function CapturedList({ title, items, empty }: { title: string; items: string[]; empty: string }) {
  return (
    <Block title={title} copyText={listCopyText(title, items)}>
      {items.length > 0 ? (
        <ul className="flex flex-col gap-2">
          {items.map((item, i) => (
            <li key={i} dir="auto" className="rounded-md border border-border px-3 py-2 text-sm text-secondary-text">
              {item}
            </li>
          ))}
        </ul>
      ) : (
        <Muted>{empty}</Muted>
      )}
    </Block>
  );
}

export function ActionsCard({ actions, checklist }: { actions: NoteResult['actions']; checklist: ReactNode }) {
  return (
    <NoteCard id="note-actions" className="@container">
      <h2 className="mb-4 text-lg font-semibold text-primary-text">Actions and decisions</h2>
      <div className="grid grid-cols-1 gap-6 @min-[32rem]:grid-cols-[1.15fr_0.85fr]">
        <div className="min-w-0">{checklist}</div>
        <div className="flex min-w-0 flex-col gap-6">
          <CapturedList title="Decisions" items={cleanList(actions?.decisions)} empty="No decisions were captured." />
          <CapturedList title="Blockers" items={cleanList(actions?.blockers)} empty="No blockers were captured." />
        </div>
      </div>
    </NoteCard>
  );
}
