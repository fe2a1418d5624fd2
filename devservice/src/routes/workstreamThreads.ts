import type { ServiceState } from '../state.ts';
import { nextId, type StoredProject } from './workstreamStore.ts';

// Demo threads for a seeded Workstream: a few of the user's own, one of them done, and one that
// holds more items than the reader lists at first.

export function seedThreads(state: ServiceState, project: StoredProject): void {
  const user = (name: string, summary: string, status: 'active' | 'settled' = 'active') => {
    const thread = { id: nextId(state, 'thr'), name, summary, status, isSystem: false, byUser: true };
    project.threads.push(thread);
    return thread;
  };
  const checklist = user('Release checklist', 'Everything that has to be true before the release goes out.');
  user('Pricing page', 'The new prices, their legal review and the page itself.');
  user('Beta programme', 'Who tests the release and what they reported.', 'settled');
  user('Launch marketing', 'Announcements, the blog post and the second review.');
  // The checklist gathers the decisions, tasks and commitments, more than a dozen of them.
  for (const fact of project.facts) {
    if (fact.type === 'decision' || fact.type === 'task' || fact.type === 'commitment' || fact.type === 'risk') fact.threadId = checklist.id;
  }
}
