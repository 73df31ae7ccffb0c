import { defineConfig } from "vite";
import { readdirSync } from "node:fs";
import { resolve } from "node:path";

// Every page is an entry: the studio at /index.html and one page per window label under /windows/.
const here = import.meta.dirname;
const pages: Record<string, string> = { studio: resolve(here, "index.html") };
for (const file of readdirSync(resolve(here, "windows"))) {
  if (file.endsWith(".html")) pages[file.slice(0, -5)] = resolve(here, "windows", file);
}

export default defineConfig({
  root: here,
  base: "/",
  esbuild: { jsx: "automatic", jsxImportSource: "preact" },
  build: {
    outDir: process.env.VX_UI_OUT ?? resolve(here, "dist"),
    emptyOutDir: true,
    target: "es2022",
    modulePreload: { polyfill: false },
    rollupOptions: { input: pages },
  },
  test: {
    environment: "happy-dom",
    include: ["tests/**/*.test.ts", "tests/**/*.test.tsx"],
  },
});
