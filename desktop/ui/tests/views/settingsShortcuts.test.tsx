import { afterEach, beforeEach, describe, expect, it } from "vitest";

import { SECTION_KEY, Settings } from "../../assets/views/settings/settings";
import { keyNames, keyStep, type ShortcutEntry } from "../../assets/views/settings/shortcuts";
import { Failure, installFakeCore, removeFakeCore, type FakeCore } from "../capture/fakeCore";
import { click, key, maybe, one, settleView, show, unmount } from "./render";

const entry = (action: string, keys: string[], extra: Partial<ShortcutEntry> = {}): ShortcutEntry => ({
  action,
  keys,
  isDefault: true,
  whileRecording: false,
  defaultKeys: keys,
  registered: true,
  systemKeys: [],
  ...extra,
});

const DEFAULTS = [
  entry("screen", ["⌃", "⌥", "⌘", "S"]),
  entry("area", ["⌃", "⌥", "⌘", "A"], { systemKeys: ["PrintScreen"] }),
  entry("auto_scroll", ["⌃", "⇧", "S"], { whileRecording: true }),
];

let core: FakeCore;
let list: ShortcutEntry[];
beforeEach(() => {
  core = installFakeCore("settings", { [SECTION_KEY]: "shortcuts" });
  list = DEFAULTS.map((e) => ({ ...e }));
  core.on("shortcuts_list", () => list);
  core.on("shortcuts_set", (args) => {
    list = list.map((e) =>
      e.action === args.action
        ? { ...e, keys: args.accelerator === null ? [] : [args.accelerator as string], isDefault: false }
        : e,
    );
    return list;
  });
  core.on("shortcuts_reset", () => (list = DEFAULTS.map((e) => ({ ...e }))));
});
afterEach(() => {
  unmount();
  removeFakeCore();
});

const press = (init: KeyboardEventInit) => new KeyboardEvent("keydown", init);

describe("key steps while a field records", () => {
  it.each([
    [
      "Ctrl alone shows the held modifier",
      { key: "Control", code: "ControlLeft", ctrlKey: true },
      "down",
      { kind: "held", text: "Ctrl…" },
    ],
    [
      "Ctrl and Shift held",
      { key: "Shift", code: "ShiftLeft", ctrlKey: true, shiftKey: true },
      "down",
      { kind: "held", text: "Ctrl+Shift…" },
    ],
    [
      "then S sets Ctrl+KeyS",
      { key: "s", code: "KeyS", ctrlKey: true },
      "down",
      { kind: "set", accelerator: "Ctrl+KeyS" },
    ],
    [
      "all four in their order",
      { key: "S", code: "KeyS", ctrlKey: true, shiftKey: true, altKey: true, metaKey: true },
      "down",
      { kind: "set", accelerator: "Ctrl+Alt+Shift+Cmd+KeyS" },
    ],
    ["Print Screen sends no press", { key: "PrintScreen", code: "PrintScreen" }, "down", null],
    [
      "Print Screen is taken on release",
      { key: "PrintScreen", code: "PrintScreen" },
      "up",
      { kind: "set", accelerator: "PrintScreen" },
    ],
    [
      "a release updates the held modifiers",
      { key: "Shift", code: "ShiftLeft", ctrlKey: true },
      "up",
      { kind: "held", text: "Ctrl…" },
    ],
    ["Esc alone cancels", { key: "Escape", code: "Escape" }, "down", { kind: "cancel" }],
    ["Delete alone turns the shortcut off", { key: "Delete", code: "Delete" }, "down", { kind: "clear" }],
    ["Backspace alone too", { key: "Backspace", code: "Backspace" }, "down", { kind: "clear" }],
    [
      "Ctrl+Delete is a combination",
      { key: "Delete", code: "Delete", ctrlKey: true },
      "down",
      { kind: "set", accelerator: "Ctrl+Delete" },
    ],
    ["Caps Lock counts as a modifier", { key: "CapsLock", code: "CapsLock" }, "down", { kind: "held", text: "" }],
  ] as const)("%s", (_name, init, phase, expected) => expect(keyStep(press(init), phase)).toStrictEqual(expected));

  it.each([
    [["⌃", "⌥", "⌘", "S"], "Win+Ctrl+Alt+S"],
    [["⇧", "⌃", "←"], "Ctrl+Shift+Left"],
    [["⌃", "Keypad 1"], "Ctrl+Num 1"],
    [["PrintScreen"], "Print Screen"],
    [["⌃", "⇞", "⌫"], "Ctrl+PgUp+Backspace"],
  ])("%j reads %s", (keys, text) => expect(keyNames(keys).join("+")).toBe(text));
});

async function open() {
  await show(<Settings />);
  await settleView(30);
}

const field = (name: string) => one("button", new RegExp(`^${name}: `));

describe("the shortcuts section", () => {
  it("lists global and while-recording shortcuts with Windows key names", async () => {
    await open();
    expect(field("Capture a Screen").textContent).toBe("WinCtrlAltS");
    expect(field("Auto-Scroll").closest(".settings-group")?.querySelector("h3")?.textContent).toBe("While recording");
  });

  it("the frame keys a desktop may keep say how else to move a frame", async () => {
    await open();
    const row = one("group", "Move frame left / right");
    expect(row.querySelector(".settings-row-description")?.textContent).toBe(
      "Where the desktop keeps these keys for its workspaces, drag the frame along the strip instead.",
    );
  });

  it("records Ctrl+S: Type shortcut…, Ctrl…, then the set; global shortcuts pause meanwhile", async () => {
    await open();
    await click(field("Capture a Screen"));
    expect(field("Capture a Screen").textContent).toBe("Type shortcut…");
    expect(field("Capture a Screen").getAttribute("aria-label")).toBe("Capture a Screen: Type shortcut…");
    expect(core.called("shortcuts_suspend").map((c) => c.args.suspended)).toStrictEqual([true]);
    await key(field("Capture a Screen"), "Control", { code: "ControlLeft", ctrlKey: true });
    expect(field("Capture a Screen").textContent).toBe("Ctrl…");
    expect(core.called("shortcuts_set")).toHaveLength(0);
    await key(field("Capture a Screen"), "s", { code: "KeyS", ctrlKey: true });
    expect(core.called("shortcuts_set")[0].args).toStrictEqual({ action: "screen", accelerator: "Ctrl+KeyS" });
    expect(core.called("shortcuts_suspend").map((c) => c.args.suspended)).toStrictEqual([true, false]);
  });

  it("Delete turns the shortcut off and shows None", async () => {
    await open();
    await click(field("Capture a Screen"));
    await key(field("Capture a Screen"), "Delete", { code: "Delete" });
    expect(core.called("shortcuts_set")[0].args).toStrictEqual({ action: "screen", accelerator: null });
    expect(field("Capture a Screen").textContent).toBe("None");
  });

  it("Esc leaves the shortcut and keeps the window open", async () => {
    await open();
    await click(field("Capture a Screen"));
    await key(field("Capture a Screen"), "Escape", { code: "Escape" });
    expect(core.called("shortcuts_set")).toHaveLength(0);
    expect(core.called("window_close_self")).toHaveLength(0);
    expect(field("Capture a Screen").textContent).toBe("WinCtrlAltS");
  });

  it.each([
    ["the window loses focus", () => window.dispatchEvent(new Event("blur"))],
    ["a click outside the field", () => document.body.dispatchEvent(new MouseEvent("mousedown", { bubbles: true }))],
  ])("%s resumes global shortcuts", async (_name, leave) => {
    await open();
    await click(field("Capture a Screen"));
    leave();
    await settleView();
    expect(core.called("shortcuts_suspend").map((c) => c.args.suspended)).toStrictEqual([true, false]);
    expect(field("Capture a Screen").textContent).toBe("WinCtrlAltS");
  });

  it("a combination held by another program says so on its row", async () => {
    list[0] = { ...list[0], registered: false };
    await open();
    expect(field("Capture a Screen").closest(".settings-row")?.textContent).toContain(
      "Another app is using this combination, so it does nothing here. Choose another.",
    );
  });

  it("a failure naming the keyboard settings offers to open them", async () => {
    core.on("shortcuts_set", () => {
      throw new Failure("invalid", "Turn it off in Settings → Keyboard first.");
    });
    await open();
    await click(field("Capture a Screen"));
    await key(field("Capture a Screen"), "s", { code: "KeyS", ctrlKey: true });
    expect(one("alert").textContent).toBe("Turn it off in Settings → Keyboard first.");
    await click(one("button", "Open Keyboard Settings…"));
    expect(core.called("shortcuts_open_keyboard_settings")).toHaveLength(1);
  });

  it("Restore Defaults is off while all are default, and resets all", async () => {
    await open();
    expect((one("button", "Restore Defaults") as HTMLButtonElement).disabled).toBe(true);
    await click(field("Capture a Screen"));
    await key(field("Capture a Screen"), "Delete", { code: "Delete" });
    expect(one("button", "Restore Win+Ctrl+Alt+S")).toBeTruthy();
    await click(one("button", "Restore Defaults"));
    expect(core.called("shortcuts_reset")[0].args).toStrictEqual({ action: null });
    expect(field("Capture a Screen").textContent).toBe("WinCtrlAltS");
    expect(maybe("button", "Restore Win+Ctrl+Alt+S")).toBeNull();
  });

  it("the system keys offer names the keys and hands them over", async () => {
    core.on("shortcuts_use_system_keys", () => ({
      shortcuts: list.map((e) => (e.action === "area" ? { ...e, keys: ["PrintScreen"] } : e)),
      applied: true,
      heldElsewhere: ["Print Screen"],
    }));
    await open();
    expect(document.querySelector(".settings-footer")?.textContent).toContain(
      "Use System Screenshot Keys gives Vestrolux Print Screen; Restore Defaults gives it back",
    );
    await click(one("button", "Use System Screenshot Keys…"));
    expect(one("heading", "Use Print Screen for Vestrolux?")).toBeTruthy();
    await click(one("button", "Use These Keys"));
    expect(one("heading", "Shortcuts changed")).toBeTruthy();
    expect(document.body.textContent).toContain(
      "Print Screen is used by another app, perhaps another screenshot tool, so Vestrolux left it alone.",
    );
    expect((one("button", "Use System Screenshot Keys…") as HTMLButtonElement).disabled).toBe(true);
  });
});
