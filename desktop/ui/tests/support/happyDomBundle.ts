// Where the page tests' pre-bundled happy-dom lives. happy-dom is some 600 modules, and Vitest loads its
// DOM anew for every test file (each file runs in a fresh process): read from one file instead of
// hundreds, it loads in about a fifth of the time. The file is named by happy-dom's version, so an
// upgrade bundles afresh, and it is written whole or not at all, so runs side by side never read half of one.
import { readFileSync } from "node:fs";
import { dirname, resolve } from "node:path";

const here = import.meta.dirname;
const packageFile = resolve(here, "../../node_modules/happy-dom/package.json");

export const happyDomEntry = resolve(dirname(packageFile), "lib/index.js");

export function happyDomBundlePath(): string {
  const { version } = JSON.parse(readFileSync(packageFile, "utf8")) as { version: string };
  return resolve(here, `../../node_modules/.cache/vestrolux-tests/happy-dom-${version}.mjs`);
}
