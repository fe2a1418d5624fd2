import { useQueryClient } from '@tanstack/react-query';
import { useCallback, useEffect, useMemo, useState } from 'react';
import { AUTH_PUBLISHABLE_KEY } from '../api';
import { errorText } from '../shell/errorText';
import { invoke } from '../shell/native';
import { useNativeEvent } from '../shell/useNativeEvent';
import type { Account, AuthCompletion, AuthSession, DesktopAuth } from './types';

export const BILLING_ROOT = 'billing-me';

function displayName(account: Account | null): string | null {
  if (!account) return null;
  if (typeof account.name === 'string' && account.name !== '') return account.name;
  return account.email ?? null;
}

// Keeps the page's idea of the signed-in account in step with the native side.
export function useDesktopAuth(): DesktopAuth {
  const queryClient = useQueryClient();
  const [account, setAccount] = useState<Account | null>(null);
  const [isLoaded, setLoaded] = useState(false);
  const [waiting, setWaiting] = useState(false);
  const [error, setError] = useState<string | null>(null);

  const configure = useCallback(async () => {
    try {
      const answer = await invoke<Account | null>('auth_configure', {
        publishableKey: AUTH_PUBLISHABLE_KEY,
        testMode: false,
      });
      setAccount(answer ?? null);
    } catch (failure) {
      setError(errorText(failure));
    } finally {
      setLoaded(true);
    }
  }, []);

  useNativeEvent<AuthCompletion>('desktop-auth-complete', (payload) => {
    setWaiting(false);
    if (payload && typeof payload === 'object' && 'Ok' in payload) {
      queryClient.clear();
      setAccount(payload.Ok);
      setError(null);
    } else {
      const sentence = payload && typeof payload === 'object' ? (payload as { Err?: unknown }).Err : undefined;
      setError(errorText(sentence));
    }
  });

  useEffect(() => {
    void configure();
    const onFocus = () => {
      void configure().then(() => queryClient.invalidateQueries({ queryKey: [BILLING_ROOT] }));
    };
    window.addEventListener('focus', onFocus);
    return () => window.removeEventListener('focus', onFocus);
  }, [configure, queryClient]);

  const begin = useCallback(() => {
    setError(null);
    setWaiting(true);
    invoke('auth_begin').catch((failure: unknown) => {
      setWaiting(false);
      setError(errorText(failure));
    });
  }, []);

  // A failing command is not caught: the API client turns it into a failed request.
  const getToken = useCallback(async () => {
    const token = await invoke<string | null>('auth_token');
    if (!token) setAccount(null);
    return token;
  }, []);

  const signOut = useCallback(async () => {
    await invoke('auth_sign_out');
    queryClient.clear();
    setAccount(null);
    setError(null);
    setWaiting(false);
  }, [queryClient]);

  const session = useMemo<AuthSession>(
    () => ({
      isLoaded,
      isSignedIn: account !== null,
      userId: account?.id,
      getToken,
      accountDisplayName: displayName(account),
      accountEmail: account?.email ?? null,
      accountImageUrl: account && account.image ? account.image : null,
      hasClerk: false,
      hasDevAuth: false,
      signOut,
    }),
    [account, isLoaded, getToken, signOut],
  );

  return { session, begin, waiting, error };
}
