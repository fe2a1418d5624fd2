import { useState } from 'react';
import { Button } from '../kit';
import { LineIcon } from './LineIcon';

export interface RecordBannerProps {
  onRecord: () => void;
  recording: boolean;
  hasDraft: boolean;
}

function buttonText(recording: boolean, hasDraft: boolean): string {
  if (recording) return 'Recording controls';
  if (hasDraft) return 'Review recording';
  return 'Record audio';
}

/** The home screen's record banner. */
export function RecordBanner({ onRecord, recording, hasDraft }: RecordBannerProps) {
  // Remounting the pulses restarts their animation.
  const [pulse, setPulse] = useState(0);
  const idle = !recording && !hasDraft;
  const replay = () => setPulse((n) => n + 1);

  const button = (
    <Button
      variant="teal"
      onClick={onRecord}
      onPointerEnter={idle ? replay : undefined}
      onFocus={
        idle
          ? (event) => {
              if (event.currentTarget.matches(':focus-visible')) replay();
            }
          : undefined
      }
    >
      <LineIcon name="record" />
      {buttonText(recording, hasDraft)}
    </Button>
  );

  if (!idle) {
    const heading = recording ? 'Recording in progress' : 'Recording ready to review';
    return (
      <section aria-label={heading} className="flex flex-wrap items-center justify-between gap-4 rounded-lg border border-insight-border bg-soft-teal p-5">
        <h2 className="text-base font-semibold text-insight-strong">{heading}</h2>
        {button}
      </section>
    );
  }

  return (
    <section aria-label="Record audio" className="flex flex-col gap-4 rounded-lg border border-border bg-card p-5">
      <div className="flex items-center gap-3 text-sm text-secondary-text">
        <span className="flex items-center gap-1.5 whitespace-nowrap">
          <LineIcon name="microphone" /> Microphone
        </span>
        <div className="record-banner-line min-w-12 flex-1" aria-hidden="true">
          <span key={`left-${pulse}`} className="record-banner-pulse" data-side="left" />
          <span key={`right-${pulse}`} className="record-banner-pulse" data-side="right" />
        </div>
        <span className="flex items-center gap-1.5 whitespace-nowrap">
          <LineIcon name="system" /> System audio
        </span>
      </div>
      <div>{button}</div>
    </section>
  );
}
