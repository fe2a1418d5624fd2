// Size of the web client's embedded bundle: raw and gzip bytes of the one
// script, the one style sheet and the fonts, and the largest modules inside
// the script. Prints figures; asserts nothing.
//
// QUORVI_BUNDLE_KEEP=assistant/markdown,visuals keeps those modules' exports
// in the script as if a screen used them (for measuring a module before it is
// wired into a route).
import { mkdtemp, readdir, readFile, rm } from 'node:fs/promises';
import { tmpdir } from 'node:os';
import { extname, join, relative } from 'node:path';
import { pathToFileURL } from 'node:url';
import { gzipSync } from 'node:zlib';

const ROOT = new URL('..', import.meta.url).pathname;
const WEB = join(ROOT, 'web');
const { build } = await import(pathToFileURL(join(WEB, 'node_modules/vite/dist/node/index.js')).href);

const keep = (process.env.QUORVI_BUNDLE_KEEP ?? '').split(',').map((entry) => entry.trim()).filter(Boolean);
const modules = new Map();

const reporter = {
  name: 'bundle-report',
  transform(code, id) {
    if (!keep.length || !id.endsWith('/web/main.tsx')) return null;
    // The app build drops an entry's exports, so the modules are held by a global.
    const imports = keep.map((path, i) => `import * as __kept${i} from ${JSON.stringify(join(WEB, path))};`).join('\n');
    const hold = `globalThis.__quorviBundleKept = [${keep.map((_, i) => `__kept${i}`).join(', ')}];`;
    return { code: `${imports}\n${code}\n${hold}\n`, map: null };
  },
  generateBundle(_options, bundle) {
    for (const chunk of Object.values(bundle)) {
      if (chunk.type !== 'chunk') continue;
      for (const [id, info] of Object.entries(chunk.modules)) modules.set(id, info.renderedLength);
    }
  },
};

const out = await mkdtemp(join(tmpdir(), 'quorvi-web-bundle-'));
try {
  process.chdir(WEB);
  await build({
    configFile: join(WEB, 'vite.config.ts'),
    logLevel: 'error',
    build: { outDir: out, emptyOutDir: true },
    plugins: [reporter],
  });

  const files = [];
  const walk = async (dir) => {
    for (const entry of await readdir(dir, { withFileTypes: true })) {
      const path = join(dir, entry.name);
      if (entry.isDirectory()) await walk(path);
      else files.push(path);
    }
  };
  await walk(out);

  const kb = (n) => `${(n / 1024).toFixed(1).padStart(8)} KiB`;
  const sizes = async (paths) => {
    let raw = 0;
    let gz = 0;
    for (const path of paths) {
      const bytes = await readFile(path);
      raw += bytes.length;
      gz += gzipSync(bytes, { level: 9 }).length;
    }
    return { raw, gz, count: paths.length };
  };
  const scripts = files.filter((f) => f.endsWith('.js'));
  const sheets = files.filter((f) => f.endsWith('.css'));
  const fonts = files.filter((f) => ['.woff2', '.woff', '.ttf'].includes(extname(f)));
  const others = files.filter((f) => !scripts.includes(f) && !sheets.includes(f) && !fonts.includes(f));

  console.log(`Web bundle${keep.length ? ` (kept as if used: ${keep.join(', ')})` : ''}`);
  for (const [label, group] of [
    ['script', scripts],
    ['style sheet', sheets],
    ['fonts', fonts],
    ['other files', others],
  ]) {
    const s = await sizes(group);
    console.log(`${label.padEnd(12)} ${String(s.count).padStart(3)} file(s)  raw ${kb(s.raw)}  gzip ${kb(s.gz)}`);
  }
  if (scripts.length !== 1 || sheets.length !== 1) console.log('NOTE: the embedded page expects exactly one script and one style sheet.');

  // Modules grouped by package (node_modules/<name>) or by app folder.
  const groups = new Map();
  for (const [id, length] of modules) {
    const clean = id.replace(/\?.*$/, '');
    const pkg = clean.match(/node_modules\/((?:@[^/]+\/)?[^/]+)/)?.[1];
    const key = pkg ?? relative(WEB, clean).split('/').slice(0, 2).join('/');
    groups.set(key, (groups.get(key) ?? 0) + length);
  }
  console.log('\nLargest parts of the script (rendered bytes, before minification):');
  for (const [name, length] of [...groups].sort((a, b) => b[1] - a[1]).slice(0, Number(process.env.QUORVI_BUNDLE_TOP ?? 15))) {
    console.log(`  ${kb(length)}  ${name}`);
  }
} finally {
  await rm(out, { recursive: true, force: true });
}
