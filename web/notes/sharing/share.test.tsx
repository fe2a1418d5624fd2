// @vitest-environment jsdom
import { cleanup, fireEvent, render, screen, waitFor, within } from '@testing-library/react';
import { afterEach, describe, expect, it, vi } from 'vitest';
import { Status, fakeService, fakeSession, testQueryClient, withSession } from '../../testing/session';
import type { ShareSettings } from '../types';
import { SHARING_PAUSED, ShareDialog, shareLink } from './ShareDialog';

const TOKEN = 'a'.repeat(40) + '_-b';

function settings(over: Partial<ShareSettings> = {}): ShareSettings {
  return { token: TOKEN, canShare: true, mode: 'restricted', emails: [], ...over };
}

// The service as a tiny state machine, so that each change answers the settings it leads to.
function sharingService(start: ShareSettings, refuse?: Status) {
  let current = start;
  return fakeService({
    'GET /jobs/job_1/sharing': () => current,
    'PATCH /jobs/job_1/sharing': ({ body }) => {
      if (refuse) return refuse;
      const change = body as Record<string, string>;
      if (change.mode) current = { ...current, mode: change.mode as ShareSettings['mode'] };
      if (change.inviteEmail) current = { ...current, emails: [...current.emails, change.inviteEmail] };
      if (change.removeEmail) current = { ...current, emails: current.emails.filter((e) => e !== change.removeEmail) };
      return current;
    },
  });
}

async function openDialog() {
  render(withSession(fakeSession(), testQueryClient(), <ShareDialog jobId="job_1" />));
  fireEvent.click(screen.getByRole('button', { name: 'Share Note' }));
  const dialog = await screen.findByRole('dialog');
  expect(within(dialog).getByText('Loading sharing settings…')).toBeTruthy();
  await within(dialog).findByText('People with access');
  return dialog;
}

const copyButton = () => screen.getByRole('button', { name: /Copy link|Copied/ }) as HTMLButtonElement;

function chooseAccess(label: string) {
  fireEvent.click(screen.getByRole('button', { name: /^General access/ }));
  fireEvent.click(screen.getByRole('option', { name: label }));
}

afterEach(() => cleanup());

describe('share dialog', () => {
  it('restricted without invitees cannot copy; inviting someone enables it and clears the field', async () => {
    const api = sharingService(settings());
    await openDialog();
    expect(screen.getByText('You')).toBeTruthy();
    expect(screen.getByText('Owner')).toBeTruthy();
    expect(screen.getByText('Only invited people can open this link.')).toBeTruthy();
    expect(copyButton().disabled).toBe(true);

    const field = screen.getByLabelText('Email address') as HTMLInputElement;
    expect(field.maxLength).toBe(254);
    const grant = screen.getByRole('button', { name: 'Grant access' }) as HTMLButtonElement;
    fireEvent.change(field, { target: { value: '   ' } });
    expect(grant.disabled).toBe(true);
    fireEvent.change(field, { target: { value: 'grace@example.com' } });
    fireEvent.submit(screen.getByRole('form', { name: 'Invite by email' }));
    expect(await screen.findByText('grace@example.com')).toBeTruthy();
    expect(screen.getByText('Viewer')).toBeTruthy();
    expect(field.value).toBe('');
    expect(copyButton().disabled).toBe(false);

    fireEvent.click(screen.getByRole('button', { name: 'Remove access for grace@example.com' }));
    await waitFor(() => expect(screen.queryByText('grace@example.com')).toBeNull());
    expect(copyButton().disabled).toBe(true);
    expect(api.of('PATCH', '/jobs/job_1/sharing').map((r) => r.body)).toEqual([
      { inviteEmail: 'grace@example.com' },
      { removeEmail: 'grace@example.com' },
    ]);
  });

  it('"Anyone with the link" asks first, then sends {mode:"anyone"}; going back is at once', async () => {
    const api = sharingService(settings());
    await openDialog();
    chooseAccess('Anyone with the link');
    expect(screen.getByText('Anyone who gets the link can read the full Note. Old copies of the link will work again.')).toBeTruthy();
    expect(screen.getByRole('button', { name: 'General access: Anyone with the link' })).toBeTruthy();
    expect(copyButton().disabled).toBe(true);
    expect(api.of('PATCH', '/jobs/job_1/sharing')).toHaveLength(0);

    fireEvent.click(screen.getByRole('button', { name: 'Cancel' }));
    expect(screen.getByRole('button', { name: 'General access: Restricted' })).toBeTruthy();

    chooseAccess('Anyone with the link');
    fireEvent.click(screen.getByRole('button', { name: 'Enable link access' }));
    expect(await screen.findByText('Anyone who gets this link can view, including people it’s forwarded to.')).toBeTruthy();
    expect(copyButton().disabled).toBe(false);

    chooseAccess('Restricted');
    await screen.findByText('Only invited people can open this link.');
    expect(api.of('PATCH', '/jobs/job_1/sharing').map((r) => r.body)).toEqual([{ mode: 'anyone' }, { mode: 'restricted' }]);
  });

  it('copies the workspace link, says "Copied" until the next change, and a failed copy says so', async () => {
    sharingService(settings({ mode: 'anyone' }));
    const writeText = vi.fn().mockResolvedValueOnce(undefined).mockRejectedValue(new Error('denied'));
    vi.stubGlobal('navigator', { ...navigator, clipboard: { writeText } });
    document.execCommand = () => false;
    await openDialog();
    fireEvent.click(copyButton());
    await waitFor(() => expect(copyButton().textContent).toBe('Copied'));
    expect(writeText).toHaveBeenCalledWith(shareLink(TOKEN));
    expect(shareLink('a/b', 'https://workspace.quorvi.test')).toBe('https://workspace.quorvi.test/shared/a%2Fb');

    fireEvent.click(copyButton());
    expect(await screen.findByText('Could not copy the link. Try again.')).toBeTruthy();
    expect(copyButton().textContent).toBe('Copy link');
  });

  it('a plan without sharing keeps the link shown as it is, says sharing is paused and cannot copy', async () => {
    sharingService(settings({ canShare: false, mode: 'anyone', emails: ['grace@example.com'] }));
    await openDialog();
    expect(screen.getByText(SHARING_PAUSED)).toBeTruthy();
    expect(screen.queryByRole('form', { name: 'Invite by email' })).toBeNull();
    expect(screen.getByRole('button', { name: 'General access: Anyone with the link' })).toBeTruthy();
    expect(copyButton().disabled).toBe(true);
  });

  it('a refused change shows the service’s message and changes nothing; closing forgets it', async () => {
    sharingService(settings(), new Status(402, { error: { code: 'PLAN_LIMIT_REACHED', message: 'Sharing isn’t included in your plan.' } }));
    await openDialog();
    chooseAccess('Anyone with the link');
    fireEvent.click(screen.getByRole('button', { name: 'Enable link access' }));
    expect(await screen.findByText('Sharing isn’t included in your plan.')).toBeTruthy();
    fireEvent.click(screen.getByRole('button', { name: 'Close sharing' }));
    expect(screen.queryByRole('dialog')).toBeNull();
    fireEvent.click(screen.getByRole('button', { name: 'Share Note' }));
    await screen.findByText('People with access');
    expect(screen.queryByText('Sharing isn’t included in your plan.')).toBeNull();
    expect(screen.getByText('Only invited people can open this link.')).toBeTruthy();
  });

  it('a failed load offers "Try again"', async () => {
    let fail = true;
    fakeService({
      'GET /jobs/job_1/sharing': () => (fail ? new Status(503, { error: { code: 'SERVICE_UNAVAILABLE', message: 'Down for a moment.' } }) : settings()),
    });
    render(withSession(fakeSession(), testQueryClient(), <ShareDialog jobId="job_1" />));
    fireEvent.click(screen.getByRole('button', { name: 'Share Note' }));
    expect(await screen.findByText('Down for a moment.')).toBeTruthy();
    fail = false;
    fireEvent.click(screen.getByRole('button', { name: 'Try again' }));
    expect(await screen.findByText('People with access')).toBeTruthy();
  });
});
