// The page's half of the bridge: `window.__quorviNative`, injected at document start into
// the top frame of pages on the app origin only. It holds no secret and cannot reach the
// native side by itself: it talks to the bridge's isolated world over the one MessagePort
// that world hands to the top window before any page script runs. Events alone come
// straight from the native side, through `__quorviDeliverEvent`.
(function () {
  'use strict';
  if (window.__quorviNative) return;
  if (location.protocol + '//' + location.host !== '%%ORIGIN%%') return;
  const LABEL = %%LABEL%%;
  const MEDIA_BASE = %%MEDIA_BASE%%;
  const WITH_FETCH = %%WITH_FETCH%%;
  const stringify = JSON.stringify;
  const parse = JSON.parse;
  const PromiseCtor = Promise;

  let port = null;
  const queued = [];
  const pending = new Map();
  let nextCall = 0;

  // The first 'quorvi-bridge' message to the top window carries the port; it is taken before
  // any listener of the page's can see it.
  function takePort(ev) {
    if (port || ev.source !== window || ev.data !== 'quorvi-bridge' || !ev.ports || ev.ports.length !== 1) return;
    ev.stopImmediatePropagation();
    window.removeEventListener('message', takePort, true);
    port = ev.ports[0];
    port.onmessage = fromWorld;
    queued.splice(0).forEach(function (text) { port.postMessage(text); });
  }
  window.addEventListener('message', takePort, true);

  function fromWorld(ev) {
    if (typeof ev.data !== 'string') return;
    const m = parse(ev.data);
    if (m.type === 'reply') {
      const p = pending.get(m.id);
      if (!p) return;
      pending.delete(m.id);
      let reply;
      try {
        reply = parse(m.envelope);
      } catch (e) {
        p.reject('Message refused.');
        return;
      }
      if (reply.ok) p.resolve(reply.value);
      else p.reject(reply.error);
    } else if (m.type === 'deliver') {
      deliver(m.channel, m.payload);
    }
  }

  function post(msg, bytes) {
    const id = ++nextCall;
    const text = stringify({ id: id, msg: msg });
    return new PromiseCtor(function (resolve, reject) {
      pending.set(id, { resolve: resolve, reject: reject });
      if (!port) queued.push(text);
      // Raw bytes travel beside the text, handed over (not copied) to the bridge's world.
      else if (bytes) port.postMessage({ text: text, bytes: bytes }, [bytes]);
      else port.postMessage(text);
    });
  }

  // event name -> Set of { handler, target }
  const listeners = new Map();
  // fetch id -> state
  const fetches = new Map();
  // Unique to this document, so that no request of an earlier page is taken for one of ours.
  const ID_BASE = Date.now().toString(36) + '-' + Math.random().toString(36).slice(2) + '-';
  let seq = 0;

  function b64decode(text) {
    const s = atob(text);
    const out = new Uint8Array(s.length);
    for (let i = 0; i < s.length; i++) out[i] = s.charCodeAt(i);
    return out;
  }

  function deliverEvent(msg) {
    const set = listeners.get(msg.event);
    if (!set) return;
    Array.from(set).forEach(function (l) {
      if (l.target != null && l.target !== msg.target) return;
      try {
        l.handler(msg.payload);
      } catch (e) {
        setTimeout(function () { throw e; });
      }
    });
  }

  function deliverFetch(msg) {
    const st = fetches.get(msg.id);
    if (!st) return;
    if (msg.type === 'head') {
      const nullBody = msg.status === 204 || msg.status === 205 || msg.status === 304 || st.method === 'HEAD';
      let stream = null;
      if (!nullBody) {
        stream = new ReadableStream({
          start: function (c) { st.controller = c; },
          cancel: function () {
            fetches.delete(msg.id);
            st.cleanup();
            post({ kind: 'fetch_cancel', id: msg.id }).catch(function () {});
          },
        });
      }
      st.responded = true;
      try {
        st.resolve(new Response(stream, { status: msg.status, statusText: msg.statusText || '', headers: msg.headers }));
      } catch (e) {
        st.reject(new TypeError('Load failed'));
      }
      if (nullBody) {
        fetches.delete(msg.id);
        st.cleanup();
      }
    } else if (msg.type === 'data') {
      if (st.controller) st.controller.enqueue(b64decode(msg.base64));
    } else if (msg.type === 'end') {
      fetches.delete(msg.id);
      st.cleanup();
      if (st.controller) st.controller.close();
    } else if (msg.type === 'error') {
      fetches.delete(msg.id);
      st.cleanup();
      const err = new TypeError('Load failed');
      if (st.responded) {
        if (st.controller) st.controller.error(err);
      } else {
        st.reject(err);
      }
    }
  }

  function deliver(channel, payloadText) {
    const payload = parse(payloadText);
    if (channel === 'event') deliverEvent(payload);
    else if (channel === 'fetch') deliverFetch(payload);
  }

  // The native side calls this directly for events: through the world they would also cross
  // the port, which WebKit routes through its network process, waking two processes more for
  // each event. The page can neither replace nor remove it.
  Object.defineProperty(window, '__quorviDeliverEvent', {
    value: function (payloadText) {
      deliverEvent(parse(String(payloadText)));
    },
  });

  function abortError(signal) {
    if (signal && signal.reason !== undefined) return signal.reason;
    return new DOMException('The operation was aborted.', 'AbortError');
  }

  // Header field parameters must never carry CR, LF or a bare quote.
  function escapeField(text) {
    return String(text).replace(/\r/g, '%0D').replace(/\n/g, '%0A').replace(/"/g, '%22');
  }

  // A body is a list of pieces (byte arrays and Blobs) of a known total length, sent to the
  // native side as raw bytes in pieces while the request goes out: never as text, and never
  // gathered into one copy. WebKit must never see a Blob or File cross to the native side.
  function encodeMultipart(form) {
    const rnd = new Uint8Array(16);
    crypto.getRandomValues(rnd);
    const boundary = '----QuorviFormBoundary' + Array.from(rnd, function (b) { return b.toString(16).padStart(2, '0'); }).join('');
    const enc = new TextEncoder();
    const parts = [];
    for (const [name, value] of form.entries()) {
      let head = '--' + boundary + '\r\nContent-Disposition: form-data; name="' + escapeField(name) + '"';
      if (typeof value === 'string') {
        parts.push(enc.encode(head + '\r\n\r\n' + value.replace(/\r?\n|\r/g, '\r\n') + '\r\n'));
      } else {
        head += '; filename="' + escapeField(value.name || 'blob') + '"\r\nContent-Type: ' +
          escapeField(value.type || 'application/octet-stream').replace(/%0D|%0A/g, '') + '\r\n\r\n';
        parts.push(enc.encode(head), value, enc.encode('\r\n'));
      }
    }
    parts.push(enc.encode('--' + boundary + '--\r\n'));
    return { parts: parts, type: 'multipart/form-data; boundary=' + boundary };
  }

  function sizeOf(part) {
    return part instanceof Blob ? part.size : part.byteLength;
  }

  async function serializeBody(body, headers) {
    if (body == null) return null;
    if (typeof body === 'string') {
      if (!headers.has('content-type')) headers.set('content-type', 'text/plain;charset=UTF-8');
      return { text: body };
    }
    if (body instanceof URLSearchParams) {
      if (!headers.has('content-type')) headers.set('content-type', 'application/x-www-form-urlencoded;charset=UTF-8');
      return { text: body.toString() };
    }
    let parts;
    if (body instanceof FormData) {
      const m = encodeMultipart(body);
      headers.set('content-type', m.type);
      parts = m.parts;
    } else if (body instanceof Blob) {
      if (body.type && !headers.has('content-type')) headers.set('content-type', body.type);
      parts = [body];
    } else if (body instanceof ArrayBuffer) {
      parts = [new Uint8Array(body)];
    } else if (ArrayBuffer.isView(body)) {
      parts = [new Uint8Array(body.buffer, body.byteOffset, body.byteLength)];
    } else if (typeof ReadableStream !== 'undefined' && body instanceof ReadableStream) {
      parts = [new Uint8Array(await new Response(body).arrayBuffer())];
    } else {
      return { text: String(body) };
    }
    let length = 0;
    parts.forEach(function (p) { length += sizeOf(p); });
    return { parts: parts, length: length };
  }

  const PIECE = 2 * 1024 * 1024;
  const AHEAD = 3;

  // Reads the next piece while earlier ones are on their way; the native side holds its
  // answer to a piece back while its own buffer is full, which holds this loop back too.
  async function sendBody(id, parts) {
    const inFlight = [];
    for (const part of parts) {
      const size = sizeOf(part);
      for (let at = 0; at < size; at += PIECE) {
        const end = Math.min(size, at + PIECE);
        // A copy of the piece alone: it is handed over, and the caller's bytes stay theirs.
        const bytes = part instanceof Blob ? await part.slice(at, end).arrayBuffer() : part.slice(at, end).buffer;
        if (!fetches.has(id)) return;
        inFlight.push(post({ kind: 'fetch_body', id: id }, bytes));
        if (inFlight.length >= AHEAD) await inFlight.shift();
      }
    }
    await PromiseCtor.all(inFlight);
  }

  async function nativeFetch(input, init) {
    init = init || {};
    let url;
    let method = 'GET';
    let headers = new Headers();
    let body = init.body;
    let signal = init.signal;
    if (typeof Request !== 'undefined' && input instanceof Request) {
      url = input.url;
      method = input.method;
      headers = new Headers(input.headers);
      signal = signal || input.signal;
      if (body === undefined && method !== 'GET' && method !== 'HEAD') body = await input.arrayBuffer();
    } else {
      url = String(input);
    }
    url = new URL(url, location.href).href;
    if (init.method) method = String(init.method).toUpperCase();
    if (init.headers) new Headers(init.headers).forEach(function (v, k) { headers.set(k, v); });
    const bodyMsg = await serializeBody(body, headers);
    if (signal && signal.aborted) throw abortError(signal);
    const id = ID_BASE + String(++seq);
    return new Promise(function (resolve, reject) {
      const st = { resolve: resolve, reject: reject, controller: null, responded: false, method: method };
      const onAbort = function () {
        if (!fetches.has(id)) return;
        fetches.delete(id);
        post({ kind: 'fetch_cancel', id: id }).catch(function () {});
        const err = abortError(signal);
        if (st.responded) {
          if (st.controller) st.controller.error(err);
        } else {
          reject(err);
        }
      };
      st.cleanup = function () { if (signal) signal.removeEventListener('abort', onAbort); };
      if (signal) signal.addEventListener('abort', onAbort, { once: true });
      fetches.set(id, st);
      const hdrs = [];
      headers.forEach(function (v, k) { hdrs.push([k, v]); });
      const streamed = bodyMsg && bodyMsg.parts;
      const fail = function () {
        if (!fetches.has(id)) return;
        fetches.delete(id);
        st.cleanup();
        post({ kind: 'fetch_cancel', id: id }).catch(function () {});
        const err = new TypeError('Load failed');
        if (st.responded) {
          if (st.controller) st.controller.error(err);
        } else {
          reject(err);
        }
      };
      post({ kind: 'fetch', id: id, url: url, method: method, headers: hdrs,
             body: streamed ? { length: bodyMsg.length } : bodyMsg }).then(function () {
        if (!streamed) return;
        // A refused piece means the request is already over (answered, failed or cancelled),
        // and its end reaches this fetch on its own; a piece the page cannot read ends it here.
        sendBody(id, bodyMsg.parts).catch(function (e) {
          if (e instanceof Error) fail();
        });
      }, fail);
    });
  }

  const api = {
    label: LABEL,
    invoke: function (cmd, args) {
      return post({ kind: 'invoke', cmd: String(cmd), args: args === undefined ? {} : args });
    },
    listen: function (event, handler, target) {
      const entry = { handler: handler, target: target == null ? null : String(target) };
      return post({ kind: 'listen', event: String(event) }).then(function () {
        let set = listeners.get(event);
        if (!set) listeners.set(event, (set = new Set()));
        set.add(entry);
        return function () {
          const s = listeners.get(event);
          if (s) s.delete(entry);
        };
      });
    },
  };
  if (WITH_FETCH) api.fetch = nativeFetch;
  if (MEDIA_BASE) api.audioBase = MEDIA_BASE;
  Object.defineProperty(window, '__quorviNative', { value: Object.freeze(api), writable: false, configurable: false });
})();
