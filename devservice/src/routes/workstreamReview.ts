import type { ServiceState } from '../state.ts';
import { nextId, type StoredCandidate, type StoredProject } from './workstreamStore.ts';

// Demo review queue and history for a seeded Workstream: enough possible changes to page through
// (eight to a page), one of every kind, and a few accepted ones.

const KINDS: { type: string; title: string; description: string }[] = [
  { type: 'repeated_fact', title: 'The spring date keeps coming up', description: 'Three Notes repeat the May release date.' },
  { type: 'changed_fact', title: 'The beta size changed', description: 'A newer Note says 200 testers, not 50.' },
  { type: 'reopened_blocker', title: 'The export bug is back', description: 'The latest standup mentions the export failure again.' },
  { type: 'changed_due_date', title: 'The upgrade guide moved to next week', description: 'Ben asked for one more week.' },
  { type: 'changed_priority', title: 'Search filters became a must-have', description: 'Support escalated the filters request.' },
  { type: 'repeated_customer_complaint', title: 'Customers keep asking for offline mode', description: 'Four calls mention it.' },
  { type: 'topic_drift', title: 'The planning calls turned to hiring', description: 'The last two calls spent most of the time on the new role.' },
  { type: 'possible_conflict', title: 'Two Notes name different launch dates', description: 'The design review says May 12, the planning call May 19.' },
];

export function seedReview(state: ServiceState, project: StoredProject): void {
  const sources = project.sources.filter((s) => s.kind === 'note').map((s) => s.id);
  const pick = (i: number) => (sources.length ? [sources[i % sources.length]!, ...(i % 2 ? [sources[(i + 1) % sources.length]!] : [])] : []);
  const added: StoredCandidate[] = [];
  for (let i = 0; i < 16; i++) {
    const kind = KINDS[i % KINDS.length]!;
    added.push({
      id: nextId(state, 'cand'),
      type: kind.type,
      title: i < KINDS.length ? kind.title : `${kind.title} (follow-up)`,
      description: kind.description,
      sourceIds: [...new Set(pick(i))],
      status: 'unresolved',
    });
  }
  project.candidates.push(...added);
  const day = 86_400_000;
  project.changes.push(
    { id: nextId(state, 'chg'), title: 'The release moved to May 12', description: 'Accepted from the planning call.', occurredAt: new Date(Date.now() - 6 * day).toISOString(), sourceIds: pick(0) },
    { id: nextId(state, 'chg'), title: 'Ben owns the upgrade guide', description: 'Ana handed it over.', occurredAt: new Date(Date.now() - 9 * day).toISOString(), sourceIds: pick(1) },
    { id: nextId(state, 'chg'), title: 'Legal signed off the pricing page', description: '', occurredAt: new Date(Date.now() - 12 * day).toISOString(), sourceIds: pick(2) },
  );
}
