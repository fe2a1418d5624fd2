import type { AnswerCitation } from '../../assistant/markdown';
import type { ServiceCitation } from '../../assistant/types';
import { cleanDisplayText } from '../results/text';

export const SOURCE_KIND_LABELS: Record<string, string> = {
  transcript: 'Transcript',
  summary: 'Summary',
  actions: 'Action items',
  study: 'Study notes',
  general: 'General notes',
  mind_map: 'Mind map',
  source: 'Attached source',
};

function text(value: unknown): string {
  return typeof value === 'string' ? value : '';
}

function objectOf(value: unknown): Record<string, unknown> {
  return typeof value === 'object' && value !== null ? (value as Record<string, unknown>) : {};
}

function kindLabel(kind: string): string {
  return Object.hasOwn(SOURCE_KIND_LABELS, kind) ? SOURCE_KIND_LABELS[kind]! : kind;
}

/** A note answer's citation as the answer block shows it. */
export function noteCitation(citation: ServiceCitation, index: number): AnswerCitation {
  const id = text(citation.id) || `citation-${index + 1}`;
  if (citation.kind === 'web' || citation.type === 'web') {
    return { id, noteMeta: 'Web', sourceTypeLabel: 'Web source', sourceTitle: text(citation.title), excerpt: text(citation.url) };
  }
  const note = objectOf(citation.note);
  const source = objectOf(citation.source);
  const kind = text(source.kind) || text(source.type);
  const label = kindLabel(kind);
  let sourceTitle = text(source.title).trim();
  if (sourceTitle === '') {
    sourceTitle =
      kind === 'source' ? text(source.label).replace(/^source:\s*/i, '').trim() || 'Attached source' : label;
  }
  return {
    id,
    noteId: text(note.id) || text(citation.jobId) || undefined,
    noteTitle: cleanDisplayText(text(note.title), 'Untitled note'),
    noteMeta: label || undefined,
    sourceTypeLabel: label || undefined,
    sourceTitle,
    excerpt: text(citation.excerpt),
  };
}

export function noteCitations(citations: ServiceCitation[] | undefined): AnswerCitation[] {
  return (citations ?? []).map(noteCitation);
}
