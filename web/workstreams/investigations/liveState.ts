import type { StreamEvent } from '../../api';

/** What the event stream has delivered of one attempt of an investigation. */
export interface LiveInvestigation {
  attempt: number | null;
  text: string;
  reasoning: string;
  activity: string | null;
  sequence: number;
  error: string | null;
}

export function initialLive(attempt: number | null = null): LiveInvestigation {
  return { attempt, text: '', reasoning: '', activity: null, sequence: 0, error: null };
}

const ACTIVITY_LABELS: Record<string, string> = {
  understanding: 'Understanding your question',
  choosing_context: 'Choosing context',
  searching: 'Investigating your notes',
  searching_web: 'Checking the web',
  writing: 'Writing the answer',
  streaming: 'Writing the answer',
  checking: 'Checking source references',
  checking_sources: 'Checking source references',
};

export function activityLabel(activity: string | null | undefined): string {
  return (activity && ACTIVITY_LABELS[activity]) || 'Thinking';
}

function field(data: unknown, name: string): unknown {
  return typeof data === 'object' && data !== null ? (data as Record<string, unknown>)[name] : undefined;
}

function text(data: unknown, name: string): string | undefined {
  const value = field(data, name);
  return typeof value === 'string' ? value : undefined;
}

/**
 * Applies one stream event (other than "complete"). An event is taken only
 * when its sequence number is above the last one applied, so the replay after
 * a reconnection and events without a number change nothing.
 */
export function applyInvestigationEvent(live: LiveInvestigation, event: StreamEvent): LiveInvestigation {
  const number = field(event.data, 'sequence');
  const sequence = typeof number === 'number' && Number.isFinite(number) ? number : live.sequence;
  if (sequence <= live.sequence) return live;
  const next = { ...live, sequence };
  switch (event.event) {
    case 'reset':
      return { ...next, text: '', reasoning: '', activity: null, error: null };
    case 'delta': {
      const piece = text(event.data, 'text');
      return piece === undefined ? next : { ...next, text: live.text + piece };
    }
    case 'reasoning': {
      const piece = text(event.data, 'text');
      return piece === undefined ? next : { ...next, reasoning: live.reasoning + piece };
    }
    case 'status': {
      const activity = text(event.data, 'activity');
      return activity === undefined ? next : { ...next, activity };
    }
    case 'error': {
      const message = text(event.data, 'message');
      return message === undefined ? next : { ...next, error: message };
    }
    default:
      return next;
  }
}
