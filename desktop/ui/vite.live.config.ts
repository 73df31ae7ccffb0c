import { defineConfig } from "vite";
import { resolve } from "node:path";
import { identityDefines } from "./identity.config";

// The fixture pages of the live tests: the real runtime bundled the way the product's pages are, served
// by the test host from its own folder and never packed into the program.
const root = resolve(import.meta.dirname, "tests/live");

export default defineConfig({
  root,
  base: "/",
  esbuild: { jsx: "automatic", jsxImportSource: "preact" },
  define: identityDefines,
  build: {
    outDir: process.env.VX_LIVE_OUT ?? resolve(import.meta.dirname, "dist-live"),
    emptyOutDir: true,
    target: "es2022",
    modulePreload: { polyfill: false },
    rollupOptions: {
      input: {
        home: resolve(root, "windows/home.html"),
        settings: resolve(root, "windows/settings.html"),
        agent: resolve(root, "windows/agent.html"),
        studio: resolve(root, "index.html"),
      },
    },
  },
});
