// The shell's end-to-end checks, run inside the real web view; results go back by command.
const N = window.__quorviNative;
const results = { label: N ? N.label : null, secure: window.isSecureContext, bridge: !!N };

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
  const audio = await fetch('quorvi-audio://localhost/draft/abc');
  results.scheme = { status: audio.status, range: audio.headers.get('Content-Range'), body: await audio.text() };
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
