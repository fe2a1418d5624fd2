import { ExternalLink } from 'lucide-react';
import { Alert, Button, QuorviMark } from '../kit';
import { KnowledgeBackdrop } from './KnowledgeBackdrop';
import type { DesktopAuth } from './types';

export function DesktopSignIn({ auth }: { auth: DesktopAuth }) {
  return (
    <div className="landing-surface relative flex min-h-screen items-center justify-center overflow-hidden px-6">
      <KnowledgeBackdrop />
      <main className="relative z-10 flex w-full max-w-[20rem] flex-col items-center gap-5 text-center">
        <QuorviMark animated className="size-12" />
        <h1 className="text-2xl font-semibold text-primary-text">Sign in to Quorvi</h1>
        <Button size="lg" onClick={auth.begin} className="w-full">
          {auth.waiting ? 'Open browser again' : 'Continue in browser'}
          <ExternalLink aria-hidden="true" size={16} />
        </Button>
        {auth.waiting ? (
          <p role="status" className="text-sm text-secondary-text">
            Finish signing in in your browser.
          </p>
        ) : null}
        {auth.error ? (
          <Alert className="w-full border-danger-border bg-danger-surface text-danger-text">{auth.error}</Alert>
        ) : null}
      </main>
    </div>
  );
}
