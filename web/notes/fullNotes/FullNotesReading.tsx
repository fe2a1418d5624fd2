import { useMutation, useQueryClient } from '@tanstack/react-query';
import { Check, Copy, Download, FileText, Plus } from 'lucide-react';
import { useEffect, useRef, useState, type ReactNode } from 'react';
import { AnswerMarkdown } from '../../assistant/markdown';
import { useQuorviAuth } from '../../auth';
import { Button, Modal, cn } from '../../kit';
import { InteractiveVisual } from '../../visuals';
import { NoteSectionNav } from '../page/NoteSectionNav';
import { notesQueryKeys } from '../queryKeys';
import { NoteHeader } from '../results/NoteHeader';
import { ReadingIcon, hasReadingIcon } from '../results/icons';
import { ReadOnlyTaskList } from '../results/ReadOnlyTaskList';
import { TaskPanel } from '../tasks/TaskPanel';
import type { Task } from '../tasks/types';
import { copyWhenReady } from './clipboard';
import {
  ACTION_FAILED,
  COPY_FAILED,
  FULL_NOTES_FILE,
  MARKDOWN_TYPE,
  MATERIAL_CHANGED,
  STATUS_MS,
  formatDueDate,
  messageOf,
  taskHeading,
} from './logic';
import { PassageViewer } from './PassageViewer';
import { acceptTaskSuggestion } from './requests';
import { saveFile } from './saveFile';
import type { FullNotesReadingRecord, ReadingBlock, ReadingChapter, ReadingContent, ReadingItem, TaskSuggestion } from './types';

export const VISUAL_CAPTION = 'Controls here don’t change your Note or tasks.';

class MaterialChanged extends Error {
  constructor() {
    super(MATERIAL_CHANGED);
  }
}

export interface FullNotesReadingProps {
  reading: FullNotesReadingRecord;
  /** Fetches the current reading again; null when there is none. */
  reload: () => Promise<FullNotesReadingRecord | null>;
  jobId: string;
  mode: string;
  tasks: readonly Task[];
  onTasksChange?: (tasks: Task[]) => void;
  /** Set on a shared Note: read only. */
  shareToken?: string | null;
  originalText: string;
}

export const chapterId = (readingId: string, index: number) => `full-${readingId}-${index}`;
export const tasksSectionId = (readingId: string) => `full-${readingId}-tasks`;

function chapterSourceIds(chapter: ReadingChapter): string[] {
  const ids: string[] = [];
  for (const block of chapter.blocks ?? []) {
    ids.push(...(block.sourceIds ?? []));
    for (const context of block.taskContexts ?? []) ids.push(...(context.sourceIds ?? []));
  }
  return [...new Set(ids)];
}

function OwnerDue({ owner, dueDate }: { owner?: string | null; dueDate?: string | null }) {
  const due = formatDueDate(dueDate);
  if (!owner && !due) return null;
  return (
    <p className="mt-1 flex flex-wrap gap-x-3 text-xs text-muted-text">
      {owner ? (
        <span>
          <span className="sr-only">Owner</span> {owner}
        </span>
      ) : null}
      {due ? (
        <span>
          <span className="sr-only">Due</span> {due}
        </span>
      ) : null}
    </p>
  );
}

function Markdown({ text }: { text?: string | null }) {
  if (typeof text !== 'string' || text.trim() === '') return null;
  return <AnswerMarkdown answer={text} fullWidth inheritTypography />;
}

function ReadingContentView({
  content,
  tasksHref,
  shared,
}: {
  content: ReadingContent;
  tasksHref: string;
  shared: boolean;
}) {
  const items: ReadingItem[] = Array.isArray(content.items) ? content.items : [];
  if (content.layout === 'task_suggestions') {
    return shared ? null : (
      <a href={tasksHref} className="text-sm font-medium text-insight-action underline-offset-2 hover:underline">
        Review suggested tasks
      </a>
    );
  }
  if (content.layout === 'example') {
    return (
      <section className="rounded-lg border border-insight-border bg-soft-teal/60 p-4">
        {content.title ? <h4 className="mb-2 font-semibold text-insight-strong">{content.title}</h4> : null}
        <Markdown text={content.markdown} />
      </section>
    );
  }
  const icons = items.some((item) => hasReadingIcon(item.icon));
  const icon = (item: ReadingItem, size = 'size-4') =>
    icons ? (
      <span className="mt-0.5 inline-flex size-7 shrink-0 items-center justify-center rounded-md bg-soft-teal text-insight-action">
        <ReadingIcon name={item.icon} className={size} />
      </span>
    ) : null;
  if (content.layout === 'outcomes') {
    return (
      <ul className="flex flex-col gap-3">
        {items.map((item, i) => (
          <li key={i} className="flex gap-3 rounded-lg border border-border p-3">
            {icon(item)}
            <div className="min-w-0">
              {item.title ? <h4 className="font-semibold text-primary-text">{item.title}</h4> : null}
              <Markdown text={item.markdown} />
              <OwnerDue owner={item.owner} dueDate={item.dueDate} />
            </div>
          </li>
        ))}
      </ul>
    );
  }
  if (content.layout === 'points') {
    return (
      <ul className="flex flex-col gap-2">
        {items.map((item, i) => (
          <li key={i} className="flex gap-3">
            {icon(item)}
            <div className="min-w-0">
              {item.title ? <strong className="text-primary-text">{item.title}</strong> : null}
              <Markdown text={item.markdown} />
            </div>
          </li>
        ))}
      </ul>
    );
  }
  return (
    <div className="grid gap-3 sm:grid-cols-2">
      {items.map((item, i) => (
        <div key={i} className="flex flex-col gap-2 rounded-lg border border-border p-3">
          {icons ? <ReadingIcon name={item.icon} className="size-[18px] text-insight-action" /> : null}
          {item.title ? <p className="font-semibold text-primary-text">{item.title}</p> : null}
          <Markdown text={item.markdown} />
        </div>
      ))}
    </div>
  );
}

function Visual({ block }: { block: ReadingBlock }) {
  if (!block.interactive) return null;
  return (
    <figure className="flex flex-col gap-2">
      <InteractiveVisual content={block.interactive} readingControls />
      <figcaption className="text-xs text-muted-text">{VISUAL_CAPTION}</figcaption>
    </figure>
  );
}

function Block({ block, tasksHref, shared }: { block: ReadingBlock; tasksHref: string; shared: boolean }) {
  const aside = block.placement === 'aside';
  return (
    <div className="flex flex-col gap-3">
      {aside ? <Visual block={block} /> : null}
      <Markdown text={block.markdown} />
      {block.reading ? <ReadingContentView content={block.reading} tasksHref={tasksHref} shared={shared} /> : null}
      {aside ? null : <Visual block={block} />}
    </div>
  );
}

function Disclosure({ summary, children }: { summary: string; children: ReactNode }) {
  return (
    <details className="group mt-1 text-sm">
      <summary className="cursor-pointer text-insight-action select-none hover:underline">{summary}</summary>
      <div className="mt-2 flex flex-col gap-2 border-l-2 border-insight-border pl-3">{children}</div>
    </details>
  );
}

interface SourcesSheet {
  title: string;
  ids: string[];
  opening: number;
}

export function FullNotesReading({
  reading,
  reload,
  jobId,
  mode,
  tasks,
  onTasksChange,
  shareToken,
  originalText,
}: FullNotesReadingProps) {
  const { userId, getToken } = useQuorviAuth();
  const queryClient = useQueryClient();
  const shared = Boolean(shareToken);
  const [status, setStatus] = useState<string | null>(null);
  const [error, setError] = useState<string | null>(null);
  const [addedTaskId, setAddedTaskId] = useState<string | null>(null);
  const [sheet, setSheet] = useState<SourcesSheet | null>(null);
  const openings = useRef(0);
  const statusTimer = useRef<ReturnType<typeof setTimeout> | undefined>(undefined);
  useEffect(() => () => clearTimeout(statusTimer.current), []);

  const heading = taskHeading(mode);
  const tasksId = tasksSectionId(reading.id);
  const chapters = Array.isArray(reading.chapters) ? reading.chapters : [];

  /** The current reading, when it is still the one shown. */
  const fresh = async (): Promise<FullNotesReadingRecord> => {
    const current = await reload();
    if (!current || current.id !== reading.id) throw new MaterialChanged();
    setError(null);
    return current;
  };

  const fail = (reason: unknown, fallback = ACTION_FAILED) => {
    setError(reason instanceof MaterialChanged ? MATERIAL_CHANGED : messageOf(reason, fallback));
  };

  const showStatus = (text: string) => {
    setStatus(text);
    clearTimeout(statusTimer.current);
    statusTimer.current = setTimeout(() => setStatus(null), STATUS_MS);
  };

  // The clipboard write starts inside the click; its text arrives after the check.
  const copy = (chapterIndex: number | null) => {
    const text = fresh().then((current) =>
      chapterIndex === null ? current.markdownExport : (current.chapters[chapterIndex]?.markdownExport ?? ''),
    );
    copyWhenReady(text).then(
      () => showStatus(chapterIndex === null ? 'Copied' : `${chapters[chapterIndex]?.title ?? ''} copied`),
      async () => {
        try {
          await text;
        } catch (checkFailed) {
          fail(checkFailed);
          return;
        }
        setError(COPY_FAILED);
      },
    );
  };

  const download = async () => {
    try {
      const current = await fresh();
      saveFile(current.markdownExport, FULL_NOTES_FILE, MARKDOWN_TYPE);
    } catch (reason) {
      fail(reason);
    }
  };

  const openSources = async (title: string, ids: string[]) => {
    try {
      await fresh();
      openings.current += 1;
      setSheet({ title, ids, opening: openings.current });
    } catch (reason) {
      fail(reason);
    }
  };

  const confirmFresh = async () => {
    try {
      await fresh();
      return true;
    } catch (reason) {
      fail(reason);
      return false;
    }
  };

  const accept = useMutation({
    mutationFn: (suggestion: TaskSuggestion) => acceptTaskSuggestion(getToken, jobId, reading.id, suggestion.id),
    onSuccess: async ({ task }) => {
      setAddedTaskId(task.id);
      const index = tasks.findIndex((t) => t.id === task.id);
      const next = index >= 0 ? tasks.map((t, i) => (i === index ? task : t)) : [...tasks, task];
      onTasksChange?.(next);
      void queryClient.invalidateQueries({ queryKey: notesQueryKeys.jobResults(userId, jobId) });
      await reload();
    },
  });

  const contextsByTask = new Map<string, FullNotesReadingRecord['taskContexts']>();
  for (const context of reading.taskContexts ?? []) {
    const list = contextsByTask.get(context.taskId) ?? [];
    list.push(context);
    contextsByTask.set(context.taskId, list);
  }
  const suggestions = shared ? [] : (reading.taskSuggestions ?? []).filter((s) => !s.acceptedTaskId);

  const navItems = [
    ...chapters.map((chapter, i) => ({ id: chapterId(reading.id, i), label: chapter.title })),
    { id: tasksId, label: heading },
  ];

  const iconButton = 'size-9 text-muted-text sm:size-8';

  return (
    <div className="grid gap-8 lg:grid-cols-[13rem_minmax(0,1fr)]">
      <NoteSectionNav items={navItems} label="Full notes contents" className="hidden self-start lg:sticky lg:top-24 lg:block" />
      <article className="flex min-w-0 flex-col gap-6">
        <NoteHeader
          title={reading.title}
          mode={mode}
          timestamp={reading.createdAt}
          headingLevel={2}
          actions={
            <>
              <Button variant="ghost" size="icon" className={iconButton} aria-label="Copy full notes as Markdown" title="Copy full notes as Markdown" onClick={() => copy(null)}>
                <Copy aria-hidden="true" className="size-4" />
              </Button>
              <Button variant="ghost" size="icon" className={iconButton} aria-label="Download full notes as Markdown" title="Download full notes as Markdown" onClick={() => void download()}>
                <Download aria-hidden="true" className="size-4" />
              </Button>
            </>
          }
        />
        <p role="status" className={cn('text-sm text-success-text', !status && 'sr-only')}>
          {status ? (
            <span className="inline-flex items-center gap-1.5">
              <Check aria-hidden="true" className="size-4" />
              {status}
            </span>
          ) : null}
        </p>
        {error || accept.error ? (
          <p role="alert" className="text-sm text-danger-strong">
            {error ?? messageOf(accept.error)}
          </p>
        ) : null}

        {chapters.map((chapter, i) => {
          const ids = chapterSourceIds(chapter);
          return (
            <section key={i} id={chapterId(reading.id, i)} className="scroll-mt-24 flex flex-col gap-4 rounded-lg border border-border bg-card p-5">
              <div className="flex items-start gap-1">
                <h3 dir="auto" className="min-w-0 flex-1 text-lg font-semibold text-primary-text">
                  {chapter.title}
                </h3>
                {ids.length > 0 ? (
                  <Button variant="ghost" size="icon" className={iconButton} aria-label={`View sources for ${chapter.title}`} title="Sources" onClick={() => void openSources(chapter.title, ids)}>
                    <FileText aria-hidden="true" className="size-4" />
                  </Button>
                ) : null}
                <Button variant="ghost" size="icon" className={iconButton} aria-label={`Copy ${chapter.title} as Markdown`} title="Copy section" onClick={() => copy(i)}>
                  <Copy aria-hidden="true" className="size-4" />
                </Button>
              </div>
              <div className="full-notes-prose flex flex-col gap-5 text-[0.95rem] leading-relaxed text-secondary-text">
                {(chapter.blocks ?? []).map((block, j) => (
                  <Block key={j} block={block} tasksHref={`#${tasksId}`} shared={shared} />
                ))}
              </div>
            </section>
          );
        })}

        <section id={tasksId} className="scroll-mt-24 flex flex-col gap-4 rounded-lg border border-border bg-card p-5">
          {addedTaskId ? (
            <a href={`#${tasksId}`} className="inline-flex items-center gap-1.5 self-start text-sm font-medium text-success-text">
              <Check aria-hidden="true" className="size-4" />
              Added to tasks
            </a>
          ) : null}
          {shared ? (
            <ReadOnlyTaskList heading={heading} tasks={tasks} />
          ) : (
            <TaskPanel
              scope={{ kind: 'note', id: jobId }}
              heading={heading}
              tasks={tasks}
              onTasksChange={onTasksChange}
              renderTaskExtra={(task) => {
                const contexts = contextsByTask.get(task.id);
                if (!contexts || contexts.length === 0) return null;
                const ids = [...new Set(contexts.flatMap((c) => c.sourceIds ?? []))];
                return (
                  <Disclosure summary="More info">
                    {contexts.map((c, k) => (
                      <Markdown key={k} text={c.markdown} />
                    ))}
                    <Button variant="secondary" size="sm" className="self-start" onClick={() => void openSources(task.title, ids)}>
                      View sources
                    </Button>
                  </Disclosure>
                );
              }}
            />
          )}
          {suggestions.length > 0 ? (
            <div className="flex flex-col gap-3 border-t border-border pt-4">
              <h4 className="text-base font-semibold text-primary-text">Suggested tasks</h4>
              <ul className="flex flex-col gap-3">
                {suggestions.map((suggestion) => (
                  <li key={suggestion.id} className="rounded-lg border border-dashed border-insight-border p-3">
                    <div className="flex items-start gap-3">
                      <div className="min-w-0 flex-1">
                        <p dir="auto" className="font-medium text-primary-text">
                          {suggestion.title}
                        </p>
                        <OwnerDue owner={suggestion.owner} dueDate={suggestion.dueDate} />
                      </div>
                      <Button
                        variant="secondary"
                        size="sm"
                        aria-label={`Add to tasks: ${suggestion.title}`}
                        disabled={accept.isPending}
                        onClick={() => accept.mutate(suggestion)}
                      >
                        <Plus aria-hidden="true" className="size-4" />
                        Add to tasks
                      </Button>
                    </div>
                    <Disclosure summary="More info">
                      <Markdown text={suggestion.markdown} />
                      <Button variant="secondary" size="sm" className="self-start" onClick={() => void openSources(suggestion.title, suggestion.sourceIds ?? [])}>
                        View sources
                      </Button>
                    </Disclosure>
                  </li>
                ))}
              </ul>
            </div>
          ) : null}
        </section>
      </article>

      <Modal
        open={sheet !== null}
        title={sheet ? `Sources for ${sheet.title}` : ''}
        closeLabel="Close sources"
        onClose={() => setSheet(null)}
        className="max-w-[44rem]"
      >
        {sheet ? (
          <PassageViewer
            key={sheet.opening}
            passages={(reading.sources ?? []).filter((p) => sheet.ids.includes(p.id))}
            jobId={jobId}
            shareToken={shareToken}
            originalText={originalText}
            confirmFresh={confirmFresh}
          />
        ) : null}
      </Modal>
    </div>
  );
}
