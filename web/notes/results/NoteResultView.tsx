import './results.css';
import { memo, type ReactNode } from 'react';
import { TaskPanel } from '../tasks/TaskPanel';
import type { Task } from '../tasks/types';
import { ActionsCard, GeneralNotesCard, StudyMaterialCard } from './ModeCards';
import { NoteHeader } from './NoteHeader';
import { ReadOnlyTaskList } from './ReadOnlyTaskList';
import { jobExtractionReport } from './reading';
import { SummaryCard } from './SummaryCard';
import { TranscriptCard } from './TranscriptCard';
import type { MindMap, NoteResult, SearchMatch } from './types';

/** What the map section of a mode asks the map view (full notes' map renderer) to show. */
export interface NoteMapSlot {
  mindMap: MindMap;
  title: string;
  description: string;
  graphLabel: string;
  match?: SearchMatch | null;
}

export const MODE_MAPS: Record<'general' | 'study' | 'meeting', Omit<NoteMapSlot, 'mindMap' | 'match'>> = {
  general: {
    title: 'Mind map preview',
    description: 'Read-only graph generated from the analysis structure.',
    graphLabel: 'Mind map graph',
  },
  study: {
    title: 'Study map',
    description: 'Read-only map of concepts, definitions, and study sections.',
    graphLabel: 'Study map',
  },
  meeting: {
    title: 'Meeting map',
    description: 'Read-only map of topics, decisions, blockers, and next actions.',
    graphLabel: 'Meeting action and decision map',
  },
};

export const CHECKLIST_HEADINGS = { general: 'Next steps', study: 'Review checklist', meeting: 'Action items' } as const;

export interface SharedNoteMode {
  /** The shared Note's player, shown in place of the owner's. */
  recording?: ReactNode;
}

export interface NoteResultViewProps {
  result: NoteResult;
  onTasksChange?: (tasks: Task[]) => void;
  match?: SearchMatch | null;
  /** Set on a shared Note: read-only tasks and the shared page's player. */
  shared?: SharedNoteMode | null;
  /** The owned Note's recording player, for audio Notes. */
  recording?: ReactNode;
  /** Draws the map section; without it the section holds only its heading. */
  renderMap?: (slot: NoteMapSlot) => ReactNode;
  /** Header actions beside the time stamp. */
  headerActions?: ReactNode;
}

/** The first task that holds the text of a hit in the Note's notes. */
export function initialTaskFor(tasks: readonly Task[], match?: SearchMatch | null): string | null {
  if (match?.section !== 'notes' || !match.text) return null;
  return tasks.find((t) => typeof t.title === 'string' && t.title.includes(match.text))?.id ?? null;
}

const MapSection = memo(function MapSection({
  mode,
  mindMap,
  match,
  renderMap,
}: {
  mode: 'general' | 'study' | 'meeting';
  mindMap: MindMap;
  match?: SearchMatch | null;
  renderMap?: (slot: NoteMapSlot) => ReactNode;
}) {
  const texts = MODE_MAPS[mode];
  return (
    <section id="note-mind-map" className="scroll-mt-24">
      {renderMap ? (
        renderMap({ ...texts, mindMap: mindMap ?? { nodes: [], edges: [] }, match })
      ) : (
        <div className="rounded-lg border border-border bg-card p-4 sm:p-5">
          <h2 className="text-lg font-semibold text-primary-text">{texts.title}</h2>
          <p className="mt-1 text-sm text-secondary-text">{texts.description}</p>
        </div>
      )}
    </section>
  );
});

function Checklist({
  result,
  heading,
  shared,
  onTasksChange,
  match,
}: {
  result: NoteResult;
  heading: string;
  shared: boolean;
  onTasksChange?: (tasks: Task[]) => void;
  match?: SearchMatch | null;
}) {
  const tasks = Array.isArray(result.tasks) ? result.tasks : [];
  if (shared) return <ReadOnlyTaskList heading={heading} tasks={tasks} />;
  return (
    <TaskPanel
      scope={{ kind: 'note', id: result.job.id }}
      heading={heading}
      tasks={tasks}
      onTasksChange={onTasksChange}
      initialTaskId={initialTaskFor(tasks, match)}
    />
  );
}

function NoteResultLayout({ result, match, shared, recording, headerActions, children }: NoteResultViewProps & { children: ReactNode }) {
  const { job, summary } = result;
  const player = shared ? shared.recording : recording;
  return (
    <div className="flex min-w-0 flex-col gap-5">
      <NoteHeader title={job.title ?? summary?.title} mode={job.mode} timestamp={job.updatedAt} actions={headerActions} />
      {job.inputType === 'audio' ? (
        <section id="note-recording" aria-label="Recording" className="scroll-mt-24">
          {player}
        </section>
      ) : null}
      {children}
      <TranscriptCard
        id="note-transcript"
        transcript={result.transcript}
        markdown={job.inputType === 'document'}
        match={match}
        report={jobExtractionReport(result)}
      />
    </div>
  );
}

export function GeneralNoteView(props: NoteResultViewProps) {
  const { result, match, renderMap } = props;
  return (
    <NoteResultLayout {...props}>
      <SummaryCard summary={result.summary} match={match} />
      <GeneralNotesCard
        general={result.general}
        checklist={
          <Checklist result={result} heading={CHECKLIST_HEADINGS.general} shared={Boolean(props.shared)} onTasksChange={props.onTasksChange} match={match} />
        }
      />
      <MapSection mode="general" mindMap={result.mindMap} match={match} renderMap={renderMap} />
    </NoteResultLayout>
  );
}

export function StudyNoteView(props: NoteResultViewProps) {
  const { result, match, renderMap } = props;
  return (
    <NoteResultLayout {...props}>
      <SummaryCard summary={result.summary} match={match} />
      <MapSection mode="study" mindMap={result.mindMap} match={match} renderMap={renderMap} />
      <StudyMaterialCard
        study={result.study}
        checklist={
          <Checklist result={result} heading={CHECKLIST_HEADINGS.study} shared={Boolean(props.shared)} onTasksChange={props.onTasksChange} match={match} />
        }
      />
    </NoteResultLayout>
  );
}

export function MeetingNoteView(props: NoteResultViewProps) {
  const { result, match, renderMap } = props;
  return (
    <NoteResultLayout {...props}>
      <SummaryCard summary={result.summary} match={match} />
      <MapSection mode="meeting" mindMap={result.mindMap} match={match} renderMap={renderMap} />
      <ActionsCard
        actions={result.actions}
        checklist={
          <Checklist result={result} heading={CHECKLIST_HEADINGS.meeting} shared={Boolean(props.shared)} onTasksChange={props.onTasksChange} match={match} />
        }
      />
    </NoteResultLayout>
  );
}

/** The Overview of a finished Note, by its mode; nothing for a mode it does not know. */
export function NoteResultView(props: NoteResultViewProps) {
  switch (props.result?.job?.mode) {
    case 'general':
      return <GeneralNoteView {...props} />;
    case 'study':
      return <StudyNoteView {...props} />;
    case 'meeting':
      return <MeetingNoteView {...props} />;
    default:
      return null;
  }
}
