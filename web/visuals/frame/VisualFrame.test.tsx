// @vitest-environment jsdom
import { act, cleanup, render, screen } from '@testing-library/react';
import { afterEach, describe, expect, it, vi } from 'vitest';
import * as kit from '../../kit';
import { buildHostPage, buildVisualDocument, readVisualTheme, VISUAL_DOCUMENT_CSP } from './document';
import { VISUAL_ERROR_TEXT, VisualFrame } from './VisualFrame';

afterEach(() => {
  cleanup();
  document.documentElement.removeAttribute('style');
});

function mount(html = '<p id="t">Hello</p>') {
  const view = render(<VisualFrame title="Overview" html={html} />);
  const frame = view.container.querySelector('iframe')!;
  const child = frame.contentWindow!;
  const posted = vi.spyOn(child, 'postMessage');
  const send = (data: unknown, source: MessageEventSource | null = child) =>
    act(() => {
      window.dispatchEvent(new MessageEvent('message', { data, source }));
    });
  return { ...view, frame, child, posted, send };
}

const flush = () => act(async () => {});

describe('VisualFrame', () => {
  it('is a sandboxed frame of the host page that gets the document once ready', () => {
    const { frame, posted, send } = mount();
    expect(frame.getAttribute('src')).toBe('quorvi-visual://localhost/assistant-visual.html');
    expect(frame.getAttribute('sandbox')).toBe('allow-scripts');
    expect(frame.getAttribute('referrerpolicy')).toBe('no-referrer');
    expect(frame.getAttribute('title')).toBe('Overview');
    expect(frame.style.height).toBe('360px');
    expect(screen.getByRole('region', { name: 'Overview' })).toBeTruthy();

    send({ type: 'quorvi-visual-ready' });
    const render = posted.mock.calls.find(([message]) => (message as { type: string }).type === 'quorvi-visual-render');
    expect(render).toBeTruthy();
    const [message, target] = render!;
    expect(target).toBe('*');
    const written = (message as { document: string }).document;
    expect(written).toContain('<body><p id="t">Hello</p></body></html>');
    expect(written).toContain('--paper: #ffffff;');
    expect(written).toContain('quorvi-visual-render'); // a later document can replace it
  });

  it.each([
    [40, '160px'],
    [2400, '1000px'],
    [512, '512px'],
    [Number.POSITIVE_INFINITY, '360px'],
    [Number.NaN, '360px'],
    ['500', '360px'],
    [undefined, '360px'],
  ])('clamps a reported height of %s to %s', (height, expected) => {
    const { frame, send } = mount();
    send({ type: 'quorvi-visual-height', height });
    expect(frame.style.height).toBe(expected);
  });

  it('ignores messages from any other window', () => {
    const { frame, posted, send } = mount();
    const other = document.createElement('iframe');
    document.body.append(other);
    for (const source of [window, other.contentWindow, null]) {
      send({ type: 'quorvi-visual-height', height: 700 }, source);
      send({ type: 'quorvi-visual-error' }, source);
      send({ type: 'quorvi-visual-ready' }, source);
    }
    expect(frame.style.height).toBe('360px');
    expect(screen.queryByText(VISUAL_ERROR_TEXT)).toBeNull();
    expect(posted.mock.calls.some(([m]) => (m as { type: string }).type === 'quorvi-visual-render')).toBe(false);
    other.remove();
  });

  it('shows the error line above the frame once an error is reported', () => {
    const { send } = mount();
    send({ type: 'quorvi-visual-error' });
    expect(screen.getByRole('status').textContent).toBe(VISUAL_ERROR_TEXT);
  });

  it.each([
    ['a good request', 'req-1', 'copy me', true],
    ['an id of 80 characters', 'x'.repeat(80), 'copy me', true],
    ['an id of 81 characters', 'x'.repeat(81), 'copy me', false],
    ['an empty id', '', 'copy me', false],
    ['a text of 40,000 characters', 'id', 'y'.repeat(40_000), true],
    ['a text of 40,001 characters', 'id', 'y'.repeat(40_001), false],
    ['an empty text', 'id', '', false],
    ['a text that is not a string', 'id', 42, false],
  ])('copies for %s only within bounds', async (_name, id, text, served) => {
    const copy = vi.spyOn(kit, 'copyText').mockResolvedValue();
    const { posted, send } = mount();
    send({ type: 'quorvi-visual-copy', id, text });
    await flush();
    expect(copy).toHaveBeenCalledTimes(served ? 1 : 0);
    const answers = posted.mock.calls.filter(([m]) => (m as { type: string }).type === 'quorvi-visual-copy-result');
    expect(answers).toEqual(served ? [[{ type: 'quorvi-visual-copy-result', id, ok: true }, '*']] : []);
  });

  it('answers a failed copy with ok false, and nothing once removed or without user activation', async () => {
    const copy = vi.spyOn(kit, 'copyText').mockRejectedValue(new Error('denied'));
    const first = mount();
    first.send({ type: 'quorvi-visual-copy', id: 'a', text: 'x' });
    await flush();
    expect(first.posted).toHaveBeenCalledWith({ type: 'quorvi-visual-copy-result', id: 'a', ok: false }, '*');
    cleanup();

    let resolve: () => void = () => {};
    copy.mockImplementation(() => new Promise<void>((r) => (resolve = r)));
    const second = mount();
    second.send({ type: 'quorvi-visual-copy', id: 'b', text: 'x' });
    second.unmount();
    resolve();
    await flush();
    expect(second.posted.mock.calls.some(([m]) => (m as { type: string }).type === 'quorvi-visual-copy-result')).toBe(false);

    vi.stubGlobal('navigator', { ...navigator, userActivation: { isActive: false } });
    copy.mockClear();
    const third = mount();
    third.send({ type: 'quorvi-visual-copy', id: 'c', text: 'x' });
    await flush();
    expect(copy).not.toHaveBeenCalled();
  });

  it('starts a new frame when the markup changes', () => {
    const view = render(<VisualFrame title="Overview" html="<p>one</p>" />);
    const first = view.container.querySelector('iframe');
    view.rerender(<VisualFrame title="Overview" html="<p>one</p>" />);
    expect(view.container.querySelector('iframe')).toBe(first);
    view.rerender(<VisualFrame title="Overview" html="<p>two</p>" />);
    expect(view.container.querySelector('iframe')).not.toBe(first);
  });
});

describe('visual documents', () => {
  it('puts policy, viewport, style, scripts and body in order', () => {
    const doc = buildVisualDocument('<main>x</main>', '--ink: red;', true, true);
    const order = [
      '<!doctype html><html><head>',
      `<meta http-equiv="Content-Security-Policy" content="${VISUAL_DOCUMENT_CSP.replace(/"/g, '&quot;')}">`,
      '<meta name="viewport" content="width=device-width, initial-scale=1">',
      '<style>:root{color-scheme: light; --ink: red;}',
      'quorvi-reading-choices',
      'quorvi-visual-height',
      '</script><script>',
      'quorvi-visual-render',
      '</head><body><main>x</main></body></html>',
    ].map((part) => doc.indexOf(part));
    expect(order.every((at) => at >= 0)).toBe(true);
    expect([...order].sort((a, b) => a - b)).toEqual(order);
  });

  it('leaves out reading choices and the render listener when not asked for', () => {
    const doc = buildVisualDocument('', '', false, false);
    expect(doc).not.toContain('quorvi-reading-choices');
    expect(doc).not.toContain('quorvi-visual-render');
  });

  it('wraps every script so that a second document in the same window declares nothing twice', () => {
    const scripts = [...buildVisualDocument('', '', true, true).matchAll(/<script>([\s\S]*?)<\/script>/g)].map((m) => m[1]);
    expect(scripts.length).toBe(2);
    for (const script of scripts) {
      for (const part of script.split(/\n(?=\(function)/)) expect(part.trim()).toMatch(/^\(function \(\) \{[\s\S]*\}\)\(\);$/);
    }
  });

  it('builds the host page from the same builder, with the ready announcement before the body ends', () => {
    const empty = buildVisualDocument('', '', true, false);
    const host = buildHostPage();
    const end = empty.indexOf('</body>');
    expect(host.startsWith(empty.slice(0, end))).toBe(true);
    expect(host.endsWith('</script></body></html>')).toBe(true);
    expect(host.slice(end)).toContain('quorvi-visual-ready');
  });

  it('reads the theme from the page, falling back to defaults and escaping "<"', () => {
    document.documentElement.style.setProperty('--color-card', '  #fafafa ');
    document.documentElement.style.setProperty('--color-primary-text', 'red</style><script>');
    const theme = readVisualTheme();
    expect(theme).toContain('--paper: #fafafa;');
    expect(theme).toContain('--ink: red\\3c /style>\\3c script>;');
    expect(theme).toContain('--teal: #0f766e;');
    expect(theme).toContain('--radius: 8px;');
    expect(theme).not.toContain('<');
    expect(theme.split('; ').length).toBe(13);
  });
});
