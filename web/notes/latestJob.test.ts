// @vitest-environment jsdom
import { afterEach, describe, expect, it, vi } from 'vitest';
import { forgetLatestJob, latestJobKey, readLatestJob, storeLatestJob, updateLatestJobStatus } from './latestJob';
import { SHARED_NOTE_PASSAGE_KEY, clearSharedNotePassage, readSharedNotePassage, writeSharedNotePassage } from './sharedPassage';

const job = {
  id: 'job_1',
  mode: 'meeting' as const,
  status: 'processing' as const,
  inputType: 'audio' as const,
  title: null,
  createdAt: '2026-01-01T10:00:00Z',
  updatedAt: '2026-01-01T10:01:00Z',
  errorMessage: null,
};

afterEach(() => {
  localStorage.clear();
  sessionStorage.clear();
});

describe('latest-job cache', () => {
  it('stores per user, keeps a known size for the same job and forgets only that job', () => {
    storeLatestJob(job, 'u1', 1200);
    expect(localStorage.getItem('quorvi.latestJob:u1')).not.toBeNull();
    storeLatestJob({ ...job, status: 'completed' }, 'u1');
    expect(readLatestJob('u1')).toMatchObject({ status: 'completed', audioSizeBytes: 1200 });
    storeLatestJob({ ...job, id: 'job_2' }, 'u1');
    expect(readLatestJob('u1')?.audioSizeBytes).toBeUndefined();
    expect(readLatestJob('u2')).toBeNull();

    forgetLatestJob('job_1', 'u1');
    expect(readLatestJob('u1')?.id).toBe('job_2');
    forgetLatestJob('job_2', 'u1');
    expect(readLatestJob('u1')).toBeNull();
  });

  it('updates mode and status only for the cached job', () => {
    storeLatestJob(job, 'u1');
    updateLatestJobStatus({ id: 'job_other', mode: 'study', status: 'failed' }, 'u1');
    expect(readLatestJob('u1')?.status).toBe('processing');
    updateLatestJobStatus({ id: 'job_1', mode: 'study', status: 'failed' }, 'u1');
    expect(readLatestJob('u1')).toMatchObject({ mode: 'study', status: 'failed' });
  });

  it.each([
    ['a status that is not a job status', { ...job, status: 'paused' }],
    ['a missing date', { ...job, createdAt: 5 }],
    ['text that is not JSON', '{oops'],
  ])('reads %s as none', (_name, stored) => {
    localStorage.setItem(latestJobKey('u1'), typeof stored === 'string' ? stored : JSON.stringify(stored));
    expect(readLatestJob('u1')).toBeNull();
  });

  it('drops a size that is not a whole number and survives a storage that throws', () => {
    localStorage.setItem(latestJobKey('u1'), JSON.stringify({ ...job, audioSizeBytes: -3 }));
    expect(readLatestJob('u1')?.audioSizeBytes).toBeUndefined();
    vi.spyOn(Storage.prototype, 'setItem').mockImplementation(() => {
      throw new Error('quota');
    });
    expect(() => storeLatestJob(job, 'u1', 5)).not.toThrow();
  });
});

describe('pending shared-Note passage', () => {
  const match = { section: 'summary', excerpt: 'a b', text: 'b', ranges: [{ start: 0, end: 1 }], fingerprint: 'f1' };

  it('is read back only for its Note and user, and cleared', () => {
    writeSharedNotePassage({ token: 't'.repeat(43), userId: 'u1', match, updatedAt: '2026-01-01T00:00:00Z' });
    expect(JSON.parse(sessionStorage.getItem(SHARED_NOTE_PASSAGE_KEY)!).match).toEqual(match);
    expect(readSharedNotePassage({ token: 't'.repeat(43), userId: 'u1' })?.match).toEqual(match);
    expect(readSharedNotePassage({ token: 'x'.repeat(43) })).toBeNull();
    expect(readSharedNotePassage({ userId: 'u2' })).toBeNull();
    clearSharedNotePassage();
    expect(readSharedNotePassage()).toBeNull();
  });
});
