import { fileURLToPath } from 'node:url';
import tailwindcss from '@tailwindcss/vite';
import react from '@vitejs/plugin-react';
import { defineConfig } from 'vite';

// Built by the browser tests into a folder of their own (QUORVI_KIT_HARNESS_OUT).
export default defineConfig({
  root: fileURLToPath(new URL('.', import.meta.url)),
  base: '/',
  publicDir: false,
  plugins: [react(), tailwindcss()],
  build: {
    outDir: process.env.QUORVI_KIT_HARNESS_OUT ?? fileURLToPath(new URL('../../node_modules/.kit-harness', import.meta.url)),
    emptyOutDir: true,
  },
});
