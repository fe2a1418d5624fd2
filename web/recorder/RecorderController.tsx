import { useQuery, useQueryClient } from '@tanstack/react-query';
import { useCallback, useEffect, useId, useRef, useState, type ReactNode } from 'react';
import { useNavigate } from 'react-router';
import { getBilling } from '../account/billing';
import { apiRequest } from '../api';
import { useQuorviAuth } from '../auth';
import { Alert, Button, Modal, cn } from '../kit';
import { getUploadConfig, processJob } from '../notes/endpoints';
import type { NoteMode, UploadAttempt } from '../notes/types';
import { errorText } from '../shell/errorText';
import { invoke, nativeAudioBase } from '../shell/native';
import { useNativeEvent } from '../shell/useNativeEvent';
import { AudioPlayer } from './AudioPlayer';
import { LineIcon, type LineIconName } from './LineIcon';
import { RecordBanner } from './RecordBanner';
import { RecordButton } from './RecordButton';
import { recordingLimits, sendDraft, type RecordingLimits } from './sendDraft';
import type { Draft, MicrophoneDevice, Snapshot, Source } from './types';
import { useCaptureState } from './useCaptureState';
import './recorder.css';

export const NOTE_MODES: ReadonlyArray<{ key: NoteMode; label: string; description: string; icon: LineIconName }> = [
  {
    key: 'general',
    label: 'General',
    description: 'A clear summary for ideas, updates, interviews, or mixed conversations.',
    icon: 'spark',
  },
  { key: 'meeting', label: 'Meeting', description: 'Decisions, action items, blockers, and collaboration details.', icon: 'people' },
  { key: 'study', label: 'Study', description: 'Concepts, definitions, review prompts, and a learning map.', icon: 'book' },
];

export const RECORDING_SOURCES: ReadonlyArray<{ value: Source; label: string; accessibleLabel: string; phrase: string }> = [
  { value: 'both', label: 'Mic + system', accessibleLabel: 'Microphone + system audio', phrase: 'the microphone and system audio' },
  { value: 'microphone', label: 'Microphone', accessibleLabel: 'Microphone', phrase: 'the microphone' },
  { value: 'system', label: 'System audio', accessibleLabel: 'System audio', phrase: 'system audio' },
];

export const MICROPHONES_QUERY_KEY = ['desktop', 'microphones'] as const;
export const MICROPHONE_REFRESH_MS = 3_000;
export const ACCESS_HINT_DELAY_MS = 1_500;
export const REVIEW_CLOSE_MS = 170;
export const SAVED_NOTICE_MS = 3_200;

type Busy = 'start' | 'send' | 'export' | 'discard';
type Closing = 'saved' | 'close';

export interface RecorderSlots {
  recordAction: ReactNode;
  recordBanner: ReactNode;
}

function prefersReducedMotion(): boolean {
  return typeof window.matchMedia === 'function' && window.matchMedia('(prefers-reduced-motion: reduce)').matches;
}

/** The address the draft under review is played from, under the shell's audio base. */
export function draftAudioUrl(draftId: string): string {
  const base = nativeAudioBase();
  return `${base.endsWith('/') ? base : `${base}/`}draft/${encodeURIComponent(draftId)}`;
}

function microphoneList(value: unknown): MicrophoneDevice[] {
  if (!Array.isArray(value)) return [];
  return value.filter(
    (entry): entry is MicrophoneDevice =>
      typeof entry === 'object' && entry !== null && typeof entry.id === 'string' && typeof entry.name === 'string',
  );
}

// The controller wraps the whole workspace: it follows only what it shows.
const controllerView = ({ recording, draftReady, error }: Snapshot) => ({ recording, draftReady, error });

/**
 * Wraps the workspace: hands it the record action and banner, and runs the
 * setup dialog, the live state and the review of the saved draft.
 */
export function RecorderController({ children }: { children: (slots: RecorderSlots) => ReactNode }) {
  const { userId, getToken, isSignedIn } = useQuorviAuth();
  const queryClient = useQueryClient();
  const navigate = useNavigate();
  const snapshot = useCaptureState(controllerView);
  const recording = snapshot?.recording === true;

  const [setupOpen, setSetupOpen] = useState(false);
  const [reviewOpen, setReviewOpen] = useState(false);
  const [confirmDiscard, setConfirmDiscard] = useState(false);
  const [source, setSource] = useState<Source>('both');
  const [microphoneId, setMicrophoneId] = useState('');
  const [chosenMode, setChosenMode] = useState<NoteMode>('general');
  const [draft, setDraft] = useState<Draft | null>(null);
  const [busy, setBusy] = useState<Busy | null>(null);
  const [hintWaiting, setHintWaiting] = useState(false);
  const [error, setError] = useState('');
  const [noticeShown, setNoticeShown] = useState(false);
  const [closing, setClosing] = useState<Closing | null>(null);
  // Tested and set before any state, so a double click cannot start two actions.
  const inFlight = useRef(false);
  const draftRequest = useRef(0);
  const mounted = useRef(true);
  const closeTimer = useRef<ReturnType<typeof setTimeout> | undefined>(undefined);
  const noticeTimer = useRef<ReturnType<typeof setTimeout> | undefined>(undefined);

  useEffect(() => {
    mounted.current = true;
    return () => {
      mounted.current = false;
      clearTimeout(closeTimer.current);
      clearTimeout(noticeTimer.current);
    };
  }, []);

  const effectiveMode: NoteMode = draft?.lockedMode ?? chosenMode;
  const microphoneNeeded = source !== 'system';
  const sourceEntry = RECORDING_SOURCES.find((entry) => entry.value === source) ?? RECORDING_SOURCES[0]!;

  const microphones = useQuery({
    queryKey: MICROPHONES_QUERY_KEY,
    queryFn: async () => microphoneList(await invoke<unknown>('capture_list_microphones')),
    enabled: setupOpen && microphoneNeeded,
    retry: false,
    staleTime: 0,
    refetchOnWindowFocus: true,
    refetchInterval: MICROPHONE_REFRESH_MS,
  });
  const microphoneDisconnected =
    microphoneNeeded &&
    microphoneId !== '' &&
    microphones.data !== undefined &&
    !microphones.data.some((device) => device.id === microphoneId);

  // Only the newest answer is kept when loads overlap.
  const loadDraft = useCallback(async (): Promise<Draft | null> => {
    const request = ++draftRequest.current;
    try {
      const answer = (await invoke<Draft | null>('capture_draft')) ?? null;
      if (mounted.current && request === draftRequest.current) setDraft(answer);
      return answer;
    } catch (failure) {
      if (mounted.current && request === draftRequest.current) setError(errorText(failure));
      return null;
    }
  }, []);

  useEffect(() => {
    void loadDraft();
  }, [userId, loadDraft]);

  // The recording ended with a draft: the main window is back, with the review.
  const endedWithDraft = snapshot !== null && snapshot.draftReady && !snapshot.recording;
  const previousEnded = useRef<boolean | null>(null);
  useEffect(() => {
    if (snapshot === null) return;
    const before = previousEnded.current;
    previousEnded.current = endedWithDraft;
    if (before !== false || !endedWithDraft) return;
    setChosenMode('general');
    setNoticeShown(false);
    void loadDraft().then((loaded) => {
      if (loaded && mounted.current) setReviewOpen(true);
    });
  }, [snapshot, endedWithDraft, loadDraft]);

  const openRecorder = useCallback(async () => {
    setError('');
    setNoticeShown(false);
    if (recording) {
      invoke('capture_overlay', { expanded: true }).catch(() => {});
      return;
    }
    const loaded = await loadDraft();
    if (!mounted.current) return;
    if (loaded) setReviewOpen(true);
    else if (isSignedIn) setSetupOpen(true);
  }, [recording, loadDraft, isSignedIn]);

  useNativeEvent('capture-open', () => {
    void openRecorder();
  });

  // A start that takes a while is most likely waiting on the permission prompt.
  useEffect(() => {
    if (busy !== 'start' || !setupOpen) return;
    const timer = setTimeout(() => setHintWaiting(true), ACCESS_HINT_DELAY_MS);
    return () => {
      clearTimeout(timer);
      setHintWaiting(false);
    };
  }, [busy, setupOpen]);

  const limits = async (): Promise<RecordingLimits> => {
    const [billing, config] = await Promise.all([getBilling(getToken), getUploadConfig()]);
    return recordingLimits(billing, config);
  };

  // Runs one action at a time; the caller's body does the work.
  const exclusive = async (kind: Busy, body: () => Promise<void>) => {
    if (inFlight.current) return;
    inFlight.current = true;
    setBusy(kind);
    try {
      await body();
    } finally {
      inFlight.current = false;
      if (mounted.current) setBusy(null);
    }
  };

  const start = () =>
    exclusive('start', async () => {
      setError('');
      try {
        await invoke('capture_start', {
          source,
          microphoneId: microphoneNeeded && microphoneId !== '' ? microphoneId : null,
          ...(await limits()),
        });
        if (mounted.current) setSetupOpen(false);
      } catch (failure) {
        if (mounted.current) setError(errorText(failure));
      }
    });

  const beginClose = (kind: Closing) => {
    setClosing(kind);
    clearTimeout(closeTimer.current);
    closeTimer.current = setTimeout(
      () => {
        setReviewOpen(false);
        setConfirmDiscard(false);
        setClosing(null);
        if (kind === 'saved') {
          setNoticeShown(true);
          clearTimeout(noticeTimer.current);
          noticeTimer.current = setTimeout(() => setNoticeShown(false), SAVED_NOTICE_MS);
        }
      },
      prefersReducedMotion() ? 0 : REVIEW_CLOSE_MS,
    );
  };

  const send = () => {
    if (!draft || !userId || inFlight.current) return;
    const current = draft;
    const mode = effectiveMode;
    return exclusive('send', async () => {
      setError('');
      try {
        const jobId = await sendDraft({
          draft: { ...current, mode },
          userId,
          lookup: (id) => apiRequest<UploadAttempt>('/uploads/attempt', getToken, { headers: { 'Idempotency-Key': id } }),
          upload: async (id, uploadMode) =>
            invoke<string>('capture_upload', { id, mode: uploadMode, ...(await limits()) }),
          enqueue: (id) => processJob(getToken, id),
        });
        await invoke('capture_clear', { id: current.id });
        void queryClient.invalidateQueries({ queryKey: ['note-library'] });
        if (!mounted.current) return;
        setDraft(null);
        setReviewOpen(false);
        setConfirmDiscard(false);
        void navigate(`/notes/${encodeURIComponent(jobId)}/processing`);
      } catch (failure) {
        // The draft may have its mode fixed now; show it as it is.
        await loadDraft();
        if (mounted.current) setError(errorText(failure));
      }
    });
  };

  const save = () => {
    if (!draft) return;
    const id = draft.id;
    return exclusive('export', async () => {
      setError('');
      try {
        const saved = await invoke<boolean>('capture_export', { id });
        if (saved === true && mounted.current) beginClose('saved');
      } catch (failure) {
        if (mounted.current) setError(errorText(failure));
      }
    });
  };

  const discard = () => {
    if (!draft) return;
    const id = draft.id;
    return exclusive('discard', async () => {
      setError('');
      try {
        await invoke('capture_clear', { id });
        if (!mounted.current) return;
        setDraft(null);
        setReviewOpen(false);
        setConfirmDiscard(false);
      } catch (failure) {
        if (mounted.current) setError(errorText(failure));
      }
    });
  };

  const openSystemSettings = () => {
    const destination = /microphone/i.test(error) ? 'microphone' : 'system-audio';
    invoke('open_account_link', { destination }).catch((failure: unknown) => setError(errorText(failure)));
  };

  const recordAction = <RecordButton recording={recording} onRecord={() => void openRecorder()} />;
  const recordBanner = <RecordBanner onRecord={() => void openRecorder()} recording={recording} hasDraft={draft !== null} />;

  return (
    <>
      {children({ recordAction, recordBanner })}
      {noticeShown ? (
        <div
          role="status"
          className="fixed bottom-6 left-1/2 z-50 -translate-x-1/2 rounded-md bg-primary-ink px-4 py-2 text-sm font-medium text-white shadow-lg"
        >
          Audio saved
        </div>
      ) : null}
      <SetupDialog
        open={setupOpen}
        busy={busy}
        source={source}
        onSource={setSource}
        microphoneNeeded={microphoneNeeded}
        microphoneId={microphoneId}
        onMicrophone={setMicrophoneId}
        microphones={microphones.data}
        microphonesFailed={microphones.isError}
        microphoneDisconnected={microphoneDisconnected}
        phrase={sourceEntry.phrase}
        hintWaiting={hintWaiting}
        error={error}
        onOpenSystemSettings={openSystemSettings}
        onStart={() => void start()}
        onClose={() => setSetupOpen(false)}
      />
      {draft ? (
        <Modal
          open={reviewOpen}
          title="Review recording"
          closeLabel="Close recording review"
          closeDisabled={busy !== null || closing !== null}
          onClose={() => beginClose('close')}
          className={cn(closing !== null && 'recorder-review-leaving')}
        >
          <div className="flex flex-col gap-5">
            <AudioPlayer key={draft.id} src={draftAudioUrl(draft.id)} durationMs={draft.durationMs} />
            <fieldset disabled={busy !== null || draft.lockedMode !== null} className="flex flex-col gap-2">
              <legend className="mb-2 text-sm font-semibold text-primary-text">Note mode</legend>
              {NOTE_MODES.map((entry) => {
                const pressed = entry.key === effectiveMode;
                return (
                  <button
                    key={entry.key}
                    type="button"
                    aria-pressed={pressed}
                    onClick={() => setChosenMode(entry.key)}
                    className={cn(
                      'flex items-start gap-3 rounded-md border p-3 text-left transition-colors disabled:cursor-default disabled:opacity-60',
                      pressed
                        ? 'border-insight-action bg-soft-teal text-insight-strong'
                        : 'border-border bg-card text-primary-text hover:border-muted-text',
                    )}
                  >
                    <LineIcon name={entry.icon} size={18} className="mt-0.5" />
                    <span className="flex min-w-0 flex-1 flex-col">
                      <span className="text-sm font-semibold">{entry.label}</span>
                      <span className="text-xs text-secondary-text">{entry.description}</span>
                    </span>
                    {pressed ? <LineIcon name="check" className="mt-0.5 text-insight-action" /> : null}
                  </button>
                );
              })}
            </fieldset>
            {error || snapshot?.error ? (
              <Alert className="border-danger-border bg-danger-surface text-danger-text">{error || snapshot?.error}</Alert>
            ) : null}
            <div className="flex flex-wrap items-center justify-between gap-2">
              <Button variant="ghost" disabled={busy !== null} onClick={() => setConfirmDiscard((shown) => !shown)}>
                {confirmDiscard ? 'Keep recording' : 'Discard'}
              </Button>
              <div className="flex flex-wrap items-center gap-2">
                {confirmDiscard ? (
                  <Button
                    className="bg-danger hover:bg-danger-strong active:bg-danger-strong"
                    disabled={busy !== null}
                    onClick={() => void discard()}
                  >
                    Discard recording
                  </Button>
                ) : (
                  <>
                    <Button variant="secondary" disabled={busy !== null} onClick={() => void save()}>
                      {busy === 'export' ? 'Saving…' : 'Save audio'}
                    </Button>
                    <Button variant="teal" disabled={busy !== null} onClick={() => void send()}>
                      {busy === 'send' ? 'Sending…' : 'Create Note'}
                    </Button>
                  </>
                )}
              </div>
            </div>
          </div>
        </Modal>
      ) : null}
    </>
  );
}

interface SetupDialogProps {
  open: boolean;
  busy: Busy | null;
  source: Source;
  onSource: (source: Source) => void;
  microphoneNeeded: boolean;
  microphoneId: string;
  onMicrophone: (id: string) => void;
  microphones: MicrophoneDevice[] | undefined;
  microphonesFailed: boolean;
  microphoneDisconnected: boolean;
  phrase: string;
  hintWaiting: boolean;
  error: string;
  onOpenSystemSettings: () => void;
  onStart: () => void;
  onClose: () => void;
}

function SetupDialog({
  open,
  busy,
  source,
  onSource,
  microphoneNeeded,
  microphoneId,
  onMicrophone,
  microphones,
  microphonesFailed,
  microphoneDisconnected,
  phrase,
  hintWaiting,
  error,
  onOpenSystemSettings,
  onStart,
  onClose,
}: SetupDialogProps) {
  const selectId = useId();
  const sourceName = useId();
  const starting = busy === 'start';
  const listed = microphones ?? [];

  return (
    <Modal open={open} title="New recording" closeLabel="Close recording setup" closeDisabled={busy !== null} onClose={onClose}>
      <div className="flex flex-col gap-5">
        <fieldset disabled={busy !== null} className="flex flex-col gap-5">
          <fieldset className="flex flex-col gap-2">
            <legend className="mb-2 text-sm font-semibold text-primary-text">Audio source</legend>
            <div className="grid grid-cols-3 gap-2">
              {RECORDING_SOURCES.map((entry) => {
                const checked = entry.value === source;
                return (
                  <label
                    key={entry.value}
                    className={cn(
                      'relative flex cursor-pointer flex-col items-center gap-1.5 rounded-md border p-3 text-center text-xs font-medium has-[:focus-visible]:outline-2 has-[:focus-visible]:outline-insight-teal',
                      checked ? 'border-insight-action bg-soft-teal text-insight-strong' : 'border-border bg-card text-secondary-text',
                    )}
                  >
                    <input
                      type="radio"
                      name={sourceName}
                      value={entry.value}
                      checked={checked}
                      aria-label={entry.accessibleLabel}
                      onChange={() => onSource(entry.value)}
                      className="sr-only"
                    />
                    <LineIcon name={entry.value === 'system' ? 'system' : 'microphone'} size={18} />
                    <span aria-hidden="true">{entry.label}</span>
                  </label>
                );
              })}
            </div>
          </fieldset>
          {microphoneNeeded ? (
            <div className="flex flex-col gap-1.5">
              <label htmlFor={selectId} className="text-sm font-semibold text-primary-text">
                Microphone input
              </label>
              <select
                id={selectId}
                value={microphoneId}
                onChange={(event) => onMicrophone(event.currentTarget.value)}
                className="h-10 rounded-md border border-border bg-card px-3 text-sm text-primary-text focus-visible:outline-2 focus-visible:outline-insight-teal"
              >
                <option value="">System default</option>
                {microphoneDisconnected ? (
                  <option value={microphoneId} disabled>
                    Disconnected microphone
                  </option>
                ) : null}
                {listed.map((device) => (
                  <option key={device.id} value={device.id}>
                    {device.name}
                  </option>
                ))}
              </select>
              {microphoneDisconnected ? (
                <p className="text-xs text-warning-text">Reconnect the microphone or choose another input.</p>
              ) : null}
              {microphonesFailed ? (
                <p className="text-xs text-muted-text">Couldn’t list microphones. You can use the system default.</p>
              ) : null}
            </div>
          ) : null}
        </fieldset>
        {hintWaiting ? (
          <p role="status" className="text-xs text-secondary-text">
            Waiting for your sound server to start {phrase}…
          </p>
        ) : (
          <p className="text-xs text-muted-text">Quorvi records {phrase} through your sound server (PulseAudio or PipeWire).</p>
        )}
        {error ? (
          <Alert className="flex flex-col items-start gap-2 border-danger-border bg-danger-surface text-danger-text">
            <span>{error}</span>
            {error.includes('System Settings') ? (
              <Button variant="secondary" size="sm" onClick={onOpenSystemSettings}>
                Open System Settings
              </Button>
            ) : null}
          </Alert>
        ) : null}
        <div className="flex justify-end">
          <Button variant="teal" disabled={busy !== null || microphoneDisconnected} onClick={onStart}>
            {starting ? <LineIcon name="spinner" /> : <LineIcon name="record" />}
            {starting ? 'Starting…' : 'Start recording'}
          </Button>
        </div>
      </div>
    </Modal>
  );
}
