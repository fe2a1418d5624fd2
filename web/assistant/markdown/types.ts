import type { InteractiveContent } from '../../visuals/types';

export interface AnswerCitation {
  id: string;
  sourceTitle: string;
  excerpt: string;
  noteTitle?: string;
  noteId?: string;
  noteMeta?: string;
  sourceTypeLabel?: string;
  // "chat" marks context carried over from an earlier chat.
  kind?: string;
}

export interface AnswerSegment {
  markdown: string;
  citationIds: string[];
  interactive?: InteractiveContent | null;
}
