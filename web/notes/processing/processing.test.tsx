// @vitest-environment jsdom
import { act, cleanup, fireEvent, render, screen, waitFor } from '@testing-library/react';
import { MemoryRouter, Route, Routes, useLocation, useNavigate } from 'react-router';
import { afterEach, beforeEach, describe, expect, it } from 'vitest';
import { Status, fakeService, fakeSession, testQueryClient, withSession } from '../../testing/session';
import { latestJobKey, readLatestJob, storeLatestJob } from '../latestJob';
import type { Job } from '../types';
import { clearAutoStarts } from './autoStart';
import { ProcessingPage } from './ProcessingPage';
import { LARGE_AUDIO_BYTES, isLargeRecording, stageLabel } from './stage';

function job(over: Partial<Job> = {}): Job {
  return {
    id: 'job_1',
    mode: 'general',
    status: 'uploaded',
    inputType: 'audio',
    title: null,
    createdAt: '2026-01-01T10:00:00.000Z',
    updatedAt: '2026-01-01T10:00:00.000Z',
    errorMessage: null,
    ...over,
  };
}

function Where() {
  const location = useLocation();
  const navigate = useNavigate();
  return (
    <>
      <p data-testid="where">{location.pathname}</p>
      <p data-testid="state">{JSON.stringify(location.state ?? null)}</p>
      <button type="button" onClick={() => void navigate(-1)}>
        Go back
      </button>
    </>
  );
}

// The library first, then the processing page, as when a card was opened.
function open(client = testQueryClient()) {
  render(
    withSession(
      fakeSession(),
      client,
      <MemoryRouter
        initialEntries={['/notes', { pathname: '/notes/job_1/processing', state: { libraryMatch: 'm' } }]}
        initialIndex={1}
      >
        <Routes>
          <Route path="/notes/:jobId/processing" element={<ProcessingPage />} />
          <Route path="*" element={null} />
        </Routes>
        <Where />
      </MemoryRouter>,
    ),
  );
  return client;
}

const where = () => screen.getByTestId('where').textContent;

beforeEach(() => {
  localStorage.clear();
  clearAutoStarts();
});
afterEach(() => cleanup());

describe('stage labels', () => {
  it.each<[Partial<Job> | undefined, boolean, string]>([
    [{ status: 'uploaded' }, true, 'Starting analysis'],
    [{ status: 'queued' }, false, 'Waiting to start'],
    [{ status: 'transcribing' }, false, 'Transcribing recording'],
    [{ status: 'processing', inputType: 'document', processingProgress: { message: 'Reading document.' } }, false, 'Reading document'],
    [{ status: 'processing', inputType: 'document', processingProgress: { message: 'Writing structured note.' } }, false, 'Writing your Note'],
    [{ status: 'processing', inputType: 'document', processingProgress: { message: 'Checking tables.' } }, false, 'Preparing your Note'],
    [{ status: 'processing', inputType: 'document' }, false, 'Preparing your Note'],
    [{ status: 'processing', inputType: 'text' }, false, 'Writing your Note'],
    [{ status: 'processing', inputType: 'audio', processingProgress: { message: 'Reading document.' } }, false, 'Writing your Note'],
    [{ status: 'completed' }, false, 'Ready to open'],
    [{ status: 'uploaded', inputType: 'audio' }, false, 'Preparing your recording'],
    [{ status: 'uploaded', inputType: 'text' }, false, 'Preparing your Note'],
    [undefined, false, 'Preparing your Note'],
  ])('%j (starting: %s) is %s', (over, starting, label) => {
    expect(stageLabel(over ? job(over) : undefined, starting)).toBe(label);
  });

  it.each([
    [LARGE_AUDIO_BYTES + 1, true],
    [LARGE_AUDIO_BYTES, false],
    [undefined, false],
  ])('an upload of %s bytes is a large recording: %s', (size, large) => {
    const cached = { id: 'job_1', ...(size === undefined ? {} : { audioSizeBytes: size }) };
    expect(isLargeRecording(job({ status: 'transcribing' }), cached)).toBe(large);
    expect(isLargeRecording(job({ status: 'transcribing', inputType: 'text' }), cached)).toBe(false);
    expect(isLargeRecording(job({ status: 'transcribing' }), { ...cached, id: 'job_other' })).toBe(false);
  });
});

describe('processing page', () => {
  it('a job completed on arrival opens its Note in place of this entry, with the state it was given', async () => {
    fakeService({ 'GET /jobs/job_1': { job: job({ status: 'completed' }) } });
    open();
    await waitFor(() => expect(where()).toBe('/notes/job_1'));
    expect(screen.getByTestId('state').textContent).toBe('{"libraryMatch":"m"}');
    fireEvent.click(screen.getByRole('button', { name: 'Go back' }));
    await waitFor(() => expect(where()).toBe('/notes'));
  });

  it('starts an uploaded job once per session, follows its stages, and keeps the cache up to date', async () => {
    storeLatestJob(job(), 'user_ada', LARGE_AUDIO_BYTES + 1);
    let status: Job['status'] = 'uploaded';
    const api = fakeService({
      'GET /jobs/job_1': () => ({ job: job({ status }) }),
      'POST /jobs/job_1/process': () => {
        status = 'transcribing';
        return { data: job({ status: 'queued' }) };
      },
    });
    const client = open();
    expect(await screen.findByText('Transcribing recording')).toBeTruthy();
    expect(screen.getByText('You can leave and check Notes later.')).toBeTruthy();
    expect(screen.getByText('Large recording')).toBeTruthy();
    expect(readLatestJob('user_ada')).toMatchObject({ status: 'transcribing', audioSizeBytes: LARGE_AUDIO_BYTES + 1 });

    // Back on the page later, still "uploaded" by the service's account: no second start.
    cleanup();
    status = 'uploaded';
    client.clear();
    open(client);
    await screen.findByText(/Processing failed|Preparing your recording/);
    expect(api.of('POST', '/jobs/job_1/process')).toHaveLength(1);
  });

  it('a refused start shows its message with a retry; a later visit does not wait for ever', async () => {
    let refuse = true;
    const api = fakeService({
      'GET /jobs/job_1': () => ({ job: job({ status: refuse ? 'uploaded' : 'queued' }) }),
      'POST /jobs/job_1/process': () =>
        refuse
          ? new Status(402, { error: { code: 'PLAN_LIMIT_REACHED', message: 'Your plan’s Notes are used up.' } })
          : { data: job({ status: 'queued' }) },
    });
    const client = open();
    expect(await screen.findByText('Your plan’s Notes are used up.')).toBeTruthy();
    expect(screen.getByText('Processing failed')).toBeTruthy();
    expect(screen.getByRole('link', { name: 'Back to upload' }).getAttribute('href')).toBe('/?new=1');

    cleanup();
    client.clear();
    open(client);
    // The job stayed "uploaded": the failure is shown again in place of "Preparing…".
    expect(await screen.findByText('Your plan’s Notes are used up.')).toBeTruthy();
    expect(api.of('POST', '/jobs/job_1/process')).toHaveLength(1);

    refuse = false;
    fireEvent.click(screen.getByRole('button', { name: 'Retry processing' }));
    expect(await screen.findByText('Waiting to start')).toBeTruthy();
    expect(api.of('POST', '/jobs/job_1/process')).toHaveLength(2);
  });

  it('a failed job offers a retry that starts it again', async () => {
    let status: Job['status'] = 'failed';
    const api = fakeService({
      'GET /jobs/job_1': () => ({ job: job({ status }) }),
      'POST /jobs/job_1/process': () => {
        status = 'queued';
        return { data: job({ status }) };
      },
    });
    open();
    expect(await screen.findByText('Analysis needs another try.')).toBeTruthy();
    expect(api.of('POST', '/jobs/job_1/process')).toHaveLength(0);
    fireEvent.click(screen.getByRole('button', { name: 'Retry processing' }));
    expect(await screen.findByText('Waiting to start')).toBeTruthy();
    expect(api.of('POST', '/jobs/job_1/process')).toHaveLength(1);
  });

  it('a job that no longer exists shows the service’s message without a retry and leaves the cache', async () => {
    storeLatestJob(job(), 'user_ada');
    fakeService({
      'GET /jobs/job_1': new Status(404, { error: { code: 'NOT_FOUND', message: 'This Note no longer exists.' } }),
    });
    open();
    expect(await screen.findByText('This Note no longer exists.')).toBeTruthy();
    expect(screen.queryByRole('button', { name: 'Retry processing' })).toBeNull();
    await waitFor(() => expect(localStorage.getItem(latestJobKey('user_ada'))).toBeNull());
  });

  it('a start that completes at once opens the Note', async () => {
    fakeService({
      'GET /jobs/job_1': { job: job({ inputType: 'text' }) },
      'POST /jobs/job_1/process': { data: job({ inputType: 'text', status: 'completed' }) },
    });
    open();
    await act(async () => {});
    await waitFor(() => expect(where()).toBe('/notes/job_1'));
  });
});
