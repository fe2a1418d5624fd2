import type { NoteRecording } from '../types';

/** An address that stops working sooner than this is renewed before it is played. */
export const RENEWAL_MARGIN_MS = 14_400_000;
export const OWNED_RECORDING_STALE_MS = 1_500_000;
export const SHARED_RECORDING_REFETCH_MS = 240_000;

export const RETENTION_FAILED = 'Could not update recording retention.';

export function isFreshEnough(recording: Pick<NoteRecording, 'playbackUrl' | 'expiresAt'>, now: number): boolean {
  if (!recording.playbackUrl) return false;
  const expires = recording.expiresAt ? Date.parse(recording.expiresAt) : 0;
  return (Number.isNaN(expires) ? 0 : expires) - now > RENEWAL_MARGIN_MS;
}

export function isKept(recording: Pick<NoteRecording, 'retentionState'>): boolean {
  return recording.retentionState === 'kept' || recording.retentionState === 'grandfathered';
}

export interface RetentionView {
  text: string;
  button: string;
  /** The button cannot be pressed whatever runs. */
  blocked: boolean;
}

export function retentionView(
  recording: Pick<NoteRecording, 'retentionState' | 'retentionExpiresAt' | 'canKeep'>,
  locale?: string,
): RetentionView {
  const kept = isKept(recording);
  let text = 'Recording is kept for 30 days.';
  if (kept) text = 'Recording kept with your Notes.';
  else if (recording.retentionExpiresAt) {
    const time = Date.parse(recording.retentionExpiresAt);
    if (!Number.isNaN(time)) {
      const date = new Intl.DateTimeFormat(locale, { month: 'short', day: 'numeric', year: 'numeric' }).format(
        new Date(time),
      );
      text = `Available until ${date}`;
    }
  }
  const canKeep = recording.canKeep !== false;
  if (kept) return { text, button: 'Remove from kept recordings', blocked: false };
  if (canKeep) return { text, button: 'Keep recording', blocked: false };
  return { text, button: 'Keep limit reached', blocked: true };
}
