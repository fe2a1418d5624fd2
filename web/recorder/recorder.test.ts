import { describe, expect, it, vi } from 'vitest';
import type { BillingRecord } from '../account/billing';
import type { UploadAttempt, UploadConfig } from '../notes/types';
import { playerDuration, sliderFill } from './AudioPlayer';
import { STOP_BAR_PERIOD_MS, formatDuration, formatElapsed, litSegments, stopBarPulse, stopBarsScale } from './format';
import {
  ATTEMPT_CLEANING,
  PLAN_LIMIT_UNREADABLE,
  UPLOAD_LIMIT_UNREADABLE,
  WRONG_OWNER,
  recordingLimits,
  sendDraft,
} from './sendDraft';
import type { Draft } from './types';

describe('formatDuration', () => {
  it.each([
    [3725, '1:02:05'],
    [59.9, '0:59'],
    [0, '0:00'],
    [60, '1:00'],
    [3599.99, '59:59'],
    [3600, '1:00:00'],
    [36_000 + 61, '10:01:01'],
    [-1, '0:00'],
    [Number.NaN, '0:00'],
    [Number.POSITIVE_INFINITY, '0:00'],
  ])('%s s → %s', (seconds, text) => {
    expect(formatDuration(seconds)).toBe(text);
  });
});

describe('formatElapsed', () => {
  it.each([
    [61_000, '01:01'],
    [999, '00:00'],
    [59_999, '00:59'],
    [7_200_000, '120:00'],
    [0, '00:00'],
  ])('%s ms → %s', (ms, text) => {
    expect(formatElapsed(ms)).toBe(text);
  });
});

describe('level meter', () => {
  it.each<[number | null, number]>([
    [0.125, 1],
    [1, 8],
    [0.3, 3],
    [0.0001, 1],
    [0, 0],
    [null, 0],
    [0.126, 2],
    [Number.NaN, 0],
  ])('level %s lights %s segments', (level, lit) => {
    expect(litSegments(level)).toBe(lit);
  });

  it.each<[number | null, number | null, number]>([
    [null, null, 0.77],
    [0, 1, 1],
    [0.5, 0.2, 0.885],
  ])('stop bars scale for %s and %s', (microphone, system, scale) => {
    expect(stopBarsScale(microphone, system)).toBeCloseTo(scale, 10);
  });

  it.each<[number, number, number]>([
    [0, 0, 0.55],
    [550, 0, 1],
    [275, 0, 0.775],
    [640, 90, 1], // a bar that starts 90 ms late peaks 90 ms later
    [190, 190, 0.55],
    [0, 190, 0.55 + 0.45 * ((1 - Math.cos((2 * Math.PI * (STOP_BAR_PERIOD_MS - 190)) / STOP_BAR_PERIOD_MS)) / 2)],
    [STOP_BAR_PERIOD_MS * 1000 + 550, 0, 1],
  ])('a stop bar at %s ms with a delay of %s ms is scaled by %s', (now, delay, scale) => {
    expect(stopBarPulse(now, delay)).toBeCloseTo(scale, 10);
  });
});

describe('audio player figures', () => {
  it.each<[number, number | null, number]>([
    [12.5, 99_000, 12.5],
    [Number.NaN, 99_000, 99],
    [Number.POSITIVE_INFINITY, 4_000, 4],
    [0, 0, 0],
    [Number.NaN, null, 0],
  ])('duration from media %s and %s ms is %s s', (media, ms, seconds) => {
    expect(playerDuration(media, ms)).toBe(seconds);
  });

  it.each([
    [0, 10, 'calc(0 * (100% - 14px) + 7px)'],
    [5, 10, 'calc(0.5 * (100% - 14px) + 7px)'],
    [20, 10, 'calc(1 * (100% - 14px) + 7px)'],
  ])('the fill at %s of %s ends at %s', (position, duration, fill) => {
    expect(sliderFill(position, duration)).toBe(fill);
  });
});

function billing(maxRecordingMinutes: unknown): BillingRecord {
  return { billing: { capabilities: { maxRecordingMinutes } } } as unknown as BillingRecord;
}

function config(audioMaxBytes: unknown): UploadConfig {
  return { limits: audioMaxBytes === undefined ? {} : { audioMaxBytes } } as UploadConfig;
}

describe('recording limits', () => {
  it.each<[unknown, unknown, { maxRecordingMinutes: number; audioMaxBytes: number } | string]>([
    [30, 26_214_400, { maxRecordingMinutes: 30, audioMaxBytes: 26_214_400 }],
    [0, 0, { maxRecordingMinutes: 0, audioMaxBytes: 0 }],
    [2 ** 64, 10, { maxRecordingMinutes: Number.MAX_SAFE_INTEGER, audioMaxBytes: 10 }],
    [30, undefined, UPLOAD_LIMIT_UNREADABLE],
    [30, 1.5, UPLOAD_LIMIT_UNREADABLE],
    [30, -1, UPLOAD_LIMIT_UNREADABLE],
    [30, '1000', UPLOAD_LIMIT_UNREADABLE],
    [1.5, 1000, PLAN_LIMIT_UNREADABLE],
    [-1, 1000, PLAN_LIMIT_UNREADABLE],
    [undefined, 1000, PLAN_LIMIT_UNREADABLE],
    [Number.NaN, 1000, PLAN_LIMIT_UNREADABLE],
  ])('plan %s minutes, upload %s bytes', (minutes, bytes, expected) => {
    const run = () => recordingLimits(billing(minutes), config(bytes));
    if (typeof expected === 'string') expect(run).toThrow(expected);
    else expect(run()).toEqual(expected);
  });
});

describe('sendDraft', () => {
  const draft = (over: Partial<Draft> = {}): Draft => ({
    id: 'c0ffee00-0000-4000-8000-000000000001',
    owner: 'user_ada',
    durationMs: 5000,
    lockedMode: null,
    ...over,
  });

  interface Case {
    name: string;
    owner?: string;
    lockedMode?: Draft['lockedMode'];
    attempt: UploadAttempt;
    result: string;
    uploads: Array<[string, string]>;
    enqueued: string[];
  }

  const cases: Case[] = [
    {
      name: 'a draft of another account is refused before any request',
      owner: 'user_bob',
      attempt: { state: 'absent' },
      result: WRONG_OWNER,
      uploads: [],
      enqueued: [],
    },
    {
      name: 'an upload still being cleaned up asks to wait',
      attempt: { state: 'cleaning' },
      result: ATTEMPT_CLEANING,
      uploads: [],
      enqueued: [],
    },
    {
      name: 'a job already processing is used as it is',
      attempt: { state: 'present', status: 'processing', jobId: 'job_seen' },
      result: 'job_seen',
      uploads: [],
      enqueued: [],
    },
    {
      name: 'a job only uploaded is started without a second upload',
      attempt: { state: 'present', status: 'uploaded', jobId: 'job_up' },
      result: 'job_up',
      uploads: [],
      enqueued: ['job_up'],
    },
    {
      name: 'a failed job is started again',
      attempt: { state: 'present', status: 'failed', jobId: 'job_failed' },
      result: 'job_failed',
      uploads: [],
      enqueued: ['job_failed'],
    },
    {
      name: 'no upload yet: the chosen mode is sent',
      attempt: { state: 'absent' },
      result: 'job_new',
      uploads: [['c0ffee00-0000-4000-8000-000000000001', 'meeting']],
      enqueued: ['job_new'],
    },
    {
      name: 'no upload yet: a locked mode wins over the chosen one',
      lockedMode: 'study',
      attempt: { state: 'absent' },
      result: 'job_new',
      uploads: [['c0ffee00-0000-4000-8000-000000000001', 'study']],
      enqueued: ['job_new'],
    },
  ];

  it.each(cases)('$name', async ({ owner, lockedMode, attempt, result, uploads, enqueued }) => {
    const lookup = vi.fn(async () => attempt);
    const upload = vi.fn(async () => 'job_new');
    const enqueue = vi.fn(async () => ({}));
    const outcome = sendDraft({
      draft: { ...draft({ owner: owner ?? 'user_ada', lockedMode: lockedMode ?? null }), mode: 'meeting' },
      userId: 'user_ada',
      lookup,
      upload,
      enqueue,
    });
    if (result === WRONG_OWNER || result === ATTEMPT_CLEANING) {
      await expect(outcome).rejects.toThrow(result);
    } else {
      await expect(outcome).resolves.toBe(result);
    }
    expect(lookup).toHaveBeenCalledTimes(result === WRONG_OWNER ? 0 : 1);
    expect(upload.mock.calls).toEqual(uploads);
    expect(enqueue.mock.calls).toEqual(enqueued.map((id) => [id]));
  });

  it('a failed start of processing fails the send after the upload', async () => {
    const upload = vi.fn(async () => 'job_new');
    await expect(
      sendDraft({
        draft: { ...draft(), mode: 'general' },
        userId: 'user_ada',
        lookup: async () => ({ state: 'absent' }),
        upload,
        enqueue: async () => {
          throw new Error('Plan limit reached.');
        },
      }),
    ).rejects.toThrow('Plan limit reached.');
    expect(upload).toHaveBeenCalledTimes(1);
  });
});
