// @vitest-environment jsdom
import { act, screen, waitFor } from '@testing-library/react';
import type { Root } from 'react-dom/client';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { installFakeNative } from '../testing/fakeNative';

let root: Root | undefined;
let container: HTMLElement;

beforeEach(() => {
  vi.resetModules();
  (globalThis as { IS_REACT_ACT_ENVIRONMENT?: boolean }).IS_REACT_ACT_ENVIRONMENT = true;
  document.documentElement.className = '';
  container = document.createElement('div');
  document.body.append(container);
});

afterEach(() => {
  act(() => root?.unmount());
  root = undefined;
  container.remove();
  delete window.__quorviNative;
});

async function start(search: string) {
  const { startPage } = await import('./entry');
  act(() => {
    root = startPage(search, container);
  });
}

// The entry imports the whole client, which a busy machine may take longer than 5 s to load.
describe('page entry', { timeout: 30_000 }, () => {
  it('overlay mode marks the document and renders neither workspace nor fetch', async () => {
    const bridgeFetch = vi.fn();
    window.__quorviNative = {
      label: 'recorder',
      invoke: vi.fn(),
      listen: vi.fn(),
      fetch: bridgeFetch as unknown as typeof fetch,
    };
    await start('?recorder');
    expect(document.documentElement.classList.contains('recorder-window')).toBe(true);
    expect(container.innerHTML).toBe('');
    expect(screen.queryByRole('status')).toBeNull();

    const pageFetch = vi.fn(async () => new Response('{}', { status: 200 }));
    vi.stubGlobal('fetch', pageFetch);
    const { publicRequest } = await import('../api');
    await publicRequest('/upload-config');
    expect(pageFetch).toHaveBeenCalledTimes(1);
    expect(bridgeFetch).not.toHaveBeenCalled();
  });

  it('main mode installs the native fetch and shows the opening status', async () => {
    const bridgeFetch = vi.fn(async () => new Response('{"maxBytes":95000000}', { status: 200 }));
    const native = installFakeNative({ fetch: bridgeFetch as unknown as typeof fetch });
    native.defer('auth_configure');
    await start('');
    await waitFor(() => expect(screen.getByRole('status').textContent).toBe('Opening Quorvi…'));
    expect(document.documentElement.classList.contains('recorder-window')).toBe(false);

    const { publicRequest } = await import('../api');
    await expect(publicRequest('/upload-config')).resolves.toEqual({ maxBytes: 95000000 });
    expect(bridgeFetch).toHaveBeenCalledWith('http://127.0.0.1:4000/upload-config', expect.anything());
  });

  it('main mode installs the audio addresses of the bridge; overlay mode none', async () => {
    installFakeNative({ audioBase: 'http://127.0.0.1:5123/s3cr3t/' }).defer('auth_configure');
    await start('');
    const notes = await import('../notes');
    expect(notes.ownedRecordingAudioUrlBuilder()?.('job_1')).toBe('http://127.0.0.1:5123/s3cr3t/owned/job_1');
    expect(notes.sharedNoteAudioUrlBuilder()?.('a'.repeat(43))).toBe(`http://127.0.0.1:5123/s3cr3t/${'a'.repeat(43)}`);

    act(() => root?.unmount());
    vi.resetModules();
    await start('?recorder');
    const overlayNotes = await import('../notes');
    expect(overlayNotes.ownedRecordingAudioUrlBuilder()).toBeUndefined();
    expect(overlayNotes.sharedNoteAudioUrlBuilder()).toBeUndefined();
  });
});
