import { nativeAudioBase } from '../shell/native';

export const RECORDING_UNAVAILABLE = 'Recording unavailable.';

export const JOB_ID_PATTERN = /^[A-Za-z0-9_-]{1,128}$/u;
export const SHARE_TOKEN_PATTERN = /^[A-Za-z0-9_-]{43}$/u;

export type AudioUrlBuilder = (id: string) => string;

function audioBase(): string {
  const base = nativeAudioBase();
  return base.endsWith('/') ? base : `${base}/`;
}

// The shell serves note audio under a base of its own (a loopback address
// where the web view cannot play its custom scheme), so the base comes from
// the bridge.
export function ownedRecordingAudioUrl(jobId: string): string {
  if (!JOB_ID_PATTERN.test(jobId)) throw new Error(RECORDING_UNAVAILABLE);
  return `${audioBase()}owned/${jobId}`;
}

export function sharedNoteAudioUrl(shareToken: string): string {
  if (!SHARE_TOKEN_PATTERN.test(shareToken)) throw new Error(RECORDING_UNAVAILABLE);
  return `${audioBase()}${shareToken}`;
}

let ownedBuilder: AudioUrlBuilder | undefined;
let sharedBuilder: AudioUrlBuilder | undefined;

export function setOwnedRecordingAudioUrlBuilder(builder: AudioUrlBuilder | undefined): void {
  ownedBuilder = builder;
}

export function setSharedNoteAudioUrlBuilder(builder: AudioUrlBuilder | undefined): void {
  sharedBuilder = builder;
}

export function ownedRecordingAudioUrlBuilder(): AudioUrlBuilder | undefined {
  return ownedBuilder;
}

export function sharedNoteAudioUrlBuilder(): AudioUrlBuilder | undefined {
  return sharedBuilder;
}
