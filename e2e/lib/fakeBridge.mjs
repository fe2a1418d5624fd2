// The native bridge as the desktop shell injects it (label, invoke, listen,
// fetch, audioBase), faked for Chromium. Commands are answered from a small
// session state kept in sessionStorage (so it survives reloads) or from the
// test's table; every call is recorded on the Node side; the page's service
// requests are carried out by Node against the development service, the way
// the native HTTP facility carries them out in the app.

/** Runs in the page before any of its scripts. Must not refer to anything outside itself. */
export function fakeBridgeScript(config) {
  const STORE = '__quorviFakeNative';
  const stored = JSON.parse(window.sessionStorage.getItem(STORE) ?? 'null');
  const state = stored ?? { account: config.account ?? null, token: config.token ?? null };
  const save = () => window.sessionStorage.setItem(STORE, JSON.stringify(state));
  const subscriptions = new Set();

  const emit = (event, payload) => {
    for (const subscription of [...subscriptions]) {
      if (subscription.event === event) subscription.handler(payload);
    }
  };

  const answers = config.answers ?? {};
  const commands = {
    auth_configure: () => state.account,
    auth_token: () => (state.account ? state.token : null),
    auth_begin: () => null,
    auth_sign_out: () => {
      state.account = null;
      state.token = null;
      save();
      return null;
    },
    open_account_link: () => null,
  };

  const toBase64 = (bytes) => {
    let text = '';
    for (let i = 0; i < bytes.length; i += 0x8000) text += String.fromCharCode(...bytes.subarray(i, i + 0x8000));
    return btoa(text);
  };
  const fromBase64 = (text) => Uint8Array.from(atob(text), (c) => c.charCodeAt(0));

  window.__fakeNative = {
    emit,
    completeSignIn(account, token) {
      state.account = account;
      state.token = token;
      save();
      emit('desktop-auth-complete', { Ok: account });
    },
    failSignIn(sentence) {
      emit('desktop-auth-complete', { Err: sentence });
    },
    listenerCount: (event) => [...subscriptions].filter((s) => s.event === event).length,
  };

  window.__quorviNative = {
    label: config.label ?? 'main',
    invoke(cmd, args = {}) {
      void window.__e2eRecord?.(cmd, args);
      const scripted = answers[cmd];
      if (scripted) return 'error' in scripted ? Promise.reject(scripted.error) : Promise.resolve(scripted.value);
      const command = commands[cmd];
      if (!command) return Promise.reject(`No fake answer for ${cmd}.`);
      return Promise.resolve(command(args));
    },
    listen(event, handler, target) {
      const subscription = { event, handler, target };
      subscriptions.add(subscription);
      return Promise.resolve(() => subscriptions.delete(subscription));
    },
    async fetch(input, init = {}) {
      const signal = init.signal;
      if (signal?.aborted) throw new DOMException('The operation was aborted.', 'AbortError');
      // Bodies travel as bytes, forms with the multipart type the platform gives them.
      const request = new Request(input, init);
      const body = ['GET', 'HEAD'].includes(request.method) ? null : new Uint8Array(await request.arrayBuffer());
      const exchange = window.__e2eFetch({
        url: request.url,
        method: request.method,
        headers: [...request.headers],
        body: body && body.length ? toBase64(body) : null,
      });
      const answer = await (signal
        ? Promise.race([
            exchange,
            new Promise((_, reject) =>
              signal.addEventListener('abort', () => reject(new DOMException('The operation was aborted.', 'AbortError')), {
                once: true,
              }),
            ),
          ])
        : exchange);
      if (answer.error) throw new TypeError(answer.error);
      const nullBody = [101, 204, 205, 304].includes(answer.status);
      return new Response(nullBody ? null : fromBase64(answer.body), {
        status: answer.status,
        statusText: answer.statusText,
        headers: answer.headers,
      });
    },
  };
  if (config.audioBase) window.__quorviNative.audioBase = config.audioBase;
}

const DROPPED_RESPONSE_HEADERS = new Set(['content-encoding', 'content-length', 'transfer-encoding', 'connection']);

/**
 * Installs the bridge into a page. Requests to `apiBase` go to `serviceOrigin`;
 * any other address is refused, as the app's capability table refuses it.
 */
export async function installFakeBridge(page, { apiBase, serviceOrigin, ...config }) {
  const calls = [];
  await page.exposeFunction('__e2eRecord', (cmd, args) => {
    calls.push({ cmd, args });
  });
  await page.exposeFunction('__e2eFetch', async ({ url, method, headers, body }) => {
    if (!url.startsWith(`${apiBase}/`)) return { error: `Blocked: ${url}` };
    try {
      const res = await fetch(serviceOrigin + url.slice(apiBase.length), {
        method,
        headers,
        body: body === null ? undefined : Buffer.from(body, 'base64'),
        redirect: 'manual',
      });
      const bytes = Buffer.from(await res.arrayBuffer());
      return {
        status: res.status,
        statusText: res.statusText,
        headers: [...res.headers].filter(([name]) => !DROPPED_RESPONSE_HEADERS.has(name)),
        body: bytes.toString('base64'),
      };
    } catch (error) {
      return { error: `Failed to fetch: ${error.message}` };
    }
  });
  await page.addInitScript(fakeBridgeScript, config);
  return {
    calls,
    callsOf: (cmd) => calls.filter((call) => call.cmd === cmd).map((call) => call.args),
  };
}
