import type { NoteResult } from '../results/types';
import type { Job } from '../types';

export function testJob(over: Partial<Job> = {}): Job {
  return {
    id: 'job_1',
    mode: 'meeting',
    status: 'completed',
    inputType: 'audio',
    title: 'Launch sync',
    createdAt: '2026-01-01T10:00:00.000Z',
    updatedAt: '2026-01-02T10:00:00.000Z',
    errorMessage: null,
    ...over,
  };
}

/** Typed also as a plain record, the form the fake service answers with. */
export function testResult(job: Partial<Job> = {}): NoteResult & Record<string, unknown> {
  return {
    job: testJob(job),
    summary: {
      title: 'Launch readiness sync',
      summary: 'The launch stays on March 18.',
      summaryEmphasis: [],
      keyTopics: [],
      bulletNotes: [],
      takeawayEmphasis: [],
    },
    transcript: { fullText: 'We keep the date.\nPriya runs the dry run.', namedText: null },
    mindMap: { nodes: [], edges: [] },
    tasks: [],
    actions: { decisions: [], blockers: [] },
  } as NoteResult & Record<string, unknown>;
}
