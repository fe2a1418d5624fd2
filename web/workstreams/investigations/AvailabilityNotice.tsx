import { CloudOff } from 'lucide-react';

export interface AvailabilityNoticeProps {
  /** Plural noun of what is waiting, e.g. "Investigations". */
  subject: string;
  availability: string;
  queued: boolean;
}

export function availabilityTexts(subject: string, availability: string, queued: boolean): { title: string; text: string } {
  const unavailable = availability === 'unavailable';
  return {
    title: unavailable ? `${subject} are temporarily unavailable.` : 'Unable to check progress right now.',
    text: unavailable
      ? queued
        ? 'Your request is saved and will resume when the service returns.'
        : 'Your request is saved. We’re checking its final status.'
      : 'Your request is saved. We’ll keep checking for updates.',
  };
}

export function AvailabilityNotice({ subject, availability, queued }: AvailabilityNoticeProps) {
  const { title, text } = availabilityTexts(subject, availability, queued);
  return (
    <div role="status" className="flex items-start gap-2.5 rounded-lg border border-warning/40 bg-warning-surface px-3.5 py-3 text-sm">
      <CloudOff aria-hidden="true" className="mt-0.5 size-4 shrink-0 text-warning-text" />
      <div>
        <p className="font-medium text-warning-text">{title}</p>
        <p className="text-secondary-text">{text}</p>
      </div>
    </div>
  );
}
