// @vitest-environment jsdom
import { QueryClientProvider, type QueryClient } from '@tanstack/react-query';
import { act, cleanup, fireEvent, render, screen, waitFor, within } from '@testing-library/react';
import { afterEach, beforeEach, describe, expect, it } from 'vitest';
import { installFakeNative, type FakeNative } from '../testing/fakeNative';
import { testQueryClient } from '../testing/session';
import { UpdateIndicator } from './UpdateIndicator';

let native: FakeNative;
let client: QueryClient;

beforeEach(() => {
  native = installFakeNative();
  client = testQueryClient();
});

afterEach(() => {
  cleanup();
  native.uninstall();
});

function mount() {
  return render(
    <QueryClientProvider client={client}>
      <UpdateIndicator />
    </QueryClientProvider>,
  );
}

describe('UpdateIndicator', () => {
  it('shows nothing while the check answers null or fails', async () => {
    native.answer('desktop_update_check', null);
    const { container, unmount } = mount();
    await waitFor(() => expect(native.callsOf('desktop_update_check')).toHaveLength(1));
    expect(container.innerHTML).toBe('');
    unmount();

    client = testQueryClient();
    native.fail('desktop_update_check', 'Couldn’t check for updates.');
    const failed = mount();
    await waitFor(() => expect(native.callsOf('desktop_update_check')).toHaveLength(2));
    expect(failed.container.innerHTML).toBe('');
  });

  it('a check that answers null after an update was available hides the button', async () => {
    native.answer('desktop_update_check', { version: '1.5.0', ready: false });
    mount();
    await screen.findByRole('button', { name: 'Update available' });
    native.answer('desktop_update_check', null);
    await act(() => client.refetchQueries({ queryKey: ['desktop', 'update'] }));
    await waitFor(() => expect(screen.queryByRole('button', { name: 'Update available' })).toBeNull());
    expect(native.callsOf('desktop_update_check')).toHaveLength(2);
  });

  it('a download survives a remount: "Downloading update", then "Update ready" without another check', async () => {
    native.answer('desktop_update_check', { version: '1.5.0', ready: false });
    const download = native.defer('desktop_update_download');
    const first = mount();
    fireEvent.click(await screen.findByRole('button', { name: 'Update available' }));
    const dialog = screen.getByRole('dialog', { name: 'Update available' });
    expect(within(dialog).getByText('Quorvi 1.5.0 is available. You can keep working while it downloads.')).toBeTruthy();
    fireEvent.click(within(dialog).getByRole('button', { name: 'Download update' }));
    expect(await download.called).toEqual({ version: '1.5.0' });
    expect(screen.queryByRole('dialog')).toBeNull();
    expect(screen.getByRole('button', { name: 'Downloading update' })).toHaveProperty('disabled', true);

    first.unmount();
    mount();
    const button = await screen.findByRole('button', { name: 'Downloading update' });
    expect(button).toHaveProperty('disabled', true);
    expect(screen.getByRole('status').textContent).toBe('Downloading update');

    await act(async () => download.resolve({ version: '1.5.0', ready: true }));
    fireEvent.click(await screen.findByRole('button', { name: 'Update ready' }));
    expect(
      within(screen.getByRole('dialog', { name: 'Update ready' })).getByText('Restart Quorvi to install version 1.5.0.'),
    ).toBeTruthy();
    expect(native.callsOf('desktop_update_check')).toHaveLength(1);
  });

  it('a failed download says so until the next attempt, whose dialog shows the error', async () => {
    native.answer('desktop_update_check', { version: '1.5.0', ready: false });
    native.fail('desktop_update_download', 'This update changed. Open Updates again to try the latest version.');
    mount();
    fireEvent.click(await screen.findByRole('button', { name: 'Update available' }));
    fireEvent.click(screen.getByRole('button', { name: 'Download update' }));
    fireEvent.click(await screen.findByRole('button', { name: 'Update download failed' }));
    const dialog = screen.getByRole('dialog', { name: 'Update available' });
    expect(within(dialog).getByRole('alert').textContent).toBe(
      'This update changed. Open Updates again to try the latest version.',
    );
    const again = native.defer('desktop_update_download');
    fireEvent.click(within(dialog).getByRole('button', { name: 'Download update' }));
    await again.called;
    expect(screen.getByRole('button', { name: 'Downloading update' })).toBeTruthy();
    expect(client.getQueryData(['desktop', 'update'])).toEqual({ version: '1.5.0', ready: false });
  });

  it('the install cannot be dismissed while it runs, and a refusal re-enables the button', async () => {
    native.answer('desktop_update_check', { version: '1.5.0', ready: true });
    const install = native.defer('desktop_update_install');
    mount();
    fireEvent.click(await screen.findByRole('button', { name: 'Update ready' }));
    const dialog = screen.getByRole('dialog', { name: 'Update ready' });
    fireEvent.click(within(dialog).getByRole('button', { name: 'Restart and install' }));
    await install.called;
    expect(await within(dialog).findByRole('button', { name: 'Installing…' })).toHaveProperty('disabled', true);
    expect(within(dialog).getByRole('button', { name: 'Close update' })).toHaveProperty('disabled', true);
    expect(within(dialog).getByRole('button', { name: 'Later' })).toHaveProperty('disabled', true);
    fireEvent.keyDown(dialog, { key: 'Escape' });
    expect(screen.getByRole('dialog', { name: 'Update ready' })).toBeTruthy();

    await act(async () => install.reject('Stop the recording before restarting Quorvi.'));
    expect((await within(dialog).findByRole('alert')).textContent).toBe('Stop the recording before restarting Quorvi.');
    const retry = within(dialog).getByRole('button', { name: 'Restart and install' });
    expect(retry).toHaveProperty('disabled', false);
    native.answer('desktop_update_install', null);
    fireEvent.click(retry);
    await waitFor(() => expect(native.callsOf('desktop_update_install')).toHaveLength(2));
  });
});
