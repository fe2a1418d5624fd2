// @vitest-environment jsdom
import { QueryClientProvider } from '@tanstack/react-query';
import { act, cleanup, fireEvent, render, screen, waitFor } from '@testing-library/react';
import { MemoryRouter, useLocation } from 'react-router';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { installFakeNative, type FakeNative } from '../testing/fakeNative';
import { fakeService, testQueryClient } from '../testing/session';
import { AppRoot } from './AppRoot';

const ADA = { id: 'user_ada', email: 'ada@example.test', name: 'Ada', image: '' };
const GRACE = { id: 'user_grace', email: 'grace@example.test', name: 'Grace', image: '' };

let native: FakeNative;
let path = '';

function Probe() {
  path = useLocation().pathname;
  return null;
}

beforeEach(() => {
  native = installFakeNative({ answers: { auth_token: 'tok' } });
  vi.stubGlobal('scrollTo', () => {});
  fakeService({
    'GET /account/ai-consent': {
      aiConsent: { version: 'v1', allowed: true },
      disclosure: { description: '', details: '', privacyUrl: 'https://quorvi.test/p' },
    },
  });
});

afterEach(() => {
  cleanup();
  native.uninstall();
});

function renderApp(at: string) {
  render(
    <QueryClientProvider client={testQueryClient()}>
      <MemoryRouter initialEntries={[at]}>
        <AppRoot />
        <Probe />
      </MemoryRouter>
    </QueryClientProvider>,
  );
}

describe('AppRoot', () => {
  it('says it is opening until the session has loaded', async () => {
    const configure = native.defer('auth_configure');
    renderApp('/notes');
    expect(screen.getByRole('status').textContent).toBe('Opening Quorvi…');
    await act(async () => configure.resolve(null));
    expect(screen.getByRole('heading', { name: 'Sign in to Quorvi' })).toBeTruthy();
  });

  it('signed out, no route is reachable and the path waits for the sign-in', async () => {
    native.answer('auth_configure', null);
    renderApp('/workstreams/w1');
    await screen.findByRole('heading', { name: 'Sign in to Quorvi' });
    expect(screen.queryByRole('navigation')).toBeNull();
    expect(path).toBe('/workstreams/w1');
    act(() => native.emit('desktop-auth-complete', { Ok: ADA }));
    expect(await screen.findByRole('navigation', { name: 'Workspace' })).toBeTruthy();
    expect(path).toBe('/workstreams/w1');
  });

  it('a failed configure shows its sentence on the sign-in screen', async () => {
    native.fail('auth_configure', 'Sign-in needs setup before Quorvi can open.');
    renderApp('/notes');
    expect((await screen.findByRole('alert')).textContent).toBe('Sign-in needs setup before Quorvi can open.');
  });

  it('another user gets a new workspace', async () => {
    native.answer('auth_configure', ADA);
    renderApp('/index.html');
    fireEvent.click(await screen.findByRole('button', { name: 'Hide sidebar' }));
    await waitFor(() => expect(path).toBe('/notes'));
    act(() => native.emit('desktop-auth-complete', { Ok: ADA }));
    expect(screen.getByRole('button', { name: 'Show sidebar' })).toBeTruthy();
    act(() => native.emit('desktop-auth-complete', { Ok: GRACE }));
    expect(await screen.findByRole('button', { name: 'Hide sidebar' })).toBeTruthy();
  });
});
