/** The signed-in user as the native side reports it. */
export interface Account {
  id: string;
  email: string | null;
  name: string | null;
  image: string;
}

export interface AuthSession {
  isLoaded: boolean;
  isSignedIn: boolean;
  userId: string | undefined;
  getToken: () => Promise<string | null>;
  accountDisplayName: string | null;
  accountEmail: string | null;
  accountImageUrl: string | null;
  hasClerk: false;
  hasDevAuth: false;
  signOut: () => Promise<void>;
}

export interface DesktopAuth {
  session: AuthSession;
  begin: () => void;
  waiting: boolean;
  error: string | null;
}

/** Payload of `desktop-auth-complete`. */
export type AuthCompletion = { Ok: Account } | { Err: string };
