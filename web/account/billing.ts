import { useQuery } from '@tanstack/react-query';
import { apiRequest, type TokenGetter } from '../api';
import { useQuorviAuth } from '../auth';
import { BILLING_ROOT } from '../auth/useDesktopAuth';

export interface UsageMeter {
  used: number;
  /** null: unlimited. */
  limit: number | null;
  remaining: number;
}

export interface BillingRecord {
  billing: {
    account: { plan: string };
    capabilities: {
      maxRecordingMinutes: number;
      deepReasoning: boolean;
      documentCreditsPerPdfPage: number;
      documentTextTokensPerCredit: number;
      maxDocumentBytes: number;
      maxPdfPages: number;
      sourcesPerNote: number;
      sourcesPerWorkstream: number;
    };
    usage: {
      audioMinutes: UsageMeter;
      notes: UsageMeter;
      assistantAnswers: UsageMeter;
      documentCredits: UsageMeter;
      fullNotesCredits: UsageMeter;
      workstreamBuilds: UsageMeter;
      folders: UsageMeter;
      deepReasoningAnswers: { remaining: number };
    };
  };
}

export const BILLING_STALE_MS = 60_000;

export function billingQueryKey(userId: string | undefined) {
  return [BILLING_ROOT, userId] as const;
}

export function getBilling(getToken: TokenGetter): Promise<BillingRecord> {
  return apiRequest<BillingRecord>('/billing/me', getToken);
}

export function useBilling() {
  const { userId, getToken } = useQuorviAuth();
  return useQuery({
    queryKey: billingQueryKey(userId),
    queryFn: () => getBilling(getToken),
    enabled: Boolean(userId),
    staleTime: BILLING_STALE_MS,
  });
}
