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
  const toTag = Function.prototype.call.bind(Object.prototype.toString);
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
      case 'fetch': {
        let body = m.body;
        if (body && typeof body === 'object' && typeof body.length === 'number') {
          // A body the page hands over in pieces, which go to the native side as raw bytes by
          // the app scheme under a name that only this world knows.
          const token = newToken();
          if (body.length > 0) bodies.set(text(m.id), { token: token, left: body.length, next: 0 });
          body = { length: body.length, token: token };
        }
        return { kind: 'fetch', id: text(m.id), url: text(m.url), method: text(m.method), headers: m.headers,
                 body: body, secret: SECRET };
      }
      case 'fetch_cancel':
        bodies.delete(text(m.id));
        return { kind: 'fetch_cancel', id: text(m.id), secret: SECRET };
      default:
        return null;
    }
  }

  const bodies = new Map();
  const worldFetch = window.fetch.bind(window);
  const PromiseCtor = Promise;
  function newToken() {
    const b = new Uint8Array(16);
    crypto.getRandomValues(b);
    let t = '';
    for (let i = 0; i < 16; i++) t += (b[i] < 16 ? '0' : '') + b[i].toString(16);
    return t;
  }

  // The pieces of a body, numbered, a few on their way at a time (the native side puts them
  // in order); each is answered once the native side took it.
  function sendPiece(id, bytes) {
    const body = bodies.get(id);
    if (!body) return PromiseCtor.resolve(false);
    const index = body.next++;
    body.left -= bytes.byteLength;
    if (body.left <= 0) bodies.delete(id);
    return worldFetch('%%ORIGIN%%%%BODY_PATH%%' + body.token + '/' + index, { method: 'POST', body: bytes }).then(
      function (res) { return res.status === 204; }, function () { return false; }).then(function (taken) {
      // The piece has been sent: its memory goes now, not at some later collection.
      if (typeof bytes.transfer === 'function') bytes.transfer(0);
      return taken;
    });
  }

  function answer(id, envelope) {
    port.postMessage(stringify({ type: 'reply', id: id, envelope: envelope }));
  }

  port.onmessage = function (ev) {
    // Text, or a piece of a request body: its text beside the raw bytes.
    let data = ev.data;
    let bytes = null;
    if (data && typeof data === 'object' && typeof data.text === 'string' && toTag(data.bytes) === '[object ArrayBuffer]') {
      bytes = data.bytes;
      data = data.text;
    }
    if (typeof data !== 'string') return;
    let call;
    try {
      call = parse(data);
    } catch (e) {
      return;
    }
    if (!call || typeof call !== 'object' || typeof call.id !== 'number' || !call.msg || typeof call.msg !== 'object')
      return;
    const id = call.id;
    if (bytes !== null) {
      if (call.msg.kind !== 'fetch_body') {
        answer(id, stringify({ ok: false, error: 'Message refused.' }));
        return;
      }
      sendPiece(text(call.msg.id), bytes).then(function (taken) {
        answer(id, stringify(taken ? { ok: true, value: null } : { ok: false, error: 'The request is over.' }));
      });
      return;
    }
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

  // A click on a download link of this document: the native side lets through only the
  // downloads announced here, so that no frame can start one.
  window.addEventListener('click', function (ev) {
    const target = ev.target;
    const link = target && typeof target.closest === 'function' ? target.closest('a[download]') : null;
    if (!link) return;
    const url = text(link.href);
    if (url.indexOf('blob:%%ORIGIN%%/') !== 0 && url.indexOf('data:') !== 0) return;
    send(stringify({ kind: 'download', url: url, secret: SECRET })).catch(function () {});
  }, true);

  window.postMessage('quorvi-bridge', '*', [channel.port2]);
})();
