export { useDesktopAuth } from './useDesktopAuth';
export { QuorviAuthProvider, useQuorviAuth } from './QuorviAuthProvider';
export { DesktopSignIn } from './DesktopSignIn';
export { KnowledgeBackdrop } from './KnowledgeBackdrop';
export type { Account, AuthCompletion, AuthSession, DesktopAuth } from './types';
