import { fileURLToPath } from 'node:url';
import tailwindcss from '@tailwindcss/vite';
import react from '@vitejs/plugin-react';
import { defineConfig } from 'vite';

// A development page for the Note result views and the task lists, built on its own
// (QUORVI_RESULTS_HARNESS_OUT) for the browser tests and screenshots; never part of the app.
export default defineConfig({
  root: fileURLToPath(new URL('.', import.meta.url)),
  base: '/',
  publicDir: false,
  plugins: [react(), tailwindcss()],
  define: {
    // The page is told where the service is (?api=…) and sends its requests there.
    __QUORVI_API_BASE_URL__: JSON.stringify('http://127.0.0.1:4000'),
    __QUORVI_WORKSPACE_WEB_URL__: JSON.stringify('http://127.0.0.1:4000'),
    __QUORVI_AUTH_PUBLISHABLE_KEY__: JSON.stringify('pk_test_harness'),
    __QUORVI_AUTH_MODE__: JSON.stringify('normal'),
    __QUORVI_DESKTOP_BUILD__: JSON.stringify(true),
  },
  build: {
    outDir:
      process.env.QUORVI_RESULTS_HARNESS_OUT ??
      fileURLToPath(new URL('../../node_modules/.results-harness', import.meta.url)),
    emptyOutDir: true,
    cssCodeSplit: false,
    modulePreload: { polyfill: false },
    rolldownOptions: { output: { codeSplitting: false } },
  },
});
