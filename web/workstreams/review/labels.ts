import { cleanDisplayText } from '../../notes/results/text';
import type { Candidate, Evidence, Explanation } from '../types';

// Words and groupings shared by the review lists, the item sources panel and the map.

export const FACT_TYPE_LABELS: Record<string, string> = {
  decision: 'Decision',
  task: 'Task',
  blocker: 'Blocker',
  owner: 'Owner',
  topic: 'Topic',
  open_question: 'Open question',
  commitment: 'Commitment',
  risk: 'Risk',
};

export const CANDIDATE_TYPE_LABELS: Record<string, string> = {
  repeated_fact: 'Seen in several notes',
  changed_fact: 'Newer note differs',
  resolved_blocker: 'Newer note suggests fixed',
  reopened_blocker: 'Blocker came back',
  changed_owner: 'New owner mentioned',
  changed_due_date: 'New date mentioned',
  changed_priority: 'New priority mentioned',
  repeated_customer_complaint: 'Complaint keeps coming up',
  topic_drift: 'Focus moved elsewhere',
  possible_conflict: 'Notes disagree',
  unresolved_loop: 'No resolution found yet',
};

export const MODE_LABELS: Record<string, string> = { meeting: 'Meeting', study: 'Study', general: 'General' };

/** A word the service may add later shows as itself, tidied. */
function fallbackWord(type: string, otherwise: string): string {
  const word = typeof type === 'string' ? type.replace(/_/g, ' ').trim() : '';
  return word ? word.charAt(0).toUpperCase() + word.slice(1) : otherwise;
}

export const factTypeLabel = (type: string) => FACT_TYPE_LABELS[type] ?? fallbackWord(type, 'Item');
export const candidateTypeLabel = (type: string) => CANDIDATE_TYPE_LABELS[type] ?? fallbackWord(type, 'Possible change');
export const modeLabel = (mode: string | undefined) => (mode && MODE_LABELS[mode]) || fallbackWord(mode ?? '', 'Note');

export function counted(n: number, word: string): string {
  return `${n} ${n === 1 ? word : `${word}s`}`;
}

export function shortDate(value: string | undefined | null): string {
  const time = value ? Date.parse(value) : NaN;
  if (Number.isNaN(time)) return '';
  return new Date(time).toLocaleDateString(undefined, { month: 'short', day: 'numeric', year: 'numeric' });
}

export const factTitle = (title: unknown) => cleanDisplayText(title, 'Item');
export const eventTitle = (title: unknown) => cleanDisplayText(title, 'Change');
export const candidateTitle = (title: unknown) => cleanDisplayText(title, 'Possible change');

export function normalizeSearch(value: unknown): string {
  return cleanDisplayText(value, '').toLowerCase().replace(/\s+/g, ' ').trim();
}

const LABEL_KINDS = [
  'Map item',
  'Bullet note',
  'Decision',
  'Action item',
  'Action',
  'Task',
  'Next step',
  'Blocker',
  'Question',
  'Topic',
  'General theme',
  'Theme',
  'Idea cluster',
  'Study concept',
  'Concept',
  'Definition',
  'Study guide',
  'Review checklist',
  'Key point',
  'Takeaway',
  'Summary',
  'Transcript(?: excerpt)?',
  'Excerpt',
];
const LABEL_SUFFIX = new RegExp(`\\s+-\\s+(?:${LABEL_KINDS.join('|')})(?:\\s*#?\\d+)?\\s*$`, 'i');

/** "Planning call - Action item 3" → "Planning call"; "Source" when nothing is left. */
export function cleanPassageLabel(label: unknown): string {
  const raw = typeof label === 'string' ? label : '';
  return cleanDisplayText(raw.replace(LABEL_SUFFIX, ''), 'Source');
}

export const collapse = (value: unknown) => (typeof value === 'string' ? value : '').replace(/\s+/g, ' ').trim();
const comparable = (value: unknown) => collapse(value).toLowerCase();

export interface PassageGroup {
  key: string;
  title: string;
  meta: string;
  passages: Evidence[];
}

/** Evidence grouped by file, by Note, or (tasks added here) by label, in order of first appearance. */
export function passageGroups(evidence: readonly Evidence[] | null | undefined): PassageGroup[] {
  const groups: PassageGroup[] = [];
  const byKey = new Map<string, PassageGroup>();
  for (const passage of Array.isArray(evidence) ? evidence : []) {
    if (!passage) continue;
    let key: string;
    let title: string;
    let meta: string;
    if (passage.file) {
      key = `file:${passage.file.id}`;
      title = cleanDisplayText(passage.file.title, 'Document');
      meta = 'Uploaded file';
    } else if (passage.sourceKind === 'user_task' || !passage.note) {
      const label = cleanDisplayText(passage.sourceLabel, '');
      key = `task:${label}`;
      title = 'Workstream task';
      meta = label || 'Added here';
    } else {
      title = cleanDisplayText(passage.note.title, 'Untitled note');
      key = `note:${JSON.stringify([title, passage.note.mode, passage.note.createdAt])}`;
      meta = [modeLabel(passage.note.mode), shortDate(passage.note.createdAt)].filter(Boolean).join(' · ');
    }
    let group = byKey.get(key);
    if (!group) {
      group = { key, title, meta, passages: [] };
      byKey.set(key, group);
      groups.push(group);
    }
    if (key.startsWith('note:')) {
      const stamp = timestampText(passage.timestampRef);
      const body = collapse(passage.sourceText);
      if (group.passages.some((p) => timestampText(p.timestampRef) === stamp && collapse(p.sourceText) === body)) continue;
    }
    group.passages.push(passage);
  }
  return groups;
}

export function timestampText(value: unknown): string {
  if (value === null || value === undefined) return '';
  if (typeof value === 'string') return value;
  if (typeof value === 'number') return String(value);
  return JSON.stringify(value);
}

type Citation = Explanation['citations'][number];

export function citationTitle(citation: Citation): string {
  return cleanDisplayText(citation.kind === 'file' ? citation.file?.title : citation.note?.title, '');
}

/** Either text holds the other, white space collapsed and case ignored. */
export function textsOverlap(a: unknown, b: unknown): boolean {
  const x = comparable(a);
  const y = comparable(b);
  if (x === '' || y === '') return false;
  return x.includes(y) || y.includes(x);
}

/** The group a citation points at, or -1. */
export function citedGroup(groups: readonly PassageGroup[], citation: Citation): number {
  const title = citationTitle(citation);
  return groups.findIndex((g) => g.title === title && g.passages.some((p) => textsOverlap(p.sourceText, citation.excerpt)));
}

export function candidateMatches(candidate: Candidate, query: string): boolean {
  return normalizeSearch(`${candidate.title} ${candidate.description ?? ''} ${candidateTypeLabel(candidate.type)}`).includes(query);
}
