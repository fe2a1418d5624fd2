import { ServiceError } from './errors.ts';
import { isPlainObject } from './http.ts';
import { scenarioValue } from './scenario.ts';
import { defineStore, type ServiceState } from './state.ts';

// Each user's AI-processing choice: true (allowed), false (not allowed) or null (not decided yet).
// Until a user saves a choice, the scenario's `aiConsent.allowed` is the choice they start with.

const consentStore = defineStore('billing.aiConsent', () => new Map<string, boolean | null>());

export function aiConsentChoice(state: ServiceState, userId: string): boolean | null {
  const choices = state.get(consentStore);
  if (choices.has(userId)) return choices.get(userId)!;
  const shape = scenarioValue(state, 'aiConsent');
  const allowed = isPlainObject(shape) ? shape.allowed : undefined;
  return typeof allowed === 'boolean' ? allowed : null;
}

export function setAiConsentChoice(state: ServiceState, userId: string, allowed: boolean): void {
  state.get(consentStore).set(userId, allowed);
}

export const AI_CONSENT_REQUIRED_MESSAGE = 'AI processing is off. Turn it on from the Account page to create Notes.';

// Uploads and job starts are refused while the user has said no to AI processing; an
// undecided user is asked by the app and is not refused here.
// `mark` sees the refusal before it is thrown (the upload log notes its status).
export function requireAiConsent(
  state: ServiceState,
  userId: string,
  mark: (error: ServiceError) => ServiceError = (error) => error,
): void {
  if (aiConsentChoice(state, userId) === false) {
    throw mark(new ServiceError(403, 'AI_CONSENT_REQUIRED', AI_CONSENT_REQUIRED_MESSAGE));
  }
}
