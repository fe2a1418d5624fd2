import { QueryClient, QueryClientProvider } from '@tanstack/react-query';
import { useState } from 'react';
import { setApiFetch } from '../../../api';
import { QuorviAuthProvider } from '../../../auth';
import { NoteResultView, type NoteResult } from '../../../notes/results';
import type { Task } from '../../../notes/tasks';
import { defineCases } from '../registry';
import { UNNAMED_BENCH_SESSION } from '../session';

// A long meeting: 3,000 transcript turns and 500 tasks.
const SPEAKERS = ['Amara', 'Priya', 'Jonas', 'Marco'];
const turns = Array.from(
  { length: 3000 },
  (_, i) => `Turn ${i}: we went over the launch checklist again, and item ${i % 97} moves to the next review.`,
);
const tasks: Task[] = Array.from({ length: 500 }, (_, i) => ({
  id: `task_${i}`,
  title: `Follow up on checklist item ${i} with the vendor`,
  owner: SPEAKERS[i % 4]!,
  dueDate: i % 3 === 0 ? null : `2026-${String((i % 12) + 1).padStart(2, '0')}-${String((i % 27) + 1).padStart(2, '0')}`,
  status: i % 5 === 0 ? 'done' : 'todo',
  createdAt: new Date(Date.UTC(2026, 0, 1, 0, 0, i)).toISOString(),
  updatedAt: new Date(Date.UTC(2026, 0, 1, 0, 0, i)).toISOString(),
  completedAt: i % 5 === 0 ? new Date(Date.UTC(2026, 0, 2, 0, 0, i)).toISOString() : null,
  section: 'meeting_action',
}));
const bullets = Array.from({ length: 9 }, (_, i) => `Takeaway ${i}: the launch plan holds for area ${i}.`);
const result: NoteResult = {
  job: {
    id: 'job_bench',
    mode: 'meeting',
    status: 'completed',
    inputType: 'text',
    title: 'Quarterly launch review',
    createdAt: '2026-01-01T00:00:00Z',
    updatedAt: '2026-01-01T00:00:00Z',
    errorMessage: null,
  },
  summary: {
    title: 'Quarterly launch review',
    summary: 'The launch holds if the billing dry run passes; support staffing is the open risk.',
    summaryEmphasis: ['billing dry run passes'],
    keyTopics: ['Launch', 'Billing', 'Support'],
    bulletNotes: bullets,
    takeawayEmphasis: bullets.map(() => ['launch plan']),
    featuredTakeaways: [bullets[0]!],
    sections: [
      { id: 's1', title: 'Launch', summary: 'Dates.', emphasis: [], relatedTopics: ['Launch'], relatedTopicRefs: [0], takeaways: bullets.slice(0, 5), takeawayRefs: [0, 1, 2, 3, 4] },
      { id: 's2', title: 'Operations', summary: 'People.', emphasis: [], relatedTopics: ['Support'], relatedTopicRefs: [2], takeaways: bullets.slice(5), takeawayRefs: [5, 6, 7, 8] },
    ],
  },
  transcript: {
    fullText: turns.join('\n'),
    namedText: turns.map((t, i) => `${SPEAKERS[i % 4]}: ${t}`).join('\n'),
  },
  mindMap: { nodes: [], edges: [] },
  tasks,
  actions: { decisions: ['Keep the date.'], blockers: ['Agency answer.'] },
};

// The toggle's request is answered at once, so the figure is the page's own work.
function installTaskService() {
  setApiFetch(async (input, init) => {
    const id = decodeURIComponent(String(input).split('/').pop() ?? '');
    const base = tasks.find((t) => t.id === id) ?? tasks[1]!;
    const change = typeof init?.body === 'string' ? (JSON.parse(init.body) as Partial<Task>) : {};
    return Response.json({ task: { ...base, ...change, completedAt: change.status === 'done' ? new Date().toISOString() : null } });
  });
}

// Like the Note page: task changes go back into the results it shows.
function BenchNote() {
  const [client] = useState(() => new QueryClient());
  const [shown, setShown] = useState(result);
  return (
    <QueryClientProvider client={client}>
      <QuorviAuthProvider value={UNNAMED_BENCH_SESSION}>
        <NoteResultView result={shown} onTasksChange={(next) => setShown((r) => ({ ...r, tasks: next }))} />
      </QuorviAuthProvider>
    </QueryClientProvider>
  );
}

const nextFrame = () => new Promise<void>((resolve) => requestAnimationFrame(() => setTimeout(resolve, 0)));

export const cases = defineCases(
  {
    name: 'note-3000-turns-500-tasks',
    description: 'meeting Note: 3,000 transcript turns, 500 tasks, structured summary',
    goalMs: 200,
    render: () => <BenchNote />,
  },
  {
    name: 'note-500-tasks-toggle',
    description: 'the same Note, then one task toggled until painted (less the case above: the toggle)',
    goalMs: 230,
    render: () => <BenchNote />,
    ready: async (host) => {
      installTaskService();
      await nextFrame();
      host.querySelector<HTMLButtonElement>('button[aria-label^="Mark "]')!.click();
      await nextFrame();
    },
  },
);
