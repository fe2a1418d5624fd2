import { useRef, useState, type CSSProperties, type ReactNode } from 'react';
import { Button, cn } from '../kit';
import { formatDuration } from './format';
import { LineIcon } from './LineIcon';

export const RECORDING_UNAVAILABLE_TEXT = 'Recording unavailable';

export interface AudioPlayerProps {
  src?: string | null;
  durationMs?: number | null;
  /** Gives the address to play at the moment of playing (for addresses that expire). */
  resolveSource?: () => Promise<string | null | undefined> | string | null | undefined;
  crossOrigin?: '' | 'anonymous' | 'use-credentials';
  preload?: 'none' | 'metadata' | 'auto';
  unavailable?: boolean;
  footer?: ReactNode;
  className?: string;
}

/** The media element's length when it knows one, else the length it was given, else none (0). */
export function playerDuration(mediaDuration: number, durationMs: number | null | undefined): number {
  if (Number.isFinite(mediaDuration) && mediaDuration > 0) return mediaDuration;
  if (typeof durationMs === 'number' && Number.isFinite(durationMs) && durationMs > 0) return durationMs / 1000;
  return 0;
}

/** Where the slider's filled part ends, for a position within a duration. */
export function sliderFill(position: number, duration: number): string {
  const x = duration > 0 ? Math.min(1, Math.max(0, position / duration)) : 0;
  return `calc(${x} * (100% - 14px) + 7px)`;
}

export function AudioPlayer({
  src,
  durationMs,
  resolveSource,
  crossOrigin,
  preload = 'metadata',
  unavailable = false,
  footer,
  className,
}: AudioPlayerProps) {
  const audio = useRef<HTMLAudioElement>(null);
  // The address last set on the element, as given (the element reports it resolved).
  const loaded = useRef<string | null>(resolveSource ? null : (src ?? null));
  const holding = useRef(false);
  const [playing, setPlaying] = useState(false);
  const [waiting, setWaiting] = useState(false);
  const [failed, setFailed] = useState(false);
  const [position, setPosition] = useState(0);
  const [mediaDuration, setMediaDuration] = useState(Number.NaN);

  const duration = playerDuration(mediaDuration, durationMs);
  const hasDuration = duration > 0;
  const readDuration = () => setMediaDuration(audio.current?.duration ?? Number.NaN);
  const notWaiting = () => {
    setWaiting(false);
    readDuration();
  };
  const fail = () => {
    setFailed(true);
    setPlaying(false);
    setWaiting(false);
  };

  const togglePlay = async () => {
    const element = audio.current;
    if (!element) return;
    if (playing) {
      element.pause();
      return;
    }
    setWaiting(true);
    try {
      const url = resolveSource ? await resolveSource() : src;
      if (!url) throw new Error(RECORDING_UNAVAILABLE_TEXT);
      if (loaded.current !== url) {
        element.src = url;
        loaded.current = url;
        // A new address starts at 0; keep a place the user chose before the first play.
        if (position > 0) element.currentTime = position;
      }
      await element.play();
      setWaiting(false);
    } catch {
      fail();
    }
  };

  const restart = () => {
    const element = audio.current;
    if (!element) return;
    element.currentTime = 0;
    setPosition(0);
    if (playing) element.play().catch(fail);
  };

  const seek = (value: number) => {
    const element = audio.current;
    if (!element || !Number.isFinite(value)) return;
    element.currentTime = value;
    setPosition(value);
  };

  const cannotPlay = unavailable || failed || (!src && !resolveSource);
  const shown = hasDuration ? Math.min(position, duration) : 0;
  const trackStyle = {
    background: `linear-gradient(to right, var(--color-insight-action) ${sliderFill(shown, duration)}, var(--color-soft-surface) 0)`,
  } as CSSProperties;

  return (
    <div className={cn('flex flex-col gap-3 rounded-lg border border-border bg-card p-4', className)}>
      <audio
        ref={audio}
        src={resolveSource ? undefined : (src ?? undefined)}
        preload={preload}
        crossOrigin={crossOrigin}
        onTimeUpdate={() => {
          if (!holding.current) setPosition(audio.current?.currentTime ?? 0);
        }}
        onDurationChange={readDuration}
        onLoadedMetadata={readDuration}
        onPlay={() => {
          setPlaying(true);
          setWaiting(false);
          setFailed(false);
        }}
        onPause={() => {
          setPlaying(false);
          setWaiting(false);
        }}
        onEnded={() => {
          setPlaying(false);
          setWaiting(false);
        }}
        onWaiting={() => setWaiting(true)}
        onPlaying={notWaiting}
        onLoadedData={notWaiting}
        onCanPlay={notWaiting}
        onCanPlayThrough={notWaiting}
        onSeeked={notWaiting}
        onSuspend={notWaiting}
        onError={fail}
      />
      <div className="flex items-center justify-between gap-3">
        <span className="text-sm font-semibold text-primary-text">Recording</span>
        <span className="text-xs tabular-nums text-muted-text">
          {formatDuration(position)} / {hasDuration ? formatDuration(duration) : '—'}
        </span>
      </div>
      <div className="flex items-center gap-2">
        <Button
          variant="secondary"
          size="icon"
          aria-label={playing ? 'Pause recording' : 'Play recording'}
          title={playing ? 'Pause recording' : 'Play recording'}
          disabled={cannotPlay}
          onClick={() => void togglePlay()}
        >
          <LineIcon name={waiting ? 'spinner' : playing ? 'pause' : 'play'} />
        </Button>
        <Button
          variant="ghost"
          size="icon"
          aria-label="Restart recording"
          title="Restart recording"
          disabled={!hasDuration}
          onClick={restart}
        >
          <LineIcon name="restart" />
        </Button>
        <input
          type="range"
          aria-label="Recording position"
          min={0}
          max={hasDuration ? duration : 0}
          step="any"
          value={shown}
          disabled={!hasDuration}
          style={trackStyle}
          className="audio-player-slider h-1.5 min-w-0 flex-1 cursor-pointer appearance-none rounded-full disabled:cursor-default disabled:opacity-50"
          onPointerDown={() => {
            holding.current = true;
          }}
          onPointerUp={() => {
            holding.current = false;
          }}
          onPointerCancel={() => {
            holding.current = false;
          }}
          onChange={(event) => seek(Number(event.currentTarget.value))}
        />
      </div>
      {unavailable || failed ? (
        <p className="text-xs text-muted-text">{RECORDING_UNAVAILABLE_TEXT}</p>
      ) : (
        footer
      )}
    </div>
  );
}
