// Scripts that run inside the sandboxed visual frame. They are plain ES2017
// text, since they are written into the frame's document, not bundled.
//
// A later document can be written into the same frame (document.open keeps
// the window), so every script lives in its own function scope and the one
// patch of a shared prototype is applied only once per window.

export const keyboardActivationScript = `(function () {
  var managed = new WeakSet();
  var keyHandlers = new WeakSet();
  var clickTargets = new Set();
  var NATIVE = 'button,input,select,textarea,a[href],summary';
  function handlesKeys(el) {
    return keyHandlers.has(el) || typeof el.onkeydown === 'function' || typeof el.onkeyup === 'function';
  }
  function enhance(el) {
    if (!(el instanceof HTMLElement) || managed.has(el)) return;
    if (el.matches(NATIVE) || handlesKeys(el)) return;
    if (!el.hasAttribute('role')) el.setAttribute('role', 'button');
    if (!el.hasAttribute('tabindex')) el.tabIndex = 0;
    managed.add(el);
  }
  window.__quorviKeyboardHook = function (el, type) {
    if (type === 'keydown' || type === 'keyup') keyHandlers.add(el);
    else if (type === 'click') {
      clickTargets.add(el);
      enhance(el);
    }
  };
  if (!window.__quorviKeyboardPatched) {
    window.__quorviKeyboardPatched = true;
    var original = HTMLElement.prototype.addEventListener;
    HTMLElement.prototype.addEventListener = function (type, listener, options) {
      try {
        if (window.__quorviKeyboardHook) window.__quorviKeyboardHook(this, type);
      } catch (error) {}
      return original.call(this, type, listener, options);
    };
  }
  function scan() {
    var list = document.querySelectorAll('[onclick]');
    for (var i = 0; i < list.length; i++) enhance(list[i]);
    clickTargets.forEach(enhance);
  }
  function start() {
    scan();
    new MutationObserver(scan).observe(document.documentElement, {
      subtree: true,
      childList: true,
      attributes: true,
      attributeFilter: ['onclick'],
    });
  }
  if (document.readyState === 'loading') document.addEventListener('DOMContentLoaded', start);
  else start();
  function target(event) {
    var el = event.target;
    if (!managed.has(el) || handlesKeys(el) || event.defaultPrevented) return null;
    if (el.getAttribute('aria-disabled') === 'true') return null;
    return el;
  }
  document.addEventListener('keydown', function (event) {
    var el = target(event);
    if (!el || event.repeat) return;
    if (event.key === 'Enter') {
      event.preventDefault();
      el.click();
    } else if (event.key === ' ' || event.key === 'Spacebar') {
      event.preventDefault();
    }
  });
  document.addEventListener('keyup', function (event) {
    var el = target(event);
    if (!el) return;
    if (event.key === ' ' || event.key === 'Spacebar') {
      event.preventDefault();
      el.click();
    }
  });
})();`;

export const copyButtonScript = `(function () {
  var MAX = 40000;
  var counter = 0;
  var pending = {};
  var announcers = new WeakMap();
  var HIDDEN = 'position:absolute;width:1px;height:1px;margin:-1px;padding:0;overflow:hidden;clip:rect(0 0 0 0);white-space:nowrap;border:0';
  function announcer(button) {
    var state = announcers.get(button);
    if (!state) {
      var status = document.createElement('span');
      status.setAttribute('role', 'status');
      status.style.cssText = 'margin-inline-start:8px;font-size:14px';
      button.insertAdjacentElement('afterend', status);
      state = { status: status, title: button.getAttribute('title'), timer: 0, field: null };
      announcers.set(button, state);
    }
    return state;
  }
  function announce(button, message, text) {
    var state = announcer(button);
    clearTimeout(state.timer);
    if (state.field) {
      state.field.remove();
      state.field = null;
    }
    state.status.textContent = message;
    button.setAttribute('title', message);
    if (message === 'Copied') {
      state.status.style.cssText = HIDDEN;
      state.timer = setTimeout(function () {
        state.status.textContent = '';
        if (state.title === null) button.removeAttribute('title');
        else button.setAttribute('title', state.title);
      }, 2500);
      return;
    }
    state.status.style.cssText = 'display:block;margin:8px 0 0;font-size:14px';
    if (typeof text === 'string') {
      var field = document.createElement('textarea');
      field.readOnly = true;
      field.setAttribute('aria-label', 'Text to copy');
      field.rows = Math.min(8, Math.max(2, text.split('\\n').length));
      field.style.cssText = 'display:block;width:100%;margin-top:8px;color:var(--ink);background:var(--paper);border:1px solid var(--border);border-radius:6px;padding:8px';
      field.value = text;
      state.status.insertAdjacentElement('afterend', field);
      state.field = field;
      field.focus({ preventScroll: true });
      field.select();
    }
  }
  function finish(id, ok) {
    var request = pending[id];
    if (!request) return;
    delete pending[id];
    clearTimeout(request.timer);
    request.button.disabled = false;
    if (ok) announce(request.button, 'Copied');
    else announce(request.button, 'Could not copy. Select the text below.', request.text);
  }
  document.addEventListener('click', function (event) {
    if (!event.isTrusted || !(event.target instanceof Element)) return;
    var button = event.target.closest('button[data-quorvi-copy]');
    if (!button || button.disabled || button.getAttribute('aria-disabled') === 'true') return;
    event.preventDefault();
    event.stopImmediatePropagation();
    var source = document.getElementById(button.getAttribute('data-quorvi-copy') || '');
    if (!source || source.contains(button)) {
      announce(button, 'Could not find the text to copy.');
      return;
    }
    var text = source instanceof HTMLInputElement || source instanceof HTMLTextAreaElement
      ? source.value
      : source.innerText || source.textContent || '';
    if (!text || text.length > MAX) {
      announce(button, 'Choose a field with 1\\u201340,000 characters to copy.');
      return;
    }
    counter += 1;
    var id = counter + '-' + Math.random().toString(36).slice(2);
    button.disabled = true;
    pending[id] = {
      button: button,
      text: text,
      timer: setTimeout(function () { finish(id, false); }, 5000),
    };
    window.parent.postMessage({ type: 'quorvi-visual-copy', id: id, text: text }, '*');
  }, true);
  window.addEventListener('message', function (event) {
    if (event.source !== window.parent) return;
    var data = event.data;
    if (!data || data.type !== 'quorvi-visual-copy-result' || typeof data.ok !== 'boolean') return;
    if (typeof data.id === 'string' && Object.prototype.hasOwnProperty.call(pending, data.id)) finish(data.id, data.ok);
  });
})();`;

export const readingChoicesScript = `(function () {
  var STYLE = '.quorvi-reading-choices{display:flex;flex-wrap:wrap;gap:8px;margin:8px 0 16px}' +
    '.quorvi-reading-choices>button{flex:1 1 140px;min-height:44px;padding:10px 14px;border:1px solid var(--border);border-radius:6px;background:var(--paper);color:var(--ink);text-align:center}' +
    '.quorvi-reading-choices>button[aria-checked="true"]{border-color:var(--teal);box-shadow:inset 0 0 0 1px var(--teal);background:var(--surface)}' +
    '.quorvi-reading-choices>button:disabled{opacity:.5}';
  // Our own listeners bypass the keyboard patch: a label or group is not the visual's button.
  var listen = function (target, type, handler) { EventTarget.prototype.addEventListener.call(target, type, handler); };
  var valueProperty = Object.getOwnPropertyDescriptor(HTMLSelectElement.prototype, 'value');
  var indexProperty = Object.getOwnPropertyDescriptor(HTMLSelectElement.prototype, 'selectedIndex');
  function labelOf(select) {
    var aria = select.getAttribute('aria-label');
    if (aria) return aria;
    var texts = [];
    var labels = select.labels || [];
    for (var i = 0; i < labels.length; i++) {
      var text = (labels[i].textContent || '').trim();
      if (text) texts.push(text);
    }
    return texts.length ? texts.join(' ') : 'Choose an option';
  }
  function enhance(select) {
    if (select.__quorviChoices) return;
    if (select.multiple || select.size > 1 || select.options.length < 2 || select.options.length > 5) return;
    if (select.querySelector('optgroup')) return;
    var group = document.createElement('div');
    group.className = 'quorvi-reading-choices';
    group.setAttribute('role', 'radiogroup');
    group.setAttribute('aria-label', labelOf(select));
    select.insertAdjacentElement('afterend', group);
    select.style.setProperty('display', 'none', 'important');
    var options = [];
    var buttons = [];
    function enabled(i) {
      return !select.disabled && !options[i].disabled;
    }
    function build() {
      group.textContent = '';
      options = Array.prototype.slice.call(select.options);
      buttons = options.map(function (option, i) {
        var button = document.createElement('button');
        button.type = 'button';
        button.setAttribute('role', 'radio');
        listen(button, 'click', function () { choose(i); });
        group.appendChild(button);
        return button;
      });
    }
    function refresh() {
      var current = Array.prototype.slice.call(select.options);
      if (current.length !== options.length || current.some(function (option, i) { return option !== options[i]; })) build();
      var selected = indexProperty.get.call(select);
      var stop = selected >= 0 && enabled(selected) ? selected : -1;
      if (stop < 0) for (var i = 0; i < options.length; i++) if (enabled(i)) { stop = i; break; }
      buttons.forEach(function (button, i) {
        button.textContent = options[i].label;
        button.disabled = !enabled(i);
        button.setAttribute('aria-checked', i === selected ? 'true' : 'false');
        button.tabIndex = i === stop ? 0 : -1;
      });
    }
    function choose(i) {
      if (!enabled(i)) return;
      indexProperty.set.call(select, i);
      select.dispatchEvent(new Event('input', { bubbles: true }));
      select.dispatchEvent(new Event('change', { bubbles: true }));
      refresh();
    }
    function focusStop() {
      for (var i = 0; i < buttons.length; i++) if (buttons[i].tabIndex === 0) { buttons[i].focus(); return; }
    }
    listen(group, 'keydown', function (event) {
      var list = [];
      for (var i = 0; i < buttons.length; i++) if (enabled(i)) list.push(i);
      if (!list.length) return;
      var at = list.indexOf(buttons.indexOf(event.target));
      var next;
      if (event.key === 'Home') next = list[0];
      else if (event.key === 'End') next = list[list.length - 1];
      else if (event.key === 'ArrowRight' || event.key === 'ArrowDown') next = list[(at + 1) % list.length];
      else if (event.key === 'ArrowLeft' || event.key === 'ArrowUp') next = list[(at - 1 + list.length) % list.length];
      else return;
      event.preventDefault();
      choose(next);
      focusStop();
    });
    Object.defineProperty(select, 'value', {
      configurable: true,
      get: function () { return valueProperty.get.call(this); },
      set: function (value) { valueProperty.set.call(this, value); refresh(); },
    });
    Object.defineProperty(select, 'selectedIndex', {
      configurable: true,
      get: function () { return indexProperty.get.call(this); },
      set: function (value) { indexProperty.set.call(this, value); refresh(); },
    });
    listen(select, 'change', refresh);
    new MutationObserver(refresh).observe(select, {
      subtree: true,
      childList: true,
      characterData: true,
      attributes: true,
      attributeFilter: ['disabled', 'selected', 'label', 'value'],
    });
    var labels = select.labels || [];
    for (var j = 0; j < labels.length; j++) {
      listen(labels[j], 'click', function (event) {
        if (event.target !== event.currentTarget) return;
        event.preventDefault();
        focusStop();
      });
    }
    select.__quorviChoices = true;
    build();
    refresh();
  }
  function start() {
    var style = document.createElement('style');
    style.textContent = STYLE;
    document.head.appendChild(style);
    var selects = document.querySelectorAll('select');
    for (var i = 0; i < selects.length; i++) enhance(selects[i]);
  }
  if (document.readyState === 'loading') document.addEventListener('DOMContentLoaded', start);
  else start();
})();`;

export const linkGuardScript = `(function () {
  document.addEventListener('click', function (event) {
    var link = event.target instanceof Element ? event.target.closest('a') : null;
    if (link && (link.getAttribute('href') || '').charAt(0) !== '#') event.preventDefault();
  }, true);
})();`;

export const errorForwarderScript = `(function () {
  if (window.parent === window) return;
  function forward() {
    window.parent.postMessage({ type: 'quorvi-visual-error' }, '*');
  }
  window.addEventListener('error', forward);
  window.addEventListener('unhandledrejection', forward);
})();`;

export const heightReporterScript = `(function () {
  if (window.parent === window) return;
  var queued = false;
  function report() {
    var body = document.body;
    window.parent.postMessage({ type: 'quorvi-visual-height', height: body ? body.scrollHeight : 0 }, '*');
  }
  function schedule() {
    if (queued) return;
    queued = true;
    requestAnimationFrame(function () {
      queued = false;
      report();
    });
  }
  function start() {
    if (window.ResizeObserver && document.body) new ResizeObserver(schedule).observe(document.body);
    report();
  }
  if (document.readyState === 'loading') document.addEventListener('DOMContentLoaded', start);
  else start();
  window.addEventListener('message', function (event) {
    if (event.source === window.parent && event.data && event.data.type === 'quorvi-visual-measure') report();
  });
})();`;

// The same document posted twice (the host page may announce itself more
// than once) is written once, so the visual keeps its state and its own
// scripts never run twice in one window.
export const renderListenerScript = `(function () {
  if (window.parent === window) return;
  window.addEventListener('message', function (event) {
    if (event.source !== window.parent) return;
    var data = event.data;
    if (!data || data.type !== 'quorvi-visual-render' || typeof data.document !== 'string') return;
    if (window.__quorviVisualDocument === data.document) return;
    window.__quorviVisualDocument = data.document;
    document.open();
    document.write(data.document);
    document.close();
  });
})();`;

export const hostReadyScript = `(function () {
  if (window.parent === window) return;
  function ready() {
    window.parent.postMessage({ type: 'quorvi-visual-ready' }, '*');
  }
  ready();
  window.addEventListener('message', function (event) {
    if (event.source === window.parent && event.data && event.data.type === 'quorvi-visual-measure') ready();
  });
})();`;
