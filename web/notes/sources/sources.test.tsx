// @vitest-environment jsdom
import { cleanup, fireEvent, render, screen, waitFor, within } from '@testing-library/react';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { Status, fakeService, fakeSession, testQueryClient, withSession } from '../../testing/session';
import { DocumentPreview } from './DocumentPreview';
import { fileNameTitle, sizeText } from './format';
import { NoteSourcesPanel } from './NoteSourcesPanel';
import type { DocumentProvider, NoteSource } from './types';

function source(over: Partial<NoteSource>): NoteSource {
  return {
    id: 'src_1',
    title: 'Brief',
    type: 'document',
    purpose: null,
    status: 'ready',
    mimeType: 'application/pdf',
    size: 2048,
    createdAt: '2026-03-04T12:00:00Z',
    previewText: 'The **brief** text.',
    ...over,
  };
}

const BILLING = {
  billing: {
    capabilities: { maxDocumentBytes: 25 * 1_048_576, maxPdfPages: 200, sourcesPerNote: 5, documentCreditsPerPdfPage: 1, documentTextTokensPerCredit: 4000 },
    usage: { documentCredits: { used: 0, limit: 50, remaining: 50 } },
  },
};

const SOURCES = [
  source({ id: 'src_ctx', title: 'Recording context', type: 'text', purpose: 'recording_context', mimeType: 'text/plain' }),
  source({ id: 'src_1', title: 'Brief' }),
  source({ id: 'src_2', title: 'Agenda', type: 'text', mimeType: 'text/plain' }),
];

function showPanel(onRefreshQueued = vi.fn()) {
  render(
    withSession(
      fakeSession(),
      testQueryClient(),
      <NoteSourcesPanel jobId="job_1" inputType="text" mode="meeting" onRefreshQueued={onRefreshQueued} />,
    ),
  );
  return onRefreshQueued;
}

beforeEach(() => {
  if (!crypto.randomUUID) vi.stubGlobal('crypto', { ...crypto, randomUUID: () => Math.random().toString(36).slice(2) });
});
afterEach(cleanup);

describe('NoteSourcesPanel', () => {
  it('uploads three files with the second failing, keeps only that one and retries it with the same key', async () => {
    let posts = 0;
    const service = fakeService({
      'GET /jobs/job_1/sources': { sources: [] },
      'GET /billing/me': BILLING,
      'POST /uploads/document/credits': { credits: 2 },
      'POST /jobs/job_1/sources/document': () => {
        posts += 1;
        return posts === 2
          ? new Status(503, { error: { code: 'SERVICE_UNAVAILABLE', message: 'The document could not be saved.' } })
          : { source: source({}) };
      },
    });
    showPanel();
    fireEvent.click(await screen.findByRole('button', { name: 'Add sources' }));
    const files = ['one.pdf', 'two_draft-notes.txt', 'three.md'].map((name) => new File(['x'], name));
    fireEvent.change(screen.getByLabelText('Document source'), { target: { files } });
    await screen.findByText('Uses 6 credits');
    fireEvent.click(screen.getByRole('button', { name: 'Add 3 documents' }));

    const alert = await screen.findByText(/could not be uploaded/);
    expect(alert.textContent).toBe(
      '1 document could not be uploaded. The document could not be saved. Successful uploads are saved; retrying sends only the remaining files.',
    );
    const retry = screen.getByRole('button', { name: 'Retry remaining uploads' });
    fireEvent.click(retry);
    await waitFor(() => expect(posts).toBe(4));
    const keys = service.of('POST', '/jobs/job_1/sources/document').map((r) => r.headers.get('Idempotency-Key'));
    expect(new Set(keys.slice(0, 3)).size).toBe(3);
    expect(keys[3]).toBe(keys[1]);
    await waitFor(() => expect(screen.queryByRole('dialog')).toBeNull());
  });

  it('never shows the recording-context source, in the list or in the refresh choice', async () => {
    fakeService({ 'GET /jobs/job_1/sources': { sources: SOURCES }, 'GET /billing/me': BILLING });
    showPanel();
    const list = await screen.findByRole('list', { name: 'Sources' });
    expect(within(list).getAllByRole('listitem')).toHaveLength(2);
    expect(within(list).queryByText('Recording context')).toBeNull();
    expect(screen.getByRole('heading', { name: /Sources\s*2/ })).toBeTruthy();
    fireEvent.click(screen.getByRole('button', { name: 'Refresh note' }));
    const boxes = await screen.findAllByRole('checkbox');
    expect(boxes.map((box) => box.closest('label')!.textContent)).toEqual(['Brief', 'Agenda']);
  });

  it('refuses a refresh answer that is not a job, inside the confirmation', async () => {
    fakeService({
      'GET /jobs/job_1/sources': { sources: SOURCES },
      'GET /billing/me': BILLING,
      'POST /jobs/job_1/refresh': { data: { unexpected: true } },
    });
    const queued = showPanel();
    fireEvent.click(await screen.findByRole('button', { name: 'Refresh note' }));
    fireEvent.click(screen.getByRole('button', { name: 'Refresh note · 1 generation' }));
    await screen.findByText('Quorvi couldn’t complete that request. Try again.');
    expect(queued).not.toHaveBeenCalled();
  });

  it('filters by title and says when nothing matches', async () => {
    fakeService({ 'GET /jobs/job_1/sources': { sources: SOURCES }, 'GET /billing/me': BILLING });
    showPanel();
    const search = await screen.findByRole('searchbox', { name: 'Search sources' });
    fireEvent.change(search, { target: { value: ' AGEN ' } });
    expect(within(screen.getByRole('list', { name: 'Sources' })).getAllByRole('listitem')).toHaveLength(1);
    fireEvent.change(search, { target: { value: 'zzz' } });
    expect(screen.getByText('No sources match your search.')).toBeTruthy();
  });
});

describe('DocumentPreview', () => {
  let created: Blob[];
  beforeEach(() => {
    created = [];
    URL.createObjectURL = vi.fn((blob: Blob) => {
      created.push(blob);
      return `blob:preview-${created.length}`;
    });
    URL.revokeObjectURL = vi.fn();
  });

  function provider(loadOriginal: DocumentProvider['loadOriginal']): DocumentProvider {
    return { id: 'doc_1', mimeType: 'application/pdf', status: 'ready', loadOriginal, loadText: async () => ({ source: { text: 'Text', status: 'ready' } }) };
  }

  function show(p: DocumentProvider, onClose = vi.fn()) {
    return render(withSession(fakeSession(), testQueryClient(), <DocumentPreview jobId="job_1" provider={p} title="Brief" onClose={onClose} />));
  }

  it('aborts the load when the preview closes before the document arrives', async () => {
    let signal: AbortSignal | undefined;
    const view = show(provider((s) => ((signal = s), new Promise<Blob>(() => {}))));
    await screen.findByText('Opening document…');
    expect(signal?.aborted).toBe(false);
    view.unmount();
    expect(signal?.aborted).toBe(true);
  });

  it('shows the document re-typed as PDF and revokes its address on close', async () => {
    const view = show(provider(async () => new Blob(['%PDF-1.4'], { type: 'application/octet-stream' })));
    const frame = (await screen.findByTitle('Original PDF')) as HTMLIFrameElement;
    expect(frame.getAttribute('src')).toBe('blob:preview-1');
    expect(created[0]!.type).toBe('application/pdf');
    expect(URL.revokeObjectURL).not.toHaveBeenCalled();
    view.unmount();
    expect(URL.revokeObjectURL).toHaveBeenCalledWith('blob:preview-1');
  });

  it('offers "Try again" after a failed load and never retries by itself', async () => {
    const load = vi.fn(async () => {
      throw new Error('Could not open.');
    });
    show(provider(load));
    fireEvent.click(await screen.findByRole('button', { name: 'Try again' }));
    await waitFor(() => expect(load).toHaveBeenCalledTimes(2));
  });
});

describe('source facts', () => {
  it.each([
    [512, '512 B'],
    [1_536, '2 KB'],
    [1_572_864, '1.5 MB'],
    [null, null],
  ])('size %j reads %j', (size, text) => expect(sizeText(size)).toBe(text));

  it.each([
    ['meeting_notes-final.v2.pdf', 'meeting notes final.v2'],
    ['  spaced   out .md', 'spaced out'],
    [`${'x'.repeat(200)}.txt`, 'x'.repeat(120)],
  ])('titles %j as %j', (name, title) => expect(fileNameTitle(name)).toBe(title));
});
