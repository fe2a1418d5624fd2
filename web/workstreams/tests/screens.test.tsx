// @vitest-environment jsdom
import { act, cleanup, fireEvent, render, screen, waitFor, within } from '@testing-library/react';
import { MemoryRouter, Route, Routes, useLocation } from 'react-router';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { Status, fakeService, fakeSession, testQueryClient, withSession } from '../../testing/session';
import { AnimatedDots } from '../AnimatedDots';
import { CreateWorkstream } from '../create/CreateWorkstream';
import { EVIDENCE_CHANGED, InvestigationPage, NEW_CONTEXT } from '../investigations/InvestigationPage';
import { availabilityTexts } from '../investigations/AvailabilityNotice';
import { WORKSTREAM_LAYOUT_KEY, readWorkstreamLayout } from '../layoutPreference';
import { WorkstreamList } from '../list/WorkstreamList';
import { matchesSearch, sourcesText } from '../list/listLogic';
import { workstreamStatusText } from '../status';
import type { InvestigationRecord, Workstream } from '../types';

afterEach(() => {
  cleanup();
  vi.unstubAllGlobals();
  vi.useRealTimers();
  localStorage.clear();
});

function ws(id: string, name: string, extra: Partial<Workstream> = {}): Workstream {
  return {
    id,
    name,
    description: null,
    instructions: null,
    focus: null,
    appliedFocus: null,
    sourceCount: 2,
    readySourceCount: 2,
    noteCount: 2,
    sourceCapacity: { used: 2, limit: 20 },
    updatedAt: new Date().toISOString(),
    latestRun: { status: 'completed', factCount: 12 },
    ...extra,
  };
}

function Where() {
  const location = useLocation();
  return <p data-testid="where">{`${location.pathname} ${JSON.stringify(location.state)}`}</p>;
}

function renderAt(path: string, state?: unknown) {
  const client = testQueryClient();
  render(
    withSession(
      fakeSession(),
      client,
      <MemoryRouter initialEntries={[{ pathname: path, state }]}>
        <Routes>
          <Route path="/workstreams" element={<WorkstreamList />} />
          <Route path="/workstreams/new" element={<CreateWorkstream />} />
          <Route path="*" element={<Where />} />
        </Routes>
      </MemoryRouter>,
    ),
  );
  return client;
}

describe('Workstream status and search', () => {
  it.each([
    [{ latestRun: { status: 'running', factCount: 3 } }, 'Refreshing'],
    [{ latestRun: { status: 'failed', factCount: 3 } }, 'Needs attention'],
    [{ latestRun: { status: 'completed', factCount: 3 }, refreshStatus: 'failed' }, 'Needs attention'],
    [{ latestRun: { status: 'completed', factCount: 1 } }, '1 item'],
    [{ latestRun: { status: 'completed', factCount: 0 } }, '0 items'],
    [{ latestRun: null }, 'Ready'],
  ] as [Partial<Workstream>, string][])('%j reads "%s"', (extra, word) => {
    expect(workstreamStatusText(ws('w', 'W', extra))).toBe(word);
  });

  it('searches name, description, source count and status word, normalised', () => {
    const w = ws('w', 'Spring   Launch', { description: 'Release plan', sourceCount: 4 });
    for (const hit of ['spring launch', '  RELEASE ', '4 sources', '12 items']) expect(matchesSearch(w, hit), hit).toBe(true);
    expect(matchesSearch(w, 'autumn')).toBe(false);
    expect(sourcesText(ws('w', 'W', { sourceCapacity: undefined, sourceCount: 3 }))).toBe('3 / 10 sources');
  });

  it('reads the layout as list unless grid was stored', () => {
    expect(readWorkstreamLayout()).toBe('list');
    localStorage.setItem(WORKSTREAM_LAYOUT_KEY, 'grid');
    expect(readWorkstreamLayout()).toBe('grid');
    localStorage.setItem(WORKSTREAM_LAYOUT_KEY, 'tiles');
    expect(readWorkstreamLayout()).toBe('list');
  });

  it('AnimatedDots counts one to three every 360 ms and is hidden unless labelled', () => {
    vi.useFakeTimers();
    const { container } = render(<AnimatedDots />);
    const seen = [container.textContent];
    for (let i = 0; i < 3; i += 1) {
      act(() => void vi.advanceTimersByTime(360));
      seen.push(container.textContent);
    }
    expect(seen).toEqual(['.', '..', '...', '.']);
    expect(container.firstElementChild!.getAttribute('aria-hidden')).toBe('true');
    cleanup();
    render(<AnimatedDots label="Working" />);
    expect(screen.getByRole('status', { name: 'Working' })).toBeTruthy();
  });
});

describe('WorkstreamList', () => {
  it('invites to create the first Workstream when there is none', async () => {
    fakeService({ 'GET /memory/projects': { projects: [] } });
    renderAt('/workstreams');
    expect(await screen.findByRole('heading', { name: 'Create your first workstream' })).toBeTruthy();
    expect(screen.getByRole('link', { name: 'Create workstream' }).getAttribute('href')).toBe('/workstreams/new');
    expect(screen.queryByRole('searchbox')).toBeNull();
    expect(screen.queryByRole('link', { name: 'New workstream' })).toBeNull();
  });

  it('searches, says how many are shown, and says when nothing matches', async () => {
    fakeService({ 'GET /memory/projects': { projects: [ws('a', 'Launch'), ws('b', 'Hiring')] } });
    renderAt('/workstreams');
    fireEvent.change(await screen.findByRole('searchbox', { name: 'Search workstreams' }), { target: { value: 'launch' } });
    expect(screen.getByRole('status').textContent).toBe('1 of 2 workstreams');
    fireEvent.change(screen.getByRole('searchbox'), { target: { value: '  zebra ' } });
    expect(screen.getByText('No workstreams match “zebra”.')).toBeTruthy();
  });

  it('deletes after confirming, removes the card at once, and keeps it when the service refuses', async () => {
    let refuse = true;
    const service = fakeService({
      'GET /memory/projects': () => ({ projects: refuse ? [ws('a', 'Launch'), ws('b', 'Hiring')] : [ws('b', 'Hiring')] }),
      'DELETE /memory/projects/a': () =>
        refuse ? new Status(500, { error: { code: 'INTERNAL_ERROR', message: 'Could not delete now.' } }) : { deleted: true },
    });
    renderAt('/workstreams');
    fireEvent.click(await screen.findByRole('button', { name: 'Workstream actions for Launch' }));
    const actions = screen.getByRole('group', { name: 'Workstream actions for Launch' });
    fireEvent.click(within(actions).getByRole('button', { name: 'Delete Launch workstream' }));
    const confirm = screen.getByRole('group', { name: 'Confirm delete Launch' });
    fireEvent.click(within(confirm).getByRole('button', { name: 'Delete' }));
    expect(await screen.findByText('Could not delete now.')).toBeTruthy();
    expect(screen.getByText('Launch')).toBeTruthy();

    refuse = false;
    fireEvent.click(within(screen.getByRole('group', { name: 'Confirm delete Launch' })).getByRole('button', { name: 'Delete' }));
    await waitFor(() => expect(screen.queryByText('Launch')).toBeNull());
    expect(service.of('DELETE', '/memory/projects/a')).toHaveLength(2);
  });

  it('shows the loading rows and the failure', async () => {
    fakeService({ 'GET /memory/projects': new Status(503, { error: { code: 'SERVICE_UNAVAILABLE', message: 'Back soon.' } }) });
    renderAt('/workstreams');
    expect(screen.getByText('Loading workstreams')).toBeTruthy();
    expect(await screen.findByText('Workstreams unavailable')).toBeTruthy();
    expect(screen.getByText('Back soon.')).toBeTruthy();
  });
});

const JOBS = {
  jobs: [
    { id: 'j1', mode: 'meeting', status: 'completed', inputType: 'audio', title: 'Kickoff', createdAt: '2026-01-02T10:00:00Z', updatedAt: '', errorMessage: null },
    { id: 'j2', mode: 'study', status: 'completed', inputType: 'text', title: null, createdAt: '2026-01-03T10:00:00Z', updatedAt: '', errorMessage: null },
    { id: 'j3', mode: 'general', status: 'processing', inputType: 'text', title: 'Unfinished', createdAt: '2026-01-04T10:00:00Z', updatedAt: '', errorMessage: null },
  ],
};
const BILLING = (limit: number) => ({ billing: { capabilities: { sourcesPerWorkstream: limit } } });

describe('CreateWorkstream', () => {
  it('offers finished Notes only, keeps the preselection, and opens the new Workstream building', async () => {
    const service = fakeService({
      'GET /jobs': JOBS,
      'GET /billing/me': BILLING(5),
      'POST /memory/projects': { project: { id: 'w9' } },
      'POST /memory/projects/w9/notes': {},
      'POST /memory/projects/w9/runs': { run: { status: 'running', startedAt: 'now', factCount: 0 } },
    });
    renderAt('/workstreams/new', { selectedJobIds: ['j2', 7, 'j2'] });
    expect(await screen.findByText('A Workstream can include up to 5 Notes and files in total.')).toBeTruthy();
    expect(screen.getByRole('tab', { name: 'Selected 1' })).toBeTruthy();
    expect(screen.getByRole('tab', { name: 'Available 1' })).toBeTruthy();
    expect(screen.queryByText('Unfinished')).toBeNull();
    fireEvent.click(screen.getByRole('button', { name: 'Add Kickoff' }));
    expect(screen.getByText('No more finished Notes available.')).toBeTruthy();
    fireEvent.change(screen.getByLabelText('Workstream name'), { target: { value: ' Launch ' } });
    fireEvent.click(screen.getByRole('button', { name: 'Create workstream' }));
    await waitFor(() => expect(screen.getByTestId('where').textContent).toBe('/workstreams/w9 {"workstreamBuildStarted":true}'));
    expect(service.of('POST', '/memory/projects/w9/notes').map((r) => r.body)).toEqual([
      { jobId: 'j2', startBuild: false },
      { jobId: 'j1', startBuild: false },
    ]);
  });

  it('blocks while the selection is over the limit, and opens Chat when no Note was chosen', async () => {
    const service = fakeService({ 'GET /jobs': JOBS, 'GET /billing/me': BILLING(1), 'POST /memory/projects': { project: { id: 'w1' } } });
    renderAt('/workstreams/new', { selectedJobIds: ['j1', 'j2'] });
    expect(await screen.findByText('Remove 1 selected Note to fit your current limit.')).toBeTruthy();
    fireEvent.change(screen.getByLabelText('Workstream name'), { target: { value: 'Ideas' } });
    expect((screen.getByRole('button', { name: 'Create workstream' }) as HTMLButtonElement).disabled).toBe(true);
    fireEvent.mouseDown(screen.getByRole('tab', { name: 'Selected 2' }));
    fireEvent.click(screen.getByRole('button', { name: 'Remove Kickoff' }));
    fireEvent.click(screen.getByRole('button', { name: 'Remove Untitled note' }));
    expect(screen.getByText('No Notes selected yet.')).toBeTruthy();
    fireEvent.click(screen.getByRole('button', { name: 'Create workstream' }));
    await waitFor(() => expect(screen.getByTestId('where').textContent).toBe('/workstreams/w1/chat null'));
    expect(service.of('POST', '/memory/projects/w1/runs')).toHaveLength(0);
  });

  it('reports a failed creation, keeps the form, and names a Workstream that could not be taken back', async () => {
    const service = fakeService({
      'GET /jobs': JOBS,
      'GET /billing/me': BILLING(5),
      'POST /memory/projects': { project: { id: 'w1' } },
      'POST /memory/projects/w1/notes': new Status(402, { error: { code: 'PLAN_LIMIT_REACHED', message: 'This Workstream is full.' } }),
      'DELETE /memory/projects/w1': new Status(503, { error: { code: 'SERVICE_UNAVAILABLE', message: 'Later.' } }),
    });
    renderAt('/workstreams/new', { selectedJobIds: ['j1'] });
    await screen.findByText('A Workstream can include up to 5 Notes and files in total.');
    fireEvent.change(screen.getByLabelText('Workstream name'), { target: { value: 'Launch' } });
    fireEvent.click(screen.getByRole('button', { name: 'Create workstream' }));
    expect(await screen.findByText('Workstream not created')).toBeTruthy();
    expect(screen.getByText('This Workstream is full.')).toBeTruthy();
    expect(screen.getByText('The unfinished workstream “Launch” could not be removed. Delete it from All workstreams.')).toBeTruthy();
    expect((screen.getByLabelText('Workstream name') as HTMLInputElement).value).toBe('Launch');
    expect(service.of('DELETE', '/memory/projects/w1')).toHaveLength(2);
  });

  it('holds a selection back while the account limits are unknown, and retries them', async () => {
    const service = fakeService({ 'GET /jobs': JOBS, 'GET /billing/me': new Status(500, { error: { code: 'INTERNAL_ERROR', message: 'x' } }) });
    renderAt('/workstreams/new', { selectedJobIds: ['j1'] });
    expect(await screen.findByText('Your account limits could not be loaded.')).toBeTruthy();
    fireEvent.change(screen.getByLabelText('Workstream name'), { target: { value: 'Launch' } });
    expect((screen.getByRole('button', { name: 'Create workstream' }) as HTMLButtonElement).disabled).toBe(true);
    fireEvent.click(screen.getByRole('button', { name: 'Retry account limits' }));
    await waitFor(() => expect(service.of('GET', '/billing/me').length).toBeGreaterThan(1));
  });
});

function record(extra: Partial<InvestigationRecord> = {}, status = 'completed'): InvestigationRecord {
  return {
    investigation: { id: 'i1', status, attempt: 1, conversationId: 'c1', turnId: 't1', question: 'What did we decide?', reasoningMode: 'standard', error: null, scope: { type: 'workstream' } },
    response: { answer: 'Ship the **smaller** release.', answerSegments: null, citations: [{ id: 'w', kind: 'web', title: 'Checklist', url: 'https://example.com' }] },
    evidenceEligible: true,
    freshness: 'current',
    workerAvailability: 'available',
    ...extra,
  };
}

describe('InvestigationPage', () => {
  beforeEach(() => {
    // The stream is followed by the loop; here it ends at once.
    vi.stubGlobal('XMLHttpRequest', undefined);
  });

  function renderPage(routes: Record<string, unknown>) {
    const service = fakeService({ 'GET /assistant/conversations/c1': { conversation: { id: 'c1', turns: [] } }, ...routes } as never);
    const onInvestigate = vi.fn();
    const onContinueChat = vi.fn();
    const client = testQueryClient();
    render(
      withSession(
        fakeSession(),
        client,
        <MemoryRouter>
          <InvestigationPage workstreamId="w" investigationId="i1" getToken={async () => 't'} onBack={() => {}} onContinueChat={onContinueChat} onInvestigate={onInvestigate} />
        </MemoryRouter>,
      ),
    );
    return { service, onInvestigate, onContinueChat };
  }

  it('shows the answer with its sources, and refreshes into a new investigation', async () => {
    const { service, onInvestigate } = renderPage({
      'GET /memory/projects/w/investigations/i1': record({ freshness: 'new_context' }),
      'GET /memory/projects/w/investigations/i1/events': '',
      'POST /memory/projects/w/investigations': { investigation: { id: 'i2' } },
    });
    expect(await screen.findByRole('heading', { name: 'What did we decide?' })).toBeTruthy();
    expect(screen.getByText('smaller')).toBeTruthy();
    expect(screen.getByText(NEW_CONTEXT)).toBeTruthy();
    fireEvent.click(screen.getByRole('button', { name: 'Refresh investigation' }));
    await waitFor(() => expect(onInvestigate).toHaveBeenCalledWith('i2'));
    expect(service.of('POST', '/memory/projects/w/investigations')[0]!.body).toMatchObject({
      question: 'What did we decide?',
      reasoningMode: 'standard',
      refresh: true,
      conversationId: 'c1',
      investigationId: 'i1',
    });
  });

  it('shows no answer when the evidence changed', async () => {
    renderPage({ 'GET /memory/projects/w/investigations/i1': record({ evidenceEligible: false }) });
    expect(await screen.findByText(EVIDENCE_CHANGED)).toBeTruthy();
    expect(screen.queryByText('smaller')).toBeNull();
  });

  it('while queued, waits with Stop, and the stopped record replaces the shown one', async () => {
    const { service } = renderPage({
      'GET /memory/projects/w/investigations/i1': record({ response: null }, 'queued'),
      'POST /memory/projects/w/investigations/i1/cancel': record({ response: null }, 'stopped'),
    });
    expect(await screen.findByRole('status', { name: 'Waiting for the investigation to start' })).toBeTruthy();
    fireEvent.click(screen.getByRole('button', { name: 'Stop' }));
    expect(await screen.findByRole('button', { name: 'Refresh investigation' })).toBeTruthy();
    expect(service.of('POST', '/memory/projects/w/investigations/i1/cancel')[0]!.body).toEqual({});
  });

  it.each([
    ['unavailable', true, 'Investigations are temporarily unavailable.', 'Your request is saved and will resume when the service returns.'],
    ['unavailable', false, 'Investigations are temporarily unavailable.', 'Your request is saved. We’re checking its final status.'],
    ['unknown', true, 'Unable to check progress right now.', 'Your request is saved. We’ll keep checking for updates.'],
  ])('availability %s (queued %s) reads its notice', (availability, queued, title, text) => {
    expect(availabilityTexts('Investigations', availability, queued)).toEqual({ title, text });
  });
});
