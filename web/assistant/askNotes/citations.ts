import { modeLabel, noteMeta, noteTitle, UNTITLED } from '../../notes/library/cardText';
import { cleanDisplayText } from '../../notes/results/text';
import type { AnswerCitation } from '../markdown';
import type { ServiceCitation } from '../types';

function text(value: unknown): string {
  return typeof value === 'string' ? value : '';
}

function objectOf(value: unknown): Record<string, unknown> {
  return typeof value === 'object' && value !== null ? (value as Record<string, unknown>) : {};
}

function isWeb(citation: ServiceCitation): boolean {
  return citation.kind === 'web' || citation.type === 'web';
}

/** A library answer's citation as the answer block shows it. */
export function libraryCitation(citation: ServiceCitation, index: number): AnswerCitation {
  const id = text(citation.id) || `citation-${index + 1}`;
  if (isWeb(citation)) {
    const title = text(citation.title).trim() || 'Web source';
    return { id, noteMeta: 'Web', sourceTitle: title, sourceTypeLabel: 'Web source', excerpt: text(citation.url) };
  }
  const note = objectOf(citation.note);
  const source = objectOf(citation.source);
  const sourceTitle = text(source.title).trim() || 'Source';
  const mode = text(note.mode);
  const createdAt = text(note.createdAt);
  const meta =
    mode && createdAt && !Number.isNaN(new Date(createdAt).getTime())
      ? noteMeta({ mode: mode as never, createdAt })
      : mode
        ? modeLabel(mode)
        : undefined;
  return {
    id,
    noteId: text(note.id) || text(citation.jobId) || undefined,
    noteTitle: cleanDisplayText(text(note.title), UNTITLED),
    noteMeta: meta,
    sourceTitle,
    sourceTypeLabel: source.type === 'source' ? 'Attached source' : sourceTitle,
    excerpt: text(citation.excerpt),
  };
}

export function libraryCitations(citations: ServiceCitation[] | undefined): AnswerCitation[] {
  return (citations ?? []).map(libraryCitation);
}

export { noteMeta, noteTitle };
