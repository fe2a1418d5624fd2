// @vitest-environment jsdom
import { cleanup, fireEvent, render, screen, waitFor } from '@testing-library/react';
import { MemoryRouter } from 'react-router';
import { afterEach, describe, expect, it, vi } from 'vitest';
import { Status, fakeService, fakeSession, testQueryClient, withSession } from '../../testing/session';
import { pickerState } from '../picker/pickerLogic';
import { WorkstreamPicker } from '../picker/WorkstreamPicker';
import type { Workstream } from '../types';

afterEach(() => {
  cleanup();
  vi.unstubAllGlobals();
});

function workstream(id: string, name: string, capacity: { used: number; limit: number } | null, noteCount = 0): Workstream {
  return {
    id,
    name,
    description: null,
    instructions: null,
    focus: null,
    appliedFocus: null,
    sourceCount: noteCount,
    readySourceCount: noteCount,
    noteCount,
    sourceCapacity: capacity,
    updatedAt: '2026-01-01T00:00:00Z',
    latestRun: null,
  };
}

describe('what the picker can add', () => {
  const w = workstream('w', 'W', { used: 2, limit: 5 });
  it.each([
    { name: 'duplicates and Notes already in it are left out', jobIds: ['a', 'b', 'a', 'x'], existing: ['x'], added: [], toAdd: ['a', 'b'], room: 3 },
    { name: 'Notes added here count against the room', jobIds: ['a', 'b', 'c'], existing: ['x', 'y'], added: ['a'], toAdd: ['b', 'c'], room: 2 },
    { name: 'the larger of the figure and the Notes known is used', jobIds: ['a'], existing: ['x', 'y', 'z', 'v'], added: [], toAdd: ['a'], room: 1 },
    { name: 'room never goes below nothing', jobIds: ['a'], existing: ['1', '2', '3', '4', '5', '6'], added: [], toAdd: ['a'], room: 0 },
  ])('$name', ({ jobIds, existing, added, toAdd, room }) => {
    const state = pickerState({ jobIds, workstream: w, existing, addedHere: added, notesSettled: true });
    expect([state.toAdd, state.room]).toEqual([toAdd, room]);
  });

  it('is ready only with a capacity and settled Notes, and never adds past the room', () => {
    expect(pickerState({ jobIds: ['a'], workstream: workstream('n', 'N', null), existing: [], addedHere: [], notesSettled: true })).toMatchObject({ room: 0, ready: false, canAdd: false });
    expect(pickerState({ jobIds: ['a'], workstream: w, existing: undefined, addedHere: [], notesSettled: false }).ready).toBe(false);
    const full = pickerState({ jobIds: ['a', 'b', 'c', 'd'], workstream: w, existing: [], addedHere: [], notesSettled: true });
    expect([full.tooMany, full.canAdd]).toEqual([true, false]);
    const retry = pickerState({ jobIds: ['a'], workstream: w, existing: ['a'], addedHere: ['a'], notesSettled: true });
    expect([retry.nothingToAdd, retry.canAdd]).toEqual([true, true]);
  });
});

async function enabled(name: string): Promise<HTMLButtonElement> {
  const button = (await screen.findByRole('button', { name })) as HTMLButtonElement;
  await waitFor(() => expect(button.disabled).toBe(false));
  return button;
}

function renderPicker(jobIds: string[], onClose = () => {}) {
  const client = testQueryClient();
  render(withSession(fakeSession(), client, <MemoryRouter><WorkstreamPicker jobIds={jobIds} onClose={onClose} /></MemoryRouter>));
  return client;
}

describe('WorkstreamPicker', () => {
  it('adds three Notes one by one without building, then starts one build', async () => {
    const service = fakeService({
      'GET /memory/projects': { projects: [workstream('w2', 'Zeta', { used: 0, limit: 3 }), workstream('w1', 'Launch', { used: 1, limit: 10 }, 1)] },
      'GET /memory/projects/w1/notes': { notes: [{ jobId: 'old' }] },
      'POST /memory/projects/w1/notes': {},
      'POST /memory/projects/w1/runs': { run: { status: 'running' } },
    });
    const client = renderPicker(['a', 'b', 'c']);
    client.setQueryData(['note-library', 'user_ada', {}], { notes: [] });
    expect(await screen.findByText('2 available')).toBeTruthy();
    const rows = screen.getAllByRole('radio').map((r) => r.closest('label')!.textContent);
    expect(rows).toEqual(['Launch1 Note · 9 spaces left', 'Zeta0 Notes · 3 spaces left']);
    fireEvent.click(screen.getByRole('radio', { name: /Launch/ }));
    fireEvent.click(await enabled('Add 3 Notes'));
    expect(await screen.findByText('Notes added. Your Workstream is updating.')).toBeTruthy();
    expect(service.requests.filter((r) => r.method === 'POST').map((r) => [r.path, r.body])).toEqual([
      ['/memory/projects/w1/notes', { jobId: 'a', startBuild: false }],
      ['/memory/projects/w1/notes', { jobId: 'b', startBuild: false }],
      ['/memory/projects/w1/notes', { jobId: 'c', startBuild: false }],
      ['/memory/projects/w1/runs', undefined],
    ]);
    expect(screen.getByRole('link', { name: 'Open Workstream' }).getAttribute('href')).toBe('/workstreams/w1');
    await waitFor(() => expect(client.getQueryState(['note-library', 'user_ada', {}])!.isInvalidated).toBe(true));
  });

  it('offers one Note when the other is already in the Workstream', async () => {
    fakeService({
      'GET /memory/projects': { projects: [workstream('w1', 'Launch', { used: 1, limit: 10 }, 1)] },
      'GET /memory/projects/w1/notes': { notes: [{ jobId: 'b' }] },
    });
    renderPicker(['a', 'b']);
    fireEvent.click(await screen.findByRole('radio', { name: /Launch/ }));
    expect(await screen.findByRole('button', { name: 'Add 1 Note' })).toBeTruthy();
    expect(screen.getByText('2 Notes selected. Choose the ongoing work they belong to.')).toBeTruthy();
  });

  it('keeps what was added after a failure, locks the choice and offers to finish the update', async () => {
    let attach = 0;
    fakeService({
      'GET /memory/projects': { projects: [workstream('w1', 'Launch', { used: 0, limit: 10 })] },
      'GET /memory/projects/w1/notes': { notes: [] },
      'POST /memory/projects/w1/notes': () => (++attach === 2 ? new Status(409, { error: { code: 'JOB_NOT_COMPLETED', message: 'This Note is still being prepared.' } }) : {}),
      'POST /memory/projects/w1/runs': { run: null },
    });
    renderPicker(['a', 'b']);
    fireEvent.click(await screen.findByRole('radio', { name: /Launch/ }));
    fireEvent.click(await enabled('Add 2 Notes'));
    expect(await screen.findByText('This Note is still being prepared.')).toBeTruthy();
    expect(screen.getByText('Added Notes are saved. Finish updating this Workstream or return to it later.')).toBeTruthy();
    expect((screen.getByRole('radio', { name: /Launch/ }) as HTMLInputElement).disabled).toBe(true);
    expect(screen.queryByRole('link', { name: 'Create a Workstream' })).toBeNull();
    expect(await screen.findByRole('button', { name: 'Add 1 Note' })).toBeTruthy();
  });

  it('tells when there is no room, or nothing to add', async () => {
    fakeService({
      'GET /memory/projects': { projects: [workstream('w1', 'Small', { used: 4, limit: 5 }), workstream('w2', 'Has all', { used: 2, limit: 9 })] },
      'GET /memory/projects/w1/notes': { notes: [] },
      'GET /memory/projects/w2/notes': { notes: [{ jobId: 'a' }, { jobId: 'b' }] },
    });
    renderPicker(['a', 'b']);
    fireEvent.click(await screen.findByRole('radio', { name: /Small/ }));
    expect(await screen.findByText('This Workstream has room for 1 more Notes. Choose fewer Notes.')).toBeTruthy();
    expect((screen.getByRole('button', { name: 'Add 2 Notes' }) as HTMLButtonElement).disabled).toBe(true);
    fireEvent.click(screen.getByRole('radio', { name: /Has all/ }));
    expect(await screen.findByText('These Notes are already in this Workstream.')).toBeTruthy();
    expect((screen.getByRole('button', { name: 'Already added' }) as HTMLButtonElement).disabled).toBe(true);
    expect(screen.getByRole('link', { name: 'Create a Workstream' }).getAttribute('href')).toBe('/workstreams/new');
  });
});
