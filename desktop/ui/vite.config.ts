import { defineConfig } from "vite";
import { readFileSync, readdirSync } from "node:fs";
import { basename, extname, resolve } from "node:path";
import { identityDefines } from "./identity.config";

// Every page is an entry: the studio at /index.html and one page per window label under /windows/.
// Each input is keyed by the page's entry module, so its script is emitted as
// /assets/<entry>-<hash>.js (the scroll-preview page's module is `scrollPreview`).
const here = import.meta.dirname;

function entryName(htmlFile: string): string {
  const src = /<script type="module" src="([^"]+)"/.exec(readFileSync(htmlFile, "utf8"))?.[1];
  if (!src) throw new Error(`${htmlFile} has no module script`);
  return basename(src, extname(src));
}

const htmlFiles = [
  resolve(here, "index.html"),
  ...readdirSync(resolve(here, "windows"))
    .filter((file) => file.endsWith(".html"))
    .map((file) => resolve(here, "windows", file)),
];
const pages = Object.fromEntries(htmlFiles.map((file) => [entryName(file), file]));

export default defineConfig({
  root: here,
  base: "/",
  esbuild: { jsx: "automatic", jsxImportSource: "preact" },
  define: identityDefines,
  build: {
    outDir: process.env.VX_UI_OUT ?? resolve(here, "dist"),
    emptyOutDir: true,
    target: "es2022",
    modulePreload: { polyfill: false },
    rollupOptions: { input: pages },
  },
  test: {
    // Vitest's happy-dom environment, with happy-dom loaded from one bundled file (tests/support).
    environment: "./tests/support/happyDomEnvironment.ts",
    globalSetup: ["./tests/support/bundleHappyDom.ts"],
    include: ["tests/**/*.test.ts", "tests/**/*.test.tsx"],
    // A guard against a hung test, not a speed check: on a busy two-core machine that runs the native
    // suites beside these, one case decoding a picture has taken longer than the default 5 s.
    testTimeout: 30_000,
  },
});
