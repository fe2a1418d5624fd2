// Downloads as the web client makes them: a link with `download` on an object address (or a
// data: address), put in the document, clicked and removed. The test says which, by event.
const N = window.__quorviNative;
const failures = [];

function download(href, name, doc = document) {
  const a = doc.createElement('a');
  a.href = href;
  a.download = name;
  doc.body.append(a);
  a.click();
  a.remove();
}

const steps = {
  blob: () => download(URL.createObjectURL(new Blob(['# Notes\n\nFrom the page: \u00e9\u2713\n'], { type: 'text/markdown' })), 'full-notes.md'),
  data: () => download('data:text/plain;charset=utf-8,from%20data', 'data.txt'),
  fail: () => download(URL.createObjectURL(new Blob(['x'])), 'fail.md'),
  // A same-origin frame's own download link: its document is not the top one.
  frame: () => {
    const f = document.createElement('iframe');
    f.srcdoc = '<!doctype html><body></body>';
    f.onload = () => download(URL.createObjectURL(new Blob(['from the frame'])), 'frame.md', f.contentDocument);
    document.body.append(f);
  },
  report: () => N.invoke('report', { failures }),
};

await N.listen('download-failed', (p) => failures.push(p));
await N.listen('do', (p) => steps[p.step]());
await N.invoke('ready');
