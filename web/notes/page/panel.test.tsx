// @vitest-environment jsdom
import { act, cleanup, fireEvent, render, screen, waitFor } from '@testing-library/react';
import { MemoryRouter, Route, Routes, useLocation } from 'react-router';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { fakeService, fakeSession, testQueryClient, withSession } from '../../testing/session';
import type { Job } from '../types';
import { NotePage } from './NotePage';
import type { NoteQaPanelProps, NoteSourcesPanelProps } from './slots';
import { testJob, testResult } from './testResult';

// The page with stand-ins for the panel and the sources, to see what it hands them.
vi.mock('./slots', async (original) => {
  const actual = await original<typeof import('./slots')>();
  return {
    ...actual,
    NoteQaPanel: ({ displayMode, open, width, maxWidth, noteTitle, onClose, onDisplayModeChange, onWidthChange }: NoteQaPanelProps) => (
      <aside aria-label="Ask this note" hidden={!open}>
        <p data-testid="panel">{JSON.stringify({ displayMode, width, maxWidth, noteTitle })}</p>
        <button type="button" onClick={() => onDisplayModeChange(displayMode === 'page' ? 'panel' : 'page')}>
          Toggle page
        </button>
        <button type="button" onClick={() => onWidthChange(700)}>
          Widen
        </button>
        <button type="button" onClick={onClose}>
          Close panel
        </button>
      </aside>
    ),
    NoteSourcesPanel: ({ onRefreshQueued, onSourcesChange }: NoteSourcesPanelProps) => (
      <div>
        <button type="button" onClick={onSourcesChange}>
          Change sources
        </button>
        <button type="button" onClick={() => onRefreshQueued({ ...testJob(), status: 'queued' } as Job)}>
          Queue refresh
        </button>
      </div>
    ),
  };
});

function Where() {
  const location = useLocation();
  return <p data-testid="where">{location.pathname + location.search}</p>;
}

function open(path = '/notes/job_1', client = testQueryClient()) {
  render(
    withSession(
      fakeSession(),
      client,
      <MemoryRouter initialEntries={[{ pathname: path.split('?')[0]!, search: path.includes('?') ? `?${path.split('?')[1]}` : '', state: { libraryReturnKey: 'k' } }]}>
        <Routes>
          <Route path="/notes/:jobId" element={<NotePage />} />
          <Route path="/notes/:jobId/processing" element={<Where />} />
        </Routes>
        <Where />
      </MemoryRouter>,
    ),
  );
  return client;
}

const panel = () => JSON.parse(screen.getByTestId('panel').textContent!) as { displayMode: string; width: number; maxWidth: number; noteTitle: string };
const where = () => screen.getAllByTestId('where').at(-1)!.textContent;

function resize(width: number) {
  act(() => {
    Object.defineProperty(window, 'innerWidth', { configurable: true, value: width });
    window.dispatchEvent(new Event('resize'));
  });
}

beforeEach(() => {
  resize(1400);
  fakeService({ 'GET /jobs/job_1/results': testResult({ inputType: 'text' }) });
});
afterEach(() => cleanup());

describe('question panel', () => {
  it('opens beside the page, keeps its width within the window, and closes with Escape', async () => {
    open();
    const toggle = await screen.findByRole('button', { name: 'Ask this note' });
    expect(toggle.getAttribute('aria-pressed')).toBe('false');
    fireEvent.click(toggle);
    expect(toggle.getAttribute('aria-pressed')).toBe('true');
    expect(panel()).toEqual({ displayMode: 'panel', width: 480, maxWidth: 720, noteTitle: 'Launch readiness sync' });

    fireEvent.click(screen.getByRole('button', { name: 'Widen' }));
    expect(panel().width).toBe(700);
    resize(1000);
    expect(panel()).toMatchObject({ width: 696, maxWidth: 696 });
    // The chosen width was lowered, so a wider window does not bring 700 back.
    resize(1400);
    expect(panel()).toMatchObject({ width: 696, maxWidth: 720 });

    fireEvent.keyDown(window, { key: 'Escape' });
    expect(toggle.getAttribute('aria-pressed')).toBe('false');
  });

  it('fills the page with view=chat, returns to the side, and Escape clears the address', async () => {
    open();
    fireEvent.click(await screen.findByRole('button', { name: 'Ask this note' }));
    fireEvent.click(screen.getByRole('button', { name: 'Toggle page' }));
    expect(where()).toBe('/notes/job_1?view=chat');
    expect(panel().displayMode).toBe('page');
    expect(screen.queryByRole('tablist', { name: 'Note views' })).toBeNull();
    fireEvent.click(screen.getByRole('button', { name: 'Toggle page' }));
    expect(where()).toBe('/notes/job_1');
    expect(screen.getByRole('tablist', { name: 'Note views' })).toBeTruthy();
    fireEvent.click(screen.getByRole('button', { name: 'Toggle page' }));
    fireEvent.keyDown(window, { key: 'Escape' });
    expect(where()).toBe('/notes/job_1');
    expect(screen.getByRole('button', { name: 'Ask this note' }).getAttribute('aria-pressed')).toBe('false');
  });

  it('opens in full page from the address alone', async () => {
    open('/notes/job_1?view=chat');
    await waitFor(() => expect(panel().displayMode).toBe('page'));
  });
});

describe('a queued refresh', () => {
  it('writes the returned job into the job cache before leaving for the processing page', async () => {
    const client = testQueryClient();
    // The processing page's cache still holds the finished job from earlier.
    client.setQueryData(['job', 'user_ada', 'job_1'], testJob());
    open('/notes/job_1', client);
    fireEvent.mouseDown(await screen.findByRole('tab', { name: 'Sources' }), { button: 0 });
    fireEvent.click(screen.getByRole('button', { name: 'Queue refresh' }));
    await waitFor(() => expect(where()).toBe('/notes/job_1/processing'));
    expect(client.getQueryData<Job>(['job', 'user_ada', 'job_1'])?.status).toBe('queued');
  });
});
