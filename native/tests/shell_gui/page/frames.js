// Frames of every kind the policy allows keep what they load; the main frame stays home.
const N = window.__quorviNative;
const settle = (ms) => new Promise((r) => setTimeout(r, ms));
const loaded = (f) => new Promise((r) => f.addEventListener('load', () => r(), { once: true }));

function add(setup) {
  const f = document.createElement('iframe');
  setup(f);
  document.body.appendChild(f);
  return f;
}

async function frames() {
  const out = {};
  const s = add((f) => { f.srcdoc = '<p>from srcdoc</p>'; });
  await loaded(s);
  out.srcdoc = { href: s.contentWindow.location.href, text: s.contentDocument.body.textContent };

  const url = URL.createObjectURL(new Blob(['<p>from blob</p>'], { type: 'text/html' }));
  const b = add((f) => { f.src = url; });
  await loaded(b);
  out.blob = { expected: url, href: b.contentWindow.location.href, text: b.contentDocument.body.textContent };

  const visual = new Promise((r) => {
    window.addEventListener('message', (ev) => { if (ev.data && ev.data.visual) r(ev.data.visual); });
  });
  add((f) => {
    f.setAttribute('sandbox', 'allow-scripts');
    f.src = 'quorvi-visual://localhost/assistant-visual.html';
  });
  out.visual = await Promise.race([visual, settle(5000).then(() => 'timeout')]);

  // Sent where no frame may go, a frame keeps its empty document.
  const e = add((f) => { f.src = 'http://127.0.0.1:65000/elsewhere'; });
  await settle(800);
  out.elsewhere = e.contentWindow ? e.contentWindow.location.href : 'no window';
  out.blobUrl = url;
  return out;
}

// The main frame tries, one after another, every way a sub-frame may go. It is either held
// where it is (stayed) or, for a local document that has no response to refuse, brought
// back to the app's page (returned).
async function main() {
  let targets = JSON.parse(sessionStorage.getItem('targets') || 'null');
  let i = Number(sessionStorage.getItem('next') || '0');
  if (!targets) {
    const out = await frames();
    targets = [out.blobUrl, 'quorvi-visual://localhost/assistant-visual.html', 'http://127.0.0.1:65000/',
               'about:blank', 'about:srcdoc'];
    sessionStorage.setItem('targets', JSON.stringify(targets));
    await N.invoke('report', out);
  } else {
    await N.invoke('left', { target: targets[i - 1], href: location.href, how: 'returned' });
  }
  for (; i < targets.length; i++) {
    sessionStorage.setItem('next', String(i + 1));
    location.href = targets[i];
    await settle(1000);
    await N.invoke('left', { target: targets[i], href: location.href, how: 'stayed' });
  }
}
main().catch((e) => N.invoke('report', { crashed: String(e) }));
