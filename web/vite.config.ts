import { fileURLToPath } from 'node:url';
import tailwindcss from '@tailwindcss/vite';
import react from '@vitejs/plugin-react';
import type { Plugin } from 'vite';
import { defineConfig } from 'vitest/config';
import { buildHostPage } from './visuals/frame/document';

// The native CMake build exports these, so the web bundle and the native
// context are built from the same values. Absent variables fall back to the
// local development service.
const DEVELOPMENT_SETTINGS = {
  QUORVI_API_BASE_URL: 'http://127.0.0.1:4000',
  QUORVI_WORKSPACE_WEB_URL: 'http://127.0.0.1:4000',
  QUORVI_AUTH_PUBLISHABLE_KEY: 'pk_test_MTI3LjAuMC4xOjQwMDAk',
  QUORVI_AUTH_MODE: 'normal',
  QUORVI_DESKTOP_BUILD: 'true',
} as const;

type SettingName = keyof typeof DEVELOPMENT_SETTINGS;

// The interactive-visual scheme serves this page unchanged; it comes from the
// same builder as the documents the frame is given, so the two cannot drift.
export function visualHostPage(): Plugin {
  return {
    name: 'quorvi-visual-host-page',
    apply: 'build',
    generateBundle() {
      this.emitFile({ type: 'asset', fileName: 'assistant-visual.txt', source: buildHostPage() });
    },
  };
}

// KaTeX, the Markdown parser and its plugins build large tables when they are
// evaluated. In the bundle each gets a stand-in that evaluates it on first
// use, so the first screen does not wait for them.
const ON_DEMAND = ['react-markdown', 'remark-gfm', 'remark-math', 'rehype-katex'];
export function markdownOnDemand(): Plugin {
  const here = (file: string) => fileURLToPath(new URL(file, import.meta.url));
  const katexStandIn = here('./assistant/markdown/katexModule.ts');
  const standIns = here('./assistant/markdown/onDemand/');
  return {
    name: 'quorvi-markdown-on-demand',
    apply: 'build',
    enforce: 'pre',
    resolveId(source, importer) {
      if (!importer) return null;
      if (source === 'katex' && importer.includes('/node_modules/rehype-katex/')) return katexStandIn;
      // The stand-ins' own loader and the packages themselves get the real modules.
      if (ON_DEMAND.includes(source) && !importer.includes('/node_modules/') && !importer.startsWith(standIns)) {
        return `${standIns}${source}.ts`;
      }
      return null;
    },
  };
}

function setting(name: SettingName): string {
  return process.env[name] ?? DEVELOPMENT_SETTINGS[name];
}

// CMake spells booleans in several ways; anything else is a mistake in the build.
function booleanSetting(name: SettingName): boolean {
  const value = setting(name).trim().toLowerCase();
  if (['1', 'true', 'on', 'yes'].includes(value)) return true;
  if (['0', 'false', 'off', 'no'].includes(value)) return false;
  throw new Error(`${name} must be true or false, not "${setting(name)}".`);
}

export default defineConfig({
  root: fileURLToPath(new URL('.', import.meta.url)),
  base: '/',
  publicDir: 'public',
  plugins: [react(), tailwindcss(), visualHostPage(), markdownOnDemand()],
  define: {
    __QUORVI_API_BASE_URL__: JSON.stringify(setting('QUORVI_API_BASE_URL')),
    __QUORVI_WORKSPACE_WEB_URL__: JSON.stringify(setting('QUORVI_WORKSPACE_WEB_URL')),
    __QUORVI_AUTH_PUBLISHABLE_KEY__: JSON.stringify(setting('QUORVI_AUTH_PUBLISHABLE_KEY')),
    __QUORVI_AUTH_MODE__: JSON.stringify(setting('QUORVI_AUTH_MODE')),
    __QUORVI_DESKTOP_BUILD__: JSON.stringify(booleanSetting('QUORVI_DESKTOP_BUILD')),
    // Test builds only: the browser tests cannot load the quorvi-visual scheme.
    __QUORVI_VISUAL_HOST_URL__: JSON.stringify(process.env.QUORVI_VISUAL_HOST_URL ?? ''),
  },
  // The native development build loads the page from here.
  server: { host: '127.0.0.1', port: 1420, strictPort: true },
  build: {
    // A private output folder lets a development run build without touching the one the app embeds.
    outDir: process.env.QUORVI_WEB_OUT ?? '../dist',
    emptyOutDir: true,
    assetsDir: 'assets',
    // The native side embeds exactly one script and one style sheet, and the
    // page's policy allows no inline script, so no preload polyfill either.
    cssCodeSplit: false,
    modulePreload: { polyfill: false },
    rolldownOptions: {
      output: {
        codeSplitting: false,
        entryFileNames: 'assets/index-[hash].js',
        assetFileNames: (asset) =>
          asset.names.some((name) => name.endsWith('.css'))
            ? 'assets/index-[hash].css'
            : 'assets/[name]-[hash][extname]',
      },
    },
  },
  test: {
    include: ['**/*.test.{ts,tsx}'],
    exclude: ['node_modules/**'],
    environment: 'node',
    restoreMocks: true,
    unstubGlobals: true,
    setupFiles: ['testing/setup.ts'],
    testTimeout: 15_000,
  },
});
