import { fileURLToPath } from 'node:url';
import tailwindcss from '@tailwindcss/vite';
import react from '@vitejs/plugin-react';
import { defineConfig } from 'vite';

// A development page that shows every state of the Workstream brief, threads, review and map
// views against a scripted service, for the browser tests and screenshots; never part of the app.
export default defineConfig({
  root: fileURLToPath(new URL('.', import.meta.url)),
  base: '/',
  publicDir: fileURLToPath(new URL('../../public', import.meta.url)),
  plugins: [react(), tailwindcss()],
  define: {
    __QUORVI_API_BASE_URL__: JSON.stringify('http://127.0.0.1:4000'),
    __QUORVI_WORKSPACE_WEB_URL__: JSON.stringify('http://127.0.0.1:4000'),
    __QUORVI_AUTH_PUBLISHABLE_KEY__: JSON.stringify('pk_test_harness'),
    __QUORVI_AUTH_MODE__: JSON.stringify('normal'),
    __QUORVI_DESKTOP_BUILD__: JSON.stringify(true),
    __QUORVI_VISUAL_HOST_URL__: JSON.stringify(''),
  },
  build: {
    outDir:
      process.env.QUORVI_WORKSTREAM_HARNESS_OUT ??
      fileURLToPath(new URL('../../node_modules/.workstream-harness', import.meta.url)),
    emptyOutDir: true,
    cssCodeSplit: false,
    modulePreload: { polyfill: false },
    rolldownOptions: { output: { codeSplitting: false } },
  },
});
