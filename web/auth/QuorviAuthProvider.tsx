import { createContext, useContext, type ReactNode } from 'react';
import type { AuthSession } from './types';

const AuthContext = createContext<AuthSession | null>(null);

export function QuorviAuthProvider({ value, children }: { value: AuthSession; children: ReactNode }) {
  return <AuthContext.Provider value={value}>{children}</AuthContext.Provider>;
}

export function useQuorviAuth(): AuthSession {
  const session = useContext(AuthContext);
  if (!session) throw new Error('useQuorviAuth must be used inside QuorviAuthProvider.');
  return session;
}
