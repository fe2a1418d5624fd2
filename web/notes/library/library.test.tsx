// @vitest-environment jsdom
import { act, cleanup, fireEvent, render, screen, waitFor, within } from '@testing-library/react';
import { useState } from 'react';
import { MemoryRouter, Route, Routes, useLocation, useNavigate } from 'react-router';
import { afterEach, beforeEach, describe, expect, it } from 'vitest';
import { Status, fakeService, fakeSession, testQueryClient, withSession, type ServiceRequest } from '../../testing/session';
import type { Folder, LibraryNote, LibraryPage } from '../types';
import { NoteSidebar } from './NoteSidebar';
import { NotesPage } from './NotesPage';

function note(index: number, extra: Partial<LibraryNote> = {}): LibraryNote {
  const created = new Date(Date.UTC(2026, 0, 1) - index * 3_600_000).toISOString();
  return {
    job: {
      id: `job_${String(index).padStart(3, '0')}`,
      mode: 'meeting',
      status: 'completed',
      inputType: 'audio',
      title: `Note ${index}`,
      createdAt: created,
      updatedAt: created,
      errorMessage: null,
    },
    pinnedAt: null,
    archivedAt: null,
    workstreamCount: 0,
    folder: null,
    ...extra,
  };
}

const FOLDERS: Folder[] = [
  { id: 'fld_a', name: 'Alpha', noteCount: 2, position: null },
  { id: 'fld_b', name: 'Beta', noteCount: 0, position: null },
];

/** A library of `total` Notes answered page by page as the service would. */
function libraryReply(total: number, notesFor: (i: number) => LibraryNote = note, folders = FOLDERS) {
  return (request: ServiceRequest): LibraryPage => {
    const query = new URL(request.path, 'http://x').searchParams;
    const offset = Number(query.get('offset') ?? 0);
    const limit = Number(query.get('limit') ?? 20);
    const notes = Array.from({ length: Math.max(0, Math.min(limit, total - offset)) }, (_, i) => notesFor(offset + i));
    return {
      notes,
      folders,
      counts: { all: total, unfiled: total, archived: 0 },
      total,
      nextOffset: offset + limit < total ? offset + limit : null,
    };
  };
}

function billing(used: number, limit: number | null) {
  return { billing: { usage: { folders: { used, limit, remaining: limit === null ? 0 : Math.max(0, limit - used) } } } };
}

function NotePageStandIn() {
  const navigate = useNavigate();
  const location = useLocation();
  return (
    <div>
      <p data-testid="opened">{location.pathname}</p>
      <button type="button" onClick={() => void navigate(-1)}>
        Back to Notes
      </button>
    </div>
  );
}

function Frame({ initialCollection = 'all' }: { initialCollection?: string }) {
  const [collection, setCollection] = useState(initialCollection);
  return (
    <>
      <p data-testid="collection">{collection}</p>
      <Routes>
        <Route path="/notes" element={<NotesPage collection={collection} onCollectionChange={setCollection} />} />
        <Route path="/notes/:jobId" element={<NotePageStandIn />} />
        <Route path="/shared/:token" element={<NotePageStandIn />} />
        <Route path="*" element={null} />
      </Routes>
    </>
  );
}

function open(path = '/notes', initialCollection = 'all', client = testQueryClient()) {
  render(
    withSession(
      fakeSession(),
      client,
      <MemoryRouter initialEntries={[path]}>
        <Frame initialCollection={initialCollection} />
      </MemoryRouter>,
    ),
  );
  return client;
}

const libraryRequests = (service: ReturnType<typeof fakeService>) =>
  service.requests.filter((r) => r.method === 'GET' && r.path.startsWith('/notes/library'));

beforeEach(() => {
  localStorage.clear();
  sessionStorage.clear();
});
afterEach(() => cleanup());

describe('paging', () => {
  it('asks for 50 at a time, steps forward by nextOffset and back by 50, with the range shown', async () => {
    const service = fakeService({
      'GET /notes/library': libraryReply(120),
      'GET /jobs': { jobs: [] },
      'GET /billing/me': billing(0, 10),
    });
    open();
    await screen.findByText('1–50 of 120');
    expect(libraryRequests(service)[0]!.path).toBe('/notes/library?view=all&offset=0&limit=50');

    fireEvent.click(screen.getByRole('checkbox', { name: 'Select Note 3' }));
    expect(screen.getByRole('toolbar', { name: 'Selected Note actions' })).toBeTruthy();
    fireEvent.click(screen.getByRole('button', { name: 'Next' }));
    await screen.findByText('51–100 of 120');
    expect(screen.queryByRole('toolbar', { name: 'Selected Note actions' })).toBeNull();
    fireEvent.click(screen.getByRole('button', { name: 'Next' }));
    await screen.findByText('101–120 of 120');
    expect((screen.getByRole('button', { name: 'Next' }) as HTMLButtonElement).disabled).toBe(true);
    fireEvent.click(screen.getByRole('button', { name: 'Previous' }));
    await screen.findByText('51–100 of 120');
    expect(libraryRequests(service).map((r) => new URL(r.path, 'http://x').searchParams.get('offset'))).toEqual([
      '0',
      '50',
      '100',
      '50',
    ]);
    expect(libraryRequests(service).every((r) => r.path.includes('limit=50'))).toBe(true);
  });

  it('shows no paging row for a single page, and the load failure with Retry', async () => {
    let fail = true;
    fakeService({
      'GET /notes/library': (request) =>
        fail ? new Status(503, { error: { code: 'SERVICE_UNAVAILABLE', message: 'Service down.' } }) : libraryReply(3)(request),
      'GET /jobs': { jobs: [] },
      'GET /billing/me': billing(0, 10),
    });
    open();
    await screen.findByText('Notes unavailable');
    screen.getByText('Service down.');
    fail = false;
    fireEvent.click(screen.getByRole('button', { name: 'Retry' }));
    await screen.findByRole('link', { name: 'Note 2' });
    expect(screen.queryByRole('navigation', { name: 'Note pages' })).toBeNull();
  });
});

describe('search', () => {
  it('sends the trimmed text once typing pauses, from the first page, and marks the excerpt', async () => {
    const match = { section: 'transcript', excerpt: '…we said budget twice…', text: 'said budget', ranges: [{ start: 5, end: 11 }, { start: 40, end: 50 }], fingerprint: 'f' };
    const service = fakeService({
      'GET /notes/library': (request) =>
        request.path.includes('q=')
          ? { ...libraryReply(1)(request), notes: [note(0, { match, pinnedAt: '2026-01-01T00:00:00Z' })] }
          : libraryReply(120)(request),
      'GET /jobs': { jobs: [] },
      'GET /billing/me': billing(0, 10),
    });
    open();
    await screen.findByText('1–50 of 120');
    fireEvent.click(screen.getByRole('button', { name: 'Next' }));
    await screen.findByText('51–100 of 120');
    fireEvent.change(screen.getByRole('searchbox', { name: 'Search notes' }), { target: { value: '  bud' } });
    fireEvent.change(screen.getByRole('searchbox', { name: 'Search notes' }), { target: { value: '  budget ' } });
    const results = await screen.findByRole('region', { name: 'Results' });
    expect(within(results).getByText('budget').tagName).toBe('MARK');
    within(results).getByText('Transcript');
    expect(screen.queryByRole('region', { name: 'Pinned' })).toBeNull();
    const searches = libraryRequests(service).filter((r) => r.path.includes('q='));
    expect(searches.map((r) => r.path)).toEqual(['/notes/library?q=budget&view=all&offset=0&limit=50']);
  });

  it('names the empty result after the search', async () => {
    fakeService({
      'GET /notes/library': (request) => (request.path.includes('q=') ? libraryReply(0)(request) : libraryReply(4)(request)),
      'GET /jobs': { jobs: [] },
      'GET /billing/me': billing(0, 10),
    });
    open();
    await screen.findByRole('link', { name: 'Note 1' });
    fireEvent.change(screen.getByRole('searchbox', { name: 'Search notes' }), { target: { value: 'zebra' } });
    await screen.findByRole('heading', { name: 'No Notes match “zebra”' });
    screen.getByText('Try another word or phrase.');
  });
});

describe('selection and organising', () => {
  it('offers Restore only while every selected Note is archived, and archives the selection', async () => {
    const archivedAt = '2026-01-02T00:00:00Z';
    const service = fakeService({
      'GET /notes/library': libraryReply(3, (i) => note(i, i < 2 ? { archivedAt } : {})),
      'PATCH /notes/library/organization': { updated: 3 },
      'GET /jobs': { jobs: [] },
      'GET /billing/me': billing(0, 10),
    });
    open();
    await screen.findByRole('link', { name: 'Note 0' });
    const bar = () => screen.getByRole('toolbar', { name: 'Selected Note actions' });
    fireEvent.click(screen.getByRole('checkbox', { name: 'Select Note 0' }));
    fireEvent.click(screen.getByRole('checkbox', { name: 'Select Note 1' }));
    within(bar()).getByText('2 selected');
    within(bar()).getByRole('button', { name: 'Restore' });
    fireEvent.click(screen.getByRole('checkbox', { name: 'Select Note 2' }));
    fireEvent.click(within(bar()).getByRole('button', { name: 'Archive' }));
    await waitFor(() => expect(screen.queryByRole('toolbar', { name: 'Selected Note actions' })).toBeNull());
    expect(service.of('PATCH', '/notes/library/organization')[0]!.body).toEqual({
      jobIds: ['job_000', 'job_001', 'job_002'],
      archived: true,
    });
  });

  it('moves Notes to a chosen folder, and shows a refusal in the dialog', async () => {
    let refuse = true;
    const service = fakeService({
      'GET /notes/library': libraryReply(2),
      'PATCH /notes/library/organization': () =>
        refuse ? new Status(409, { error: { code: 'CONFLICT', message: 'Folder is busy.' } }) : { updated: 1 },
      'GET /jobs': { jobs: [] },
      'GET /billing/me': billing(0, 10),
    });
    open();
    await screen.findByRole('link', { name: 'Note 0' });
    fireEvent.click(screen.getByRole('button', { name: 'Note actions for Note 0' }));
    fireEvent.click(await screen.findByRole('menuitem', { name: 'Move to folder' }));
    const dialog = await screen.findByRole('dialog', { name: 'Move to folder' });
    within(dialog).getByText('1 Note selected. Choose where to keep it.');
    const move = within(dialog).getByRole('button', { name: 'Move 1 Note' }) as HTMLButtonElement;
    expect(move.disabled).toBe(true);
    fireEvent.click(within(dialog).getByRole('radio', { name: /Beta/ }));
    fireEvent.change(within(dialog).getByRole('searchbox', { name: 'Search folders' }), { target: { value: 'alp' } });
    within(dialog).getByText('Selected: Beta');
    fireEvent.change(within(dialog).getByRole('searchbox', { name: 'Search folders' }), { target: { value: 'zzz' } });
    within(dialog).getByText('No folders found.');
    fireEvent.click(move);
    await within(dialog).findByText('Notes not moved');
    within(dialog).getByText('Folder is busy.');
    refuse = false;
    fireEvent.click(move);
    await waitFor(() => expect(screen.queryByRole('dialog', { name: 'Move to folder' })).toBeNull());
    expect(service.of('PATCH', '/notes/library/organization').at(-1)!.body).toEqual({ jobIds: ['job_000'], folderId: 'fld_b' });
  });

  it('deletes after confirming and forgets the job in the latest-job cache', async () => {
    localStorage.setItem(
      'quorvi.latestJob:user_ada',
      JSON.stringify({ ...note(0).job, status: 'completed' }),
    );
    const service = fakeService({
      'GET /notes/library': libraryReply(2),
      'DELETE /jobs/job_000': { deleted: true },
      'GET /jobs': { jobs: [] },
      'GET /billing/me': billing(0, 10),
    });
    open();
    await screen.findByRole('link', { name: 'Note 0' });
    fireEvent.click(screen.getByRole('button', { name: 'Note actions for Note 0' }));
    fireEvent.click(await screen.findByRole('menuitem', { name: 'Delete note' }));
    const dialog = await screen.findByRole('dialog', { name: 'Delete Note?' });
    within(dialog).getByText('“Note 0” will be removed from your library.');
    fireEvent.click(within(dialog).getByRole('button', { name: 'Delete' }));
    await waitFor(() => expect(screen.queryByRole('dialog', { name: 'Delete Note?' })).toBeNull());
    expect(service.of('DELETE', '/jobs/job_000')).toHaveLength(1);
    expect(localStorage.getItem('quorvi.latestJob:user_ada')).toBeNull();
  });
});

describe('folders', () => {
  async function openManage(billingReply: Record<string, unknown> | (() => unknown), routes = {}) {
    const service = fakeService({
      'GET /notes/library': libraryReply(2),
      'GET /jobs': { jobs: [] },
      'GET /billing/me': billingReply,
      ...routes,
    });
    open();
    await screen.findByRole('link', { name: 'Note 0' });
    fireEvent.click(screen.getByRole('button', { name: 'Manage folders' }));
    await screen.findByRole('heading', { name: 'Manage folders' });
    return service;
  }

  it('at the limit, "New folder" opens the allowance popover instead of the editor', async () => {
    await openManage(billing(3, 3));
    await act(async () => new Promise((r) => setTimeout(r, 0)));
    fireEvent.click(screen.getByRole('button', { name: 'New folder' }));
    const popover = await screen.findByRole('dialog', { name: 'Folder allowance' });
    within(popover).getByRole('heading', { name: 'Folder limit reached' });
    within(popover).getByText(/3 folders/);
    within(popover).getByText('Remove a folder to make room. Its Notes stay saved in Unfiled.');
    expect(screen.queryByRole('dialog', { name: 'New folder' })).toBeNull();
    fireEvent.keyDown(document, { key: 'Escape' });
    expect(screen.queryByRole('dialog', { name: 'Folder allowance' })).toBeNull();
    expect(document.activeElement).toBe(screen.getByRole('button', { name: 'New folder' }));
  });

  it('with an unlimited plan the editor opens; a limit answer from the service then shows the popover', async () => {
    let billingReads = 0;
    // The refetched billing record never arrives: the service's own figure has to carry the popover.
    const billingReply = () => (billingReads++ === 0 ? billing(1, null) : new Promise(() => {}));
    const service = await openManage(billingReply, {
      'POST /notes/folders': new Status(402, {
        error: { code: 'PLAN_LIMIT_REACHED', message: 'Limit.', details: { resource: 'folders', used: 4, limit: 4 } },
      }),
    });
    await waitFor(() => expect(billingReads).toBe(1));
    fireEvent.click(screen.getByRole('button', { name: 'New folder' }));
    const editor = await screen.findByRole('dialog', { name: 'New folder' });
    const create = within(editor).getByRole('button', { name: 'Create folder' }) as HTMLButtonElement;
    fireEvent.change(within(editor).getByRole('textbox', { name: 'Folder name' }), { target: { value: '   ' } });
    expect(create.disabled).toBe(true);
    fireEvent.change(within(editor).getByRole('textbox', { name: 'Folder name' }), { target: { value: ' Plans ' } });
    fireEvent.click(create);
    const popover = await screen.findByRole('dialog', { name: 'Folder allowance' });
    within(popover).getByRole('heading', { name: 'Folder limit reached' });
    within(popover).getByText(/4 folders/);
    expect(screen.queryByRole('dialog', { name: 'New folder' })).toBeNull();
    expect(service.of('POST', '/notes/folders')[0]!.body).toEqual({ name: ' Plans ' });
  });

  it('custom order is disabled with one folder; with a search typed the arrows are disabled', async () => {
    fakeService({
      'GET /notes/library': libraryReply(1, note, [FOLDERS[0]!]),
      'GET /jobs': { jobs: [] },
      'GET /billing/me': billing(0, 10),
    });
    open();
    await screen.findByRole('link', { name: 'Note 0' });
    fireEvent.click(screen.getByRole('button', { name: 'Manage folders' }));
    expect((await screen.findByRole('button', { name: 'Custom order' }) as HTMLButtonElement).disabled).toBe(true);
    cleanup();

    fakeService({ 'GET /notes/library': libraryReply(1), 'GET /jobs': { jobs: [] }, 'GET /billing/me': billing(0, 10) });
    open();
    await screen.findByRole('link', { name: 'Note 0' });
    fireEvent.click(screen.getByRole('button', { name: 'Manage folders' }));
    fireEvent.click(await screen.findByRole('button', { name: 'Custom order' }));
    expect((screen.getByRole('button', { name: 'Move Alpha down' }) as HTMLButtonElement).disabled).toBe(false);
    fireEvent.change(screen.getByRole('searchbox', { name: 'Search folders' }), { target: { value: 'a' } });
    expect((screen.getByRole('button', { name: 'Move Alpha down' }) as HTMLButtonElement).disabled).toBe(true);
    expect((screen.getByRole('button', { name: 'Drag Alpha' }) as HTMLButtonElement).disabled).toBe(true);
  });

  it('removing the folder being viewed switches the library to Unfiled', async () => {
    const service = fakeService({
      'GET /notes/library': libraryReply(2),
      'DELETE /notes/folders/fld_a': { deleted: true },
      'GET /jobs': { jobs: [] },
      'GET /billing/me': billing(0, 10),
    });
    open('/notes', 'folder:fld_a');
    await screen.findByRole('heading', { name: 'Alpha', level: 1 });
    expect(libraryRequests(service)[0]!.path).toBe('/notes/library?view=all&folderId=fld_a&offset=0&limit=50');
    fireEvent.click(screen.getByRole('button', { name: 'Manage folders' }));
    fireEvent.click(await screen.findByRole('button', { name: 'Folder actions for Alpha' }));
    fireEvent.click(await screen.findByRole('menuitem', { name: 'Remove folder' }));
    const dialog = await screen.findByRole('dialog', { name: 'Remove folder' });
    within(dialog).getByText('Remove “Alpha”? Its Notes will stay in Unfiled.');
    fireEvent.click(within(dialog).getByRole('button', { name: 'Remove folder' }));
    await waitFor(() => expect(screen.getByTestId('collection').textContent).toBe('unfiled'));
    await screen.findByRole('heading', { name: 'Unfiled', level: 1 });
  });
});

describe('returning from a Note', () => {
  it('restores the page and search the library was left at, from an entry the cache keeps', async () => {
    const service = fakeService({
      'GET /notes/library': libraryReply(120),
      'GET /jobs': { jobs: [] },
      'GET /billing/me': billing(0, 10),
    });
    const client = open();
    await screen.findByText('1–50 of 120');
    fireEvent.click(screen.getByRole('button', { name: 'Next' }));
    await screen.findByText('51–100 of 120');
    fireEvent.click(screen.getByRole('link', { name: 'Note 60' }));
    await screen.findByTestId('opened');
    const entry = client.getQueryCache().findAll({ queryKey: ['note-library-navigation', 'user_ada', undefined] })[0]!;
    expect(entry.state.data).toMatchObject({ request: { offset: 50, limit: 50, view: 'all' } });
    expect(entry.options.gcTime).toBe(Infinity);

    fireEvent.click(screen.getByRole('button', { name: 'Back to Notes' }));
    await screen.findByText('51–100 of 120');
    expect(libraryRequests(service).at(-1)!.path).toContain('offset=50');
  });

  it('writes the pending passage for a shared search hit opened with a plain click', async () => {
    const match = { section: 'summary', excerpt: 'the plan', text: 'plan', ranges: [{ start: 0, end: 4 }], fingerprint: 'f' };
    const token = 'T'.repeat(43);
    fakeService({
      'GET /notes/library': (request) => ({
        ...libraryReply(1)(request),
        notes: [note(0, { shareToken: token, match: request.path.includes('q=') ? match : undefined })],
      }),
      'GET /jobs': { jobs: [] },
      'GET /billing/me': billing(0, 10),
    });
    open('/notes?library=shared');
    await screen.findByRole('heading', { name: 'Shared with me', level: 1 });
    fireEvent.change(screen.getByRole('searchbox', { name: 'Search notes' }), { target: { value: 'plan' } });
    await screen.findByRole('region', { name: 'Results' });
    expect(screen.queryByRole('menuitem', { name: 'Delete note' })).toBeNull();
    fireEvent.click(screen.getByRole('link', { name: 'Note 0' }), { button: 0 });
    await screen.findByTestId('opened');
    expect(JSON.parse(sessionStorage.getItem('quorvi.sharedNotePassage')!)).toEqual({
      token,
      userId: 'user_ada',
      match,
      updatedAt: note(0).job.updatedAt,
    });
  });
});

describe('sidebar', () => {
  it('lists folders with counts, hides Unfiled and Archived while filtering, and sets the collection', async () => {
    const service = fakeService({ 'GET /notes/library': libraryReply(5) });
    let chosen = '';
    render(
      withSession(
        fakeSession(),
        testQueryClient(),
        <MemoryRouter initialEntries={['/notes']}>
          <NoteSidebar shared={false} showNotes={false} collection="all" onCollectionChange={(c) => (chosen = c)} />
        </MemoryRouter>,
      ),
    );
    await screen.findByRole('button', { name: /Alpha/ });
    expect(libraryRequests(service)[0]!.path).toBe('/notes/library?limit=1');
    screen.getByRole('button', { name: /Unfiled/ });
    fireEvent.click(screen.getByRole('button', { name: 'Find folder' }));
    fireEvent.change(screen.getByRole('searchbox', { name: 'Search folders' }), { target: { value: 'bet' } });
    expect(screen.queryByRole('button', { name: /Alpha/ })).toBeNull();
    expect(screen.queryByRole('button', { name: /Unfiled/ })).toBeNull();
    fireEvent.click(screen.getByRole('button', { name: /Beta/ }));
    expect(chosen).toBe('folder:fld_b');
    fireEvent.change(screen.getByRole('searchbox', { name: 'Search folders' }), { target: { value: 'zzz' } });
    screen.getByText('No matching folders.');
  });

  it('with a Note open, lists the collection’s Notes 30 at a time', async () => {
    const service = fakeService({ 'GET /notes/library': libraryReply(45) });
    render(
      withSession(
        fakeSession(),
        testQueryClient(),
        <MemoryRouter initialEntries={['/notes/job_001']}>
          <NoteSidebar shared={false} showNotes collection="unfiled" onCollectionChange={() => {}} />
        </MemoryRouter>,
      ),
    );
    const current = await screen.findByRole('link', { name: /^Note 1 Meeting/ });
    expect(current.getAttribute('aria-current')).toBe('page');
    fireEvent.click(screen.getByRole('button', { name: 'More notes' }));
    await screen.findByRole('link', { name: /^Note 44 / });
    expect(screen.queryByRole('button', { name: 'More notes' })).toBeNull();
    expect(libraryRequests(service).map((r) => r.path)).toContain('/notes/library?view=unfiled&offset=30&limit=30');
  });
});
