import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";

import { CAPTURE_PREFS_KEY } from "../../assets/capture/capturePrefs";
import { durationBadge, recentItems, relativeTime } from "../../assets/capture/recents";
import type { CaptureDeps } from "../../assets/capture/startCapture";
import { Home, TELEPROMPTER_TITLE, aiHint } from "../../assets/views/home";
import { TUTORIALS_URL } from "../../assets/views/settings/links";
import { DISPLAY, EDITOR, installFakeCore, removeFakeCore, type FakeCore } from "../capture/fakeCore";
import { all, click, key, maybe, one, settleView, show, type, unmount } from "./render";

const NOW = new Date(2026, 5, 10, 15, 0, 0).getTime();
let core: FakeCore;
let log: string[];
const deps = (): CaptureDeps => ({
  hideSelf: async () => void log.push("hide"),
  showSelf: async () => void log.push("show"),
  closeSelf: async () => void log.push("close"),
  now: () => NOW,
  sleep: async () => undefined,
  thumbnail: async () => null,
});

beforeEach(() => {
  core = installFakeCore("home", { vestrolux_launch_at_login_default_applied: true });
  log = [];
});
afterEach(() => {
  unmount();
  removeFakeCore();
  vi.restoreAllMocks();
});

async function open(search = "", stored: Record<string, unknown> = {}) {
  for (const [k, v] of Object.entries(stored)) core.store.set(k, v);
  await show(<Home search={search} deps={deps()} now={() => NOW} />);
  await settleView(30);
}

describe("home", () => {
  it("takes a screenshot of the display: hides, shoots, closes", async () => {
    await open();
    expect(one("radio", "Screenshot").getAttribute("aria-checked")).toBe("true");
    await click(one("button", "Display"));
    await click(one("button", /^Take Screenshot/));
    expect(log).toStrictEqual(["hide", "close"]);
    expect(core.called("capture_screenshot")[0].args.target).toStrictEqual({
      kind: "display",
      id: 1,
      includeOwnWindows: false,
    });
  });

  it("the primary button's name keeps the ↩ hint out", async () => {
    await open();
    const button = document.querySelector(".button.primary.start")!;
    expect(button.textContent).toBe("Take Screenshot↩");
    expect(button.querySelector("[aria-hidden=true]")?.textContent).toBe("↩");
  });

  it("folderMissing shows the folder failure before anything is pressed", async () => {
    await open("?folderMissing=C%3A%5Cx");
    expect(one("alert").textContent).toBe("Vestrolux cannot reach C:\\x. Nothing was captured.Choose another folder");
    await click(one("button", "Choose another folder"));
    expect(core.called("window_open").at(-1)?.args).toStrictEqual({ kind: "settings", query: "section=advanced" });
    expect(core.store.get("vestrolux_settings_section")).toBe("advanced");
  });

  it("an unreachable captures folder shows the folder state and keeps home open", async () => {
    core.fail("capture_screenshot", "folder", "/media/gone");
    await open();
    await click(one("button", /^Take Screenshot/));
    expect(one("alert").textContent).toContain("Vestrolux cannot reach /media/gone. Nothing was captured.");
    expect(log).toStrictEqual(["hide", "show"]);
    expect(core.store.has("vestrolux_history")).toBe(false);
  });

  it("a failure is shown and a kind change clears it, but not the folder state", async () => {
    core.fail("capture_screenshot", "capture", "the frame could not be read");
    await open();
    await click(one("button", /^Take Screenshot/));
    expect(one("alert").textContent).toBe("the frame could not be read");
    await click(one("radio", "Recording"));
    expect(maybe("alert")).toBeNull();
  });

  it("Ctrl+2 switches to recording; the recording tiles and sources show", async () => {
    await open();
    await key(window, "2", { ctrlKey: true });
    expect(one("radio", "Recording").getAttribute("aria-checked")).toBe("true");
    expect(
      all("button")
        .filter((b) => b.dataset.tile)
        .map((b) => b.getAttribute("aria-label")),
    ).toStrictEqual(["Display", "Window", "Area", "Camera only"]);
    expect(one("button", /Start Recording/)).toBeTruthy();
    expect(one("button", "Set up in Recorder…")).toBeTruthy();
    expect((core.store.get(CAPTURE_PREFS_KEY) as { kind: string }).kind).toBe("recording");
  });

  it("with no camera the camera tile is disabled and camera mode is blocked", async () => {
    await open("", { [CAPTURE_PREFS_KEY]: { kind: "recording", mode: "camera" } });
    const tile = one("button", "Camera only");
    expect(tile.hasAttribute("disabled")).toBe(true);
    expect(tile.title).toBe("No camera found");
    expect(one("button", /Start Recording/).hasAttribute("disabled")).toBe(true);
  });

  it("a window remembered twice opens the chooser; typing and Enter choose", async () => {
    const twin = { ...EDITOR, id: 78 };
    const other = { ...EDITOR, id: 90, appName: "Terminal", title: "bash" };
    core.on("capture_targets", () => [DISPLAY, EDITOR, twin, other]);
    await open("", { [CAPTURE_PREFS_KEY]: { mode: "window", window: { appName: "Editor", title: "notes.txt" } } });
    await click(one("button", /^Take Screenshot/));
    expect(one("heading", "Choose a window")).toBeTruthy();
    const search = one("textbox", "Find a window") as HTMLInputElement;
    expect(document.activeElement).toBe(search);
    await type(search, "term");
    expect(all("option").map((o) => o.textContent)).toStrictEqual(["Terminalbash"]);
    await key(search, "Enter");
    expect((core.store.get(CAPTURE_PREFS_KEY) as { window: unknown }).window).toStrictEqual({
      appName: "Terminal",
      title: "bash",
    });
    expect(maybe("heading", "Choose a window")).toBeNull();
  });

  it("Space on the Window tile opens the chooser; Esc goes back, then closes home", async () => {
    await open();
    const tile = one("button", "Window");
    tile.focus();
    await key(tile, " ");
    expect(one("heading", "Choose a window")).toBeTruthy();
    await key(one("textbox", "Find a window"), "Escape");
    expect(maybe("heading", "Choose a window")).toBeNull();
    expect(core.called("window_close_self")).toHaveLength(0);
    await key(window, "Escape");
    expect(core.called("window_close_self")).toHaveLength(1);
  });

  it.each([
    ["loading", () => new Promise(() => undefined), "Looking…"],
    ["empty", () => [DISPLAY], "No open windows."],
  ])("the chooser's %s line", async (_name, answer, line) => {
    core.on("capture_targets", answer);
    await open("", { [CAPTURE_PREFS_KEY]: { mode: "window" } });
    await click(one("button", /^Take Screenshot/));
    expect(one("status").textContent).toBe(line);
  });

  // The windows and the privacy answers are asked side by side; what home shows from its first
  // listing must not depend on which answer comes first, and a listing read without screen access is
  // never used.
  it.each([
    { first: "targets", screen: "granted", display: "Display 1", window: "Change window (Space)" },
    { first: "privacy", screen: "granted", display: "Display 1", window: "Change window (Space)" },
    { first: "targets", screen: "denied", display: "Main display", window: "Choose a window (Space)" },
    { first: "privacy", screen: "denied", display: "Main display", window: "Choose a window (Space)" },
  ])("the first listing, $first answered first, screen $screen", async ({ first, screen, display, window: hint }) => {
    const answers: Record<string, () => void> = {};
    const held = <T,>(name: string, value: T) => new Promise<T>((resolve) => (answers[name] = () => resolve(value)));
    core.on("capture_targets", () => held("targets", [DISPLAY, EDITOR]));
    core.on("permissions_status", () => held("privacy", { screen, camera: "granted", microphone: "granted" }));
    core.store.set(CAPTURE_PREFS_KEY, { displayId: 1, window: { appName: "Editor", title: "notes.txt" } });
    await show(<Home search="" deps={deps()} now={() => NOW} />);
    await settleView();
    expect([core.called("capture_targets").length, core.called("permissions_status").length]).toStrictEqual([1, 1]);
    answers[first]();
    await settleView();
    answers[first === "targets" ? "privacy" : "targets"]();
    await settleView(30);
    expect(one("button", "Display").textContent).toContain(display);
    expect(one("button", "Window").title).toBe(hint);
  });

  it("focus while the targets are being listed asks for one more listing after it, not one each", async () => {
    let answer: (targets: unknown) => void = () => undefined;
    core.on("capture_targets", () => new Promise((resolve) => (answer = resolve)));
    await open();
    expect(core.called("capture_targets")).toHaveLength(1);
    for (let i = 0; i < 3; i++) window.dispatchEvent(new Event("focus"));
    await settleView();
    expect(core.called("capture_targets")).toHaveLength(1);
    answer([DISPLAY]);
    await settleView();
    expect(core.called("capture_targets")).toHaveLength(2);
    answer([DISPLAY, EDITOR]);
    await settleView();
    expect(core.called("capture_targets")).toHaveLength(2);
    expect(core.called("capture_devices")).toHaveLength(2);
  });

  it("a pending shortcut capture runs once when the list loads, and its key is gone", async () => {
    await open("", { vestrolux_pending_capture: { action: "screen" } });
    expect(core.called("capture_screenshot")).toHaveLength(1);
    expect(core.store.has("vestrolux_pending_capture")).toBe(false);
  });

  it("a recording running shows the recording box; Stop Recording asks the panel", async () => {
    core.on("recording_status", () => ({ state: "recording", id: "rec-1", elapsedMs: 65_000, camera: false }));
    await open();
    expect(one("group", "Recording").textContent).toContain("01:05");
    await click(one("button", "Stop Recording"));
    expect(core.called("recording_request_stop")).toHaveLength(1);
    expect(maybe("button", /Take Screenshot/)).toBeNull();
  });

  it("an area opens the area pickers with the shot flow", async () => {
    await open("?mode=area");
    await click(one("button", /^Take Screenshot/));
    expect(core.called("region_open")[0].args).toMatchObject({ flow: "shot", focusDisplayId: 1, blind: false });
  });

  it("lists recents newest first with their times", async () => {
    await open("", {
      vestrolux_history: [
        { id: "shot-1", label: "Old", capturedAt: NOW - 2 * 86_400_000, file: "shot-1.png" },
        { id: "shot-2", label: "New", capturedAt: NOW - 10_000, file: "shot-2.png" },
      ],
      vestrolux_recordings: [
        { id: "rec-1", label: "", createdAt: NOW - 3_600_000 * 2, durationMs: 65_000 },
        { id: "rec-2", pending: true, createdAt: NOW },
      ],
    });
    const tiles = all("listitem");
    expect(tiles.map((t) => t.textContent)).toStrictEqual(["NewJust now", "1:05Recording2 hr ago", "OldMon"]);
    core.on("media_stat", () => ({ bytes: 10 }));
    await click(one("button", "New, Just now"));
    expect(core.store.get("captured_screenshots")).toStrictEqual([
      { id: "shot-2", url: "", label: "New", dataUrl: "http://127.0.0.1:4321/s3cr3t/shot-2.png", filename: "New" },
    ]);
    core.on("media_stat", () => null);
    await click(one("button", "Old, Mon"));
    expect(one("alert").textContent).toBe("“Old” could not be found.");
  });
});

describe("home's teleprompter row", () => {
  const recording = { [CAPTURE_PREFS_KEY]: { kind: "recording", mode: "display" } };
  const teleprompterSwitch = () => one("switch", "Teleprompter");
  const isOn = () => teleprompterSwitch().getAttribute("aria-checked") === "true";

  it("reads whether the teleprompter is open and follows its window", async () => {
    core.on("window_is_open", (args) => args.kind === "teleprompter");
    await open("", recording);
    expect(teleprompterSwitch().title).toBe(TELEPROMPTER_TITLE);
    expect(teleprompterSwitch().closest(".device-row")?.textContent).toBe("TeleprompterYour script, never recorded");
    expect(isOn()).toBe(true);
    core.emit("teleprompter://open", false);
    await settleView();
    expect(isOn()).toBe(false);
    core.emit("teleprompter://open", true);
    await settleView();
    expect(isOn()).toBe(true);
  });

  it.each([
    ["off, opening works", false, null, "teleprompter_open", true],
    ["off, opening fails", false, "teleprompter_open", "teleprompter_open", false],
    ["on, closing works", true, null, "teleprompter_close", false],
    ["on, closing fails", true, "teleprompter_close", "teleprompter_close", true],
  ])("%s", async (_name, openAtStart, failing, command, onAfter) => {
    core.on("window_is_open", (args) => args.kind === "teleprompter" && openAtStart);
    if (failing) core.fail(failing, "io", "Command not found");
    await open("", recording);
    await click(teleprompterSwitch());
    expect(core.called(command)).toHaveLength(1);
    expect(isOn()).toBe(onAfter);
    expect(maybe("alert")).toBeNull();
  });

  it("is locked while a recording runs", async () => {
    core.on("recording_status", () => ({ state: "recording", id: "rec-1", elapsedMs: 1_000, camera: false }));
    await open("", recording);
    expect(teleprompterSwitch().hasAttribute("disabled")).toBe(true);
  });
});

describe("home's footer", () => {
  it("How-To Videos opens the tutorials in the browser", async () => {
    await open();
    const link = one("button", "How-To Videos");
    expect(link.title).toBe("Short tutorials on Vestrolux's YouTube channel");
    await click(link);
    expect(core.shellBodies("opener:open_url")).toStrictEqual([{ url: TUTORIALS_URL }]);
  });
});

describe("home's tables", () => {
  it.each([
    [true, [], false, "On. No assistant is connected yet. Open Settings to connect one."],
    [true, ["Claude", "Cursor"], true, "Connected: Claude, Cursor"],
    [false, [], true, "Off. Open Settings to connect an assistant."],
    [false, [], false, "New: let Claude and other AI assistants use Vestrolux. Open Settings to set it up."],
  ])("assistant badge %s %s %s", (on, names, seen, hint) => expect(aiHint(on, names, seen)).toBe(hint));

  const at = (days: number, hours = 0) => new Date(2026, 5, 10 - days, 15 - hours).getTime();
  it.each([
    ["under a minute", NOW - 59_000, "Just now"],
    ["minutes", NOW - 5 * 60_000, "5 min ago"],
    ["hours on the same day", at(0, 3), "3 hr ago"],
    ["yesterday", at(1), "Yesterday"],
    ["within a week", at(3), "Sun"],
    ["older", at(30), "May 11"],
    ["no time", null, "Earlier"],
  ])("relative time: %s", (_name, when, text) => expect(relativeTime(when, NOW)).toBe(text));

  it.each([
    [65_400, "1:05"],
    [3_600_000, "1:00:00"],
    [500, "0:01"],
  ])("duration badge %s", (ms, text) => expect(durationBadge(ms)).toBe(text));

  it("at most 8 recents, untimed screenshots last", () => {
    const shots = Array.from({ length: 10 }, (_, i) => ({
      id: `s${i}`,
      url: "",
      label: "",
      filename: "",
      capturedAt: i === 0 ? 0 : i,
    }));
    const items = recentItems([], shots);
    expect(items).toHaveLength(8);
    expect(items[0]).toMatchObject({ id: "s9", label: "Screenshot" });
  });
});
