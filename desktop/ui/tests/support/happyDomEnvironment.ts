// The page tests' DOM: Vitest's own "happy-dom" environment, set up the same way (the same window
// options, the same globals), with happy-dom read from its one-file bundle when there is one.
import { existsSync } from "node:fs";
import { pathToFileURL } from "node:url";
import type { Environment } from "vitest/environments";
import { populateGlobal } from "vitest/environments";
import { happyDomBundlePath } from "./happyDomBundle";

type HappyDom = typeof import("happy-dom");
type Globals = Record<PropertyKey, unknown>;
type Options = { happyDOM?: { url?: string; settings?: Record<string, unknown> } & Record<string, unknown> };

async function loadHappyDom(): Promise<HappyDom> {
  const bundle = happyDomBundlePath();
  if (existsSync(bundle)) return (await import(/* @vite-ignore */ pathToFileURL(bundle).href)) as HappyDom;
  return import("happy-dom");
}

export default {
  name: "happy-dom",
  transformMode: "web",
  async setup(global: Globals, { happyDOM = {} }: Options) {
    const { GlobalWindow } = await loadHappyDom();
    const win = new GlobalWindow({
      ...happyDOM,
      console: global.console as Console,
      url: happyDOM.url ?? "http://localhost:3000",
      settings: { ...happyDOM.settings, disableErrorCapturing: true },
    });
    const { keys, originals } = populateGlobal(global, win, {
      bindFunctions: true,
      additionalKeys: ["Request", "Response", "MessagePort", "fetch"],
    });
    return {
      async teardown(global: Globals) {
        await win.happyDOM.abort();
        win.close();
        for (const key of keys) delete global[key];
        for (const [key, value] of originals) global[key] = value;
      },
    };
  },
} satisfies Environment;
