import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";

import * as accent from "../../assets/runtime/accent";
import { kv } from "../../assets/runtime/kv";
import {
  applyTheme,
  loadThemePreference,
  nextPreference,
  readPopupTheme,
  readThemeMirror,
  resolveTheme,
  saveThemePreference,
} from "../../assets/runtime/theme";
import { failureAnswer, installFakeShell, jsonAnswer, rawAnswer, removeFakeShell, type FakeShell } from "./fakeShell";

let shell: FakeShell;
beforeEach(() => {
  shell = installFakeShell("settings");
  localStorage.clear();
});
afterEach(removeFakeShell);

function storeHolding(values: Record<string, unknown>) {
  const writes: unknown[] = [];
  shell.route((r) => {
    if (r.path === "ipc/store_get") return rawAnswer(JSON.stringify(values));
    if (r.path === "ipc/store_set") writes.push(JSON.parse(r.text()));
    return jsonAnswer(null);
  });
  return writes;
}

describe("theme resolution", () => {
  it.each([
    ["system", true, "light"],
    ["system", false, "dark"],
    ["light", false, "light"],
    ["dark", true, "dark"],
  ] as const)("%s with the system preferring light=%s resolves to %s", (preference, light, resolved) => {
    expect(resolveTheme(preference, light)).toBe(resolved);
  });

  it("cycles system → light → dark → system", () => {
    expect([nextPreference("system"), nextPreference("light"), nextPreference("dark")]).toStrictEqual([
      "light",
      "dark",
      "system",
    ]);
  });

  it("applying sets the class, the attribute and the colour scheme", () => {
    const root = document.createElement("html");
    applyTheme("dark", root);
    expect([root.classList.contains("dark"), root.dataset.theme, root.style.colorScheme]).toStrictEqual([
      true,
      "dark",
      "dark",
    ]);
    applyTheme("light", root);
    expect([root.classList.contains("dark"), root.dataset.theme, root.style.colorScheme]).toStrictEqual([
      false,
      "light",
      "light",
    ]);
  });
});

describe("stored theme", () => {
  it.each([
    ["a valid theme wins", { vestrolux_theme: "light", backdrop_studio_dark_mode: true }, "light", []],
    [
      "an invalid theme gives way to the older flag, which is saved",
      { vestrolux_theme: "blue", backdrop_studio_dark_mode: true },
      "dark",
      [{ vestrolux_theme: "dark" }],
    ],
    ["the older flag false means light", { backdrop_studio_dark_mode: false }, "light", [{ vestrolux_theme: "light" }]],
    ["nothing stored means system", {}, "system", []],
    ["a non-bool older flag is ignored", { backdrop_studio_dark_mode: "yes" }, "system", []],
  ])("%s", async (_name, stored, expected, written) => {
    const writes = storeHolding(stored);
    expect(await loadThemePreference()).toBe(expected);
    expect(writes).toStrictEqual(written);
    if (written.length) expect(readThemeMirror()).toBe(expected);
  });

  it("keeps the mirror's value when the store cannot be read", async () => {
    shell.route(() => failureAnswer("io", "unreadable"));
    expect(await loadThemePreference()).toBeNull();
  });

  it("writes mirror and store and ignores a failing store", async () => {
    shell.route(() => failureAnswer("io", "disk full"));
    await expect(saveThemePreference("dark")).resolves.toBeUndefined();
    expect(readThemeMirror()).toBe("dark");
  });

  it("the mirror falls back to system when missing or invalid", () => {
    expect(readThemeMirror()).toBe("system");
    localStorage.setItem("vestrolux_theme_mirror", "sepia");
    expect(readThemeMirror()).toBe("system");
  });

  it("the popup theme falls back to the mirror when reading fails and to follow when invalid", async () => {
    storeHolding({ vestrolux_popup_theme: "neon" });
    expect(await readPopupTheme()).toBe("follow");
    localStorage.setItem("vestrolux_popup_theme_mirror", "dark");
    shell.route(() => failureAnswer("io", "x"));
    expect(await readPopupTheme()).toBe("dark");
  });
});

describe("accent preference", () => {
  it.each([
    [{ vestrolux_follow_system_accent: false }, false],
    [{ vestrolux_follow_system_accent: true }, true],
    [{ vestrolux_follow_system_accent: "no" }, true],
    [{ vestrolux_follow_system_accent: 0 }, true],
    [{ vestrolux_follow_system_accent: null }, true],
    [{}, true],
  ])("%j reads as %s", async (stored, follow) => {
    storeHolding(stored);
    expect(await accent.read()).toBe(follow);
  });

  it("reads as following when the store fails, and set writes the key", async () => {
    shell.route(() => failureAnswer("io", "x"));
    expect(await accent.read()).toBe(true);
    const writes = storeHolding({});
    await accent.set(false);
    expect(writes).toStrictEqual([{ vestrolux_follow_system_accent: false }]);
  });

  it("watch reports normalised local changes of the key until stopped", async () => {
    const seen: boolean[] = [];
    const stop = accent.watch((on) => seen.push(on));
    const { deliverStoreChange } = await import("../../assets/runtime/kv");
    await deliverStoreChange({ vestrolux_follow_system_accent: { newValue: false } });
    await deliverStoreChange({ other: { newValue: 1 } });
    await deliverStoreChange({ vestrolux_follow_system_accent: {} });
    stop();
    await deliverStoreChange({ vestrolux_follow_system_accent: { newValue: false } });
    expect(seen).toStrictEqual([false, true]);
    expect(kv.available()).toBe(true);
  });
});

describe("text on accent backgrounds", () => {
  it.each([
    ["the program's blue", [0, 122, 255], "#fff"],
    ["the recording red", [196, 43, 28], "#fff"],
    ["a dark Windows accent", [0, 99, 177], "#fff"],
    ["a light yellow", [255, 214, 0], "#000"],
    ["white", [255, 255, 255], "#000"],
    ["black", [0, 0, 0], "#fff"],
  ] as const)("%s gets %s", (_name, colour, text) => {
    expect(accent.onAccentFor([...colour])).toBe(text);
  });

  it("a luminance of exactly 0.3 or more gets black", () => {
    // Grey 149 sits just above 0.3 under the formula, grey 148 just below.
    expect(accent.relativeLuminance([149, 149, 149])).toBeGreaterThanOrEqual(0.3);
    expect(accent.relativeLuminance([148, 148, 148])).toBeLessThan(0.3);
    expect(accent.onAccentFor([149, 149, 149])).toBe("#000");
    expect(accent.onAccentFor([148, 148, 148])).toBe("#fff");
  });

  it.each([
    ["rgb(0 122 255)", [0, 122, 255]],
    ["rgb(0, 99, 177)", [0, 99, 177]],
    [" #007AFF ", [0, 122, 255]],
    ["#fff", [255, 255, 255]],
    ["rgb(300 0 0)", null],
    ["blue", null],
    ["", null],
  ])("parses %j", (text, colour) => {
    expect(accent.parseColour(text)).toStrictEqual(colour);
  });

  it("follows the colour the native script puts into the accent sheet", async () => {
    vi.resetModules();
    const fresh = await import("../../assets/runtime/accent");
    const root = document.documentElement;
    const host = window as unknown as { __vestroluxAccent?: CSSStyleSheet };
    const sheet = new CSSStyleSheet();
    host.__vestroluxAccent = sheet;
    fresh.followAccent(window, root);
    expect(root.style.getPropertyValue("--on-accent")).toBe("#fff");
    // What the native core runs in the page when the accent changes.
    sheet.replaceSync(":root { --accent: rgb(255 214 0); }");
    expect(root.style.getPropertyValue("--on-accent")).toBe("#000");
    sheet.replaceSync(":root { --accent: rgb(0 99 177); }");
    expect(root.style.getPropertyValue("--on-accent")).toBe("#fff");
    delete host.__vestroluxAccent;
  });
});
