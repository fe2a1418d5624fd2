// @vitest-environment jsdom
import { act, cleanup, fireEvent, render, screen, waitFor, within } from '@testing-library/react';
import { MemoryRouter, useLocation } from 'react-router';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { captureSnapshot, installFakeNative, type FakeNative } from '../testing/fakeNative';
import { Status, fakeService, fakeSession, testQueryClient, withSession } from '../testing/session';
import { RecorderController } from './RecorderController';
import { UPLOAD_LIMIT_UNREADABLE } from './sendDraft';
import type { Draft } from './types';

const DRAFT_ID = '3f1c2b9a-7d4e-4a8b-9c1d-2e3f4a5b6c7d';

function draft(over: Partial<Draft> = {}): Draft {
  return { id: DRAFT_ID, owner: 'user_ada', durationMs: 5_000, lockedMode: null, ...over };
}

const BILLING = { billing: { account: { plan: 'free' }, capabilities: { maxRecordingMinutes: 30 }, usage: {} } };
const CONFIG = { limits: { audioMaxBytes: 26_214_400 } };

let native: FakeNative;
let service: ReturnType<typeof fakeService>;
let location: { pathname: string };

function Probe() {
  location = useLocation();
  return null;
}

beforeEach(() => {
  native = installFakeNative({
    audioBase: 'http://127.0.0.1:47123/audio/',
    answers: {
      capture_state: captureSnapshot(),
      capture_draft: null,
      capture_list_microphones: [
        { id: 'mic-usb', name: 'USB Microphone' },
        { id: 'mic-built-in', name: 'Built-in Microphone' },
      ],
      capture_start: null,
      capture_overlay: null,
      capture_clear: null,
      open_account_link: null,
    },
  });
  service = fakeService({ 'GET /billing/me': BILLING, 'GET /uploads/config': CONFIG });
  HTMLMediaElement.prototype.load = vi.fn();
});

afterEach(() => {
  cleanup();
  vi.useRealTimers();
  native.uninstall();
});

function renderController() {
  const client = testQueryClient();
  render(
    withSession(
      fakeSession(),
      client,
      <MemoryRouter initialEntries={['/notes']}>
        <RecorderController>
          {({ recordAction, recordBanner }) => (
            <>
              <header>{recordAction}</header>
              {recordBanner}
            </>
          )}
        </RecorderController>
        <Probe />
      </MemoryRouter>,
    ),
  );
  return client;
}

async function subscribed() {
  await waitFor(() => expect(native.listenerCount('capture-state')).toBe(1));
  await waitFor(() => expect(native.callsOf('capture_state')).toHaveLength(1));
  await waitFor(() => expect(native.callsOf('capture_draft').length).toBeGreaterThan(0));
}

async function openSetup() {
  renderController();
  await subscribed();
  fireEvent.click(within(screen.getByRole('banner')).getByRole('button', { name: 'Record' }));
  return screen.findByRole('dialog', { name: 'New recording' });
}

describe('setup and start', () => {
  it('a double click on Start gives one capture_start with the plan and upload limits', async () => {
    const started = native.defer('capture_start');
    const dialog = await openSetup();
    const start = within(dialog).getByRole('button', { name: 'Start recording' });
    // Both clicks land before the page renders again, as a quick double click can.
    act(() => {
      start.click();
      start.click();
    });
    expect(await started.called).toEqual({
      source: 'both',
      microphoneId: null,
      maxRecordingMinutes: 30,
      audioMaxBytes: 26_214_400,
    });
    expect(within(dialog).getByRole('button', { name: 'Starting…' })).toHaveProperty('disabled', true);
    expect(within(dialog).getByRole('button', { name: 'Close recording setup' })).toHaveProperty('disabled', true);
    started.resolve(null);
    await waitFor(() => expect(screen.queryByRole('dialog', { name: 'New recording' })).toBeNull());
    expect(native.callsOf('capture_start')).toHaveLength(1);
  });

  it('an upload configuration without a size is told in a sentence and nothing starts', async () => {
    service = fakeService({ 'GET /billing/me': BILLING, 'GET /uploads/config': { limits: {} } });
    const dialog = await openSetup();
    fireEvent.click(within(dialog).getByRole('button', { name: 'Start recording' }));
    expect((await within(dialog).findByRole('alert')).textContent).toBe(UPLOAD_LIMIT_UNREADABLE);
    expect(native.callsOf('capture_start')).toEqual([]);
    expect(within(dialog).getByRole('button', { name: 'Start recording' })).toHaveProperty('disabled', false);
  });

  it('choosing system audio hides the input, stops the list refresh and sends no microphone', async () => {
    vi.useFakeTimers({ shouldAdvanceTime: true });
    const dialog = await openSetup();
    await waitFor(() => expect(native.callsOf('capture_list_microphones')).toHaveLength(1));
    fireEvent.change(within(dialog).getByLabelText('Microphone input'), { target: { value: 'mic-usb' } });
    await act(() => vi.advanceTimersByTimeAsync(3_100));
    expect(native.callsOf('capture_list_microphones')).toHaveLength(2);

    fireEvent.click(within(dialog).getByRole('radio', { name: 'System audio' }));
    expect(within(dialog).queryByLabelText('Microphone input')).toBeNull();
    await act(() => vi.advanceTimersByTimeAsync(10_000));
    expect(native.callsOf('capture_list_microphones')).toHaveLength(2);

    fireEvent.click(within(dialog).getByRole('button', { name: 'Start recording' }));
    await waitFor(() => expect(native.callsOf('capture_start')).toHaveLength(1));
    expect(native.callsOf('capture_start')[0]).toMatchObject({ source: 'system', microphoneId: null });
  });

  it('an unplugged chosen microphone turns "Disconnected microphone" within 3 s and blocks the start', async () => {
    vi.useFakeTimers({ shouldAdvanceTime: true });
    const dialog = await openSetup();
    const input = (await within(dialog).findByRole('option', { name: 'USB Microphone' })).closest('select')!;
    fireEvent.change(input, { target: { value: 'mic-usb' } });
    expect(within(dialog).getByRole('button', { name: 'Start recording' })).toHaveProperty('disabled', false);

    native.answer('capture_list_microphones', [{ id: 'mic-built-in', name: 'Built-in Microphone' }]);
    await act(() => vi.advanceTimersByTimeAsync(3_000));
    const disconnected = within(dialog).getByRole('option', { name: 'Disconnected microphone' });
    expect(disconnected).toHaveProperty('disabled', true);
    expect(input).toHaveProperty('value', 'mic-usb');
    expect(within(dialog).getByText('Reconnect the microphone or choose another input.')).toBeTruthy();
    expect(within(dialog).getByRole('button', { name: 'Start recording' })).toHaveProperty('disabled', true);

    fireEvent.change(input, { target: { value: 'mic-built-in' } });
    expect(within(dialog).queryByRole('option', { name: 'Disconnected microphone' })).toBeNull();
    fireEvent.click(within(dialog).getByRole('button', { name: 'Start recording' }));
    await waitFor(() => expect(native.callsOf('capture_start')[0]).toMatchObject({ microphoneId: 'mic-built-in' }));
  });

  it('a failed microphone list leaves the system default usable', async () => {
    native.fail('capture_list_microphones', 'Couldn’t read the audio devices.');
    const dialog = await openSetup();
    await within(dialog).findByText('Couldn’t list microphones. You can use the system default.');
    expect(within(dialog).getByRole('button', { name: 'Start recording' })).toHaveProperty('disabled', false);
  });

  it.each([
    ['Allow microphone access in System Settings, then try again.', 'microphone'],
    [
      'System audio is waiting for permission. Allow Quorvi in Screen & System Audio Recording in System Settings, then try again.',
      'system-audio',
    ],
  ])('a refusal naming System Settings offers to open it: %s', async (sentence, destination) => {
    native.fail('capture_start', sentence);
    const dialog = await openSetup();
    fireEvent.click(within(dialog).getByRole('button', { name: 'Start recording' }));
    expect((await within(dialog).findByRole('alert')).textContent).toContain(sentence);
    fireEvent.click(within(dialog).getByRole('button', { name: 'Open System Settings' }));
    expect(native.callsOf('open_account_link')).toEqual([{ destination }]);
  });

  it.each([
    'Couldn’t get access to the microphone. Try again.',
    'System audio didn’t start. Check that your sound server (PulseAudio or PipeWire) is running, then try again.',
  ])('the native refusals of this platform name no settings pane, so none is offered: %s', async (sentence) => {
    native.fail('capture_start', sentence);
    const dialog = await openSetup();
    fireEvent.click(within(dialog).getByRole('button', { name: 'Start recording' }));
    expect((await within(dialog).findByRole('alert')).textContent).toBe(sentence);
    expect(within(dialog).queryByRole('button', { name: 'Open System Settings' })).toBeNull();
  });

  it('a start still under way after 1.5 s says it waits for the sound server, and the hint returns after', async () => {
    vi.useFakeTimers({ shouldAdvanceTime: true });
    const started = native.defer('capture_start');
    const dialog = await openSetup();
    expect(within(dialog).getByText('Quorvi records the microphone and system audio through your sound server (PulseAudio or PipeWire).')).toBeTruthy();
    fireEvent.click(within(dialog).getByRole('button', { name: 'Start recording' }));
    await started.called;
    await act(() => vi.advanceTimersByTimeAsync(1_500));
    expect(within(dialog).getByRole('status').textContent).toBe(
      'Waiting for your sound server to start the microphone and system audio…',
    );
    await act(async () => started.reject('Couldn’t start recording.'));
    await within(dialog).findByText('Quorvi records the microphone and system audio through your sound server (PulseAudio or PipeWire).');
  });

  it('while a recording runs, the record action expands the controls instead', async () => {
    renderController();
    await subscribed();
    act(() => native.emit('capture-state', captureSnapshot({ recording: true, microphone: 0.2 })));
    fireEvent.click(within(screen.getByRole('banner')).getByRole('button', { name: 'Recording' }));
    await waitFor(() => expect(native.callsOf('capture_overlay')).toEqual([{ expanded: true }]));
    expect(screen.queryByRole('dialog')).toBeNull();
  });
});

describe('review', () => {
  it('opens by itself when the recording ends with a draft, playing from the bridge’s audio base', async () => {
    renderController();
    await subscribed();
    act(() => native.emit('capture-state', captureSnapshot({ recording: true, elapsedMs: 4_000 })));
    native.answer('capture_draft', draft());
    act(() => native.emit('capture-state', captureSnapshot({ draftReady: true })));
    const dialog = await screen.findByRole('dialog', { name: 'Review recording' });
    expect(dialog.querySelector('audio')?.getAttribute('src')).toBe(`http://127.0.0.1:47123/audio/draft/${DRAFT_ID}`);
    expect(within(dialog).getByText('0:00 / 0:05')).toBeTruthy();
    expect(within(dialog).getByRole('button', { name: /General/ }).getAttribute('aria-pressed')).toBe('true');
  });

  it('a draft present at start is not shown until the record action, which reviews it', async () => {
    native.answer('capture_state', captureSnapshot({ draftReady: true }));
    native.answer('capture_draft', draft());
    renderController();
    await subscribed();
    await screen.findByRole('heading', { name: 'Recording ready to review' });
    expect(screen.queryByRole('dialog')).toBeNull();
    fireEvent.click(screen.getByRole('button', { name: 'Review recording' }));
    await screen.findByRole('dialog', { name: 'Review recording' });
  });

  it('a draft with a locked mode shows that mode pressed and the choice disabled', async () => {
    native.answer('capture_draft', draft({ lockedMode: 'study' }));
    renderController();
    await subscribed();
    fireEvent.click(await screen.findByRole('button', { name: 'Review recording' }));
    const dialog = await screen.findByRole('dialog', { name: 'Review recording' });
    const study = within(dialog).getByRole('button', { name: /Study/ });
    expect(study.getAttribute('aria-pressed')).toBe('true');
    expect(within(dialog).getByRole('button', { name: /General/ }).getAttribute('aria-pressed')).toBe('false');
    expect(study.closest('fieldset')).toHaveProperty('disabled', true);
  });

  async function openReview(over: Partial<Draft> = {}) {
    native.answer('capture_draft', draft(over));
    renderController();
    await subscribed();
    fireEvent.click(await screen.findByRole('button', { name: 'Review recording' }));
    return screen.findByRole('dialog', { name: 'Review recording' });
  }

  it('Create Note uploads with the chosen mode, starts processing, clears the draft and opens the processing page', async () => {
    native.answer('capture_upload', 'job_new1');
    service = fakeService({
      'GET /billing/me': BILLING,
      'GET /uploads/config': CONFIG,
      'GET /uploads/attempt': { state: 'absent', status: null, jobId: null },
      'POST /jobs/job_new1/process': { data: { id: 'job_new1', status: 'queued' } },
    });
    const dialog = await openReview();
    fireEvent.click(within(dialog).getByRole('button', { name: /Meeting/ }));
    fireEvent.click(within(dialog).getByRole('button', { name: 'Create Note' }));
    await waitFor(() => expect(location.pathname).toBe('/notes/job_new1/processing'));
    expect(service.of('GET', '/uploads/attempt')[0]!.headers.get('Idempotency-Key')).toBe(DRAFT_ID);
    expect(native.callsOf('capture_upload')).toEqual([
      { id: DRAFT_ID, mode: 'meeting', maxRecordingMinutes: 30, audioMaxBytes: 26_214_400 },
    ]);
    expect(service.of('POST', '/jobs/job_new1/process')).toHaveLength(1);
    expect(native.callsOf('capture_clear')).toEqual([{ id: DRAFT_ID }]);
    expect(screen.queryByRole('dialog')).toBeNull();
  });

  it('a failed send reloads the draft, shows the message and keeps the review open', async () => {
    native.fail('capture_upload', 'Your recording is saved on this computer. Try again.');
    service = fakeService({
      'GET /billing/me': BILLING,
      'GET /uploads/config': CONFIG,
      'GET /uploads/attempt': { state: 'absent' },
    });
    const dialog = await openReview();
    const loadsBefore = native.callsOf('capture_draft').length;
    native.answer('capture_draft', draft({ lockedMode: 'general' }));
    fireEvent.click(within(dialog).getByRole('button', { name: 'Create Note' }));
    expect((await within(dialog).findByRole('alert')).textContent).toBe('Your recording is saved on this computer. Try again.');
    expect(native.callsOf('capture_draft').length).toBe(loadsBefore + 1);
    expect(within(dialog).getByRole('button', { name: /General/ }).closest('fieldset')).toHaveProperty('disabled', true);
    expect(native.callsOf('capture_clear')).toEqual([]);
    expect(location.pathname).toBe('/notes');
  });

  it('a service refusal of the attempt lookup shows the service message', async () => {
    service = fakeService({
      'GET /uploads/attempt': new Status(503, { error: { code: 'SERVICE_UNAVAILABLE', message: 'Uploads are paused.' } }),
    });
    const dialog = await openReview();
    fireEvent.click(within(dialog).getByRole('button', { name: 'Create Note' }));
    expect((await within(dialog).findByRole('alert')).textContent).toBe('Uploads are paused.');
    expect(native.callsOf('capture_upload')).toEqual([]);
  });

  it('Save audio closes the review and shows "Audio saved" for 3.2 s; a cancelled dialog changes nothing', async () => {
    vi.useFakeTimers({ shouldAdvanceTime: true });
    native.answer('capture_export', false);
    const dialog = await openReview();
    fireEvent.click(within(dialog).getByRole('button', { name: 'Save audio' }));
    await waitFor(() => expect(native.callsOf('capture_export')).toHaveLength(1));
    await act(() => vi.advanceTimersByTimeAsync(500));
    expect(screen.getByRole('dialog', { name: 'Review recording' })).toBeTruthy();

    native.answer('capture_export', true);
    fireEvent.click(within(dialog).getByRole('button', { name: 'Save audio' }));
    await waitFor(() => expect(dialog.className).toContain('recorder-review-leaving'));
    await act(() => vi.advanceTimersByTimeAsync(170));
    expect(screen.queryByRole('dialog')).toBeNull();
    expect(screen.getByRole('status').textContent).toBe('Audio saved');
    await act(() => vi.advanceTimersByTimeAsync(3_200));
    expect(screen.queryByText('Audio saved')).toBeNull();
  });

  it('Discard asks first; "Discard recording" clears the draft and closes the review', async () => {
    const dialog = await openReview();
    fireEvent.click(within(dialog).getByRole('button', { name: 'Discard' }));
    expect(within(dialog).queryByRole('button', { name: 'Create Note' })).toBeNull();
    fireEvent.click(within(dialog).getByRole('button', { name: 'Keep recording' }));
    fireEvent.click(within(dialog).getByRole('button', { name: 'Discard' }));
    fireEvent.click(within(dialog).getByRole('button', { name: 'Discard recording' }));
    await waitFor(() => expect(screen.queryByRole('dialog')).toBeNull());
    expect(native.callsOf('capture_clear')).toEqual([{ id: DRAFT_ID }]);
    expect(screen.getByRole('button', { name: 'Record audio' })).toBeTruthy();
  });
});

describe('the status-bar item', () => {
  it('capture-open opens the setup when there is no draft', async () => {
    renderController();
    await subscribed();
    await waitFor(() => expect(native.listenerCount('capture-open')).toBe(1));
    act(() => native.emit('capture-open', null));
    await screen.findByRole('dialog', { name: 'New recording' });
  });
});
