// Opens the built web client in a page with the fake bridge in front of a development service.
import { installFakeBridge } from './fakeBridge.mjs';
import { API_BASE } from './build.mjs';

export async function openApp(context, { site, devservice, path = '/index.html', ...config }) {
  const page = await context.newPage();
  const errors = [];
  page.on('pageerror', (error) => errors.push(error.message));
  const bridge = await installFakeBridge(page, { apiBase: API_BASE, serviceOrigin: devservice.origin, ...config });
  await page.goto(site.origin + path);
  return {
    page,
    bridge,
    errors,
    pathname: () => new URL(page.url()).pathname,
    /** Completes a browser sign-in the way the native side reports it, with a token the service accepts. */
    async signIn(account) {
      const token = await devservice.token(account.id);
      await page.evaluate(([who, value]) => window.__fakeNative.completeSignIn(who, value), [account, token]);
    },
    emit: (event, payload) => page.evaluate(([name, value]) => window.__fakeNative.emit(name, value), [event, payload]),
  };
}

/** A signed-in user whose token the development service knows. */
export async function signedIn(devservice, account) {
  return { account, token: await devservice.token(account.id) };
}
