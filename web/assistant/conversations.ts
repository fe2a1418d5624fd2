import { apiRequest, type TokenGetter } from '../api';
import type { Conversation, ConversationList } from './types';

export interface ConversationFilters {
  scope: string;
  jobId?: string | null;
  projectId?: string | null;
  threadId?: string | null;
  cursor?: string | null;
  sharedNoteToken?: string | null;
}

export function conversationsPath(filters: ConversationFilters): string {
  const query = new URLSearchParams({ scope: filters.scope });
  for (const name of ['jobId', 'projectId', 'threadId', 'cursor', 'sharedNoteToken'] as const) {
    const value = filters[name];
    if (value) query.set(name, value);
  }
  return `/assistant/conversations?${query.toString()}`;
}

export function listConversations(getToken: TokenGetter, filters: ConversationFilters, signal?: AbortSignal) {
  return apiRequest<ConversationList>(conversationsPath(filters), getToken, { signal });
}

export interface TurnPage {
  turnCursor?: string | null;
  turnLimit?: number;
}

export function conversationPath(conversationId: string, page: TurnPage = {}): string {
  const query = new URLSearchParams();
  if (page.turnCursor) query.set('turnCursor', page.turnCursor);
  if (page.turnLimit !== undefined) query.set('turnLimit', String(page.turnLimit));
  const search = query.toString();
  return `/assistant/conversations/${encodeURIComponent(conversationId)}${search ? `?${search}` : ''}`;
}

export async function getConversation(
  getToken: TokenGetter,
  conversationId: string,
  page: TurnPage = {},
  signal?: AbortSignal,
): Promise<Conversation> {
  const reply = await apiRequest<{ conversation: Conversation }>(conversationPath(conversationId, page), getToken, {
    signal,
  });
  return reply.conversation;
}

export async function deleteConversation(getToken: TokenGetter, conversationId: string): Promise<void> {
  await apiRequest(`/assistant/conversations/${encodeURIComponent(conversationId)}`, getToken, { method: 'DELETE' });
}
