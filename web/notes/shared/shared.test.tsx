// @vitest-environment jsdom
import { cleanup, render, screen, waitFor } from '@testing-library/react';
import { MemoryRouter, Route, Routes } from 'react-router';
import { afterEach, beforeEach, describe, expect, it } from 'vitest';
import { Status, fakeService, fakeSession, testQueryClient, withSession } from '../../testing/session';
import { SHARED_NOTE_PASSAGE_KEY, writeSharedNotePassage } from '../sharedPassage';
import { SharedNotePage } from './SharedNotePage';

const TOKEN = 'A'.repeat(42) + 'b';
const OTHER = 'C'.repeat(42) + 'd';

const RECORD = {
  result: {
    job: { id: 'job_9', mode: 'general', status: 'completed', inputType: 'text', title: 'Team offsite', createdAt: '2026-01-02T10:00:00Z', updatedAt: '2026-01-02T11:00:00Z', errorMessage: null },
    summary: { title: 'Offsite', summary: 'We planned the offsite.', summaryEmphasis: [], keyTopics: [], bulletNotes: [], takeawayEmphasis: [] },
    transcript: { fullText: 'Planning the offsite.', namedText: null },
    mindMap: { nodes: [], edges: [] },
    tasks: [],
    general: { themes: [], ideaClusters: [] },
  },
  sources: [],
  recording: null,
  reading: null,
  originalPdf: false,
};

const MATCH = { section: 'notes', excerpt: 'offsite', text: 'offsite', ranges: [{ start: 0, end: 7 }], fingerprint: 'f1' };

function show() {
  render(
    withSession(
      fakeSession(),
      testQueryClient(),
      <MemoryRouter initialEntries={[`/shared/${TOKEN}`]}>
        <Routes>
          <Route path="/shared/:token" element={<SharedNotePage />} />
        </Routes>
      </MemoryRouter>,
    ),
  );
}

beforeEach(() => {
  sessionStorage.clear();
  if (!('ResizeObserver' in window)) {
    (window as unknown as { ResizeObserver: unknown }).ResizeObserver = class {
      observe() {}
      unobserve() {}
      disconnect() {}
    };
  }
});
afterEach(cleanup);

describe('SharedNotePage', () => {
  it('leaves a stored passage for another Note in place', async () => {
    fakeService({ [`GET /shared-notes/${TOKEN}`]: RECORD });
    writeSharedNotePassage({ token: OTHER, userId: 'user_ada', match: MATCH, updatedAt: RECORD.result.job.updatedAt });
    show();
    await screen.findByText('Read only');
    expect(sessionStorage.getItem(SHARED_NOTE_PASSAGE_KEY)).toContain(OTHER);
  });

  it.each([
    ['matching', 'user_ada', RECORD.result.job.updatedAt],
    ['another user’s', 'user_grace', RECORD.result.job.updatedAt],
    ['an outdated', 'user_ada', '2020-01-01T00:00:00Z'],
  ])('consumes %s passage for this Note', async (_, userId, updatedAt) => {
    fakeService({ [`GET /shared-notes/${TOKEN}`]: RECORD });
    writeSharedNotePassage({ token: TOKEN, userId, match: MATCH, updatedAt });
    show();
    await screen.findByText('Read only');
    await waitFor(() => expect(sessionStorage.getItem(SHARED_NOTE_PASSAGE_KEY)).toBeNull());
  });

  it('offers no "Try again" for a Note that is gone, but does for other failures', async () => {
    fakeService({ [`GET /shared-notes/${TOKEN}`]: new Status(404, { error: { code: 'NOT_FOUND', message: 'This shared Note is not available.' } }) });
    show();
    await screen.findByText('Shared Note unavailable');
    expect(screen.getByText('This shared Note is not available.')).toBeTruthy();
    expect(screen.queryByRole('button', { name: 'Try again' })).toBeNull();
    expect(screen.getByRole('button', { name: 'Switch account' })).toBeTruthy();
    cleanup();

    fakeService({ [`GET /shared-notes/${TOKEN}`]: new Status(503, { error: { code: 'SERVICE_UNAVAILABLE', message: 'Down for a moment.' } }) });
    show();
    await screen.findByText('Down for a moment.');
    expect(screen.getByRole('button', { name: 'Try again' })).toBeTruthy();
  });

  it('shows the tabs it has: no Full notes without a reading, no player without a recording', async () => {
    fakeService({ [`GET /shared-notes/${TOKEN}`]: { ...RECORD, result: { ...RECORD.result, job: { ...RECORD.result.job, inputType: 'audio' } } } });
    show();
    await screen.findByText('Read only');
    const tabs = screen.getAllByRole('tab').map((tab) => tab.textContent);
    expect(tabs).toEqual(['Overview', 'Transcript', 'Mind Map', 'Sources']);
    expect(screen.queryByRole('button', { name: 'Play recording' })).toBeNull();
    expect(screen.getByRole('link', { name: /Back to Shared with me/ }).getAttribute('href')).toBe('/notes?library=shared');
  });
});
