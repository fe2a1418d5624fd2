// @vitest-environment jsdom
import { cleanup, fireEvent, render, screen, waitFor } from '@testing-library/react';
import { afterEach, describe, expect, it, vi } from 'vitest';
import { fakeService, fakeSession, testQueryClient, withSession } from '../../testing/session';
import { workstreamKeys } from '../queryKeys';
import type { Brief, BriefReply, Thread } from '../types';
import { BriefExplorePanel } from './BriefExplorePanel';
import { INITIAL_BRIEF_VIEW, followLatest, readyEarly, runIsRelevant } from './briefLogic';
import { WorkstreamBriefPanel } from './WorkstreamBriefPanel';

afterEach(() => {
  cleanup();
  vi.unstubAllGlobals();
});

const token = async () => 'tok';

function brief(id: string, overrides: Partial<Brief> = {}): Brief {
  return {
    id,
    createdAt: '2026-03-01T10:00:00.000Z',
    scope: { type: 'adaptive' },
    angles: [{ id: 'risks', label: 'Risks and blockers' }],
    selectedAngleId: null,
    orientation: { text: 'The launch is on track.' },
    observations: [
      { id: 'o1', title: 'Owners are clear', text: 'Each task has an owner.', kind: 'recorded', chronology: '', earlierSourceIds: ['s1'], recentSourceIds: [], memoryIds: [] },
      { id: 'o2', title: 'Check sign-off', text: 'Ask legal.', kind: 'nudge', chronology: '', earlierSourceIds: [], recentSourceIds: [], memoryIds: [] },
    ],
    sources: [{ id: 's1', jobId: 'j1', title: 'Kick-off', section: 'Summary', text: 'Ana owns it.' }],
    workingMemory: [],
    questions: [{ id: 'q1', text: 'Is the budget enough?' }],
    coverage: { supportingSources: 1, examinedSources: 3, eligibleSources: 4, partial: true },
    freshness: 'current',
    ...overrides,
  };
}

const reply = (b: Brief | null, extra: Partial<BriefReply> = {}): BriefReply => ({ brief: b, run: null, retryEligible: true, workerAvailability: 'available', ...extra });
const threads: Thread[] = [
  { id: 't1', name: 'Launch plan', summary: '', status: 'active', isSystem: false, factCount: 1, evidenceCount: 1, factIds: [], anchors: [] },
];

function mountPanel(latest: BriefReply, client = testQueryClient()) {
  const service = fakeService({
    'GET /memory/projects/w/brief': latest as unknown as Record<string, unknown>,
    'POST /memory/projects/w/brief/refresh': { run: { status: 'queued' } },
  });
  render(withSession(fakeSession(), client, <WorkstreamBriefPanel workstreamId="w" getToken={token} threads={threads} />));
  return { service, client };
}

async function choose(select: string, option: string) {
  fireEvent.click(await screen.findByRole('button', { name: select }));
  fireEvent.click(screen.getByRole('option', { name: option }));
}

describe('refreshing the brief', () => {
  it.each([
    ['Recent 10 sources', { scope: { type: 'recent', count: 10 } }],
    ['Adaptive history', { scope: { type: 'adaptive' } }],
    ['Launch plan', { scope: { type: 'thread', threadId: 't1' } }],
  ])('sends the %s scope without the angle', async (option, body) => {
    const { service } = mountPanel(reply(brief('b1', { scope: { type: 'recent', count: 5 } })));
    await screen.findByText('Owners are clear');
    await choose('Brief history scope', option);
    expect(screen.getByText('Refresh to apply this scope.')).toBeTruthy();
    fireEvent.click(screen.getByRole('button', { name: 'Refresh Overview and suggested angles' }));
    await waitFor(() => expect(service.of('POST', '/memory/projects/w/brief/refresh')).toHaveLength(1));
    expect(service.of('POST', '/memory/projects/w/brief/refresh')[0]!.body).toEqual(body);
  });

  it('names the refresh after the selected angle and sends it along while the scope is unchanged', async () => {
    const client = testQueryClient();
    client.setQueryData(workstreamKeys.briefView('w'), { ...INITIAL_BRIEF_VIEW, versionId: 'b1', angleId: 'risks' });
    const { service } = mountPanel(reply(brief('b1')), client);
    fireEvent.click(await screen.findByRole('button', { name: 'Refresh Risks and blockers' }));
    await waitFor(() => expect(service.of('POST', '/memory/projects/w/brief/refresh')).toHaveLength(1));
    expect(service.of('POST', '/memory/projects/w/brief/refresh')[0]!.body).toEqual({ scope: { type: 'adaptive' }, briefId: 'b1', angleId: 'risks' });
  });

  it('keeps the refresh disabled for custom dates with only a start', async () => {
    mountPanel(reply(brief('b1')));
    await screen.findByText('Owners are clear');
    await choose('Brief history scope', 'Custom dates');
    const refresh = screen.getByRole('button', { name: 'Refresh Overview and suggested angles' }) as HTMLButtonElement;
    expect(refresh.disabled).toBe(true);
    fireEvent.change(screen.getByLabelText('Brief start date'), { target: { value: '2026-02-01' } });
    expect((screen.getByLabelText('Brief start date') as HTMLInputElement).value).toBe('2026-02-01');
    expect(refresh.disabled).toBe(true);
    fireEvent.change(screen.getByLabelText('Brief end date'), { target: { value: '2026-02-28' } });
    expect(refresh.disabled).toBe(false);
  });

  it('shows the kind tags and the empty state', async () => {
    mountPanel(reply(brief('b1')));
    await screen.findByText('Owners are clear');
    expect(screen.getAllByText('Suggested follow-up')).toHaveLength(1);
    cleanup();
    vi.unstubAllGlobals();
    mountPanel(reply(null));
    expect(await screen.findByText(/This Workstream doesn’t have a saved brief yet\./)).toBeTruthy();
  });
});

describe('following the latest brief', () => {
  it('moves to a newer brief, keeping the angle only when the new one has it', () => {
    const view = { ...INITIAL_BRIEF_VIEW, versionId: 'old', angleId: 'risks', observationId: 'o1' };
    expect(followLatest(view, brief('new'))).toEqual({ versionId: 'new', angleId: 'risks', observationId: null });
    expect(followLatest(view, brief('new', { angles: [] }))).toEqual({ versionId: 'new', angleId: null, observationId: null });
    expect(followLatest({ ...view, investigationId: 'i' }, brief('new'))).toBeNull();
    expect(followLatest({ ...view, versionId: null }, brief('new'))).toBeNull();
  });

  it('follows in the panel when the latest reply changes', async () => {
    const client = testQueryClient();
    client.setQueryData(workstreamKeys.briefView('w'), { ...INITIAL_BRIEF_VIEW, versionId: 'b1' });
    let latest = brief('b1');
    fakeService({
      'GET /memory/projects/w/brief': (request) =>
        request.path.includes('version=') ? reply(brief('b1')) : reply(latest),
    });
    render(withSession(fakeSession(), client, <WorkstreamBriefPanel workstreamId="w" getToken={token} />));
    await screen.findByText('Owners are clear');
    latest = brief('b2', { observations: [] , orientation: { text: 'A newer reading.' } });
    await client.refetchQueries({ queryKey: workstreamKeys.latestBrief('w') });
    await waitFor(() => expect(client.getQueryData<{ versionId: string }>(workstreamKeys.briefView('w'))!.versionId).toBe('b2'));
  });

  it('treats runs for other targets and threads as unrelated, and notices an early brief', () => {
    const base = { status: 'running', target: { type: 'brief' }, scope: { type: 'adaptive' }, startedAt: '2026-03-01T09:00:00Z', createdAt: '2026-03-01T09:00:00Z', errorMessage: null };
    expect(runIsRelevant({ ...base, target: { type: 'explanation' } }, null)).toBe(false);
    expect(runIsRelevant({ ...base, target: { type: 'angle', label: 'x' } }, 't1')).toBe(false);
    expect(runIsRelevant({ ...base, scope: { type: 'thread', threadId: 't2' } }, 't1')).toBe(false);
    expect(runIsRelevant({ ...base, scope: { type: 'thread', threadId: 't1' } }, 't1')).toBe(true);
    expect(readyEarly(base, brief('b'))).toBe(true);
  });
});

describe('observation evidence in the exploration panel', () => {
  it('closes on Escape and gives focus back to the observation’s button', async () => {
    const client = testQueryClient();
    fakeService({
      'GET /memory/projects/w/brief': reply(brief('b1')) as unknown as Record<string, unknown>,
      'GET /memory/projects/w/investigations/active': { investigation: null },
    });
    const onClose = vi.fn();
    render(
      withSession(
        fakeSession(),
        client,
        <>
          <WorkstreamBriefPanel workstreamId="w" getToken={token} />
          <BriefExplorePanel workstreamId="w" getToken={token} onOpenChat={() => {}} onInvestigate={() => {}} onClose={onClose} />
        </>,
      ),
    );
    fireEvent.click(await screen.findByRole('button', { name: 'Inspect evidence for Owners are clear' }));
    const panel = await screen.findByRole('complementary', { name: 'Observation evidence' });
    expect(panel.textContent).toContain('Ana owns it.'.split(' ')[0]);
    expect(panel.textContent).toContain('No recent passage cited.');
    fireEvent.keyDown(document, { key: 'Escape' });
    await screen.findByRole('complementary', { name: 'Brief exploration' });
    await waitFor(() => expect(document.activeElement?.getAttribute('aria-label')).toBe('Inspect evidence for Owners are clear'));
    expect(onClose).not.toHaveBeenCalled();
    expect(screen.getByText('1 supporting sources · 3 examined of 4 eligible · Partial coverage')).toBeTruthy();
  });
});
