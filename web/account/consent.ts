import { apiRequest, type TokenGetter } from '../api';

export interface AiConsent {
  aiConsent: { version: string; allowed: boolean | null };
  disclosure: { title?: string; description: string; details: string; privacyUrl: string };
}

export const AI_CONSENT_ROOT = 'ai-consent';
export const AI_CONSENT_STALE_MS = 30_000;

export function aiConsentQueryKey(userId: string | undefined) {
  return [AI_CONSENT_ROOT, userId] as const;
}

export function getAiConsent(getToken: TokenGetter): Promise<AiConsent> {
  return apiRequest<AiConsent>('/account/ai-consent', getToken);
}

export function setAiConsent(getToken: TokenGetter, version: string, allowed: boolean): Promise<AiConsent> {
  return apiRequest<AiConsent>('/account/ai-consent', getToken, {
    method: 'PUT',
    headers: { 'Content-Type': 'application/json' },
    body: JSON.stringify({ version, allowed }),
  });
}
