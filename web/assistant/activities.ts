import type { ActivityKey, ProgressScope } from './types';

export interface ProgressStep {
  label: string;
  detail: string;
  percent?: number;
}

const BASE_STEPS: Record<ActivityKey, ProgressStep> = {
  understanding: { label: 'Reading your question', detail: 'Making sure I understand what you’re asking.', percent: 18 },
  choosing_context: { label: 'Thinking', detail: 'Choosing the relevant Workstream context.', percent: 32 },
  searching: { label: 'Looking through this Workstream', detail: 'Finding the notes that match your question.', percent: 58 },
  searching_web: { label: 'Searching the web', detail: 'Checking current public sources.', percent: 68 },
  checking_sources: { label: 'Checking the sources', detail: 'Making sure the answer stays true to your notes.', percent: 82 },
  writing: {
    label: 'Working out the answer',
    detail: 'Drafting the response and checking it against the available notes.',
    percent: 94,
  },
  streaming: { label: 'Streaming the answer', detail: 'Revealing the source-checked answer.', percent: 97 },
};

const SCOPE_STEPS: Partial<Record<ProgressScope, Partial<Record<ActivityKey, Omit<ProgressStep, 'percent'>>>>> = {
  'single-note': {
    choosing_context: {
      label: 'Choosing this note context',
      detail: 'Selecting the parts of this note that fit your question.',
    },
    searching: { label: 'Searching this note', detail: 'Finding passages that match your question.' },
    writing: { label: 'Working out the answer', detail: 'Drafting the response and checking it against this note.' },
  },
  library: {
    choosing_context: {
      label: 'Choosing the notes to search',
      detail: 'Selecting the relevant notes in your current scope.',
    },
    searching: { label: 'Searching your notes', detail: 'Finding passages that match your question.' },
    writing: { label: 'Working out the answer', detail: 'Drafting the response and checking it against your notes.' },
  },
};

export const THINKING_STEP: ProgressStep = { label: 'Thinking', detail: 'Working on your question.' };

export const ACTIVITY_KEYS = Object.keys(BASE_STEPS) as ActivityKey[];

export function progressStep(scope: ProgressScope, key: ActivityKey): ProgressStep {
  const base = BASE_STEPS[key];
  const replaced = SCOPE_STEPS[scope]?.[key];
  return replaced ? { ...replaced, percent: base.percent } : base;
}

export function progressSteps(scope: ProgressScope): Record<ActivityKey, ProgressStep> {
  return Object.fromEntries(ACTIVITY_KEYS.map((key) => [key, progressStep(scope, key)])) as Record<
    ActivityKey,
    ProgressStep
  >;
}

const PHASES: Record<string, ActivityKey> = {
  understanding: 'understanding',
  'understanding your question': 'understanding',
  'reading your question': 'understanding',
  choosing_context: 'choosing_context',
  'choosing the relevant context': 'choosing_context',
  searching: 'searching',
  'checking this note': 'searching',
  'checking your notes': 'searching',
  'checking this workstream': 'searching',
  searching_web: 'searching_web',
  'searching the web': 'searching_web',
  checking_sources: 'checking_sources',
  'checking the sources': 'checking_sources',
  writing: 'writing',
  'writing an answer': 'writing',
  'writing the answer': 'writing',
  streaming: 'streaming',
  'streaming the answer': 'streaming',
};

export function activityToPhase(activity: string): ActivityKey {
  return PHASES[activity.trim().toLowerCase()] ?? 'writing';
}
