// Vitest's global set-up: bundles happy-dom into one file before any test file starts (see
// happyDomBundle.ts), unless this version is bundled already.
import { existsSync, mkdirSync, renameSync } from "node:fs";
import { dirname } from "node:path";
import { build } from "esbuild";
import { happyDomBundlePath, happyDomEntry } from "./happyDomBundle";

export default async function bundleHappyDom(): Promise<void> {
  const target = happyDomBundlePath();
  if (existsSync(target)) return;
  mkdirSync(dirname(target), { recursive: true });
  const partial = `${target}.${process.pid}.partial`;
  await build({
    entryPoints: [happyDomEntry],
    outfile: partial,
    bundle: true,
    platform: "node",
    format: "esm",
    target: "node20",
    logLevel: "warning",
    // happy-dom's dependencies are CommonJS that require Node's own modules.
    banner: {
      js: "import { createRequire as vxCreateRequire } from 'node:module'; const require = vxCreateRequire(import.meta.url);",
    },
  });
  renameSync(partial, target);
}
