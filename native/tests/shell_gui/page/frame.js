// Runs inside a sandboxed iframe: it must not reach any command.
(async function () {
  let outcome = 'no-handler';
  try {
    const h = window.webkit && window.webkit.messageHandlers && window.webkit.messageHandlers.quorvi;
    if (h) {
      const text = await h.postMessage(JSON.stringify({ kind: 'invoke', cmd: 'echo', args: { from: 'frame' } }));
      outcome = JSON.parse(text).ok ? 'reached' : 'refused';
    }
  } catch (e) {
    outcome = 'threw';
  }
  const bridge = typeof window.__quorviNative !== 'undefined';
  parent.postMessage({ frame: outcome, bridge: bridge }, '*');
})();
