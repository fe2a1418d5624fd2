import { useQuery, useQueryClient } from '@tanstack/react-query';
import { ShieldCheck } from 'lucide-react';
import { useRef, useState } from 'react';
import { useQuorviAuth } from '../auth';
import { Alert, Button, Card, CardContent, CardHeader, CardTitle, Modal } from '../kit';
import {
  AI_CONSENT_STALE_MS,
  aiConsentQueryKey,
  getAiConsent,
  setAiConsent,
  type AiConsent,
} from './consent';

const SAVE_FAILED = 'Your choice could not be saved. Try again.';

export function AiConsentGate({ automatic = false }: { automatic?: boolean }) {
  const { isSignedIn, userId, getToken } = useQuorviAuth();
  const queryClient = useQueryClient();
  const queryKey = aiConsentQueryKey(userId);
  const consent = useQuery({
    queryKey,
    queryFn: () => getAiConsent(getToken),
    enabled: isSignedIn && Boolean(userId),
    staleTime: AI_CONSENT_STALE_MS,
  });
  const [saving, setSaving] = useState(false);
  const inFlight = useRef(false);
  const [saveFailed, setSaveFailed] = useState(false);
  const [reviewOpen, setReviewOpen] = useState(false);

  const record = consent.data;

  const save = async (allowed: boolean) => {
    if (inFlight.current) return;
    inFlight.current = true;
    setSaving(true);
    try {
      const version = record?.aiConsent?.version;
      if (!version) throw new Error('Privacy choice is unavailable');
      const next = await setAiConsent(getToken, version, allowed);
      queryClient.setQueryData<AiConsent>(queryKey, next);
      setSaveFailed(false);
      setReviewOpen(false);
    } catch {
      setSaveFailed(true);
    } finally {
      inFlight.current = false;
      setSaving(false);
    }
  };

  const dialogOpen =
    isSignedIn && record !== undefined && (automatic ? record.aiConsent?.allowed === null : reviewOpen);

  const dialog = (
    <Modal
      open={dialogOpen}
      title={record?.disclosure?.title || 'Allow AI processing?'}
      closeLabel="Not now"
      closeDisabled={saving}
      onClose={() => {
        if (automatic) void save(false);
        else setReviewOpen(false);
      }}
    >
      <div className="flex flex-col gap-3 text-sm text-secondary-text">
        <p>{record?.disclosure?.description}</p>
        <p>{record?.disclosure?.details}</p>
        <a
          href={record?.disclosure?.privacyUrl}
          target="_blank"
          rel="noreferrer"
          className="self-start rounded-sm font-medium text-insight-action underline underline-offset-2 focus-visible:outline-2 focus-visible:outline-offset-2 focus-visible:outline-insight-teal"
        >
          Read privacy policy
        </a>
        {saveFailed ? (
          <p role="alert" className="text-danger-strong">
            {SAVE_FAILED}
          </p>
        ) : null}
        <div className="mt-2 flex flex-wrap justify-end gap-2">
          <Button variant="secondary" disabled={saving} onClick={() => void save(false)}>
            Not now
          </Button>
          <Button variant="teal" disabled={saving} onClick={() => void save(true)}>
            Allow AI processing
          </Button>
        </div>
      </div>
    </Modal>
  );

  if (automatic) return dialog;

  let body;
  if (consent.isPending) {
    body = <p role="status">Loading privacy choice…</p>;
  } else if (consent.isError || !record) {
    body = (
      <>
        <p role="alert" className="text-danger-strong">
          Your privacy choice could not load.
        </p>
        <Button variant="secondary" size="sm" className="self-start" onClick={() => void consent.refetch()}>
          Try again
        </Button>
      </>
    );
  } else {
    const allowed = record.aiConsent?.allowed === true;
    body = (
      <>
        <p>
          {allowed
            ? 'On. AI can process content for the features you use.'
            : 'Off. You can still read your saved content.'}
        </p>
        {saveFailed && !reviewOpen ? (
          <Alert className="border-danger-border bg-danger-surface text-danger-text">{SAVE_FAILED}</Alert>
        ) : null}
        {saving ? (
          <Button variant="secondary" size="sm" className="self-start" disabled>
            Saving…
          </Button>
        ) : allowed ? (
          <Button variant="secondary" size="sm" className="self-start" onClick={() => void save(false)}>
            Turn off AI processing
          </Button>
        ) : (
          <Button
            variant="secondary"
            size="sm"
            className="self-start"
            onClick={() => {
              setSaveFailed(false);
              setReviewOpen(true);
            }}
          >
            Review AI processing
          </Button>
        )}
      </>
    );
  }

  return (
    <>
      <Card>
        <CardHeader>
          <CardTitle className="flex items-center gap-2 text-base">
            <ShieldCheck aria-hidden="true" className="size-4 text-insight-action" />
            AI processing
          </CardTitle>
        </CardHeader>
        <CardContent className="flex flex-col gap-3 text-sm text-secondary-text">{body}</CardContent>
      </Card>
      {dialog}
    </>
  );
}
