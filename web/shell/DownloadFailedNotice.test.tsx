// @vitest-environment jsdom
import { act, cleanup, fireEvent, render, screen, waitFor } from '@testing-library/react';
import { afterEach, beforeEach, describe, expect, it } from 'vitest';
import { installFakeNative, type FakeNative } from '../testing/fakeNative';
import { DownloadFailedNotice } from './DownloadFailedNotice';

let native: FakeNative;

beforeEach(() => {
  native = installFakeNative();
});

afterEach(() => {
  cleanup();
  native.uninstall();
});

describe('DownloadFailedNotice', () => {
  it('names the file that was not saved with the reason, until dismissed; malformed events are ignored', async () => {
    render(<DownloadFailedNotice />);
    await waitFor(() => expect(native.listenerCount('download-failed')).toBe(1));
    act(() => native.emit('download-failed', { fileName: 42 }));
    expect(screen.queryByRole('alert')).toBeNull();
    act(() => native.emit('download-failed', { fileName: 'full-notes.md', error: 'The file could not be saved.' }));
    const alert = screen.getByRole('alert');
    expect(alert.textContent).toContain('“full-notes.md” wasn’t saved');
    expect(alert.textContent).toContain('The file could not be saved.');
    fireEvent.click(screen.getByRole('button', { name: 'Dismiss' }));
    expect(screen.queryByRole('alert')).toBeNull();
  });
});
