// The import-boundary rule of `assets/`: what each folder may import, checked with the rule itself.
import { readdirSync } from "node:fs";
import { resolve } from "node:path";
import { Linter } from "eslint";
import { describe, expect, it } from "vitest";

import { LAYERS, layerRules } from "../../eslint.layers.js";

const root = resolve(import.meta.dirname, "../..");
const linter = new Linter({ configType: "flat", cwd: root });
// Every page file has a config, so a folder without rules (pages) is linted rather than skipped.
const config = [{ files: ["assets/**/*.{ts,tsx}"] }, ...layerRules];
const refusals = (file: string, code: string) =>
  linter.verify(code, config, { filename: resolve(root, file) }).map((message) => message.ruleId);

describe("the layers of assets/", () => {
  it.each([
    ["assets/library/keys.ts", 'import { kv } from "../runtime/kv";', true],
    ["assets/runtime/os.ts", 'import { KEYS } from "../library/keys";', false],
    ["assets/capture/targets.ts", 'import { Home } from "../views/home";', false],
    ["assets/views/home.tsx", 'import { startCapture } from "../capture/startCapture";', true],
    ["assets/views/home.tsx", 'export { Home } from "../pages/home";', false],
    ["assets/views/settings/about.tsx", 'import { links } from "../settings/links";', true],
    ["assets/views/settings/about.tsx", 'import { kv } from "../../runtime/kv";', true],
    ["assets/views/settings/about.tsx", 'import "../../pages/home";', false],
    ["assets/overlays/capture.ts", 'import { startDragging } from "../views/drag";', false],
    ["assets/agent/tools.ts", 'import { REGION_TEXTS } from "../overlays/texts";', false],
    ["assets/scroll/ScrollBar.tsx", 'import { startDragging } from "../views/drag";', true],
    ["assets/scroll/ScrollBar.tsx", 'import "../pages/scroll";', false],
    ["assets/pages/home.tsx", 'import { Home } from "../views/home";', true],
    ["assets/runtime/mount.tsx", 'import "../styles/main.css";', true],
    ["assets/runtime/os.ts", 'import { words } from "./words";', true],
    ["assets/capture/recentActions.ts", 'import { saveBytes } from "../save/save";', true],
    ["assets/save/save.ts", 'import { startCapture } from "../capture/startCapture";', false],
    ["assets/agent/describe.ts", 'import { newDocument } from "../model/document";', true],
    ["assets/model/stored.ts", 'import { reduce } from "../studio/video/reducer";', false],
    ["assets/model/marks.ts", 'import { readLook } from "../picture/look";', true],
  ])("%s: %s allowed %s", (file, code, allowed) => {
    expect(refusals(file, code)).toStrictEqual(allowed ? [] : ["no-restricted-imports"]);
  });

  it("every folder of assets/ has its row (styles holds only CSS)", () => {
    const folders = readdirSync(resolve(root, "assets"), { withFileTypes: true })
      .filter((entry) => entry.isDirectory() && entry.name !== "styles")
      .map((entry) => entry.name);
    expect(LAYERS.flat().sort()).toStrictEqual(folders.sort());
  });
});
