import type { AnswerCitation } from '../../assistant/markdown';
import type { WorkstreamCitation } from '../types';

/** How an investigation's or chat answer's sources are listed under it. */
export function toAnswerCitation(citation: WorkstreamCitation): AnswerCitation {
  switch (citation.kind) {
    case 'web':
      return {
        id: citation.id,
        kind: 'web',
        noteTitle: citation.title ?? '',
        noteMeta: 'Web',
        sourceTitle: citation.title ?? '',
        excerpt: citation.url ?? '',
      };
    case 'chat':
      return {
        id: citation.id,
        kind: 'chat',
        noteTitle: citation.conversationTitle ?? '',
        noteMeta: 'User-authored chat',
        sourceTitle: 'Earlier chat',
        excerpt: citation.excerpt ?? '',
      };
    case 'file':
      return {
        id: citation.id,
        kind: 'file',
        noteTitle: citation.file?.title ?? '',
        noteMeta: 'Uploaded file',
        sourceTitle: citation.file?.location || 'Document',
        excerpt: citation.excerpt ?? '',
      };
    default:
      return {
        id: citation.id,
        kind: citation.kind,
        noteTitle: citation.note?.title ?? '',
        noteMeta: 'Recorded Note',
        sourceTitle: citation.source?.title ?? '',
        excerpt: citation.excerpt ?? '',
      };
  }
}
