// @vitest-environment jsdom
import { act, cleanup, fireEvent, render, screen, waitFor, within } from '@testing-library/react';
import { StrictMode } from 'react';
import { afterEach, beforeEach, describe, expect, it } from 'vitest';
import { installFakeNative, type FakeNative } from '../testing/fakeNative';
import { Status, fakeService, fakeSession, testQueryClient, withSession } from '../testing/session';
import { AccountPage, meterPercent } from './AccountPage';
import { AiConsentGate } from './AiConsentGate';
import { PricingPage } from './PricingPage';

const VERSION = 'v7';

function consent(allowed: boolean | null) {
  return {
    aiConsent: { version: VERSION, allowed },
    disclosure: { description: 'We process your content.', details: 'Only for features you use.', privacyUrl: 'https://quorvi.test/privacy' },
  };
}

function meter(used: number, limit: number | null) {
  return { used, limit, remaining: limit === null ? 0 : Math.max(0, limit - used) };
}

function billing(plan = 'team plus') {
  return {
    billing: {
      account: { plan },
      capabilities: {},
      usage: {
        audioMinutes: meter(12, 300),
        notes: meter(3, null),
        assistantAnswers: meter(3, 0),
        documentCredits: meter(0, 0),
        fullNotesCredits: meter(15, 10),
        workstreamBuilds: meter(1, 4),
      },
    },
  };
}

let native: FakeNative;

beforeEach(() => {
  native = installFakeNative();
});

afterEach(() => {
  cleanup();
  native.uninstall();
});

function renderWith(ui: React.ReactNode, session = fakeSession()) {
  const client = testQueryClient();
  render(<StrictMode>{withSession(session, client, ui)}</StrictMode>);
  return client;
}

describe('meter arithmetic', () => {
  it.each([
    [meter(5, null), null],
    [meter(0, 0), 0],
    [meter(1, 0), 100],
    [meter(30, 120), 25],
    [meter(200, 120), 100],
  ])('%j fills %s per cent', (value, percent) => {
    expect(meterPercent(value)).toBe(percent);
  });
});

describe('AccountPage', () => {
  it('shows the plan, one row per meter, "∞" without a bar, and the profile', async () => {
    fakeService({ 'GET /billing/me': billing(), 'GET /account/ai-consent': consent(true) });
    renderWith(<AccountPage />);
    expect(screen.getByRole('heading', { name: 'Account' })).toBeTruthy();
    expect(await screen.findByText('Team Plus')).toBeTruthy();
    const rows: [string, string, string | null][] = [
      ['Recording minutes', '12 / 300', '4'],
      ['Note generations', '3 / ∞', null],
      ['Assistant answers', '3 / 0', '100'],
      ['Document credits', '0 / 0', '0'],
      ['Full notes credits', '15 / 10', '100'],
      ['Workstream builds', '1 / 4', '25'],
    ];
    for (const [label, figures, percent] of rows) {
      expect(screen.getByText(label).nextElementSibling?.textContent).toBe(figures);
      const bar = screen.queryByRole('progressbar', { name: label });
      if (percent === null) expect(bar).toBeNull();
      else expect(bar?.getAttribute('aria-valuenow')).toBe(percent);
    }
    expect(screen.getByText('Ada Lovelace')).toBeTruthy();
    expect(screen.getByText('ada@example.test')).toBeTruthy();
  });

  it('an account without a name shows its e-mail once', async () => {
    fakeService({ 'GET /billing/me': billing(), 'GET /account/ai-consent': consent(true) });
    renderWith(<AccountPage />, fakeSession({ accountDisplayName: 'ada@example.test' }));
    await screen.findByText('Team Plus');
    expect(screen.getAllByText('ada@example.test')).toHaveLength(1);
  });

  it('loading, then a failed plan keeps the links working', async () => {
    let fail!: () => void;
    fakeService({
      'GET /billing/me': () => new Promise((resolve) => (fail = () => resolve(new Status(503, {})))),
      'GET /account/ai-consent': consent(true),
    });
    native.answer('open_account_link', null);
    renderWith(<AccountPage />);
    expect(screen.getByText('Loading plan…')).toBeTruthy();
    await waitFor(() => expect(fail).toBeDefined());
    await act(async () => fail());
    expect(await screen.findByText('Plan details are temporarily unavailable.')).toBeTruthy();
    fireEvent.click(screen.getByRole('button', { name: 'Manage billing' }));
    fireEvent.click(screen.getByRole('button', { name: 'View plans' }));
    fireEvent.click(screen.getByRole('button', { name: 'Manage profile' }));
    expect(native.callsOf('open_account_link')).toEqual([
      { destination: 'billing' },
      { destination: 'pricing' },
      { destination: 'profile' },
    ]);
    expect(screen.queryByRole('alert')).toBeNull();
  });

  it.each([
    ['a refused link', () => fireEvent.click(screen.getByRole('button', { name: 'Manage billing' })), 'Couldn’t open the link.'],
    ['a failed sign-out', () => fireEvent.click(screen.getByRole('button', { name: 'Sign out' })), 'Quorvi couldn’t complete sign-in. Try again.'],
  ])('%s shows its sentence under everything', async (_name, act_, sentence) => {
    fakeService({ 'GET /billing/me': billing(), 'GET /account/ai-consent': consent(true) });
    native.fail('open_account_link', 'Couldn’t open the link.');
    renderWith(
      <AccountPage />,
      fakeSession({ signOut: () => Promise.reject('Quorvi couldn’t complete sign-in. Try again.') }),
    );
    await screen.findByText('Team Plus');
    act_();
    expect((await screen.findByRole('alert')).textContent).toBe(sentence);
  });
});

describe('AiConsentGate', () => {
  it('an undecided user is asked; Escape stores "not allowed" once and the dialog stays away', async () => {
    let answerPut!: (value: unknown) => void;
    const service = fakeService({
      'GET /account/ai-consent': consent(null),
      'PUT /account/ai-consent': (request) =>
        new Promise((resolve) => (answerPut = () => resolve(consent((request.body as { allowed: boolean }).allowed)))),
    });
    renderWith(<AiConsentGate automatic />);
    const dialog = await screen.findByRole('dialog', { name: 'Allow AI processing?' });
    expect(within(dialog).getByRole('link', { name: 'Read privacy policy' }).getAttribute('rel')).toBe('noreferrer');

    fireEvent.keyDown(dialog, { key: 'Escape' });
    await waitFor(() => expect(service.of('PUT', '/account/ai-consent')).toHaveLength(1));
    fireEvent.keyDown(dialog, { key: 'Escape' });
    fireEvent.keyDown(dialog, { key: 'Escape' });
    expect(screen.getByRole('button', { name: 'Allow AI processing' })).toHaveProperty('disabled', true);
    await act(async () => answerPut(undefined));

    await waitFor(() => expect(screen.queryByRole('dialog')).toBeNull());
    const puts = service.of('PUT', '/account/ai-consent');
    expect(puts).toHaveLength(1);
    expect(puts[0].body).toEqual({ version: VERSION, allowed: false });
    expect(puts[0].headers.get('Content-Type')).toBe('application/json');
    expect(service.of('GET', '/account/ai-consent')).toHaveLength(1);
  });

  it('a failed save keeps the dialog open with its line', async () => {
    fakeService({
      'GET /account/ai-consent': consent(null),
      'PUT /account/ai-consent': new Status(500, { error: { code: 'INTERNAL_ERROR', message: 'Boom.' } }),
    });
    renderWith(<AiConsentGate automatic />);
    fireEvent.click(await screen.findByRole('button', { name: 'Allow AI processing' }));
    expect(await screen.findByText('Your choice could not be saved. Try again.')).toBeTruthy();
    expect(screen.getByRole('dialog')).toBeTruthy();
  });

  it('a decided user sees no dialog', async () => {
    const service = fakeService({ 'GET /account/ai-consent': consent(false) });
    renderWith(<AiConsentGate automatic />);
    await waitFor(() => expect(service.requests).toHaveLength(1));
    expect(screen.queryByRole('dialog')).toBeNull();
  });

  it('on the Account page: off in one click, on again only through the dialog', async () => {
    const service = fakeService({
      'GET /account/ai-consent': consent(true),
      'PUT /account/ai-consent': (request) => consent((request.body as { allowed: boolean }).allowed),
    });
    renderWith(<AiConsentGate />);
    expect(await screen.findByText('On. AI can process content for the features you use.')).toBeTruthy();
    fireEvent.click(screen.getByRole('button', { name: 'Turn off AI processing' }));
    expect(await screen.findByText('Off. You can still read your saved content.')).toBeTruthy();
    expect(screen.queryByRole('dialog')).toBeNull();

    fireEvent.click(screen.getByRole('button', { name: 'Review AI processing' }));
    const dialog = await screen.findByRole('dialog');
    fireEvent.keyDown(dialog, { key: 'Escape' });
    await waitFor(() => expect(screen.queryByRole('dialog')).toBeNull());
    expect(service.of('PUT', '/account/ai-consent')).toHaveLength(1);

    fireEvent.click(screen.getByRole('button', { name: 'Review AI processing' }));
    fireEvent.click(within(await screen.findByRole('dialog')).getByRole('button', { name: 'Allow AI processing' }));
    expect(await screen.findByText('On. AI can process content for the features you use.')).toBeTruthy();
    expect(service.of('PUT', '/account/ai-consent').map((r) => r.body)).toEqual([
      { version: VERSION, allowed: false },
      { version: VERSION, allowed: true },
    ]);
  });

  it('a failed load offers another try', async () => {
    let failing = true;
    fakeService({
      'GET /account/ai-consent': () => (failing ? new Status(503, {}) : consent(false)),
    });
    renderWith(<AiConsentGate />);
    expect(screen.getByText('Loading privacy choice…')).toBeTruthy();
    expect(await screen.findByText('Your privacy choice could not load.')).toBeTruthy();
    failing = false;
    fireEvent.click(screen.getByRole('button', { name: 'Try again' }));
    expect(await screen.findByText('Off. You can still read your saved content.')).toBeTruthy();
  });
});

describe('PricingPage', () => {
  it('opens the browser once on mount and says so', async () => {
    const opened = native.defer('open_account_link');
    renderWith(<PricingPage />);
    expect(screen.getByRole('heading', { name: 'Plans' })).toBeTruthy();
    expect(screen.getByRole('status').textContent).toBe('Opening plans in your browser…');
    expect(screen.getByRole('button', { name: 'View plans' })).toHaveProperty('disabled', true);
    await act(async () => opened.resolve(null));
    expect(screen.getByRole('status').textContent).toBe('Plans opened in your browser.');
    expect(native.callsOf('open_account_link')).toEqual([{ destination: 'pricing' }]);
  });

  it('a browser that cannot be opened leaves "View plans" for another try', async () => {
    native.fail('open_account_link', 'Couldn’t open the link.');
    renderWith(<PricingPage />);
    expect((await screen.findByRole('alert')).textContent).toBe('Couldn’t open plans in your browser.');
    const button = screen.getByRole('button', { name: 'View plans' });
    expect(button).toHaveProperty('disabled', false);
    native.answer('open_account_link', null);
    fireEvent.click(button);
    expect(await screen.findByText('Plans opened in your browser.')).toBeTruthy();
    expect(native.callsOf('open_account_link')).toHaveLength(2);
  });
});
