// Builds the component harness: every component of the page, mountable one at a time by the
// browser tests, with the page's own stylesheet.
import tailwindcss from '@tailwindcss/vite';
import react from '@vitejs/plugin-react';
import { dirname, join } from 'node:path';
import { fileURLToPath } from 'node:url';
import { defineConfig } from 'vite';

const ui = join(dirname(fileURLToPath(import.meta.url)), '..', '..');

export default defineConfig({
  root: ui,
  // The icons, which the demonstration's window frame and taskbar draw.
  publicDir: join(ui, 'public'),
  plugins: [react(), tailwindcss()],
  logLevel: 'warn',
  build: {
    outDir: join(ui, 'tests', 'harness', 'dist'),
    emptyOutDir: true,
    reportCompressedSize: false,
    rollupOptions: { input: join(ui, 'tests', 'harness', 'index.html') },
  },
});
