// @vitest-environment jsdom
import { QueryClient, QueryClientProvider } from '@tanstack/react-query';
import { act, cleanup, render, renderHook, screen, waitFor } from '@testing-library/react';
import type { ReactNode } from 'react';
import { afterEach, describe, expect, it } from 'vitest';
import { installFakeNative, type FakeNative } from '../testing/fakeNative';
import { DesktopSignIn } from './DesktopSignIn';
import { useQuorviAuth } from './QuorviAuthProvider';
import type { Account, DesktopAuth } from './types';
import { useDesktopAuth } from './useDesktopAuth';

const ADA: Account = { id: 'user_ada', email: 'ada@example.test', name: 'Ada Lovelace', image: 'https://img.test/ada.png' };
const GRACE: Account = { id: 'user_grace', email: 'grace@example.test', name: '', image: '' };

let native: FakeNative;

afterEach(() => {
  cleanup();
  native?.uninstall();
});

function setup(configure: unknown | ((args: Record<string, unknown>) => unknown)) {
  native = installFakeNative({ answers: { auth_configure: configure } });
  const client = new QueryClient();
  const wrapper = ({ children }: { children: ReactNode }) => (
    <QueryClientProvider client={client}>{children}</QueryClientProvider>
  );
  const hook = renderHook(() => useDesktopAuth(), { wrapper });
  return { client, hook, result: () => hook.result.current };
}

async function loaded(result: () => DesktopAuth) {
  await waitFor(() => expect(result().session.isLoaded).toBe(true));
}

describe('configure at start', () => {
  it.each([
    ['an account', ADA, true, null],
    ['null', null, false, null],
  ])('with %s', async (_name, answer, signedIn, error) => {
    const { result } = setup(answer);
    expect(result().session.isLoaded).toBe(false);
    await loaded(result);
    expect(result().session.isSignedIn).toBe(signedIn);
    expect(result().error).toBe(error);
    expect(native.callsOf('auth_configure')[0]).toEqual({
      publishableKey: 'pk_test_MTI3LjAuMC4xOjQwMDAk',
      testMode: false,
    });
  });

  it('a failure is loaded, signed out and shows its sentence', async () => {
    const { result } = setup(() => {
      throw 'Sign-in needs setup before Quorvi can open.';
    });
    await loaded(result);
    expect(result().session.isSignedIn).toBe(false);
    expect(result().error).toBe('Sign-in needs setup before Quorvi can open.');
  });

  it('the session describes the account', async () => {
    const { result } = setup(GRACE);
    await loaded(result);
    expect(result().session).toMatchObject({
      isSignedIn: true,
      userId: 'user_grace',
      accountDisplayName: 'grace@example.test',
      accountEmail: 'grace@example.test',
      accountImageUrl: null,
      hasClerk: false,
      hasDevAuth: false,
    });
  });
});

describe('browser sign-in and its completion', () => {
  it.each([
    ['while waiting', true],
    ['without a sign-in under way (a second link)', false],
  ])('an Ok completion %s empties the cache and signs in', async (_name, begin) => {
    const { result, client } = setup(null);
    await loaded(result);
    native.answer('auth_begin', null);
    client.setQueryData(['note-library', 'someone-else'], { notes: [] });
    if (begin) {
      act(() => result().begin());
      expect(result().waiting).toBe(true);
    }
    act(() => native.emit('desktop-auth-complete', { Ok: ADA }));
    expect(result().waiting).toBe(false);
    expect(result().session.userId).toBe('user_ada');
    expect(result().error).toBeNull();
    expect(client.getQueryData(['note-library', 'someone-else'])).toBeUndefined();
  });

  it.each([true, false])('an Err completion (waiting %s) ends waiting and shows the sentence', async (begin) => {
    const { result } = setup(null);
    await loaded(result);
    native.answer('auth_begin', null);
    if (begin) act(() => result().begin());
    act(() => native.emit('desktop-auth-complete', { Err: 'Sign-in expired. Start again from Quorvi.' }));
    expect(result().waiting).toBe(false);
    expect(result().session.isSignedIn).toBe(false);
    expect(result().error).toBe('Sign-in expired. Start again from Quorvi.');
  });

  it('a successful begin keeps waiting; a failed one ends it with its sentence', async () => {
    const { result } = setup(null);
    await loaded(result);
    const first = native.defer('auth_begin');
    act(() => result().begin());
    await act(async () => first.resolve(null));
    expect(result().waiting).toBe(true);

    native.fail('auth_begin', 'Couldn’t open your browser.');
    await act(async () => result().begin());
    expect(result().waiting).toBe(false);
    expect(result().error).toBe('Couldn’t open your browser.');
    expect(native.callsOf('auth_begin')).toHaveLength(2);
  });

  it('the subscription ends with the hook', async () => {
    const { result, hook } = setup(null);
    await loaded(result);
    expect(native.listenerCount('desktop-auth-complete')).toBe(1);
    hook.unmount();
    expect(native.listenerCount('desktop-auth-complete')).toBe(0);
  });
});

describe('tokens, focus and sign-out', () => {
  it.each([null, ''])('a token answer of %j drops the account without signing out', async (answer) => {
    const { result } = setup(ADA);
    await loaded(result);
    native.answer('auth_token', answer);
    let token: unknown;
    await act(async () => {
      token = await result().session.getToken();
    });
    expect(token).toBe(answer);
    expect(result().session.isSignedIn).toBe(false);
    expect(native.callsOf('auth_sign_out')).toHaveLength(0);
  });

  it('a token is handed through and a failing token command reaches the caller', async () => {
    const { result } = setup(ADA);
    await loaded(result);
    native.answer('auth_token', 'tok_1');
    await expect(result().session.getToken()).resolves.toBe('tok_1');
    native.fail('auth_token', 'Quorvi couldn’t complete sign-in. Try again.');
    await expect(result().session.getToken()).rejects.toBe('Quorvi couldn’t complete sign-in. Try again.');
    expect(result().session.isSignedIn).toBe(true);
  });

  it('focus re-reads the account and marks the billing record stale', async () => {
    let current: Account | null = ADA;
    const { result, client } = setup(() => current);
    await loaded(result);
    client.setQueryData(['billing-me', 'user_ada'], { billing: {} });
    client.setQueryData(['ai-consent', 'user_ada'], { aiConsent: {} });
    current = null;
    await act(async () => {
      window.dispatchEvent(new Event('focus'));
    });
    await waitFor(() => expect(result().session.isSignedIn).toBe(false));
    expect(native.callsOf('auth_configure')).toHaveLength(2);
    await waitFor(() => expect(client.getQueryState(['billing-me', 'user_ada'])?.isInvalidated).toBe(true));
    expect(client.getQueryState(['ai-consent', 'user_ada'])?.isInvalidated).toBe(false);
  });

  it('a failed focus re-read keeps the signed-in user and holds the sentence quietly', async () => {
    const { result } = setup(ADA);
    await loaded(result);
    native.fail('auth_configure', 'Sign-in is unavailable.');
    await act(async () => {
      window.dispatchEvent(new Event('focus'));
    });
    await waitFor(() => expect(result().error).toBe('Sign-in is unavailable.'));
    expect(result().session.isSignedIn).toBe(true);
  });

  it('sign-out empties the cache and drops the account; a failed one changes nothing', async () => {
    const { result, client } = setup(ADA);
    await loaded(result);
    client.setQueryData(['billing-me', 'user_ada'], { billing: {} });
    native.fail('auth_sign_out', 'Quorvi couldn’t complete sign-in. Try again.');
    await act(async () => {
      await expect(result().session.signOut()).rejects.toBe('Quorvi couldn’t complete sign-in. Try again.');
    });
    expect(result().session.isSignedIn).toBe(true);
    expect(client.getQueryData(['billing-me', 'user_ada'])).toBeDefined();

    native.answer('auth_sign_out', null);
    await act(async () => result().session.signOut());
    expect(result().session.isSignedIn).toBe(false);
    expect(client.getQueryData(['billing-me', 'user_ada'])).toBeUndefined();
  });
});

describe('DesktopSignIn', () => {
  function auth(overrides: Partial<DesktopAuth>): DesktopAuth {
    return { session: {} as DesktopAuth['session'], begin: () => {}, waiting: false, error: null, ...overrides };
  }

  it('offers browser sign-in, then a second try while waiting', () => {
    const { rerender } = render(<DesktopSignIn auth={auth({})} />);
    expect(screen.getByRole('heading', { name: 'Sign in to Quorvi' })).toBeTruthy();
    expect(screen.getByRole('button', { name: 'Continue in browser' })).toBeTruthy();
    expect(screen.queryByText('Finish signing in in your browser.')).toBeNull();
    rerender(<DesktopSignIn auth={auth({ waiting: true, error: 'Couldn’t open your browser.' })} />);
    expect(screen.getByRole('button', { name: 'Open browser again' })).toBeTruthy();
    expect(screen.getByRole('status').textContent).toBe('Finish signing in in your browser.');
    expect(screen.getByRole('alert').textContent).toBe('Couldn’t open your browser.');
  });
});

describe('useQuorviAuth', () => {
  it('outside a provider throws', () => {
    expect(() => renderHook(() => useQuorviAuth())).toThrow(
      'useQuorviAuth must be used inside QuorviAuthProvider.',
    );
  });
});
