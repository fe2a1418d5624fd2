import { useMutation, useQuery, useQueryClient } from '@tanstack/react-query';
import { Check, Link2, Share2, X } from 'lucide-react';
import { useId, useState } from 'react';
import { useQuorviAuth } from '../../auth';
import { Button, Modal, Select, copyText } from '../../kit';
import { workspaceWebUrl } from '../../shell/links';
import { getNoteSharing, updateNoteSharing } from '../endpoints';
import { notesQueryKeys } from '../queryKeys';
import type { ShareSettings, SharingChange } from '../types';

export const EMAIL_MAX_LENGTH = 254;
export const SHARING_PAUSED =
  'Sharing is paused on your plan. You can still remove access, but you can’t invite people or turn on link access.';

export function shareLink(token: string, base = workspaceWebUrl()): string {
  return `${base}/shared/${encodeURIComponent(token)}`;
}

function messageOf(error: unknown): string {
  return error instanceof Error && error.message ? error.message : 'Something went wrong.';
}

/** Whether the link is worth copying: someone besides the owner can open it. */
export function canCopyLink(settings: ShareSettings): boolean {
  return settings.token !== '' && settings.canShare && (settings.mode === 'anyone' || settings.emails.length > 0);
}

export function ShareDialog({ jobId }: { jobId: string }) {
  const [open, setOpen] = useState(false);
  return (
    <>
      <Button variant="secondary" size="icon" aria-label="Share Note" title="Share Note" onClick={() => setOpen(true)}>
        <Share2 aria-hidden="true" className="size-4" />
      </Button>
      {open ? <OpenShareDialog jobId={jobId} onClose={() => setOpen(false)} /> : null}
    </>
  );
}

// Mounted only while open, so closing drops the e-mail, the copy states, the confirmation and
// the last error; the settings stay cached.
function OpenShareDialog({ jobId, onClose }: { jobId: string; onClose: () => void }) {
  const { userId, getToken } = useQuorviAuth();
  const queryClient = useQueryClient();
  const queryKey = notesQueryKeys.noteSharing(userId, jobId);
  const settings = useQuery({ queryKey, queryFn: () => getNoteSharing(getToken, jobId) });
  const [email, setEmail] = useState('');
  const [confirming, setConfirming] = useState(false);
  const [copied, setCopied] = useState(false);
  const [copyFailed, setCopyFailed] = useState(false);
  const emailId = useId();

  const change = useMutation({
    mutationFn: (body: SharingChange) => updateNoteSharing(getToken, jobId, body),
    onSuccess: (next, body) => {
      queryClient.setQueryData(queryKey, next);
      if ('inviteEmail' in body) setEmail('');
      setConfirming(false);
      setCopied(false);
    },
  });
  const saving = change.isPending;

  let body;
  if (settings.isPending) {
    body = (
      <p role="status" className="text-sm text-secondary-text">
        Loading sharing settings…
      </p>
    );
  } else if (settings.isError) {
    body = (
      <div role="alert" className="flex flex-col items-start gap-3 text-sm text-danger-text">
        <p>{messageOf(settings.error)}</p>
        <Button variant="secondary" size="sm" onClick={() => void settings.refetch()}>
          Try again
        </Button>
      </div>
    );
  } else {
    const current = settings.data;
    const options = [{ value: 'restricted', label: 'Restricted' }];
    if (current.canShare || current.mode === 'anyone') options.push({ value: 'anyone', label: 'Anyone with the link' });
    const chooseAccess = (value: string) => {
      if (value === current.mode) setConfirming(false);
      else if (value === 'anyone') setConfirming(true);
      else change.mutate({ mode: 'restricted' });
    };
    const copyEnabled = canCopyLink(current) && !confirming && !saving;
    body = (
      <div className="flex flex-col gap-5">
        {current.canShare ? (
          <form
            aria-label="Invite by email"
            className="flex flex-col gap-1.5"
            onSubmit={(event) => {
              event.preventDefault();
              const address = email.trim();
              if (address === '' || saving) return;
              change.mutate({ inviteEmail: address });
            }}
          >
            <label htmlFor={emailId} className="text-xs font-medium text-secondary-text">
              Email address
            </label>
            <div className="flex gap-2">
              <input
                id={emailId}
                type="email"
                required
                maxLength={EMAIL_MAX_LENGTH}
                value={email}
                onChange={(event) => setEmail(event.target.value)}
                placeholder="name@example.com"
                className="h-11 min-w-0 flex-1 rounded-md border sm:h-9 border-border bg-card px-3 text-sm text-primary-text placeholder:text-muted-text focus-visible:outline-2 focus-visible:outline-insight-teal"
              />
              <Button type="submit" size="sm" disabled={email.trim() === '' || saving}>
                Grant access
              </Button>
            </div>
          </form>
        ) : (
          <p className="rounded-md bg-soft-surface p-3 text-sm text-secondary-text">{SHARING_PAUSED}</p>
        )}

        <section aria-label="People with access" className="flex flex-col gap-2">
          <h3 className="text-sm font-semibold text-primary-text">People with access</h3>
          <ul className="flex flex-col divide-y divide-border rounded-md border border-border">
            <li className="flex items-center justify-between gap-3 px-3 py-2 text-sm">
              <span className="font-medium text-primary-text">You</span>
              <span className="text-muted-text">Owner</span>
            </li>
            {current.emails.map((address) => (
              <li key={address} className="flex items-center justify-between gap-3 px-3 py-1.5 text-sm">
                <span className="min-w-0 truncate text-primary-text">{address}</span>
                <span className="flex items-center gap-1">
                  <span className="text-muted-text">Viewer</span>
                  <Button
                    variant="ghost"
                    size="icon"
                    className="size-8 sm:size-8"
                    aria-label={`Remove access for ${address}`}
                    title={`Remove access for ${address}`}
                    disabled={saving}
                    onClick={() => change.mutate({ removeEmail: address })}
                  >
                    <X aria-hidden="true" className="size-4" />
                  </Button>
                </span>
              </li>
            ))}
          </ul>
        </section>

        <section aria-label="General access" className="flex flex-col gap-2">
          <Select
            label="General access"
            value={confirming ? 'anyone' : current.mode}
            options={options}
            onChange={chooseAccess}
            disabled={saving}
          />
          {confirming ? (
            <div className="flex flex-col gap-3 rounded-md border border-warning bg-warning-surface p-3 text-sm text-warning-text">
              <p>Anyone who gets the link can read the full Note. Old copies of the link will work again.</p>
              <div className="flex gap-2">
                <Button size="sm" disabled={saving} onClick={() => change.mutate({ mode: 'anyone' })}>
                  Enable link access
                </Button>
                <Button variant="secondary" size="sm" disabled={saving} onClick={() => setConfirming(false)}>
                  Cancel
                </Button>
              </div>
            </div>
          ) : (
            <p className="text-xs text-secondary-text">
              {current.mode === 'anyone'
                ? 'Anyone who gets this link can view, including people it’s forwarded to.'
                : 'Only invited people can open this link.'}
            </p>
          )}
          {change.isError ? (
            <p role="alert" className="text-sm text-danger">
              {messageOf(change.error)}
            </p>
          ) : null}
        </section>

        {copyFailed ? (
          <p role="alert" className="text-sm text-danger">
            Could not copy the link. Try again.
          </p>
        ) : null}
        <div className="flex justify-between gap-2">
          <Button
            variant="secondary"
            disabled={!copyEnabled}
            onClick={async () => {
              try {
                await copyText(shareLink(current.token));
                setCopied(true);
                setCopyFailed(false);
              } catch {
                setCopied(false);
                setCopyFailed(true);
              }
            }}
          >
            {copied ? <Check aria-hidden="true" className="size-4" /> : <Link2 aria-hidden="true" className="size-4" />}
            {copied ? 'Copied' : 'Copy link'}
          </Button>
          <Button onClick={onClose}>Done</Button>
        </div>
      </div>
    );
  }

  return (
    <Modal open title="Share Note" closeLabel="Close sharing" onClose={onClose}>
      {body}
    </Modal>
  );
}
