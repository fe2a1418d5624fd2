// What a person sees and does on the X display, outside the pages: the program's top-level
// windows and where they are, mouse clicks and keys through XTEST (xdotool), and the texts of a
// native dialog read through the accessibility bus (AT-SPI over D-Bus, with gdbus).
import { run } from './desktop.mjs';

// The top-level windows: id (hex), name ('' when it has none), class, width, height, and where
// the X server puts them. Children of the root only; the program's windows are all there.
export async function topLevelWindows(env) {
  const { stdout } = await run('xwininfo', ['-root', '-children'], { env });
  const out = [];
  for (const line of stdout.split('\n')) {
    const m =
      /^\s+(0x[0-9a-f]+) (?:"((?:[^"\\]|\\.)*)"|\(has no name\)): \((?:"([^"]*)" "([^"]*)")?\)\s+(\d+)x(\d+)\+(-?\d+)\+(-?\d+)/.exec(
        line,
      );
    if (m) {
      out.push({
        id: m[1],
        name: m[2] ?? '',
        instance: m[3] ?? '',
        className: m[4] ?? '',
        width: +m[5],
        height: +m[6],
      });
    }
  }
  return out;
}

// Where a window is on the screen and whether it is shown.
export async function windowState(id, env) {
  const { stdout } = await run('xwininfo', id === 'root' ? ['-root'] : ['-id', id], { env });
  const num = (label) => Number(new RegExp(`${label}:\\s+(-?\\d+)`).exec(stdout)[1]);
  return {
    x: num('Absolute upper-left X'),
    y: num('Absolute upper-left Y'),
    width: num('Width'),
    height: num('Height'),
    viewable: /Map State: IsViewable/.test(stdout),
  };
}

export async function screenSize(env) {
  const { width, height } = await windowState('root', env);
  return { width, height };
}

// The program's windows by what they show: the main window has no title, the controls window
// and dialogs have theirs. `instance` is the program's own (quorvi).
export async function programWindow(env, { name, minWidth = 200 }) {
  const all = await topLevelWindows(env);
  return all.find((w) => w.instance === 'quorvi' && w.name === name && w.width >= minWidth) ?? null;
}

export const mainWindow = (env) => programWindow(env, { name: '', minWidth: 400 });

export async function visibleWindowNamed(env, name) {
  for (const w of await topLevelWindows(env)) {
    if (w.name === name && (await windowState(w.id, env)).viewable) return w;
  }
  return null;
}

// A left click at a screen position, as a mouse would give it. (No --sync: it waits for ever
// when the pointer is already there.)
export async function clickAt(env, x, y) {
  await run('xdotool', ['mousemove', String(Math.round(x)), String(Math.round(y)), 'click', '1'], { env });
}

// Keys typed into a window after giving it the keyboard focus (there is no window manager).
export async function keysTo(env, id, ...keys) {
  await run('xdotool', ['windowfocus', '--sync', id], { env });
  await run('xdotool', ['key', '--clearmodifiers', ...keys], { env });
}

export async function typeInto(env, id, text) {
  await run('xdotool', ['windowfocus', '--sync', id], { env });
  await run('xdotool', ['type', '--delay', '10', text], { env });
}

// ---- accessibility bus -------------------------------------------------------------------------

async function gdbus(env, args) {
  const { stdout } = await run('gdbus', ['call', ...args], { env, timeout: 5000 });
  return stdout;
}

const references = (text) =>
  [...text.matchAll(/\('([^']*)', (?:objectpath )?'([^']*)'\)/g)].map((m) => ({ bus: m[1], path: m[2] }));

// One method call on an accessible object of the accessibility bus at `address`.
const callOn = (env, address, node, method, ...args) =>
  gdbus(env, ['--address', address, '--dest', node.bus, '--object-path', node.path, '--method', method, ...args]);

async function childrenOf(env, address, node) {
  return references(await callOn(env, address, node, 'org.a11y.atspi.Accessible.GetChildren'));
}

async function nameOf(env, address, node) {
  const text = await callOn(
    env,
    address,
    node,
    'org.freedesktop.DBus.Properties.Get',
    'org.a11y.atspi.Accessible',
    'Name',
  );
  const m = /<'((?:[^'\\]|\\.)*)'>|<"((?:[^"\\]|\\.)*)">/.exec(text);
  return m ? (m[1] ?? m[2]).replace(/\\(.)/g, '$1') : '';
}

// The texts of every top-level window of the program named `application` whose texts include
// `marker`: one array of texts per such window. Only small windows are read (a web view's
// page would be thousands of nodes).
export async function nativeWindowTexts(env, { application = 'quorvi', marker, limit = 80 }) {
  const address = /'([^']*)'/.exec(
    await gdbus(env, [
      '--session',
      '--dest',
      'org.a11y.Bus',
      '--object-path',
      '/org/a11y/bus',
      '--method',
      'org.a11y.Bus.GetAddress',
    ]),
  )[1];
  const registry = { bus: 'org.a11y.atspi.Registry', path: '/org/a11y/atspi/accessible/root' };
  const found = [];
  for (const app of await childrenOf(env, address, registry)) {
    if ((await nameOf(env, address, app).catch(() => '')) !== application) continue;
    for (const frame of await childrenOf(env, address, app).catch(() => [])) {
      const texts = [];
      const queue = [frame];
      let seen = 0;
      while (queue.length && seen < limit) {
        const node = queue.shift();
        seen++;
        const name = await nameOf(env, address, node).catch(() => '');
        if (name) texts.push(name);
        if (/web view|WebKit/i.test(name)) break;
        queue.push(...(await childrenOf(env, address, node).catch(() => [])));
      }
      if (texts.includes(marker)) found.push(texts);
    }
  }
  return found;
}
