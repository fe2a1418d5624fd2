import { ExternalLink } from 'lucide-react';
import { useCallback, useEffect, useRef, useState } from 'react';
import { Alert, Button } from '../kit';
import { openAccountLink } from './accountLinks';

type PricingState = 'opening' | 'opened' | 'failed';

const MESSAGES: Record<PricingState, string> = {
  opening: 'Opening plans in your browser…',
  opened: 'Plans opened in your browser.',
  failed: 'Couldn’t open plans in your browser.',
};

export function PricingPage() {
  const [state, setState] = useState<PricingState>('opening');
  const openedOnMount = useRef(false);

  const open = useCallback(() => {
    setState('opening');
    openAccountLink('pricing').then(
      () => setState('opened'),
      () => setState('failed'),
    );
  }, []);

  // Once per visit, even where effects run twice in development.
  useEffect(() => {
    if (openedOnMount.current) return;
    openedOnMount.current = true;
    open();
  }, [open]);

  return (
    <div className="mx-auto flex w-full max-w-xl flex-col items-start gap-4 p-6">
      <h1 className="text-2xl font-semibold text-primary-text">Plans</h1>
      {state === 'failed' ? (
        <Alert className="border-danger-border bg-danger-surface text-danger-text">{MESSAGES.failed}</Alert>
      ) : (
        <p role="status" className="text-sm text-secondary-text">
          {MESSAGES[state]}
        </p>
      )}
      <Button variant="secondary" disabled={state === 'opening'} onClick={open}>
        View plans
        <ExternalLink aria-hidden="true" className="size-4" />
      </Button>
    </div>
  );
}
