import type { NoteMode } from '../notes/types';

export type { NoteMode };

/** What to record. */
export type Source = 'microphone' | 'system' | 'both';

/** The live recording state, as `capture-state` and `capture_state` deliver it. */
export interface Snapshot {
  recording: boolean;
  paused: boolean;
  elapsedMs: number;
  microphone: number | null;
  system: number | null;
  microphoneName: string | null;
  microphoneReady: boolean;
  systemReady: boolean;
  draftReady: boolean;
  error: string | null;
}

/** The saved recording waiting to be sent. */
export interface Draft {
  id: string;
  owner: string;
  durationMs: number;
  lockedMode: NoteMode | null;
}

export interface MicrophoneDevice {
  id: string;
  name: string;
}

/** Payload of `capture-expanded`. */
export interface OverlayLayout {
  expanded: boolean;
  growsRight: boolean;
  growsDown: boolean;
}

export const COLLAPSED_LAYOUT: OverlayLayout = { expanded: false, growsRight: false, growsDown: false };
