import { DesktopSignIn, QuorviAuthProvider, useDesktopAuth } from '../auth';
import { WorkspaceRoot } from './WorkspaceRoot';

export function AppRoot() {
  const auth = useDesktopAuth();
  const { session } = auth;
  if (!session.isLoaded) {
    return (
      <div role="status" className="flex min-h-screen items-center justify-center text-secondary-text">
        Opening Quorvi…
      </div>
    );
  }
  return (
    <QuorviAuthProvider value={session}>
      {session.isSignedIn ? <WorkspaceRoot key={session.userId} /> : <DesktopSignIn auth={auth} />}
    </QuorviAuthProvider>
  );
}
