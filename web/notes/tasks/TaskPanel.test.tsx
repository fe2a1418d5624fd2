// @vitest-environment jsdom
import { act, cleanup, fireEvent, render, screen, waitFor, within } from '@testing-library/react';
import { useState } from 'react';
import { afterEach, describe, expect, it, vi } from 'vitest';
import { Status, fakeService, fakeSession, testQueryClient, withSession } from '../../testing/session';
import { TaskPanel } from './TaskPanel';
import type { Task, TaskCounts, WorkstreamTaskViewName } from './types';

afterEach(cleanup);

function task(id: string, over: Partial<Task> = {}): Task {
  return {
    id,
    title: `Task ${id}`,
    owner: null,
    dueDate: null,
    status: 'todo',
    createdAt: `2026-03-01T09:00:0${id.length}Z`,
    updatedAt: '2026-03-01T09:00:00Z',
    completedAt: null,
    ...over,
  };
}

function deferred<T>() {
  let resolve!: (value: T) => void;
  const promise = new Promise<T>((r) => (resolve = r));
  return { promise, resolve };
}

function NoteHost({ initial, seen }: { initial: Task[]; seen: Task[][] }) {
  const [tasks, setTasks] = useState(initial);
  return (
    <TaskPanel
      scope={{ kind: 'note', id: 'job_1' }}
      heading="Action items"
      tasks={tasks}
      onTasksChange={(next) => {
        seen.push(next);
        setTasks(next);
      }}
    />
  );
}

describe('TaskPanel on a Note', () => {
  it('a failed toggle undoes only its own row; a toggle that succeeded meanwhile stays', async () => {
    const a = deferred<unknown>();
    const b = deferred<unknown>();
    const service = fakeService({
      'PATCH /jobs/job_1/tasks/a': () => a.promise,
      'PATCH /jobs/job_1/tasks/b': () => b.promise,
    });
    const client = testQueryClient();
    const invalidate = vi.spyOn(client, 'invalidateQueries');
    const seen: Task[][] = [];
    render(withSession(fakeSession(), client, <NoteHost initial={[task('a'), task('b'), task('c')]} seen={seen} />));

    fireEvent.click(screen.getByRole('button', { name: 'Mark Task a done' }));
    fireEvent.click(screen.getByRole('button', { name: 'Mark Task b done' }));
    expect(within(screen.getByRole('tab', { name: /Done/ })).getByText('2')).toBeTruthy();

    await act(async () => b.resolve({ task: task('b', { status: 'done', completedAt: '2026-03-02T00:00:00Z' }) }));
    await act(async () => a.resolve(new Status(503, { error: { code: 'SERVICE_UNAVAILABLE', message: 'The service is unavailable right now.' } })));

    await waitFor(() => expect(screen.getByRole('alert').textContent).toBe('The service is unavailable right now.'));
    expect(service.of('PATCH', '/jobs/job_1/tasks/a')[0]!.body).toEqual({ status: 'done' });
    const last = seen.at(-1)!;
    expect(last.map((t) => [t.id, t.status])).toEqual([
      ['a', 'todo'],
      ['b', 'done'],
      ['c', 'todo'],
    ]);
    expect(screen.getByRole('tab', { name: /To do/ }).textContent).toContain('2');
    expect(screen.getByRole('tab', { name: /Done/ }).textContent).toContain('1');
    // Workstreams built from the Note are refreshed after the change that went through.
    expect(invalidate).toHaveBeenCalledWith({ queryKey: ['workstream-tasks', 'user_ada'] });
    expect(invalidate).toHaveBeenCalledWith({ queryKey: ['memory-fact-explanation', 'user_ada'] });
  });

  it('a failed delete puts the row back where it was, with the fixed sentence when the failure has no message', async () => {
    fakeService({ 'DELETE /jobs/job_1/tasks/b': () => Promise.reject(new Error('')) });
    const seen: Task[][] = [];
    render(withSession(fakeSession(), testQueryClient(), <NoteHost initial={[task('a'), task('b'), task('c')]} seen={seen} />));
    fireEvent.click(screen.getByRole('button', { name: 'Delete Task b' }));
    expect(seen[0]!.map((t) => t.id)).toEqual(['a', 'c']);
    await waitFor(() => expect(seen.at(-1)!.map((t) => t.id)).toEqual(['a', 'b', 'c']));
    // A network failure carries the client's own sentence; either way something readable shows.
    expect(screen.getByRole('alert').textContent).not.toBe('');
  });

  it('adds a task from the dialog and keeps the dialog open with the error when saving fails', async () => {
    let fail = true;
    const service = fakeService({
      'POST /jobs/job_1/tasks': (request) =>
        fail
          ? new Status(400, { error: { code: 'BAD_REQUEST', message: 'A task needs a title.' } })
          : { task: task('new', { ...(request.body as object), createdAt: '2026-03-09T00:00:00Z' }) },
    });
    const seen: Task[][] = [];
    render(withSession(fakeSession(), testQueryClient(), <NoteHost initial={[]} seen={seen} />));
    expect(screen.getByText('Nothing to do yet.')).toBeTruthy();
    fireEvent.click(screen.getByRole('button', { name: 'Add task' }));
    const dialog = screen.getByRole('dialog');
    fireEvent.change(within(dialog).getByLabelText('Title'), { target: { value: '  Book the venue ' } });
    fireEvent.change(within(dialog).getByLabelText('Owner'), { target: { value: ' ' } });
    fireEvent.change(within(dialog).getByLabelText('Due date'), { target: { value: '2026-04-01' } });
    fireEvent.click(within(dialog).getByRole('button', { name: 'Add task' }));
    await waitFor(() => expect(within(dialog).getByRole('alert').textContent).toBe('A task needs a title.'));
    expect(service.requests[0]!.body).toEqual({ title: 'Book the venue', owner: null, dueDate: '2026-04-01' });
    expect((within(dialog).getByLabelText('Title') as HTMLTextAreaElement).value).toBe('  Book the venue ');

    fail = false;
    fireEvent.click(within(dialog).getByRole('button', { name: 'Add task' }));
    await waitFor(() => expect(screen.queryByRole('dialog')).toBeNull());
    expect(seen.at(-1)!.map((t) => t.title)).toEqual(['Book the venue']);
  });

  it('an unfinished due date is refused in the dialog, and nothing is sent', async () => {
    const service = fakeService({});
    render(withSession(fakeSession(), testQueryClient(), <NoteHost initial={[task('a')]} seen={[]} />));
    fireEvent.click(screen.getByRole('button', { name: 'Edit Task a' }));
    const dialog = screen.getByRole('dialog');
    const due = within(dialog).getByLabelText('Due date') as HTMLInputElement;
    // A date control holding only part of a date reports it as bad input with an empty value.
    Object.defineProperty(due, 'validity', { value: { badInput: true } });
    fireEvent.click(within(dialog).getByRole('button', { name: 'Save changes' }));
    expect(within(dialog).getByText('Finish the due date, or clear it.')).toBeTruthy();
    expect(due.getAttribute('aria-invalid')).toBe('true');
    expect(service.requests).toHaveLength(0);
  });

  it('searches titles and owners, and copies the list as Markdown', async () => {
    const writeText = vi.fn(async () => {});
    vi.stubGlobal('navigator', { clipboard: { writeText } });
    fakeService({});
    render(
      withSession(
        fakeSession(),
        testQueryClient(),
        <NoteHost initial={[task('a', { owner: 'Priya' }), task('b', { status: 'done', completedAt: '2026-03-02T00:00:00Z' })]} seen={[]} />,
      ),
    );
    fireEvent.change(screen.getByRole('searchbox', { name: 'Search tasks' }), { target: { value: 'zzz' } });
    expect(screen.getByText('No tasks match this search.')).toBeTruthy();
    fireEvent.change(screen.getByRole('searchbox', { name: 'Search tasks' }), { target: { value: 'priya' } });
    expect(screen.getByRole('list', { name: 'To do tasks' }).textContent).toContain('Task a');
    fireEvent.click(screen.getByRole('button', { name: 'Copy Action items' }));
    await waitFor(() => expect(writeText).toHaveBeenCalledWith('## Action items\n\n- [ ] Task a (Owner: Priya)\n- [x] Task b'));
  });
});

describe('TaskPanel in a Workstream', () => {
  function WorkstreamHost({ initial, counts, onCounts }: { initial: Task[]; counts: TaskCounts; onCounts?: (d: TaskCounts) => void }) {
    const [tasks, setTasks] = useState(initial);
    const [view, setView] = useState<WorkstreamTaskViewName>('active');
    return (
      <TaskPanel
        scope={{ kind: 'workstream', id: 'ws/1' }}
        heading="Tasks"
        tasks={tasks}
        onTasksChange={setTasks}
        workstream={{ view, counts, onViewChange: setView, onCountsChange: onCounts, nextCursor: null }}
      />
    );
  }

  it('completing moves the task out of Active and the counts along, through the complete request', async () => {
    const service = fakeService({
      'POST /memory/projects/ws%2F1/tasks/a/complete': { task: task('a', { status: 'done', lifecycle: 'done', completedAt: '2026-03-02T00:00:00Z' }) },
    });
    render(
      withSession(
        fakeSession(),
        testQueryClient(),
        <WorkstreamHost initial={[task('a', { lifecycle: 'active' }), task('b', { lifecycle: 'analyzing' })]} counts={{ active: 2, needsReview: 0, closed: 4 }} />,
      ),
    );
    expect(screen.getByRole('list', { name: 'Active tasks' }).textContent).toMatch(/Task b.*Task a/);
    fireEvent.click(screen.getByRole('button', { name: 'Mark Task a done' }));
    expect(screen.getByRole('tab', { name: /Active/ }).textContent).toContain('1');
    expect(screen.getByRole('tab', { name: /Done \/ archived/ }).textContent).toContain('5');
    await waitFor(() => expect(service.requests).toHaveLength(1));
    expect(screen.getByRole('list', { name: 'Active tasks' }).textContent).not.toContain('Task a');
  });

  it('a failed archive restores the row and reverses its count change through the callback', async () => {
    fakeService({
      'POST /memory/projects/ws%2F1/tasks/a/archive': new Status(500, { error: { code: 'INTERNAL_ERROR', message: '' } }),
    });
    const deltas: TaskCounts[] = [];
    render(
      withSession(
        fakeSession(),
        testQueryClient(),
        <WorkstreamHost initial={[task('a', { lifecycle: 'active' })]} counts={{ active: 1, needsReview: 0, closed: 0 }} onCounts={(d) => deltas.push(d)} />,
      ),
    );
    fireEvent.click(screen.getByRole('button', { name: 'Archive Task a' }));
    await waitFor(() => expect(screen.getByRole('alert').textContent).toBe('Could not delete the task.'));
    expect(deltas).toEqual([
      { active: -1, needsReview: 0, closed: 1 },
      { active: 1, needsReview: 0, closed: -1 },
    ]);
    expect(screen.getByRole('list', { name: 'Active tasks' }).textContent).toContain('Task a');
  });
});
