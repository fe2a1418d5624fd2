// @vitest-environment jsdom
import { focusManager, onlineManager } from '@tanstack/react-query';
import { act, cleanup, fireEvent, render, screen, waitFor, within } from '@testing-library/react';
import { afterEach, describe, expect, it } from 'vitest';
import { ApiRequestError } from '../../api';
import { Status, fakeService, fakeSession, testQueryClient, withSession } from '../../testing/session';
import type { SourceInventory, SourceQuote } from '../types';
import { AddSourcesDialog } from './AddSourcesDialog';
import { addButton, inventoryPollInterval, mayRetryUpload, offeredNotes, statusWord, type AddState } from './logic';

afterEach(cleanup);

const capacity = (remaining: number, used = 3, limit = used + remaining) => ({ used, limit, remaining });
const quote = (credits: number, available = 100): SourceQuote => ({
  documentCredits: credits,
  availableDocumentCredits: available,
  availableWorkstreamBuilds: 4,
  sourceCapacity: capacity(5),
});
const base: AddState = {
  type: 'files',
  adding: false,
  toAdd: 1,
  attached: 0,
  capacity: capacity(5),
  availableBuilds: 4,
  quote: quote(2),
  quoteLoading: false,
  uploadFailedRetryable: false,
};

describe('the add button', () => {
  it.each<[string, Partial<AddState>, string, boolean]>([
    ['files ready to add', {}, 'Add 1 files', false],
    ['three files with two slots left', { toAdd: 3, capacity: capacity(2) }, 'Add 3 files', true],
    ['files costing more than the credits left', { quote: quote(120, 100) }, 'Add 1 files', true],
    ['the quote still loading', { quoteLoading: true }, 'Add 1 files', true],
    ['no quote', { quote: null }, 'Add 1 files', true],
    ['no builds left', { availableBuilds: 0 }, 'Add 1 files', true],
    ['builds unknown', { availableBuilds: null }, 'Add 1 files', true],
    ['capacity unknown', { capacity: null }, 'Add 1 files', true],
    ['nothing chosen', { toAdd: 0 }, 'Add files', true],
    ['while adding', { adding: true }, 'Adding…', true],
    ['after a network failure, even over capacity and with a changed quote', { uploadFailedRetryable: true, capacity: capacity(0), quote: quote(999, 1) }, 'Retry upload', false],
    ['one Note', { type: 'notes', quote: null }, 'Add 1 Note', false],
    ['two Notes', { type: 'notes', toAdd: 2, quote: null }, 'Add 2 Notes', false],
    ['only the build left to ask for', { type: 'notes', toAdd: 0, attached: 2, quote: null }, 'Retry update', false],
    ['no Notes ticked', { type: 'notes', toAdd: 0, quote: null }, 'Add Notes', true],
  ])('%s', (_name, change, label, disabled) => {
    const button = addButton({ ...base, ...change });
    expect(button.label).toBe(label);
    expect(button.disabled).toBe(disabled);
  });

  it('reports over capacity, except when only retrying an upload', () => {
    expect(addButton({ ...base, toAdd: 3, capacity: capacity(2) }).overCapacity).toBe(true);
    expect(addButton({ ...base, toAdd: 3, capacity: capacity(2), uploadFailedRetryable: true }).overCapacity).toBe(false);
  });

  it('offers a retry only for failures that may not have reached the service', () => {
    expect(mayRetryUpload(new TypeError('Failed to fetch'))).toBe(true);
    expect(mayRetryUpload(new ApiRequestError('offline', 0, 'NETWORK_ERROR'))).toBe(true);
    expect(mayRetryUpload(new ApiRequestError('broke', 502, 'BAD_GATEWAY'))).toBe(true);
    expect(mayRetryUpload(new ApiRequestError('full', 402, 'PLAN_LIMIT_REACHED'))).toBe(false);
    expect(mayRetryUpload(new ApiRequestError('changed', 409, 'QUOTE_CHANGED'))).toBe(false);
  });
});

describe('the sources view', () => {
  it.each([
    [{ kind: 'file', status: 'extracting', readingProgress: { current: 3, total: 12 } }, 'Reading 3 of 12 pages…'],
    [{ kind: 'file', status: 'extracting' }, 'Reading…'],
    [{ kind: 'file', status: 'uploaded' }, 'Waiting to read…'],
    [{ kind: 'file', status: 'failed' }, 'Reading failed'],
    [{ kind: 'file', status: 'ready', extractionReport: { coverage: 'partial' } }, 'Incomplete'],
    [{ kind: 'file', status: 'ready', mimeType: 'application/pdf' }, 'PDF'],
    [{ kind: 'file', status: 'ready', mimeType: 'text/plain' }, 'Document'],
    [{ kind: 'note', refreshStatus: 'failed' }, 'Update failed'],
    [{ kind: 'note' }, 'Note'],
  ])('%o reads %s', (source, word) => {
    expect(statusWord({ id: 's', title: 't', createdAt: '', ...source } as never)).toBe(word);
  });

  it('polls while reading or updating, and stops after', () => {
    const of = (updating: boolean, status: string) => ({ updating, sources: [{ id: 's', kind: 'file', status }] }) as unknown as SourceInventory;
    expect(inventoryPollInterval(of(false, 'extracting'))).toBe(1_500);
    expect(inventoryPollInterval(of(true, 'ready'))).toBe(1_500);
    expect(inventoryPollInterval(of(false, 'ready'))).toBe(false);
  });

  it('does not offer Notes already in the Workstream or attached during the dialog', () => {
    const job = (id: string, title: string, status = 'completed') => ({ id, title, status }) as never;
    const inventory = { sources: [{ id: 'n1', kind: 'note' }], sourceCapacity: capacity(3), updating: false } as unknown as SourceInventory;
    const offered = offeredNotes([job('n1', 'Kickoff'), job('n2', 'Review'), job('n3', 'Retro'), job('n4', 'Draft', 'processing')], inventory, new Set(['n3']), '');
    expect(offered.map((j) => j.id)).toEqual(['n2']);
  });
});

describe('uploading files', () => {
  const inventory: SourceInventory = { sources: [], sourceCapacity: capacity(5), updating: false };

  async function chooseFile() {
    render(withSession(fakeSession(), testQueryClient(), <AddSourcesDialog workstreamId="w1" onClose={() => {}} />));
    const dialog = await screen.findByRole('dialog', { name: 'Add sources' });
    fireEvent.click(within(dialog).getByRole('button', { name: /Upload files/ }));
    fireEvent.change(within(dialog).getByLabelText('Files'), {
      target: { files: [new File(['# Plan'], 'plan.md', { type: 'text/markdown' })] },
    });
    return dialog;
  }

  it('offers "Retry upload" after a network failure and sends the same Idempotency-Key again', async () => {
    let attempts = 0;
    const service = fakeService({
      'GET /memory/projects/w1/sources': { ...inventory },
      'POST /memory/projects/w1/sources/quote': { ...quote(1) },
      'POST /memory/projects/w1/sources/documents': () => {
        attempts += 1;
        if (attempts === 1) throw new TypeError('Failed to fetch');
        return { sources: [] };
      },
      'POST /memory/projects/w1/runs': { run: null },
    });
    const dialog = await chooseFile();
    const add = await within(dialog).findByRole('button', { name: 'Add 1 files' });
    await waitFor(() => expect((add as HTMLButtonElement).disabled).toBe(false));
    fireEvent.click(add);
    const retry = await within(dialog).findByRole('button', { name: 'Retry upload' });
    fireEvent.click(retry);
    await waitFor(() => expect(service.of('POST', '/memory/projects/w1/sources/documents')).toHaveLength(2));
    const [first, second] = service.of('POST', '/memory/projects/w1/sources/documents');
    expect(first!.headers.get('Idempotency-Key')).toBeTruthy();
    expect(second!.headers.get('Idempotency-Key')).toBe(first!.headers.get('Idempotency-Key'));
    // The files were quoted once; a failed upload asks for the price once more, never on its own.
    expect(service.of('POST', '/memory/projects/w1/sources/quote').length).toBeLessThanOrEqual(2);
  });

  it('asks for the price once: regaining focus or the network does not upload the files again', async () => {
    const service = fakeService({
      'GET /memory/projects/w1/sources': { ...inventory },
      'POST /memory/projects/w1/sources/quote': { ...quote(1) },
    });
    const dialog = await chooseFile();
    await within(dialog).findByText('1 credits');
    act(() => {
      focusManager.setFocused(false);
      focusManager.setFocused(true);
      onlineManager.setOnline(false);
      onlineManager.setOnline(true);
    });
    await new Promise((resolve) => setTimeout(resolve, 30));
    expect(service.of('POST', '/memory/projects/w1/sources/quote')).toHaveLength(1);
    focusManager.setFocused(undefined);
  });

  it('shows the refusal and no retry when the service says no', async () => {
    fakeService({
      'GET /memory/projects/w1/sources': { ...inventory },
      'POST /memory/projects/w1/sources/quote': { ...quote(1) },
      'POST /memory/projects/w1/sources/documents': new Status(402, {
        error: { code: 'PLAN_LIMIT_REACHED', message: 'This Workstream is full.', details: null },
      }),
    });
    const dialog = await chooseFile();
    const add = await within(dialog).findByRole('button', { name: 'Add 1 files' });
    await waitFor(() => expect((add as HTMLButtonElement).disabled).toBe(false));
    fireEvent.click(add);
    await within(dialog).findByText('This Workstream is full.');
    expect(within(dialog).queryByRole('button', { name: 'Retry upload' })).toBeNull();
  });
});
