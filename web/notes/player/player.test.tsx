// @vitest-environment jsdom
import { cleanup, fireEvent, render, screen, waitFor } from '@testing-library/react';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { Status, fakeService, fakeSession, testQueryClient, withSession } from '../../testing/session';
import { setOwnedRecordingAudioUrlBuilder } from '../audioUrls';
import type { NoteRecording } from '../types';
import { RETENTION_FAILED, retentionView } from './retention';
import { RecordingPlayer } from './RecordingPlayer';

const HOUR = 3_600_000;

function recording(over: Partial<NoteRecording> = {}): NoteRecording {
  return {
    available: true,
    playbackUrl: 'https://service.test/audio',
    durationMs: 7_200_000,
    expiresAt: new Date(Date.now() + 5 * HOUR).toISOString(),
    retentionState: 'temporary',
    retentionExpiresAt: '2026-05-01T12:00:00Z',
    canKeep: true,
    keptRecordingLimit: 5,
    ...over,
  };
}

function show() {
  return render(withSession(fakeSession(), testQueryClient(), <RecordingPlayer jobId="job_1" />));
}

beforeEach(() => {
  setOwnedRecordingAudioUrlBuilder((id) => `http://127.0.0.1:9/secret/owned/${id}`);
  vi.spyOn(HTMLMediaElement.prototype, 'play').mockResolvedValue(undefined);
  vi.spyOn(HTMLMediaElement.prototype, 'pause').mockImplementation(() => {});
});
afterEach(() => {
  cleanup();
  setOwnedRecordingAudioUrlBuilder(undefined);
});

describe('RecordingPlayer', () => {
  it.each([
    ['3 hours', 2, 3 * HOUR],
    ['5 hours', 1, 5 * HOUR],
  ])('with an address that expires in %s reads the record %i time(s) before playing', async (_, reads, ahead) => {
    const service = fakeService({
      'GET /jobs/job_1/recording': () => ({ recording: recording({ expiresAt: new Date(Date.now() + ahead).toISOString() }) }),
    });
    show();
    const play = await screen.findByRole('button', { name: 'Play recording' });
    await waitFor(() => expect((play as HTMLButtonElement).disabled).toBe(false));
    fireEvent.click(play);
    await waitFor(() => expect(HTMLMediaElement.prototype.play).toHaveBeenCalled());
    expect(service.of('GET', '/jobs/job_1/recording')).toHaveLength(reads);
    expect(document.querySelector('audio')!.getAttribute('src')).toBe('http://127.0.0.1:9/secret/owned/job_1');
  });

  it('keeps a recording, refetching the record, and shows a failed change without changing what it shows', async () => {
    let state: NoteRecording = recording();
    let refuse = false;
    const service = fakeService({
      'GET /jobs/job_1/recording': () => ({ recording: state }),
      'PATCH /notes/job_1/audio-retention': ({ body }) => {
        if (refuse) return new Status(500, { error: { code: 'INTERNAL_ERROR', message: 'boom' } });
        state = recording({ retentionState: (body as { kept: boolean }).kept ? 'kept' : 'temporary', retentionExpiresAt: null });
        return {};
      },
    });
    show();
    fireEvent.click(await screen.findByRole('button', { name: 'Keep recording' }));
    await screen.findByText('Recording kept with your Notes.');
    expect(service.of('PATCH', '/notes/job_1/audio-retention')[0]!.body).toEqual({ kept: true });
    refuse = true;
    fireEvent.click(screen.getByRole('button', { name: 'Remove from kept recordings' }));
    await screen.findByText(RETENTION_FAILED);
    expect(screen.getByText('Recording kept with your Notes.')).toBeTruthy();
  });

  it('shows the recording as unavailable when it cannot be loaded', async () => {
    fakeService({ 'GET /jobs/job_1/recording': new Status(503, { error: { code: 'SERVICE_UNAVAILABLE', message: 'Down' } }) });
    show();
    await screen.findByText('Recording unavailable');
    expect((screen.getByRole('button', { name: 'Play recording' }) as HTMLButtonElement).disabled).toBe(true);
  });
});

describe('retention texts', () => {
  it.each([
    [{ retentionState: 'kept' }, 'Recording kept with your Notes.', 'Remove from kept recordings', false],
    [{ retentionState: 'grandfathered' }, 'Recording kept with your Notes.', 'Remove from kept recordings', false],
    [{ retentionExpiresAt: '2026-05-01T12:00:00Z' }, 'Available until May 1, 2026', 'Keep recording', false],
    [{ retentionExpiresAt: 'soon' }, 'Recording is kept for 30 days.', 'Keep recording', false],
    [{ retentionExpiresAt: null, canKeep: false }, 'Recording is kept for 30 days.', 'Keep limit reached', true],
    [{ retentionExpiresAt: null, canKeep: undefined as unknown as boolean }, 'Recording is kept for 30 days.', 'Keep recording', false],
  ])('%j reads %j with %j', (over, text, button, blocked) => {
    expect(retentionView({ ...recording(), ...over }, 'en-US')).toEqual({ text, button, blocked });
  });
});
