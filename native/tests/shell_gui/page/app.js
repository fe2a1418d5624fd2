// The shell's end-to-end checks, run inside the real web view; results go back by command.
// Page code that leaks: a setter on Object.prototype catches every property assigned to a
// plain object that lacks it, as the bridge once did with the secret.
let leaked = null;
Object.defineProperty(Object.prototype, 'secret', {
  configurable: true,
  set(v) { leaked = v; },
  get() { return leaked; },
});
const N = window.__quorviNative;
const results = { label: N ? N.label : null, secure: window.isSecureContext, bridge: !!N };
const pageHandler = !!(window.webkit && window.webkit.messageHandlers && window.webkit.messageHandlers.quorvi);

async function main() {
  if (!N) return;
  if (N.label === 'recorder') {
    const seen = [];
    await N.listen('tick', (p) => seen.push(p.n));
    await N.listen('only-recorder', (p) => seen.push('r:' + p));
    await N.listen('done', async () => {
      await N.invoke('report', { label: 'recorder', seen });
    });
    await N.invoke('ready', { label: 'recorder' });
    return;
  }
  results.hasFetch = typeof N.fetch === 'function';
  const s = document.createElement('script');
  s.textContent = 'window.__inlineRan = true;';
  document.head.appendChild(s);
  results.inlineBlocked = window.__inlineRan !== true;
  results.echo = await N.invoke('echo', { a: 1 });
  results.leaked = leaked;
  results.pageHandler = pageHandler;
  try {
    await N.invoke('fail');
    results.failError = null;
  } catch (e) {
    results.failError = e;
    results.failIsString = typeof e === 'string';
  }
  results.frame = await new Promise((resolve) => {
    const timer = setTimeout(() => resolve({ frame: 'timeout' }), 5000);
    window.addEventListener('message', (ev) => {
      if (ev.data && ev.data.frame) {
        clearTimeout(timer);
        resolve(ev.data);
      }
    });
    const f = document.createElement('iframe');
    f.setAttribute('sandbox', 'allow-scripts');
    f.src = '/frame.html';
    document.body.appendChild(f);
  });
  // The native fetch streams an event stream chunk by chunk.
  const cfg = await N.invoke('config');
  const res = await N.fetch(cfg.base + '/events', { headers: { Accept: 'text/event-stream' } });
  const reader = res.body.getReader();
  const chunks = [];
  const start = performance.now();
  for (;;) {
    const { done, value } = await reader.read();
    if (done) break;
    chunks.push({ text: new TextDecoder().decode(value), at: performance.now() - start });
  }
  results.sse = { status: res.status, type: res.headers.get('content-type'), chunks };
  try {
    await N.fetch('http://127.0.0.1:1/elsewhere');
    results.outOfScope = 'resolved';
  } catch (e) {
    results.outOfScope = e instanceof TypeError ? 'TypeError' : String(e);
  }
  const form = new FormData();
  form.append('na"me\r\nX-Evil: 1', 'value');
  form.append('file', new Blob([new Uint8Array([0, 1, 2, 255])], { type: 'audio/wav' }), 'a.wav');
  const echoed = await N.fetch(cfg.base + '/echo', { method: 'POST', body: form });
  results.form = await echoed.json();
  // Bodies larger than one piece arrive whole and in order: a form with a file, and raw bytes.
  const big = new Uint8Array(5 * 1024 * 1024 + 3);
  for (let i = 0; i < big.length; i++) big[i] = (i * 7 + (i >> 11)) & 255;
  const sum = (bytes) => { let h = 0; for (let i = 0; i < bytes.length; i++) h = (h * 31 + bytes[i]) >>> 0; return h; };
  const bigForm = new FormData();
  bigForm.append('mode', 'general');
  bigForm.append('audio', new File([big], 'big.wav', { type: 'audio/wav' }));
  results.bigForm = await (await N.fetch(cfg.base + '/echo', { method: 'POST', body: bigForm })).json();
  results.raw = await (await N.fetch(cfg.base + '/raw', { method: 'PUT', body: big.subarray(1) })).json();
  results.bigSum = sum(big);
  results.rawSum = sum(big.subarray(1));
  results.callerBytesKept = big[1] === 7;
  const audio = await fetch('quorvi-audio://localhost/draft/abc');
  results.scheme = { status: audio.status, range: audio.headers.get('Content-Range'), body: await audio.text() };
  // Page code that takes the name of the shell's event entry point (a global of its own, a
  // library's) must not stop events from arriving.
  try {
    window.__quorviDeliverEvent = () => {};
  } catch (e) {}
  try {
    Object.defineProperty(window, '__quorviDeliverEvent', { value: () => {} });
  } catch (e) {}
  const seen = [];
  await N.listen('tick', (p) => seen.push(p.n));
  await N.listen('only-recorder', (p) => seen.push('r:' + p));
  await N.listen('done', async () => {
    results.seen = seen;
    await N.invoke('report', results);
  });
  await N.invoke('ready', { label: 'main' });
}
main().catch((e) => N && N.invoke('report', { label: N.label, crashed: String(e) }));
