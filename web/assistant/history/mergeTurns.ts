import type { Conversation, ConversationTurn } from '../types';

/**
 * Joins the turns of the open conversation with a fresh newest page and an
 * older page: each turn once (the first copy stays), in conversation order.
 */
export function mergeOlderTurns(open: Conversation, newest: Conversation, older: Conversation): Conversation {
  const seen = new Set<string>();
  const turns: ConversationTurn[] = [];
  for (const turn of [...open.turns, ...newest.turns, ...older.turns]) {
    if (seen.has(turn.id)) continue;
    seen.add(turn.id);
    turns.push(turn);
  }
  turns.sort((a, b) => a.ordinal - b.ordinal);
  return { ...newest, turns, nextTurnCursor: older.nextTurnCursor ?? null };
}

export function hasPendingTurn(conversation: Conversation | null): boolean {
  return conversation?.turns.some((turn) => turn.status === 'pending') ?? false;
}
