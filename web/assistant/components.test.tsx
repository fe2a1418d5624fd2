// @vitest-environment jsdom
import { cleanup, fireEvent, render, screen, waitFor, within } from '@testing-library/react';
import { useState } from 'react';
import { afterEach, describe, expect, it } from 'vitest';
import { fakeSession, testQueryClient, withSession } from '../testing/session';
import { AssistantProgress } from './AssistantProgress';
import { activityToPhase } from './activities';
import { conversationToText } from './CopyConversationButton';
import { QuestionComposer } from './QuestionComposer';
import { StreamedTextQueue } from './streamedTextQueue';
import { scriptService } from './testing';
import type { ChatMessage, ReasoningMode } from './types';

afterEach(() => {
  cleanup();
});

function billing(deepReasoning: boolean, remaining: number) {
  return {
    billing: {
      account: { plan: 'pro' },
      capabilities: { deepReasoning },
      usage: { deepReasoningAnswers: { remaining } },
    },
  };
}

function Composer({ onSubmit }: { onSubmit: (mode: ReasoningMode) => void }) {
  const [value, setValue] = useState('');
  return (
    <QuestionComposer
      id="q"
      label="Question for this note"
      value={value}
      submitLabel="Ask"
      onChange={setValue}
      onSubmit={(_event, mode) => onSubmit(mode)}
    />
  );
}

function renderComposer(record: unknown) {
  scriptService({ other: (request) => (request.path === '/billing/me' ? record : undefined) });
  const sent: ReasoningMode[] = [];
  render(withSession(fakeSession(), testQueryClient(), <Composer onSubmit={(mode) => sent.push(mode)} />));
  return sent;
}

describe('QuestionComposer and Deep Reasoning', () => {
  it('a plan without Deep Reasoning shows no toggle and sends standard', async () => {
    const sent = renderComposer(billing(false, 5));
    const field = screen.getByLabelText('Question for this note');
    await waitFor(() => expect(screen.getByText('Press Enter to ask')).toBeTruthy());
    expect(screen.queryByRole('button', { name: /Deep Reasoning/ })).toBeNull();
    fireEvent.change(field, { target: { value: 'Why?' } });
    fireEvent.keyDown(field, { key: 'Enter' });
    expect(sent).toEqual(['standard']);
  });

  it('with no answers left the toggle is disabled and the mode stays standard', async () => {
    const sent = renderComposer(billing(true, 0));
    const toggle = await screen.findByRole('button', { name: 'Deep Reasoning is unavailable. No answers left this month.' });
    expect((toggle as HTMLButtonElement).disabled).toBe(true);
    expect(toggle.title).toBe('No Deep Reasoning answers left this month');
    fireEvent.change(screen.getByLabelText('Question for this note'), { target: { value: 'Why?' } });
    fireEvent.click(screen.getByRole('button', { name: /Ask/ }));
    expect(sent).toEqual(['standard']);
  });

  it('with answers left the toggle turns deep mode on and off', async () => {
    const sent = renderComposer(billing(true, 3));
    const toggle = await screen.findByRole('button', { name: 'Turn on Deep Reasoning. 3 answers left this month.' });
    expect(toggle.title).toBe('3 Deep Reasoning answers left this month');
    fireEvent.click(toggle);
    expect(toggle.getAttribute('aria-pressed')).toBe('true');
    expect(toggle.getAttribute('aria-label')).toBe('Deep Reasoning on. Turn off for a standard answer.');
    expect(screen.getByText('More thorough answer')).toBeTruthy();
    const field = screen.getByLabelText('Question for this note');
    fireEvent.change(field, { target: { value: 'Why?' } });
    fireEvent.keyDown(field, { key: 'Enter', shiftKey: true });
    expect(sent).toEqual([]);
    fireEvent.keyDown(field, { key: 'Enter', isComposing: true });
    expect(sent).toEqual([]);
    fireEvent.keyDown(field, { key: 'Enter' });
    expect(sent).toEqual(['deep']);
  });

  it('never sends a blank question', async () => {
    const sent = renderComposer(billing(false, 0));
    const field = screen.getByLabelText('Question for this note');
    fireEvent.change(field, { target: { value: '   ' } });
    expect((screen.getByRole('button', { name: /Ask/ }) as HTMLButtonElement).disabled).toBe(true);
    fireEvent.keyDown(field, { key: 'Enter' });
    expect(sent).toEqual([]);
  });
});

describe('AssistantProgress', () => {
  it.each([
    ['an unknown status counts as writing', ['Pondering deeply'], undefined, 'Working out the answer', '94'],
    ['the bar never moves back', ['Checking the sources', 'understanding'], undefined, 'Reading your question', '82'],
    ['the single-note wording', ['checking this note'], undefined, 'Searching this note', '58'],
  ])('%s', (_name, statuses, _activity, label, value) => {
    render(<AssistantProgress scope="single-note" activities={statuses.map(activityToPhase)} />);
    const bar = screen.getByRole('progressbar', { name: label });
    expect(bar.getAttribute('aria-valuenow')).toBe(value);
    expect(screen.getByRole('status', { name: label })).toBeTruthy();
  });

  it('without an activity shows Thinking with an indeterminate bar', () => {
    render(<AssistantProgress scope="library" />);
    expect(screen.getByText('Working on your question.')).toBeTruthy();
    expect(screen.getByRole('progressbar', { name: 'Thinking' }).hasAttribute('aria-valuenow')).toBe(false);
    expect(screen.queryByRole('button', { name: 'Show answer process' })).toBeNull();
  });

  it('the answer process lists each step once, running and finished', () => {
    const { rerender } = render(
      <AssistantProgress scope="library" activities={['understanding', 'searching', 'searching']} />,
    );
    const toggle = screen.getByRole('button', { name: 'Show answer process' });
    expect(toggle.textContent).toContain('Answer process · 2 steps');
    fireEvent.click(toggle);
    const list = screen.getByRole('list', { name: 'Answer process' });
    expect(within(list).getAllByRole('listitem').map((li) => li.textContent)).toEqual([
      'Reading your question',
      'Searching your notes',
    ]);
    rerender(<AssistantProgress scope="library" activities={['understanding']} complete />);
    expect(screen.getByRole('button', { name: /Worked through 1 step/ })).toBeTruthy();
    expect(screen.queryByRole('status')).toBeNull();
    rerender(<AssistantProgress scope="library" activities={['understanding']} reasoningSummary="Read it." complete />);
    expect(screen.getByRole('button', { name: /^Thinking/ })).toBeTruthy();
  });
});

describe('conversationToText', () => {
  it('copies questions and finished answers, skipping the rest', () => {
    const messages: ChatMessage[] = [
      { id: '1', role: 'user', content: 'What changed?', createdAt: '' },
      { id: '2', role: 'assistant', status: 'done', answer: { answer: 'ignored', answerSegments: [{ markdown: 'Two things.', citationIds: [] }] } },
      { id: '3', role: 'user', content: 'And?', createdAt: '' },
      { id: '4', role: 'assistant', status: 'error', message: 'Failed' },
      { id: '5', role: 'assistant', answer: 'Plain text answer' },
      { id: '6', role: 'assistant', status: 'done', answer: '' },
    ];
    expect(conversationToText(messages)).toBe('You\nWhat changed?\n\nQuorvi\nTwo things.\n\nYou\nAnd?\n\nQuorvi\nPlain text answer');
  });
});

describe('StreamedTextQueue', () => {
  it('delivers only what is new, in order, and a text that does not continue starts a new base', async () => {
    const queue = new StreamedTextQueue();
    const seen: string[] = [];
    const apply = async (text: string) => {
      await new Promise((resolve) => setTimeout(resolve, text === 'Hel' ? 5 : 0));
      seen.push(text);
    };
    queue.enqueue('m', 'Hel', apply);
    queue.enqueue('m', 'Hello', apply);
    queue.enqueue('m', 'Hello', apply);
    queue.enqueue('m', 'Bye', apply);
    queue.enqueue('m', 'Bye!', apply);
    await queue.waitFor('m');
    expect(seen).toEqual(['Hel', 'lo', '!']);
    queue.reset('m');
    queue.enqueue('m', 'Again', apply);
    await queue.waitFor('m');
    expect(seen.at(-1)).toBe('Again');
  });

  it('a failing apply does not break the chain', async () => {
    const queue = new StreamedTextQueue();
    const seen: string[] = [];
    queue.enqueue('m', 'a', () => {
      throw new Error('boom');
    });
    queue.enqueue('m', 'ab', (t) => void seen.push(t));
    await queue.waitFor('m');
    expect(seen).toEqual(['b']);
  });
});
