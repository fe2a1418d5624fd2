// @vitest-environment jsdom
import { act, cleanup, fireEvent, render, screen, waitFor, within } from '@testing-library/react';
import { MemoryRouter } from 'react-router';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { Status, fakeService, fakeSession, testQueryClient, withSession } from '../../testing/session';
import { FullNotes } from './FullNotes';
import { MATERIAL_CHANGED, generateDisabled, passageRanges } from './logic';
import type { FullNotesReadingRecord, FullNotesRecord } from './types';

type Answer = FullNotesRecord & Record<string, unknown>;

function record(over: Partial<FullNotesRecord> = {}): Answer {
  return {
    run: null,
    reading: null,
    readingUnavailableReason: null,
    canGenerate: true,
    sources: [
      { id: 'src_a', title: 'Slides', included: false },
      { id: 'src_b', title: 'Brief', included: true },
    ],
    credits: { remaining: 5 },
    ...over,
  } as Answer;
}

function reading(id = 'reading_1'): FullNotesReadingRecord {
  return {
    id,
    title: 'Launch: the full reading',
    createdAt: '2026-01-03T10:00:00.000Z',
    sourceIds: [],
    guidance: '',
    freshness: null,
    markdownExport: `# Launch (${id})\n`,
    chapters: [
      {
        title: 'The plan',
        markdownExport: '## The plan\n\nThe date holds.',
        blocks: [{ placement: 'main', markdown: 'The date holds.', sourceIds: ['p1', 'p2'] }],
      },
    ],
    taskContexts: [],
    taskSuggestions: [],
    sources: [
      { id: 'p1', sourceId: null, label: 'Note transcript', text: 'We keep the date.' },
      { id: 'p2', sourceId: null, label: 'Note transcript', text: 'Priya runs the dry run.' },
    ],
  };
}

function open() {
  render(
    withSession(
      fakeSession(),
      testQueryClient(),
      <MemoryRouter>
        <FullNotes jobId="job_1" mode="meeting" originalText={'We keep the date. Priya runs the dry run.\nLater text.'} />
      </MemoryRouter>,
    ),
  );
}

const wait = (ms: number) => new Promise((resolve) => setTimeout(resolve, ms));
const generateButton = () => screen.getByRole('button', { name: /Generate full notes|Update full notes|Starting/ }) as HTMLButtonElement;

beforeEach(() => vi.unstubAllGlobals());
afterEach(() => cleanup());

describe('passage ranges', () => {
  it.each<[string, string[], [number, number][]]>([
    ['alpha beta gamma', ['alpha', 'beta'], [[0, 10]]],
    ['alpha, beta', ['alpha', 'beta'], [[0, 5], [7, 11]]],
    ['one two one', ['one'], [[0, 3], [8, 11]]],
    ['abcdef', ['bcd', 'cde'], [[1, 5]]],
    ['abc', ['zzz', ''], []],
    ['tail head', ['head', 'tail'], [[0, 9]]],
  ])('%j with %j', (text, passages, expected) => {
    expect(passageRanges(text, passages).map((r) => [r.start, r.end])).toEqual(expected);
  });
});

describe('the generate button', () => {
  it.each([
    [{ pending: false, quote: { quoteId: 'q', credits: 1 }, current: true, fetching: false, remaining: 1 }, false],
    [{ pending: true, quote: { quoteId: 'q', credits: 1 }, current: true, fetching: false, remaining: 1 }, true],
    [{ pending: false, quote: undefined, current: true, fetching: false, remaining: 1 }, true],
    [{ pending: false, quote: { quoteId: 'q', credits: 1 }, current: false, fetching: false, remaining: 1 }, true],
    [{ pending: false, quote: { quoteId: 'q', credits: 1 }, current: true, fetching: true, remaining: 1 }, true],
    [{ pending: false, quote: { quoteId: 'q', credits: 2 }, current: true, fetching: false, remaining: 1 }, true],
  ])('%j → disabled %s', (state, disabled) => {
    expect(generateDisabled(state)).toBe(disabled);
  });
});

describe('preparing full notes', () => {
  it('asks for one quote after the guidance settles, and a quote for an older selection keeps the button disabled', async () => {
    const service = fakeService({
      'GET /jobs/job_1/full-notes': record(),
      'POST /jobs/job_1/full-notes/estimate': (r) => ({ quoteId: `q-${(r.body as { guidance: string }).guidance}`, credits: 1 }),
    });
    open();
    const estimates = () => service.of('POST', '/jobs/job_1/full-notes/estimate');
    await screen.findByRole('region', { name: 'Prepare full notes' });
    const area = screen.getByRole('textbox', { name: 'What would you like to understand?' });
    fireEvent.change(area, { target: { value: 'w' } });
    await wait(100);
    fireEvent.change(area, { target: { value: 'why' } });
    await waitFor(() => expect(estimates()).toHaveLength(1));
    expect(estimates()[0]!.body).toEqual({ sourceIds: [], guidance: 'why' });
    await waitFor(() => expect(generateButton().disabled).toBe(false));
    expect(screen.getByText('Uses 1 credit')).toBeTruthy();

    // Changed again: the quote in hand is for the old text.
    fireEvent.click(screen.getByRole('checkbox', { name: 'Slides' }));
    expect(generateButton().disabled).toBe(true);
    expect(screen.getByText('Checking credits…')).toBeTruthy();
    expect(screen.getByText('Sources and instructions · 1 selected')).toBeTruthy();
    await waitFor(() => expect(estimates()).toHaveLength(2));
    expect(estimates()[1]!.body).toEqual({ sourceIds: ['src_a'], guidance: 'why' });
    await waitFor(() => expect(generateButton().disabled).toBe(false));
    // An included source is always used and cannot be unticked.
    const brief = screen.getByRole('checkbox', { name: 'Brief · included' }) as HTMLInputElement;
    expect(brief.checked && brief.disabled).toBe(true);
  });

  it('keeps the button disabled when the quote needs more credits than are left (none known counts as 0)', async () => {
    fakeService({
      'GET /jobs/job_1/full-notes': record({ credits: { remaining: null } }),
      'POST /jobs/job_1/full-notes/estimate': { quoteId: 'q1', credits: 1 },
    });
    open();
    await screen.findByText('Uses 1 credit');
    expect(generateButton().disabled).toBe(true);
    expect(screen.getByText(/This selection needs more credits\./)).toBeTruthy();
    expect(screen.getByRole('link', { name: 'View plan usage' }).getAttribute('href')).toBe('/account');
    expect(screen.getByText('0 credits left this month. Reading and interactions are always free.')).toBeTruthy();
  });

  it('offers to check again after a failed quote, and the account for a consent refusal', async () => {
    let fail = true;
    fakeService({
      'GET /jobs/job_1/full-notes': record(),
      'POST /jobs/job_1/full-notes/estimate': () =>
        fail ? new Status(403, { error: { code: 'AI_CONSENT_REQUIRED', message: 'AI processing is off.' } }) : { quoteId: 'q', credits: 2 },
    });
    open();
    await screen.findByText('Credit estimate unavailable');
    expect(screen.getByRole('alert').textContent).toBe('AI processing is off.');
    expect(screen.getByRole('link', { name: 'Open Account' })).toBeTruthy();
    expect(generateButton().disabled).toBe(true);
    fail = false;
    fireEvent.click(screen.getByRole('button', { name: 'Check credits again' }));
    await screen.findByText('Uses 2 credits');
    expect(screen.queryByRole('link', { name: 'Open Account' })).toBeNull();
  });

  it('starts the run with the quote and follows it through its stages', async () => {
    let state = record();
    const service = fakeService({
      'GET /jobs/job_1/full-notes': () => state,
      'POST /jobs/job_1/full-notes/estimate': { quoteId: 'q1', credits: 1 },
      'POST /jobs/job_1/full-notes/generate': () => {
        state = record({ run: { status: 'queued', errorMessage: null } });
        return { accepted: true };
      },
    });
    open();
    await waitFor(() => expect(generateButton().disabled).toBe(false));
    fireEvent.click(generateButton());
    await screen.findByRole('heading', { name: 'Your full notes are queued' });
    expect(service.of('POST', '/jobs/job_1/full-notes/generate')[0]!.body).toEqual({ quoteId: 'q1' });
    expect(screen.getByText('You can leave this Note and come back.')).toBeTruthy();
    expect(screen.queryByRole('region', { name: 'Prepare full notes' })).toBeNull();
    state = record({ reading: reading(), run: { status: 'completed', errorMessage: null } });
    await screen.findByRole('heading', { name: 'Launch: the full reading' }, { timeout: 3000 });
    expect(screen.getByRole('button', { name: 'Update full notes' })).toBeTruthy();
  });
});

describe('states without a preparation', () => {
  it('introduces full notes on a plan without them, without an empty paragraph', async () => {
    fakeService({ 'GET /jobs/job_1/full-notes': record({ canGenerate: false }) });
    open();
    await screen.findByText('Go deeper into your material.');
    const text = screen.getByText(/A complete reading shaped around your Note/);
    expect(text.previousElementSibling?.textContent).toBe('Go deeper into your material.');
    expect(screen.getByRole('link', { name: 'View plans' }).getAttribute('href')).toBe('/pricing');
    expect(screen.queryByRole('region', { name: 'Prepare full notes' })).toBeNull();
  });

  it('shows only the error for a Note whose full notes are not ready', async () => {
    fakeService({
      'GET /jobs/job_1/full-notes': new Status(409, { error: { code: 'FULL_NOTES_NOT_READY', message: 'Not ready yet.' } }),
    });
    open();
    const alert = await screen.findByRole('alert');
    expect(within(alert).getByText('Not ready yet.')).toBeTruthy();
    expect(within(alert).getByRole('button', { name: 'Try again' })).toBeTruthy();
    expect(screen.queryByRole('region', { name: 'Prepare full notes' })).toBeNull();
  });
});

describe('reading actions', () => {
  it('downloads the current reading as full-notes.md, and refuses once the reading was replaced', async () => {
    let shown = reading('reading_1');
    fakeService({ 'GET /jobs/job_1/full-notes': () => record({ reading: shown }) });
    const saved: { name: string; text: Promise<string> }[] = [];
    const createObjectURL = vi.fn((blob: Blob) => {
      saved.push({ name: '', text: blob.text() });
      return 'blob:test';
    });
    vi.stubGlobal('URL', Object.assign(URL, { createObjectURL, revokeObjectURL: () => {} }));
    const click = vi.spyOn(HTMLAnchorElement.prototype, 'click').mockImplementation(function (this: HTMLAnchorElement) {
      saved[saved.length - 1]!.name = this.download;
    });
    open();
    fireEvent.click(await screen.findByRole('button', { name: 'Download full notes as Markdown' }));
    await waitFor(() => expect(saved).toHaveLength(1));
    expect(saved[0]!.name).toBe('full-notes.md');
    expect(await saved[0]!.text).toBe('# Launch (reading_1)\n');

    shown = reading('reading_2');
    fireEvent.click(screen.getByRole('button', { name: 'Download full notes as Markdown' }));
    await screen.findByText(MATERIAL_CHANGED);
    expect(saved).toHaveLength(1);
    click.mockRestore();
  });

  it('starts the clipboard write inside the click and fills it once the reading is confirmed', async () => {
    fakeService({ 'GET /jobs/job_1/full-notes': record({ reading: reading() }) });
    const writes: Promise<string>[] = [];
    class FakeItem {
      constructor(readonly data: Record<string, Promise<Blob>>) {}
    }
    vi.stubGlobal('ClipboardItem', FakeItem);
    const write = vi.fn(async (items: FakeItem[]) => {
      const text = items[0]!.data['text/plain']!.then((b) => b.text());
      writes.push(text);
      await text;
    });
    Object.defineProperty(navigator, 'clipboard', { configurable: true, value: { write } });
    open();
    const button = await screen.findByRole('button', { name: 'Copy The plan as Markdown' });
    act(() => {
      fireEvent.click(button);
    });
    // Called synchronously in the click, before the freshness check returned.
    expect(write).toHaveBeenCalledTimes(1);
    expect(await writes[0]).toBe('## The plan\n\nThe date holds.');
    await screen.findByText('The plan copied');
  });

  it('shows the passages of a chapter in its text, marking two passages parted by a space as one', async () => {
    fakeService({ 'GET /jobs/job_1/full-notes': record({ reading: reading() }) });
    open();
    fireEvent.click(await screen.findByRole('button', { name: 'View sources for The plan' }));
    const sheet = await screen.findByRole('dialog', { name: 'Sources for The plan' });
    const marks = sheet.querySelectorAll('mark[data-passage]');
    expect([...marks].map((m) => m.textContent)).toEqual(['We keep the date. Priya runs the dry run.']);
    expect(within(sheet).getByText('Later text.')).toBeTruthy();
    fireEvent.click(within(sheet).getByRole('button', { name: 'Show only highlights' }));
    expect(within(sheet).queryByText('Later text.')).toBeNull();
    fireEvent.click(within(sheet).getByRole('button', { name: 'Show full text' }));
    await within(sheet).findByText('Later text.');
  });
});
