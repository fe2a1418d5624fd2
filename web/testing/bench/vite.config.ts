import { fileURLToPath } from 'node:url';
import tailwindcss from '@tailwindcss/vite';
import react from '@vitejs/plugin-react';
import { defineConfig } from 'vite';
import { markdownOnDemand, visualHostPage } from '../../vite.config';

// The rendering benchmark's page and the visual frame's browser tests: built
// on its own (QUORVI_BENCH_OUT), never part of the app. Its server answers
// /assistant-visual.html with the host page and the scheme's headers, since
// Chromium cannot load the app's own scheme.
export default defineConfig({
  root: fileURLToPath(new URL('.', import.meta.url)),
  base: '/',
  publicDir: false,
  plugins: [react(), tailwindcss(), visualHostPage(), markdownOnDemand()],
  define: {
    __QUORVI_VISUAL_HOST_URL__: JSON.stringify('/assistant-visual.html'),
    // Screens that talk to the service (the Note views' task lists) read the build settings.
    __QUORVI_API_BASE_URL__: JSON.stringify('http://127.0.0.1:4000'),
    __QUORVI_WORKSPACE_WEB_URL__: JSON.stringify('http://127.0.0.1:4000'),
    __QUORVI_AUTH_PUBLISHABLE_KEY__: JSON.stringify('pk_test_bench'),
    __QUORVI_AUTH_MODE__: JSON.stringify('normal'),
    __QUORVI_DESKTOP_BUILD__: JSON.stringify(true),
  },
  build: {
    outDir: process.env.QUORVI_BENCH_OUT ?? fileURLToPath(new URL('../../node_modules/.bench-page', import.meta.url)),
    emptyOutDir: true,
    // Same shape as the app: one script, one style sheet.
    cssCodeSplit: false,
    modulePreload: { polyfill: false },
    rolldownOptions: { output: { codeSplitting: false } },
  },
});
