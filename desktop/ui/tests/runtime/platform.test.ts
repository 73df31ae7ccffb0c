import { describe, expect, it } from "vitest";

import { platformFromUserAgent } from "../../assets/runtime/platform";
import { capitalize, wordsFor } from "../../assets/runtime/words";

describe("platform word", () => {
  it.each([
    ["Mozilla/5.0 (Windows NT 10.0; Win64; x64) AppleWebKit/537.36 Chrome/120.0 Safari/537.36 Edg/120.0", "windows"],
    ["Mozilla/5.0 (Macintosh; Intel Mac OS X 10_15_7) AppleWebKit/605.1.15", "macos"],
    // WebKitGTK's own user agent, as the shell keeps it
    ["Mozilla/5.0 (X11; Linux x86_64) AppleWebKit/605.1.15 (KHTML, like Gecko) Version/17.0 Safari/605.1.15", "linux"],
    ["Mozilla/5.0 (X11; Ubuntu; Linux aarch64) AppleWebKit/605.1.15", "linux"],
    ["Mozilla/5.0 (FreeBSD) AppleWebKit/605.1.15", "macos"],
    ["", "macos"],
    [undefined, "macos"],
  ])("%s → %s", (agent, word) => {
    expect(platformFromUserAgent(agent)).toBe(word);
  });
});

describe("words", () => {
  it.each([
    ["windows", "trash", "Recycle Bin"],
    ["linux", "trash", "Trash"],
    ["linux", "trayHome", "in the system tray"],
    ["linux", "fileManager", "the file manager"],
    ["linux", "showInFileManager", "Show in File Manager"],
    ["windows", "showInFileManager", "Show in File Explorer"],
    ["linux", "screenshotKeysPlace", "Settings → Keyboard"],
    ["macos", "signOut", "log out"],
    ["windows", "signOut", "sign out"],
  ] as const)("%s %s is %s", (platform, key, text) => {
    expect(wordsFor(platform)[key]).toBe(text);
  });

  it("every system has every word", () => {
    const keys = Object.keys(wordsFor("windows")).sort();
    expect(Object.keys(wordsFor("linux")).sort()).toStrictEqual(keys);
    expect(Object.keys(wordsFor("macos")).sort()).toStrictEqual(keys);
  });

  it("capitalises the first letter", () => {
    expect(capitalize("this computer")).toBe("This computer");
    expect(capitalize("")).toBe("");
  });
});
