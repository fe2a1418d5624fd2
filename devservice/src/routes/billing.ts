import { folderLimit, folderUsage } from './library.ts';
import { requireUser } from '../auth.ts';
import { aiConsentChoice, setAiConsentChoice } from '../consent.ts';
import { ServiceError, badRequest } from '../errors.ts';
import { isPlainObject, json, type RouteRequest } from '../http.ts';
import { route } from '../router.ts';
import { mergeInto, scenarioValue } from '../scenario.ts';
import type { RouteModule } from '../service.ts';
import type { ServiceState } from '../state.ts';

// The plan record and the AI-processing choice of each user.
// Scenario switches (POST /__test/scenario) shape them for tests:
//   billing:   merged over the default record's "billing", e.g. {"usage": {"notes": {"used": 4}}};
//              a meter's limit "unlimited" answers null (a null would only remove the key in the merge)
//   aiConsent: {"allowed": true | false | null}, the choice a user starts with (null: undecided)

export const AI_CONSENT_VERSION = 'ai-processing-2025-01';

interface Meter {
  used: number;
  limit: number | null;
  remaining: number;
}

// An unlimited meter reports a remainder no screen will run out of.
const UNLIMITED_REMAINING = 1_000_000;

function remainingOf(used: number, limit: number | null): number {
  return limit === null ? UNLIMITED_REMAINING : Math.max(0, limit - used);
}

function meter(used: number, limit: number | null): Meter {
  return { used, limit, remaining: remainingOf(used, limit) };
}

function defaultBilling(): Record<string, unknown> {
  return {
    account: { plan: 'free' },
    capabilities: {
      maxRecordingMinutes: 120,
      deepReasoning: false,
      documentCreditsPerPdfPage: 1,
      documentTextTokensPerCredit: 4000,
      maxDocumentBytes: 25 * 1024 * 1024,
      maxPdfPages: 200,
      sourcesPerNote: 5,
      sourcesPerWorkstream: 20,
    },
    usage: {
      audioMinutes: meter(12, 300),
      notes: meter(3, 30),
      assistantAnswers: meter(5, 100),
      documentCredits: meter(0, 50),
      fullNotesCredits: meter(0, 10),
      workstreamBuilds: meter(0, 5),
      folders: meter(1, 10),
      deepReasoningAnswers: { remaining: 0 },
    },
  };
}

// A meter shaped by a scenario keeps "remaining" consistent with its numbers.
function settleMeters(usage: unknown): void {
  if (!isPlainObject(usage)) return;
  for (const value of Object.values(usage)) {
    if (!isPlainObject(value) || typeof value.used !== 'number') continue;
    // Anything but a number ("unlimited" in a scenario) is an unlimited meter.
    const limit = typeof value.limit === 'number' ? value.limit : null;
    value.limit = limit;
    value.remaining = remainingOf(value.used, limit);
  }
}

async function billingMe(req: RouteRequest) {
  const { userId } = await requireUser(req);
  const shape = scenarioValue(req.state, 'billing');
  const billing = isPlainObject(shape) ? mergeInto(defaultBilling(), shape) : defaultBilling();
  // The folder meter counts the user's real folders unless a scenario fixed its numbers.
  const shapedUsage = isPlainObject(shape) && isPlainObject(shape.usage) ? shape.usage : undefined;
  if (!(shapedUsage && isPlainObject(shapedUsage.folders) && typeof shapedUsage.folders.used === 'number')) {
    const usage = billing.usage as Record<string, unknown>;
    usage.folders = meter(folderUsage(req.state, userId), folderLimit(req.state));
  }
  settleMeters(billing.usage);
  return json({ billing });
}

function consentRecord(allowed: boolean | null) {
  return {
    aiConsent: { version: AI_CONSENT_VERSION, allowed },
    disclosure: {
      title: 'Allow AI processing?',
      description:
        'Quorvi uses AI to turn your recordings, documents and texts into Notes, answers and Workstreams.',
      details:
        'Your content is processed only for the features you use and is not used to train models. You can change this choice on the Account page at any time.',
      privacyUrl: 'http://127.0.0.1:4000/privacy',
    },
  };
}

async function getConsent(req: RouteRequest) {
  const { userId } = await requireUser(req);
  return json(consentRecord(aiConsentChoice(req.state, userId)));
}

async function putConsent(req: RouteRequest) {
  const { userId } = await requireUser(req);
  const body = await req.jsonObject();
  if (typeof body.version !== 'string' || body.version === '') {
    throw badRequest('version must be the disclosure version the choice refers to.', { field: 'version' });
  }
  if (typeof body.allowed !== 'boolean') {
    throw badRequest('allowed must be true or false.', { field: 'allowed' });
  }
  if (body.version !== AI_CONSENT_VERSION) {
    throw new ServiceError(409, 'AI_CONSENT_VERSION_CHANGED', 'The privacy disclosure has changed. Review it again.', {
      version: AI_CONSENT_VERSION,
    });
  }
  setAiConsentChoice(req.state, userId, body.allowed);
  return json(consentRecord(body.allowed));
}

export const billing: RouteModule = {
  routes: [
    route('GET', '/billing/me', billingMe),
    route('GET', '/account/ai-consent', getConsent),
    route('PUT', '/account/ai-consent', putConsent),
  ],
};

/** Whether the user allowed AI processing; the AI features refuse without it. */
export function aiConsentAllowed(state: ServiceState, userId: string): boolean {
  return aiConsentChoice(state, userId) === true;
}
