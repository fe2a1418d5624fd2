// @vitest-environment jsdom
import { act, cleanup, fireEvent, render, screen, waitFor, within } from '@testing-library/react';
import { MemoryRouter, Route, Routes, useLocation } from 'react-router';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { Status, fakeSession, testQueryClient, withSession } from '../../testing/session';
import { latestJobKey, readLatestJob } from '../latestJob';
import { HomePage } from './HomePage';
import { megabytes, sizeLabel } from './limits';

const MB = 1_048_576;

interface Sent {
  method: string;
  path: string;
  body: BodyInit | null | undefined;
}

type Reply = ((sent: Sent) => unknown) | Status | Record<string, unknown>;

// The page's fetch, answering from a table; unlike the shared helper it keeps raw bodies (forms).
function service(routes: Record<string, Reply>) {
  const sent: Sent[] = [];
  vi.stubGlobal('fetch', async (input: string, init: RequestInit = {}) => {
    const url = new URL(input);
    const entry: Sent = { method: init.method ?? 'GET', path: url.pathname, body: init.body };
    sent.push(entry);
    const reply = routes[`${entry.method} ${entry.path}`];
    if (reply === undefined) return Response.json({ error: { code: 'NOT_FOUND', message: 'No fake.' } }, { status: 404 });
    const value = await (typeof reply === 'function' ? reply(entry) : reply);
    if (value instanceof Status) return Response.json(value.body, { status: value.status });
    return Response.json(value);
  });
  return { sent, of: (key: string) => sent.filter((s) => `${s.method} ${s.path}` === key) };
}

function job(over: Record<string, unknown> = {}) {
  return {
    id: 'job_new',
    mode: 'meeting',
    status: 'uploaded',
    inputType: 'audio',
    title: null,
    createdAt: '2026-01-01T10:00:00.000Z',
    updatedAt: '2026-01-01T10:00:00.000Z',
    errorMessage: null,
    ...over,
  };
}

const BILLING = {
  billing: {
    account: { plan: 'free' },
    capabilities: { documentCreditsPerPdfPage: 2, documentTextTokensPerCredit: 4000, maxPdfPages: 200 },
    usage: { documentCredits: { used: 8, limit: 50, remaining: 42 } },
  },
};

function config(limits: Record<string, number> = {}) {
  return { limits: { audioMaxBytes: 1.5 * MB, documentMaxBytes: 2 * MB, textMaxCharacters: 20, ...limits } };
}

function Where() {
  const location = useLocation();
  return <p data-testid="where">{location.pathname + location.search}</p>;
}

function open(path = '/?new=1') {
  render(
    withSession(
      fakeSession(),
      testQueryClient(),
      <MemoryRouter initialEntries={[path]}>
        <Routes>
          <Route path="/" element={<HomePage captureAction={<section aria-label="Record audio" />} />} />
          <Route path="*" element={null} />
        </Routes>
        <Where />
      </MemoryRouter>,
    ),
  );
}

const where = () => screen.getByTestId('where').textContent;
const createButton = () => screen.getByRole('button', { name: /Create Note|Uploading/ }) as HTMLButtonElement;

function pick(label: string, file: File) {
  const input = screen.getByLabelText(label) as HTMLInputElement;
  Object.defineProperty(input, 'files', { configurable: true, value: [file] });
  fireEvent.change(input);
}

function sized(bytes: number, name = 'talk.mp3', type = 'audio/mpeg') {
  return new File([new Uint8Array(bytes)], name, { type });
}

beforeEach(() => localStorage.clear());
afterEach(() => {
  cleanup();
  vi.useRealTimers();
});

describe('size labels', () => {
  it.each([
    [52_428_800, 'Up to 50 MB'],
    [1_572_864, 'Up to 1.5 MB'],
    [95_000_000, 'Up to 90.6 MB'],
    [0, null],
    [-5, null],
    [Number.NaN, null],
    [Number.POSITIVE_INFINITY, null],
    [undefined, null],
  ])('%s bytes: %s', (limit, label) => {
    expect(sizeLabel(limit)).toBe(label);
  });

  it('error texts drop "Up to"', () => {
    expect(megabytes(1_572_864)).toBe('1.5 MB');
  });
});

describe('audio intake', () => {
  it('accepts a file of exactly the limit, refuses one byte more, and shows the limit in the hint', async () => {
    service({ 'GET /uploads/config': config(), 'GET /billing/me': BILLING });
    open();
    expect(await screen.findByText('MP3, WAV, M4A, WEBM · Up to 1.5 MB')).toBeTruthy();

    pick('Audio upload', sized(1.5 * MB + 1, 'big.mp3'));
    expect(screen.getByRole('alert').textContent).toContain('Audio files can be up to 1.5 MB.');
    expect(screen.queryByText('big.mp3')).toBeNull();
    expect(createButton().disabled).toBe(true);

    pick('Audio upload', sized(1.5 * MB, 'exact.mp3'));
    expect(screen.getByText('exact.mp3')).toBeTruthy();
    expect(screen.queryByRole('alert')).toBeNull();
    expect(createButton().disabled).toBe(false);
  });

  it('uploads the file with the chosen mode, says so while it runs, caches the job with its size and opens processing', async () => {
    let finish: (value: unknown) => void = () => {};
    const api = service({
      'GET /uploads/config': config(),
      'GET /billing/me': BILLING,
      'POST /uploads': () => new Promise((resolve) => (finish = resolve)),
    });
    open();
    await screen.findByText(/Up to 1.5 MB/);
    pick('Audio upload', sized(1000, 'standup.m4a', 'audio/mp4'));
    fireEvent.click(screen.getByRole('radio', { name: /Meeting/ }));
    fireEvent.click(createButton());

    await waitFor(() => expect(createButton().textContent).toBe('Uploading'));
    expect(screen.getByRole('status').textContent).toBe('Uploading');
    expect((screen.getByRole('radio', { name: 'Text or document' }) as HTMLInputElement).disabled).toBe(true);
    const form = api.of('POST /uploads')[0]!.body as FormData;
    expect([...form.keys()]).toEqual(['audio', 'mode']);
    expect((form.get('audio') as File).name).toBe('standup.m4a');
    expect(form.get('mode')).toBe('meeting');

    await act(async () => finish({ job: job() }));
    await waitFor(() => expect(where()).toBe('/notes/job_new/processing'));
    expect(readLatestJob('user_ada')).toMatchObject({ id: 'job_new', status: 'uploaded', audioSizeBytes: 1000 });
  });

  it('a refused upload shows the service’s message and keeps the file', async () => {
    service({
      'GET /uploads/config': config(),
      'GET /billing/me': BILLING,
      'POST /uploads': new Status(402, { error: { code: 'PLAN_LIMIT_REACHED', message: 'Your plan’s Notes are used up.' } }),
    });
    open();
    await screen.findByText(/Up to 1.5 MB/);
    pick('Audio upload', sized(10, 'keep.mp3'));
    fireEvent.click(createButton());
    const alert = await screen.findByRole('alert');
    expect(within(alert).getByText('Upload failed')).toBeTruthy();
    expect(within(alert).getByText('Your plan’s Notes are used up.')).toBeTruthy();
    expect(screen.getByText('keep.mp3')).toBeTruthy();
    expect(createButton().disabled).toBe(false);
    expect(where()).toBe('/?new=1');
  });
});

describe('text and document intake', () => {
  function textArea() {
    return screen.getByLabelText('Paste transcript text') as HTMLTextAreaElement;
  }

  it('estimates pasted text after a pause and sends it as typed', async () => {
    const api = service({
      'GET /uploads/config': config(),
      'GET /billing/me': BILLING,
      'POST /uploads/text/credits': ({ body }) => ({ credits: JSON.parse(String(body)).text.length > 6 ? 2 : 1 }),
      'POST /uploads/text': { job: job({ id: 'job_text', inputType: 'text' }) },
    });
    open();
    fireEvent.click(await screen.findByRole('radio', { name: 'Text or document' }));
    expect(await screen.findByText(/2 credits per PDF page\. Word, PowerPoint, TXT, Markdown and pasted text use 1 per 4,000 text tokens/)).toBeTruthy();
    expect(screen.getByText('42 credits remaining this month · Up to 200 pages per PDF.')).toBeTruthy();

    fireEvent.change(textArea(), { target: { value: '     ' } });
    expect(createButton().disabled).toBe(true);

    fireEvent.change(textArea(), { target: { value: ' Hello ' } });
    expect(screen.getByText('Checking document credits…')).toBeTruthy();
    expect(await screen.findByText('Uses 1 document processing credit. Credits are used once readable text is saved.')).toBeTruthy();
    expect(createButton().disabled).toBe(false);
    expect(screen.getByText('7 / 20 characters')).toBeTruthy();

    // The quote of the earlier text does not count for the new one until it has been asked for.
    fireEvent.change(textArea(), { target: { value: ' Hello there ' } });
    expect(createButton().disabled).toBe(true);
    expect(await screen.findByText(/^Uses 2 document processing credits\./)).toBeTruthy();
    await waitFor(() => expect(createButton().disabled).toBe(false));

    fireEvent.click(createButton());
    await waitFor(() => expect(where()).toBe('/notes/job_text/processing'));
    expect(JSON.parse(String(api.of('POST /uploads/text')[0]!.body))).toEqual({ text: ' Hello there ', mode: 'general' });
    expect(api.of('POST /uploads/text/credits').map((s) => JSON.parse(String(s.body)).text)).toEqual(['Hello', 'Hello there']);
    expect(readLatestJob('user_ada')?.audioSizeBytes).toBeUndefined();
  });

  it('text over the limit is refused with the limit and never quoted', async () => {
    const api = service({ 'GET /uploads/config': config({ textMaxCharacters: 1000 }), 'GET /billing/me': BILLING });
    open();
    fireEvent.click(await screen.findByRole('radio', { name: 'Text or document' }));
    fireEvent.change(textArea(), { target: { value: 'x'.repeat(1001) } });
    expect(screen.getByRole('alert').textContent).toContain('Pasted text can be up to 1,000 characters.');
    await new Promise((r) => setTimeout(r, 600));
    expect(api.of('POST /uploads/text/credits')).toEqual([]);
    expect(createButton().disabled).toBe(true);
  });

  it('a document is estimated and sent in place of the text; typing drops it again', async () => {
    const api = service({
      'GET /uploads/config': config(),
      'GET /billing/me': BILLING,
      'POST /uploads/text/credits': { credits: 1 },
      'POST /uploads/document/credits': { credits: 6 },
      'POST /uploads/document': { job: job({ id: 'job_doc', inputType: 'document' }) },
    });
    open();
    fireEvent.click(await screen.findByRole('radio', { name: 'Text or document' }));
    fireEvent.change(textArea(), { target: { value: 'Draft text' } });
    pick('Document upload', sized(3 * MB, 'huge.pdf', 'application/pdf'));
    expect(screen.getByRole('alert').textContent).toContain('Documents can be up to 2 MB.');

    pick('Document upload', sized(2000, 'review.pdf', 'application/pdf'));
    expect(screen.getByText('review.pdf')).toBeTruthy();
    expect(textArea().value).toBe('Draft text');
    expect(await screen.findByText(/^Uses 6 document processing credits\./)).toBeTruthy();

    fireEvent.change(textArea(), { target: { value: 'Draft text!' } });
    expect(screen.queryByText('review.pdf')).toBeNull();
    expect(await screen.findByText(/^Uses 1 document processing credit\./)).toBeTruthy();

    pick('Document upload', sized(2000, 'review.pdf', 'application/pdf'));
    await screen.findByText(/^Uses 6 /);
    fireEvent.click(createButton());
    await waitFor(() => expect(where()).toBe('/notes/job_doc/processing'));
    const form = api.of('POST /uploads/document')[0]!.body as FormData;
    expect([...form.keys()]).toEqual(['document', 'mode']);
  });

  it('a failed estimate keeps "Create Note" disabled until "Try again" succeeds', async () => {
    let fail = true;
    service({
      'GET /uploads/config': config(),
      'GET /billing/me': BILLING,
      'POST /uploads/text/credits': () =>
        fail ? new Status(503, { error: { code: 'SERVICE_UNAVAILABLE', message: 'Down.' } }) : { credits: 3 },
    });
    open();
    fireEvent.click(await screen.findByRole('radio', { name: 'Text or document' }));
    fireEvent.change(textArea(), { target: { value: 'Lecture notes' } });
    const tryAgain = await screen.findByRole('button', { name: 'Try again' });
    expect(screen.getByText(/Could not estimate credits\./)).toBeTruthy();
    expect(createButton().disabled).toBe(true);
    fail = false;
    fireEvent.click(tryAgain);
    expect(await screen.findByText(/^Uses 3 document processing credits\./)).toBeTruthy();
    expect(createButton().disabled).toBe(false);
  });
});

describe('home', () => {
  it('a user with Notes is sent to the library, replacing the entry; "?new=1" shows the intake', async () => {
    const api = service({ 'GET /jobs': { jobs: [job()] }, 'GET /uploads/config': config(), 'GET /billing/me': BILLING });
    open('/');
    expect(screen.getByText('Loading your workspace')).toBeTruthy();
    await waitFor(() => expect(where()).toBe('/notes'));

    cleanup();
    open('/?new=1');
    expect(await screen.findByRole('button', { name: 'Create Note' })).toBeTruthy();
    expect(screen.getByRole('heading', { name: 'New Note' })).toBeTruthy();
    expect(screen.getByRole('region', { name: 'Record audio' })).toBeTruthy();
    expect(api.of('GET /jobs')).toHaveLength(1);
  });

  it('without Notes, or when the list fails, "/" shows the intake', async () => {
    for (const reply of [{ jobs: [] }, new Status(500, { error: { code: 'INTERNAL_ERROR', message: 'x' } })]) {
      service({ 'GET /jobs': reply, 'GET /uploads/config': config(), 'GET /billing/me': BILLING });
      open('/');
      expect(await screen.findByRole('button', { name: 'Create Note' })).toBeTruthy();
      expect(where()).toBe('/');
      cleanup();
    }
  });
});

describe('latest-job card', () => {
  function cache(over: Record<string, unknown>) {
    localStorage.setItem(latestJobKey('user_ada'), JSON.stringify(job(over)));
  }

  it.each([
    [{ status: 'failed' }, 'Review failure', '/notes/job_new/processing', 'Meeting analysis', null],
    [{ status: 'processing', title: '  **Board** review ' }, 'Continue', '/notes/job_new/processing', 'Board review', 'Meeting analysis'],
  ])('%j links to %s', async (over, label, href, title, subtitle) => {
    cache(over);
    service({ 'GET /uploads/config': config(), 'GET /billing/me': BILLING });
    open();
    const card = await screen.findByRole('region', { name: 'Latest analysis' });
    expect(within(card).getByRole('heading', { name: 'Resume latest analysis' })).toBeTruthy();
    expect(within(card).getByText(title)).toBeTruthy();
    if (subtitle) expect(within(card).getByText(subtitle)).toBeTruthy();
    expect(within(card).getByRole('link', { name: label }).getAttribute('href')).toBe(href);
  });

  it('a completed job shows no card', async () => {
    cache({ status: 'completed' });
    service({ 'GET /uploads/config': config(), 'GET /billing/me': BILLING });
    open();
    await screen.findByRole('button', { name: 'Create Note' });
    expect(screen.queryByRole('region', { name: 'Latest analysis' })).toBeNull();
  });
});
