import { ExternalLink } from 'lucide-react';
import { useState } from 'react';
import { useQuorviAuth } from '../auth';
import { Alert, Button, Card, CardContent, CardHeader, CardTitle, ProgressBar } from '../kit';
import { errorText } from '../shell/errorText';
import { AiConsentGate } from './AiConsentGate';
import { openAccountLink, type AccountLink } from './accountLinks';
import { useBilling, type BillingRecord, type UsageMeter } from './billing';

type MeterName = keyof Omit<BillingRecord['billing']['usage'], 'folders' | 'deepReasoningAnswers'>;

const METERS: readonly (readonly [string, MeterName])[] = [
  ['Recording minutes', 'audioMinutes'],
  ['Note generations', 'notes'],
  ['Assistant answers', 'assistantAnswers'],
  ['Document credits', 'documentCredits'],
  ['Full notes credits', 'fullNotesCredits'],
  ['Workstream builds', 'workstreamBuilds'],
];

export function meterPercent(meter: UsageMeter): number | null {
  if (meter.limit === null) return null;
  return Math.min(100, (100 * meter.used) / Math.max(1, meter.limit));
}

export function planName(plan: string): string {
  return plan
    .split(/(\s+)/)
    .map((word) => (word.trim() ? word.charAt(0).toUpperCase() + word.slice(1) : word))
    .join('');
}

function MeterRow({ label, meter }: { label: string; meter: UsageMeter }) {
  const percent = meterPercent(meter);
  return (
    <div className="flex flex-col gap-1.5">
      <div className="flex items-baseline justify-between gap-3 text-sm">
        <span className="text-secondary-text">{label}</span>
        <span className="font-medium text-primary-text tabular-nums">
          {meter.used} / {meter.limit === null ? '∞' : meter.limit}
        </span>
      </div>
      {percent !== null ? <ProgressBar value={percent} aria-label={label} className="h-1" /> : null}
    </div>
  );
}

export function AccountPage() {
  const session = useQuorviAuth();
  const billing = useBilling();
  const [error, setError] = useState('');

  const open = (destination: AccountLink) => {
    openAccountLink(destination).catch((failure: unknown) => setError(errorText(failure)));
  };

  const record = billing.data?.billing;
  let plan;
  if (billing.isPending) {
    plan = <p role="status" className="text-sm text-secondary-text">Loading plan…</p>;
  } else if (billing.isError || !record) {
    plan = <p className="text-sm text-secondary-text">Plan details are temporarily unavailable.</p>;
  } else {
    plan = (
      <>
        <p className="text-lg font-semibold text-primary-text">{planName(record.account?.plan ?? '')}</p>
        <div className="grid gap-4 @min-[73rem]/account:grid-cols-2">
          {METERS.map(([label, name]) => {
            const meter = record.usage?.[name];
            return meter ? <MeterRow key={name} label={label} meter={meter} /> : null;
          })}
        </div>
      </>
    );
  }

  return (
    <div className="@container/account mx-auto flex w-full max-w-6xl flex-col gap-5 p-6">
      <h1 className="text-2xl font-semibold text-primary-text">Account</h1>
      <div className="grid items-start gap-5 @min-[52rem]/account:grid-cols-[0.95fr_1.2fr]">
        <div className="flex flex-col gap-5">
          <Card>
            <CardContent className="flex flex-col gap-3 pt-4 sm:pt-5">
              <div>
                <p className="font-semibold text-primary-text">{session.accountDisplayName}</p>
                {session.accountEmail && session.accountEmail !== session.accountDisplayName ? (
                  <p className="text-sm text-secondary-text">{session.accountEmail}</p>
                ) : null}
              </div>
              <div className="flex flex-wrap gap-2">
                <Button variant="secondary" size="sm" onClick={() => open('profile')}>
                  Manage profile
                  <ExternalLink aria-hidden="true" className="size-4" />
                </Button>
                <Button
                  variant="ghost"
                  size="sm"
                  onClick={() => {
                    session.signOut().catch((failure: unknown) => setError(errorText(failure)));
                  }}
                >
                  Sign out
                </Button>
              </div>
            </CardContent>
          </Card>
          <AiConsentGate />
        </div>
        <Card>
          <CardHeader>
            <CardTitle className="text-base">Plan and usage</CardTitle>
          </CardHeader>
          <CardContent className="flex flex-col gap-4">
            {plan}
            <div className="flex flex-wrap gap-2 pt-1">
              <Button variant="secondary" size="sm" onClick={() => open('billing')}>
                Manage billing
                <ExternalLink aria-hidden="true" className="size-4" />
              </Button>
              <Button variant="ghost" size="sm" onClick={() => open('pricing')}>
                View plans
                <ExternalLink aria-hidden="true" className="size-4" />
              </Button>
            </div>
          </CardContent>
        </Card>
      </div>
      {error ? (
        <Alert className="border-danger-border bg-danger-surface text-danger-text">{error}</Alert>
      ) : null}
    </div>
  );
}
