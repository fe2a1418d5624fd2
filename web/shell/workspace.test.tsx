// @vitest-environment jsdom
import { act, cleanup, fireEvent, render, renderHook, screen, waitFor } from '@testing-library/react';
import { MemoryRouter, useLocation, useNavigate, type NavigateFunction } from 'react-router';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { installFakeNative, type FakeNative } from '../testing/fakeNative';
import { fakeService, fakeSession, testQueryClient, withSession } from '../testing/session';
import { frameState } from './frameState';
import { SIDEBAR_WIDTH_KEY, keyboardWidth, parseSidebarWidth, useSidebarWidth } from './sidebarWidth';
import { WorkspaceShell } from './WorkspaceShell';

let native: FakeNative;
let location: { pathname: string; search: string };
let navigate: NavigateFunction;

function Probe() {
  const current = useLocation();
  location = current;
  navigate = useNavigate();
  return null;
}

beforeEach(() => {
  native = installFakeNative();
  window.localStorage.clear();
  vi.stubGlobal('scrollTo', vi.fn());
  fakeService({
    'GET /account/ai-consent': {
      aiConsent: { version: 'v1', allowed: true },
      disclosure: { description: '', details: '', privacyUrl: 'https://quorvi.test/privacy' },
    },
    'GET /billing/me': { billing: { account: { plan: 'free' }, capabilities: {}, usage: {} } },
  });
  native.answer('open_account_link', null);
});

afterEach(() => {
  cleanup();
  native.uninstall();
});

function renderShell(entries: string[], index = entries.length - 1) {
  return render(
    withSession(
      fakeSession(),
      testQueryClient(),
      <MemoryRouter initialEntries={entries} initialIndex={index}>
        <WorkspaceShell recordAction={<button type="button">Record</button>} recordBanner={null} />
        <Probe />
      </MemoryRouter>,
    ),
  );
}

describe('frame state', () => {
  it.each([
    ['/notes', '', { notesArea: true, notesDetail: false, sharedLibrary: false, chatMode: false, workstreamReader: false }],
    ['/notes', '?library=shared', { notesArea: true, sharedLibrary: true }],
    ['/notes/job_1', '', { notesArea: true, notesDetail: true, sharedLibrary: false }],
    ['/shared/tok', '', { notesArea: true, notesDetail: true, sharedLibrary: true }],
    ['/notesx', '', { notesArea: false, notesDetail: false }],
    ['/workstreams/w1', '', { workstreamReader: true, chatMode: false }],
    ['/workstreams/new', '', { workstreamReader: false }],
    ['/workstreams/w1/chat', '', { workstreamReader: false, chatMode: true }],
    ['/workstreams/w1', '?view=chat', { workstreamReader: false, chatMode: true }],
  ])('%s%s', (path, search, expected) => {
    expect(frameState(path, search)).toMatchObject(expected);
  });
});

describe('sidebar width', () => {
  it.each<[string | null, number]>([
    [null, 218],
    ['not a number', 218],
    ['1000', 360],
    ['', 168],
    ['100', 168],
    ['250', 250],
    [' 300 ', 300],
    ['Infinity', 218],
    ['250.5', 250.5],
  ])('stored %j reads as %d', (stored, width) => {
    expect(parseSidebarWidth(stored)).toBe(width);
  });

  it.each<[string, number, number | null]>([
    ['ArrowLeft', 218, 202],
    ['ArrowRight', 218, 234],
    ['ArrowLeft', 170, 168],
    ['ArrowRight', 350, 360],
    ['Home', 300, 168],
    ['End', 200, 360],
    ['ArrowUp', 200, null],
    ['Enter', 200, null],
  ])('%s from %d gives %s', (key, width, expected) => {
    expect(keyboardWidth(key, width)).toBe(expected);
  });

  it('a storage failure on read gives the default', () => {
    vi.spyOn(Storage.prototype, 'getItem').mockImplementation(() => {
      throw new Error('denied');
    });
    expect(renderHook(() => useSidebarWidth()).result.current[0]).toBe(218);
  });

  it('only the last width of a quick series is written, 150 ms after it', () => {
    vi.useFakeTimers();
    try {
      const setItem = vi.spyOn(Storage.prototype, 'setItem');
      const { result } = renderHook(() => useSidebarWidth());
      act(() => result.current[1](230));
      act(() => vi.advanceTimersByTime(100));
      act(() => result.current[1](240));
      act(() => vi.advanceTimersByTime(149));
      expect(setItem).not.toHaveBeenCalled();
      act(() => vi.advanceTimersByTime(1));
      expect(setItem.mock.calls).toEqual([[SIDEBAR_WIDTH_KEY, '240']]);
      expect(result.current[0]).toBe(240);

      setItem.mockImplementation(() => {
        throw new Error('full');
      });
      act(() => result.current[1](250));
      expect(() => act(() => vi.advanceTimersByTime(150))).not.toThrow();
    } finally {
      vi.useRealTimers();
    }
  });
});

describe('WorkspaceShell', () => {
  it('a path no route matches lands on /notes and leaves no history entry', async () => {
    renderShell(['/account', '/nowhere']);
    await waitFor(() => expect(location.pathname).toBe('/notes'));
    act(() => void navigate(-1));
    expect(location.pathname).toBe('/account');
  });

  it('the page path /index.html opens the Notes', async () => {
    renderShell(['/index.html']);
    await waitFor(() => expect(location.pathname).toBe('/notes'));
  });

  it.each(['/', '/notes/job_1', '/workstreams/new', '/shared/tok'])('%s stays where it is', (path) => {
    renderShell([path]);
    expect(location.pathname).toBe(path);
  });

  it('workspace-open goes to /notes or /account and ignores anything else', async () => {
    renderShell(['/notes']);
    await waitFor(() => expect(native.listenerCount('workspace-open')).toBe(1));
    act(() => native.emit('workspace-open', '/account'));
    expect(location.pathname).toBe('/account');
    for (const payload of ['/pricing', '/notes?x=1', { path: '/notes' }, null]) {
      act(() => native.emit('workspace-open', payload));
      expect(location.pathname).toBe('/account');
    }
    act(() => native.emit('workspace-open', '/notes'));
    expect(location.pathname).toBe('/notes');
  });

  it('the subscription ends with the frame', async () => {
    const { unmount } = renderShell(['/notes']);
    await waitFor(() => expect(native.listenerCount('workspace-open')).toBe(1));
    unmount();
    expect(native.listenerCount('workspace-open')).toBe(0);
  });

  it('marks the current navigation entry and resets the collection', () => {
    renderShell(['/notes?library=shared']);
    const current = () =>
      screen.getAllByRole('link').filter((link) => link.getAttribute('aria-current') === 'page').map((l) => l.textContent);
    expect(current()).toEqual(['Shared with me']);
    fireEvent.click(screen.getByRole('link', { name: 'My Notes' }));
    expect(location.search).toBe('');
    expect(current()).toEqual(['My Notes']);
    fireEvent.click(screen.getByRole('link', { name: 'Account' }));
    expect(current()).toEqual(['Account']);
    act(() => void navigate('/workstreams/w1'));
    expect(current()).toEqual(['Workstreams']);
    act(() => void navigate('/'));
    expect(current()).toEqual(['New Note']);
    expect(screen.getByRole('link', { name: 'New Note' }).getAttribute('href')).toBe('/?new=1');
  });

  it('the record action shows everywhere but on the home path', () => {
    renderShell(['/']);
    expect(screen.queryByRole('button', { name: 'Record' })).toBeNull();
    act(() => void navigate('/notes'));
    expect(screen.getByRole('button', { name: 'Record' })).toBeTruthy();
  });

  it('chat mode hides the sidebar and its toggle; leaving it restores what the user chose', () => {
    renderShell(['/notes']);
    const toggle = screen.getByRole('button', { name: 'Hide sidebar' });
    expect(toggle.getAttribute('aria-expanded')).toBe('true');
    expect(toggle.getAttribute('aria-controls')).toBe('desktop-sidebar');
    fireEvent.click(toggle);
    expect(document.getElementById('desktop-sidebar')?.hidden).toBe(true);
    expect(screen.getByRole('button', { name: 'Show sidebar' }).getAttribute('aria-expanded')).toBe('false');

    act(() => void navigate('/workstreams/w1/chat'));
    expect(document.getElementById('desktop-sidebar')).toBeNull();
    expect(screen.queryByRole('button', { name: /sidebar/ })).toBeNull();

    act(() => void navigate('/workstreams/w1'));
    expect(document.getElementById('desktop-sidebar')?.hidden).toBe(true);
    fireEvent.click(screen.getByRole('button', { name: 'Show sidebar' }));
    expect(document.getElementById('desktop-sidebar')?.hidden).toBe(false);
  });

  it('a new path scrolls to the top; a new query alone does not', () => {
    renderShell(['/notes']);
    const scrollTo = vi.mocked(window.scrollTo);
    scrollTo.mockClear();
    act(() => void navigate('/notes?library=shared'));
    expect(scrollTo).not.toHaveBeenCalled();
    act(() => void navigate('/notes/job_1'));
    expect(scrollTo).toHaveBeenCalledWith(0, 0);
  });

  it('the resizer drags within its bounds, steps by key and resets on double click', () => {
    window.localStorage.setItem(SIDEBAR_WIDTH_KEY, '200');
    renderShell(['/notes']);
    const handle = screen.getByRole('separator', { name: 'Resize sidebar' });
    const width = () => Number(handle.getAttribute('aria-valuenow'));
    expect(width()).toBe(200);
    expect(handle.getAttribute('aria-orientation')).toBe('vertical');

    fireEvent.pointerDown(handle, { button: 0, clientX: 400, pointerId: 1 });
    fireEvent.pointerMove(handle, { clientX: 900, pointerId: 1 });
    expect(width()).toBe(360);
    fireEvent.pointerMove(handle, { clientX: 380, pointerId: 1 });
    expect(width()).toBe(180);
    fireEvent.lostPointerCapture(handle, { pointerId: 1 });
    fireEvent.pointerMove(handle, { clientX: 900, pointerId: 1 });
    expect(width()).toBe(180);

    fireEvent.pointerDown(handle, { button: 2, clientX: 400, pointerId: 2 });
    fireEvent.pointerMove(handle, { clientX: 900, pointerId: 2 });
    expect(width()).toBe(180);

    fireEvent.keyDown(handle, { key: 'End' });
    expect(width()).toBe(360);
    fireEvent.keyDown(handle, { key: 'Home' });
    expect(width()).toBe(168);
    fireEvent.keyDown(handle, { key: 'ArrowRight' });
    expect(width()).toBe(184);
    fireEvent.doubleClick(handle);
    expect(width()).toBe(218);
  });

  it('the brand leads to the Notes', () => {
    renderShell(['/account']);
    fireEvent.click(screen.getByRole('link', { name: 'Quorvi' }));
    expect(location.pathname).toBe('/notes');
  });
});
