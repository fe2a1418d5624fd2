// The native half of the page's bridge. It runs in an isolated script world of the top frame
// of app-origin pages only: no page or frame script shares its globals, and the command
// channel's handler exists in this world alone. It alone knows this web view's secret.
// The page's half reaches it through one MessagePort, handed over at document start to the
// top window; every message to the native side is built here as a fresh literal.
(function () {
  'use strict';
  if (location.protocol + '//' + location.host !== '%%ORIGIN%%') return;
  const SECRET = %%SECRET%%;
  const handler = window.webkit && window.webkit.messageHandlers && window.webkit.messageHandlers.quorvi;
  if (!handler) return;
  const send = handler.postMessage.bind(handler);
  const stringify = JSON.stringify;
  const parse = JSON.parse;
  const channel = new MessageChannel();
  const port = channel.port1;

  function text(v) {
    return typeof v === 'string' ? v : String(v);
  }

  // Only the fields each kind takes, copied by value.
  function toNative(m) {
    switch (m.kind) {
      case 'invoke':
        return { kind: 'invoke', cmd: text(m.cmd), args: m.args, secret: SECRET };
      case 'listen':
        return { kind: 'listen', event: text(m.event), secret: SECRET };
      case 'fetch':
        return { kind: 'fetch', id: text(m.id), url: text(m.url), method: text(m.method), headers: m.headers,
                 body: m.body, secret: SECRET };
      case 'fetch_cancel':
        return { kind: 'fetch_cancel', id: text(m.id), secret: SECRET };
      default:
        return null;
    }
  }

  function answer(id, envelope) {
    port.postMessage(stringify({ type: 'reply', id: id, envelope: envelope }));
  }

  port.onmessage = function (ev) {
    if (typeof ev.data !== 'string') return;
    let call;
    try {
      call = parse(ev.data);
    } catch (e) {
      return;
    }
    if (!call || typeof call !== 'object' || typeof call.id !== 'number' || !call.msg || typeof call.msg !== 'object')
      return;
    const id = call.id;
    const msg = toNative(call.msg);
    if (!msg) {
      answer(id, stringify({ ok: false, error: 'Message refused.' }));
      return;
    }
    send(stringify(msg)).then(
      function (reply) { answer(id, text(reply)); },
      function () { answer(id, stringify({ ok: false, error: 'Message refused.' })); });
  };

  // Fetch data from the native side, called in this world only.
  Object.defineProperty(window, '__quorviWorldDeliver', {
    value: function (name, payload) {
      port.postMessage(stringify({ type: 'deliver', channel: text(name), payload: text(payload) }));
    },
  });

  window.postMessage('quorvi-bridge', '*', [channel.port2]);
})();
