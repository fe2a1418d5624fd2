import type { ServerResponse } from 'node:http';
import { route } from '../router.ts';
import type { RouteModule } from '../service.ts';
import { sendPage } from '../pages.ts';

// The web workspace's pages that the desktop app opens in the browser: the account page (its
// "#billing" section too), the plans and the privacy policy. The browser holds no session of
// the app, so they describe rather than show one person's data.

function accountPage(res: ServerResponse): void {
  sendPage(
    res,
    'Account',
    `<p class="lead">Your profile and billing live on the web workspace.</p>
<section class="card" id="profile"><h2>Profile</h2>
<p>Your name, e-mail address and picture come from your sign-in account. On this development workspace the test accounts are fixed, so there is nothing to edit.</p>
</section>
<section class="card" id="billing"><h2>Billing</h2>
<p>Every test account is on the <strong>Free</strong> plan. There are no payment details to manage here.</p>
<a class="button" href="/pricing">View plans</a>
</section>`,
  );
}

const PLANS: ReadonlyArray<{ name: string; price: string; points: string[] }> = [
  {
    name: 'Free',
    price: '$0',
    points: ['300 recording minutes a month', '30 Note generations', '100 assistant answers', '10 folders'],
  },
  {
    name: 'Plus',
    price: '$12 a month',
    points: ['1,500 recording minutes a month', 'Unlimited Note generations', 'Deep reasoning answers', '100 folders'],
  },
  {
    name: 'Team',
    price: '$20 a person a month',
    points: ['Everything in Plus', 'Shared Workstreams', 'Central billing'],
  },
];

function pricingPage(res: ServerResponse): void {
  const cards = PLANS.map(
    (p) => `<section class="card"><h2>${p.name}</h2><p class="price">${p.price}</p><ul>${p.points
      .map((point) => `<li>${point}</li>`)
      .join('')}</ul></section>`,
  ).join('\n');
  sendPage(
    res,
    'Plans',
    `<p class="lead">Pick the plan that fits how much you record and ask.</p>
<div class="grid">
${cards}
</div>
<p class="notice">This development workspace takes no payments; every test account stays on Free.</p>`,
  );
}

function privacyPage(res: ServerResponse): void {
  sendPage(
    res,
    'Privacy policy',
    `<section class="card"><h2>AI processing</h2>
<p>When you allow AI processing, Quorvi sends your recordings, documents and texts to its AI providers only to make the Notes, answers and Workstreams you ask for. Your content is not used to train models.</p>
<p>While AI processing is off, Quorvi does not upload new recordings or start processing; everything you already have stays readable.</p>
</section>
<section class="card"><h2>Your recordings</h2>
<p>Recordings stay on your computer as drafts until you send them. You can delete a Note and its recording at any time.</p>
</section>`,
  );
}

export const workspace: RouteModule = {
  routes: [
    route('GET', '/account', (_req, res) => accountPage(res)),
    route('GET', '/pricing', (_req, res) => pricingPage(res)),
    route('GET', '/privacy', (_req, res) => privacyPage(res)),
  ],
};
