// @vitest-environment jsdom
import { cleanup, fireEvent, render, screen, waitFor, within } from '@testing-library/react';
import { MemoryRouter } from 'react-router';
import { afterEach, describe, expect, it } from 'vitest';
import type { Job } from '../../notes/types';
import { fakeSession, testQueryClient, withSession } from '../../testing/session';
import { accepted, frame, scriptService, turn, type ScriptedStream } from '../testing';
import type { Conversation } from '../types';
import { AskYourNotes } from './AskYourNotes';

afterEach(() => cleanup());

function job(id: string, title: string): Job {
  return { id, title, mode: 'meeting', status: 'completed', inputType: 'audio', createdAt: '2026-03-02T09:30:00Z', updatedAt: '2026-03-02T09:30:00Z', errorMessage: null };
}

const jobs = [job('j1', 'Launch review'), job('j2', 'Budget sync'), job('j3', 'Hiring plan')];

const complete = frame('complete', {
  answer: 'The launch moved to May.',
  citations: [
    { id: 'c1', kind: 'note', note: { id: 'j1', title: 'Launch review', mode: 'meeting', createdAt: '2026-03-02T09:30:00Z' }, source: { type: 'summary', title: 'Summary' }, excerpt: 'Moved to May.' },
  ],
});

function setup(streams: ScriptedStream[], conversation?: Conversation, completedJobs = jobs) {
  const service = scriptService({
    streams,
    conversation: () => conversation ?? { id: 'c1', turns: [turn()] },
    other: (request) =>
      request.path === '/billing/me'
        ? { billing: { capabilities: { deepReasoning: false }, usage: { deepReasoningAnswers: { remaining: 0 } } } }
        : request.path.startsWith('/assistant/conversations?')
          ? { conversations: conversation ? [{ id: conversation.id, title: 'Saved', lastMessageAt: '2026-03-02T10:00:00Z' }] : [], nextCursor: null }
          : undefined,
  });
  render(
    withSession(
      fakeSession(),
      testQueryClient(),
      <MemoryRouter>
        <AskYourNotes completedJobs={completedJobs} open onClose={() => {}} width={480} maxWidth={600} onWidthChange={() => {}} />
      </MemoryRouter>,
    ),
  );
  return service;
}

function askQuestion(text: string) {
  fireEvent.change(screen.getByLabelText('Question for your notes'), { target: { value: text } });
  fireEvent.click(screen.getByRole('button', { name: 'Ask notes' }));
}

describe('Ask your notes', () => {
  it('asks across all completed notes and shows the answer with the notes it used', async () => {
    const service = setup([{ frames: [accepted('c1', 't1'), frame('status', { activity: 'Checking your notes' }), frame('delta', { text: 'The launch ' }), complete] }]);
    expect(screen.getByText('3 notes available')).toBeTruthy();
    expect(screen.getByText('Ask a question and the answer will show the notes it used.')).toBeTruthy();
    askQuestion('  What moved?  ');
    const answered = await screen.findByText('The launch moved to May.');
    expect(answered).toBeTruthy();
    expect(service.requests.find((r) => r.method === 'POST')!.body).toMatchObject({
      scope: { type: 'library', scope: { type: 'all_notes', jobIds: [], mode: null, dateFrom: null, dateTo: null, titleQuery: null } },
      question: 'What moved?',
      reasoningMode: 'standard',
    });
    const log = screen.getByRole('log', { name: 'Cross-note conversation' });
    expect(within(log).getByRole('group', { name: 'You asked' }).textContent).toContain('What moved?');
    expect(within(log).getByText('Used notes')).toBeTruthy();
    expect((screen.getByLabelText('Question for your notes') as HTMLTextAreaElement).value).toBe('');
  });

  it('selected notes: disabled until one is chosen, then sends exactly the chosen ids', async () => {
    const service = setup([{ frames: [accepted(), complete] }, { frames: [accepted('c1', 't2'), complete] }]);
    fireEvent.click(screen.getByLabelText(/Selected notes/));
    expect(screen.getByText('Select at least one completed note.')).toBeTruthy();
    fireEvent.change(screen.getByLabelText('Question for your notes'), { target: { value: 'Compare them' } });
    expect((screen.getByLabelText('Question for your notes') as HTMLTextAreaElement).disabled).toBe(true);
    fireEvent.click(screen.getByRole('checkbox', { name: /Budget sync/ }));
    fireEvent.click(screen.getByRole('checkbox', { name: /Launch review/ }));
    expect(screen.getByText('2 selected notes in scope')).toBeTruthy();
    fireEvent.click(screen.getByRole('checkbox', { name: /Launch review/ }));
    expect(screen.getByText('1 selected note in scope')).toBeTruthy();
    fireEvent.click(screen.getByRole('checkbox', { name: /Hiring plan/ }));
    fireEvent.click(screen.getByRole('button', { name: 'Ask notes' }));
    await screen.findByText('The launch moved to May.');
    expect(service.requests.find((r) => r.method === 'POST')!.body).toMatchObject({ scope: { scope: { type: 'selected_notes', jobIds: ['j2', 'j3'] } } });

    askQuestion('And the budget?');
    await waitFor(() => expect(service.requests.filter((r) => r.method === 'POST')).toHaveLength(2));
    const follow = service.requests.filter((r) => r.method === 'POST')[1]!;
    expect(follow.path).toBe('/assistant/conversations/c1/stream');
    expect(follow.body).toMatchObject({ question: 'And the budget?', scopeSnapshot: { scope: { type: 'selected_notes', jobIds: ['j2', 'j3'] } } });
  });

  it('without completed notes the composer is disabled', () => {
    setup([], undefined, []);
    expect((screen.getByLabelText('Question for your notes') as HTMLTextAreaElement).disabled).toBe(true);
    expect(screen.getByText('0 notes available')).toBeTruthy();
  });

  it('a failed turn shows its message and Retry recovers it', async () => {
    const service = setup([
      { frames: [accepted('c1', 't1'), frame('error', { message: 'Search failed.' })], end: 'drop' },
      { frames: [accepted('c1', 't1'), complete] },
    ], { id: 'c1', turns: [turn({ status: 'failed', answer: null, errorMessage: 'Search failed.' })] });
    askQuestion('What moved?');
    const alert = await screen.findByRole('alert');
    expect(alert.textContent).toContain('Search failed.');
    fireEvent.click(within(alert).getByRole('button', { name: 'Retry' }));
    await screen.findByText('The launch moved to May.');
    expect(service.requests.at(-1)!.path).toBe('/assistant/conversations/c1/turns/t1/retry/stream');
  });

  it('opening a saved chat restores its scope and rebuilds its messages', async () => {
    const saved: Conversation = {
      id: 'saved',
      turns: [
        turn({ id: 'a', ordinal: 1, userContent: 'First?', answer: 'First answer', grounding: 'note' }),
        turn({ id: 'b', ordinal: 2, userContent: 'Second?', status: 'failed', answer: null, errorMessage: null, scopeSnapshot: { scope: { type: 'selected_notes', jobIds: ['j3', 7] } } }),
      ],
    };
    setup([], saved);
    fireEvent.click(screen.getByRole('button', { name: 'History' }));
    fireEvent.click(await screen.findByRole('button', { name: /^Saved/ }));
    await screen.findByText('First answer');
    expect(screen.getByRole('alert').textContent).toContain('Couldn’t answer. Retry.');
    expect((screen.getByRole('checkbox', { name: /Hiring plan/ }) as HTMLInputElement).checked).toBe(true);
    expect(screen.getByText('1 selected note in scope')).toBeTruthy();
  });

  it('opening a saved chat while an answer streams stops that stream, and the next question goes to the saved chat', async () => {
    const saved: Conversation = { id: 'saved', turns: [turn({ id: 'a', ordinal: 1, userContent: 'First?', answer: 'First answer' })] };
    const service = setup(
      [{ frames: [accepted('live', 't1'), frame('delta', { text: 'Partial' })], end: 'silent' }, { frames: [accepted('saved', 't2'), complete] }],
      saved,
    );
    askQuestion('What moved?');
    await screen.findByText(/Partial/);
    const live = service.requests.find((r) => r.path === '/assistant/conversations/stream')!;
    fireEvent.click(screen.getByRole('button', { name: 'History' }));
    fireEvent.click(await screen.findByRole('button', { name: /^Saved/ }));
    await screen.findByText('First answer');
    expect(live.signal?.aborted).toBe(true);
    askQuestion('And then?');
    await screen.findByText('The launch moved to May.');
    expect(service.requests.at(-1)!.path).toBe('/assistant/conversations/saved/stream');
    expect(screen.queryByText(/Partial/)).toBeNull();
  });
});
