// The search hit a shared Note was opened from, handed from the shared
// library to the shared Note page for the rest of the browser session.

export const SHARED_NOTE_PASSAGE_KEY = 'quorvi.sharedNotePassage';

export interface SharedPassageMatch {
  section: string;
  excerpt: string;
  text: string;
  ranges: { start: number; end: number }[];
  fingerprint: string;
}

export interface SharedNotePassage<M = SharedPassageMatch> {
  token: string;
  userId: string;
  match: M;
  updatedAt: string;
}

function storage(): Storage | null {
  try {
    return typeof window === 'undefined' ? null : window.sessionStorage;
  } catch {
    return null;
  }
}

export function writeSharedNotePassage<M = SharedPassageMatch>(passage: SharedNotePassage<M>): void {
  try {
    storage()?.setItem(SHARED_NOTE_PASSAGE_KEY, JSON.stringify(passage));
  } catch {
    // Storage refused: the shared Note simply opens at its top.
  }
}

export function clearSharedNotePassage(): void {
  try {
    storage()?.removeItem(SHARED_NOTE_PASSAGE_KEY);
  } catch {
    // Nothing stored that could be read either.
  }
}

/**
 * The stored passage, or null when there is none or it is malformed. Given a
 * token and user, only a passage written for that Note and that user counts.
 */
export function readSharedNotePassage<M = SharedPassageMatch>(
  expected: { token?: string; userId?: string | null } = {},
): SharedNotePassage<M> | null {
  let value: unknown;
  try {
    const text = storage()?.getItem(SHARED_NOTE_PASSAGE_KEY);
    if (!text) return null;
    value = JSON.parse(text);
  } catch {
    return null;
  }
  if (!value || typeof value !== 'object') return null;
  const record = value as Record<string, unknown>;
  if (typeof record.token !== 'string' || typeof record.userId !== 'string') return null;
  if (typeof record.updatedAt !== 'string') return null;
  if (!record.match || typeof record.match !== 'object') return null;
  if (expected.token !== undefined && record.token !== expected.token) return null;
  if (expected.userId !== undefined && record.userId !== expected.userId) return null;
  return record as unknown as SharedNotePassage<M>;
}
