// @vitest-environment jsdom
import { cleanup, fireEvent, render, screen, waitFor, within } from '@testing-library/react';
import { MemoryRouter, Route, Routes, useLocation, useNavigate } from 'react-router';
import { afterEach, beforeEach, describe, expect, it } from 'vitest';
import { Status, fakeService, fakeSession, testQueryClient, withSession } from '../../testing/session';
import { readLatestJob, storeLatestJob } from '../latestJob';
import { currentMatch, initialTab, maxPanelWidth, overviewSections } from './logic';
import { NotePage } from './NotePage';
import { testJob, testResult } from './testResult';

function Where() {
  const location = useLocation();
  const navigate = useNavigate();
  return (
    <>
      <p data-testid="where">{location.pathname}</p>
      <p data-testid="state">{JSON.stringify(location.state ?? null)}</p>
      <button type="button" onClick={() => void navigate('/notes/job_1', { state: location.state })}>
        Reopen
      </button>
    </>
  );
}

type Entry = string | { pathname: string; state?: unknown };

function open(entries: Entry[] = ['/notes/job_1'], client = testQueryClient()) {
  render(
    withSession(
      fakeSession(),
      client,
      <MemoryRouter initialEntries={entries} initialIndex={entries.length - 1}>
        <Routes>
          <Route path="/notes/:jobId" element={<NotePage />} />
          <Route path="*" element={null} />
        </Routes>
        <Where />
      </MemoryRouter>,
    ),
  );
  return client;
}

const where = () => screen.getByTestId('where').textContent;
const notCompleted = new Status(409, { error: { code: 'JOB_NOT_COMPLETED', message: 'This Note is still being prepared.' } });

beforeEach(() => localStorage.clear());
afterEach(() => cleanup());

describe('opening a Note', () => {
  it('hands a Note that is not finished to the processing page, keeping the navigation state', async () => {
    fakeService({ 'GET /jobs/job_1/results': notCompleted, 'GET /jobs/job_1': { job: testJob({ status: 'processing' }) } });
    open([{ pathname: '/notes/job_1', state: { libraryReturnKey: 'k1' } }]);
    expect(screen.getByRole('heading', { name: 'Analysis note' })).toBeTruthy();
    expect(screen.getByRole('status').textContent).toContain('Loading results');
    await waitFor(() => expect(where()).toBe('/notes/job_1/processing'));
    expect(JSON.parse(screen.getByTestId('state').textContent!)).toEqual({ libraryReturnKey: 'k1' });
  });

  it('stays and renders when the job is completed but the results came a moment late', async () => {
    let ready = false;
    fakeService({
      'GET /jobs/job_1/results': () => (ready ? testResult() : notCompleted),
      'GET /jobs/job_1': () => {
        ready = true;
        return { job: testJob() };
      },
      'GET /jobs/job_1/recording-context': { recordingContext: null, includedUpdateAvailable: false, refreshFailure: null, prompt: { shouldShow: false } },
    });
    open();
    await screen.findByRole('heading', { name: 'Launch sync' }, { timeout: 3000 });
    expect(where()).toBe('/notes/job_1');
    expect(readLatestJob('user_ada')?.id).toBe('job_1');
  });

  it('shows a missing Note with the service’s message, no retry, and forgets it as the latest job', async () => {
    storeLatestJob(testJob(), 'user_ada');
    fakeService({ 'GET /jobs/job_1/results': new Status(404, { error: { code: 'NOT_FOUND', message: 'This Note no longer exists.' } }) });
    open();
    const alert = await screen.findByRole('alert');
    expect(within(alert).getByText('Results unavailable')).toBeTruthy();
    expect(within(alert).getByText('This Note no longer exists.')).toBeTruthy();
    expect(within(alert).queryByRole('button', { name: 'Try again' })).toBeNull();
    expect(readLatestJob('user_ada')).toBeNull();
  });

  it('offers "Try again" for a failure that asking again may mend', async () => {
    let calls = 0;
    fakeService({
      'GET /jobs/job_1/results': () => {
        calls += 1;
        return calls === 1 ? new Status(500, { error: { code: 'INTERNAL_ERROR', message: 'Busy.' } }) : testResult({ inputType: 'text' });
      },
    });
    open();
    fireEvent.click(await screen.findByRole('button', { name: 'Try again' }));
    await screen.findByRole('heading', { name: 'Launch sync' });
  });
});

describe('the search match', () => {
  const match = { section: 'transcript', excerpt: 'dry run', text: 'dry run', ranges: [{ start: 0, end: 7 }], fingerprint: 'f1' };

  it('opens the tab of the hit and marks it while the Note is unchanged since the search', async () => {
    fakeService({ 'GET /jobs/job_1/results': testResult({ inputType: 'text' }) });
    open([{ pathname: '/notes/job_1', state: { libraryMatch: match, libraryUpdatedAt: testJob().updatedAt } }]);
    const tab = await screen.findByRole('tab', { name: 'Transcript' });
    expect(tab.getAttribute('aria-selected')).toBe('true');
    expect(document.querySelector('mark[data-note-match]')?.textContent).toBe('dry run');
  });

  it('still opens the tab but marks nothing when the Note changed since the search', async () => {
    fakeService({ 'GET /jobs/job_1/results': testResult({ inputType: 'text' }) });
    open([{ pathname: '/notes/job_1', state: { libraryMatch: match, libraryUpdatedAt: '2025-12-01T00:00:00.000Z' } }]);
    const tab = await screen.findByRole('tab', { name: 'Transcript' });
    expect(tab.getAttribute('aria-selected')).toBe('true');
    expect(document.querySelector('mark[data-note-match]')).toBeNull();
  });

  it.each([
    ['transcript', 'transcript'],
    ['map', 'mind-map'],
    ['summary', 'overview'],
    [undefined, 'overview'],
  ])('a hit in %s opens %s', (section, tab) => {
    expect(initialTab(section ? { libraryMatch: { ...match, section } } : {})).toBe(tab);
  });

  it('keeps a match without a search time', () => {
    expect(currentMatch({ libraryMatch: match }, testJob())).toBe(match);
    expect(currentMatch({}, testJob())).toBeNull();
  });
});

describe('"On this page"', () => {
  it.each([
    ['general', 'audio', ['Recording', 'Summary', 'General notes', 'Mind map', 'Transcript']],
    ['study', 'text', ['Summary', 'Study map', 'Study material', 'Transcript']],
    ['meeting', 'document', ['Summary', 'Meeting map', 'Actions and decisions', 'Transcript']],
    ['unknown', 'audio', ['Recording', 'Summary', 'Meeting map', 'Actions and decisions', 'Transcript']],
  ] as const)('%s from %s', (mode, inputType, labels) => {
    expect(overviewSections(testJob({ mode: mode as 'general', inputType })).map((i) => i.label)).toEqual(labels);
  });

  it('lists the sections of the Overview and jumps to one, keeping the path and query', async () => {
    fakeService({ 'GET /jobs/job_1/results': testResult({ inputType: 'text' }) });
    open();
    const nav = await screen.findByRole('navigation', { name: 'Overview contents' });
    const links = within(nav).getAllByRole('link');
    expect(links.map((l) => l.textContent)).toEqual(['Summary', 'Meeting map', 'Actions and decisions', 'Transcript']);
    for (const link of links) expect(document.getElementById(link.getAttribute('href')!.slice(1))).toBeTruthy();
    Element.prototype.scrollIntoView = () => {};
    fireEvent.click(links[3]!);
    expect(window.location.hash).toBe('#note-transcript');
    expect(links[3]!.getAttribute('aria-current')).toBe('location');
  });
});

describe('back to Notes', () => {
  it('goes to /notes when the page was opened directly', async () => {
    fakeService({ 'GET /jobs/job_1/results': testResult({ inputType: 'text' }) });
    open();
    fireEvent.click(await screen.findByRole('button', { name: 'Back to Notes' }));
    expect(where()).toBe('/notes');
  });

  it('steps back in history to the library entry that opened the Note', async () => {
    fakeService({ 'GET /jobs/job_1/results': testResult({ inputType: 'text' }) });
    const client = testQueryClient();
    client.setQueryData(['note-library-navigation', 'user_ada', undefined, 'lib-entry'], { request: {}, scrollY: 0 });
    open(['/notes?q=sync', { pathname: '/notes/job_1', state: { libraryReturnKey: 'lib-entry' } }], client);
    fireEvent.click(await screen.findByRole('button', { name: 'Back to Notes' }));
    await waitFor(() => expect(where()).toBe('/notes'));
    expect(screen.getByTestId('state').textContent).toBe('null');
  });
});

describe('question panel width', () => {
  it.each([
    [1000, 696],
    [600, 360],
    [2000, 720],
    [664, 360],
  ])('a window %i px wide allows %i px', (windowWidth, max) => {
    expect(maxPanelWidth(windowWidth)).toBe(max);
  });
});
