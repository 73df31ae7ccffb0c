import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";

import { CAPTURE_PREFS_KEY } from "../../assets/capture/capturePrefs";
import {
  CONNECT_REQUEST_KEY,
  CONNECT_REQUEST_MS,
  connectRequestText,
  readConnectRequest,
} from "../../assets/views/settings/cloud";
import { words } from "../../assets/runtime/words";
import { lastCheckedText } from "../../assets/views/settings/general";
import { SECTION_KEY, Settings, sectionOf } from "../../assets/views/settings/settings";
import { Failure, installFakeCore, removeFakeCore, type FakeCore } from "../capture/fakeCore";
import { all, click, key, maybe, one, settleView, show, unmount } from "./render";

let core: FakeCore;
beforeEach(() => {
  core = installFakeCore("settings");
  core.on("update_state", () => ({ phase: "idle", current: "0.4.0" }));
  core.on("export_folder", () => ({ path: "/home/me/Downloads", isDefault: true }));
});
afterEach(() => {
  unmount();
  removeFakeCore();
  vi.useRealTimers();
});

async function open(stored: Record<string, unknown> = {}) {
  for (const [k, v] of Object.entries(stored)) core.store.set(k, v);
  await show(<Settings />);
  await settleView(30);
}

const heading = () => one("heading", /./, document.querySelector(".settings-header")!).textContent;
const selectedTab = () => all("tab").find((tab) => tab.getAttribute("aria-selected") === "true")?.textContent;

describe("the settings frame", () => {
  it.each([
    ["a known section", "advanced", "advanced"],
    ["an unknown id", "debug-events", "general"],
    ["a number", 42, "general"],
    ["nothing stored", undefined, "general"],
  ])("%s reads as %s", (_name, stored, expected) => expect(sectionOf(stored)).toBe(expected));

  it("opens at the stored section, and an unknown one opens General", async () => {
    await open({ [SECTION_KEY]: "ai-assistants" });
    expect(heading()).toBe("AI Assistants");
    unmount();
    await open({ [SECTION_KEY]: "debug-events" });
    expect(heading()).toBe("General");
  });

  it("follows a write of the section key from another window", async () => {
    await open();
    expect(heading()).toBe("General");
    core.emit("store://changed", { [SECTION_KEY]: { newValue: "advanced" } });
    await settleView();
    expect(heading()).toBe("Advanced");
    expect(selectedTab()).toBe("Advanced");
  });

  it("Up, Down, Home and End move through the list, store the section and move the focus", async () => {
    await open({ [SECTION_KEY]: "capture" });
    const steps: Array<[string, string]> = [
      ["ArrowDown", "Recording"],
      ["ArrowUp", "Capture"],
      ["End", "About"],
      ["ArrowDown", "About"],
      ["Home", "General"],
      ["ArrowUp", "General"],
    ];
    for (const [name, expected] of steps) {
      const focused = document.activeElement;
      await key(focused?.getAttribute("role") === "tab" ? focused : one("tab", selectedTab()), name);
      await new Promise((resolve) => requestAnimationFrame(resolve));
      expect(selectedTab()).toBe(expected);
      expect(document.activeElement?.textContent).toBe(expected);
    }
    expect(core.store.get(SECTION_KEY)).toBe("general");
  });

  it("Esc closes the window, but not while a dialog is open or with Ctrl held", async () => {
    await open();
    await key(window, "Escape", { ctrlKey: true });
    expect(core.called("window_close_self")).toHaveLength(0);
    const dialog = document.createElement("dialog");
    dialog.setAttribute("open", "");
    document.body.append(dialog);
    await key(window, "Escape");
    expect(core.called("window_close_self")).toHaveLength(0);
    dialog.remove();
    await key(window, "Escape");
    expect(core.called("window_close_self")).toHaveLength(1);
  });
});

describe("general", () => {
  it("choosing Dark stores the theme and darkens the window at once", async () => {
    await open();
    await click(one("radio", "Dark", one("radiogroup", "Appearance")));
    expect(core.store.get("vestrolux_theme")).toBe("dark");
    expect(document.documentElement.classList.contains("dark")).toBe(true);
  });

  it("a failing accent write flips the switch back and says so", async () => {
    await open();
    core.fail("store_set", "io", "disk full");
    const accent = one("switch", "Use system accent colour");
    await click(accent);
    expect(accent.getAttribute("aria-checked")).toBe("true");
    expect(one("alert").textContent).toBe("The accent colour setting could not be saved. Try again.");
  });

  it.each([
    [true, "autostart:enable", "on"],
    [false, "autostart:disable", "off"],
  ])("launch at login %s: a refusal of %s reads 'turn … %s'", async (start, op, word) => {
    core.onShell("autostart:is_enabled", () => !start);
    core.onShell(op, () => {
      throw new Failure("io", "refused");
    });
    await open();
    await click(one("switch", "Launch Vestrolux at login"));
    expect(maybe("alert")?.textContent).toBe(`Could not turn launch at login ${word}. Try again from Settings.`);
  });

  it.each([
    ["granted", "On", "Tells you when an export, save, upload or publish finishes or fails."],
    ["denied", "Off", `${words.notificationsOff} Exports, saves and uploads finish without telling you.`],
  ])("notifications %s read %s with what that means here", async (answer, value, description) => {
    core.on("notify_permission", () => answer);
    await open();
    const row = one("button", "Open Notification Settings").closest(".settings-row") as HTMLElement;
    expect(row.querySelector(".settings-value")?.textContent).toBe(value);
    expect(row.textContent).toContain(description);
  });

  it("without an updater the update rows show the failure, never a made-up phase", async () => {
    core.fail("update_state", "unsupported", "Updates are not available in this build.");
    await open();
    expect(one("alert").textContent).toBe("Updates are not available in this build.");
    expect(one("button", "Check Now")).toBeTruthy();
  });

  it("with updates disabled, General and About show no update rows", async () => {
    core.on("update_state", () => ({ phase: "disabled", current: "0.4.0" }));
    await open();
    expect(maybe("button", "Check Now")).toBeNull();
    await click(one("tab", "About"));
    expect(maybe("button", "Check for Updates…")).toBeNull();
    expect(one("button", "Watch")).toBeTruthy();
  });

  it.each([
    ["never", null, "Never"],
    ["today", new Date(2026, 2, 4, 9, 5).getTime(), /^Today at 0?9:05/],
    ["yesterday across midnight", new Date(2026, 2, 3, 23, 59).getTime(), /^Yesterday at 11:59|^Yesterday at 23:59/],
    ["earlier", new Date(2026, 1, 20, 7, 0).getTime(), /^Feb 20 at/],
  ])("last checked %s", (_name, when, expected) => {
    const text = lastCheckedText(when, new Date(2026, 2, 4, 0, 10));
    if (typeof expected === "string") expect(text).toBe(expected);
    else expect(text).toMatch(expected);
  });
});

describe("capture and recording", () => {
  it("switching Copy to clipboard off writes the capture preferences", async () => {
    await open({ [SECTION_KEY]: "capture" });
    await click(one("switch", "Copy to clipboard after capture"));
    expect((core.store.get(CAPTURE_PREFS_KEY) as { copyAfterCapture: boolean }).copyAfterCapture).toBe(false);
  });

  it("turning Keypresses on sets both the sound and the keypress timing", async () => {
    await open({ [SECTION_KEY]: "recording" });
    await click(one("switch", "Automatically add keypresses"));
    const prefs = core.store.get(CAPTURE_PREFS_KEY) as {
      automaticSounds: { key: boolean };
      keyboardTiming: boolean;
    };
    expect(prefs.automaticSounds.key).toBe(true);
    expect(prefs.keyboardTiming).toBe(true);
  });

  it("a camera narrower than the chosen quality says what will be used", async () => {
    core.on("capture_devices", () => ({
      microphones: [],
      cameras: [{ id: "c1", name: "Desk Cam", isDefault: true, maxSize: { width: 1280, height: 720 } }],
    }));
    await open({ [SECTION_KEY]: "recording" });
    expect(document.querySelector(".settings-row-warning")?.textContent).toBe(
      "Desk Cam records at up to 1280×720 — that is what will be used.",
    );
  });

  const MIC = { id: "mic-1", name: "Desk mic", isDefault: true };
  const CAM = { id: "cam-1", name: "Desk cam", isDefault: true };
  const menu = (name: string) => {
    const found = document.querySelector<HTMLSelectElement>(`select[aria-label="${name}"]`);
    if (!found) throw new Error(`no device menu ${name}`);
    return found;
  };
  const devicePrefs = (microphone: boolean, camera: boolean) => ({
    [SECTION_KEY]: "recording",
    [CAPTURE_PREFS_KEY]: { kind: "recording", mode: "display", microphone: { on: microphone }, camera: { on: camera } },
  });

  it.each([
    ["idle, microphone on", "idle", true, { meter: true, locked: false }],
    ["idle, microphone off", "idle", false, { meter: false, locked: false }],
    ["recording", "recording", true, { meter: false, locked: true }],
    ["saving", "stopping", true, { meter: false, locked: true }],
  ])("device rows, %s", async (_name, state, microphone, expected) => {
    vi.spyOn(document, "hasFocus").mockReturnValue(true);
    core.on("capture_devices", () => ({ microphones: [MIC], cameras: [CAM] }));
    core.on("mic_meter_level", () => 0.5);
    core.on("recording_status", () => ({ state, id: state === "idle" ? null : "rec-1", elapsedMs: 0, camera: false }));
    await open(devicePrefs(microphone, true));
    await settleView(20);
    expect(core.called("mic_meter_start").length > 0).toBe(expected.meter);
    if (expected.meter) expect(core.called("mic_meter_start")[0].args).toStrictEqual({ deviceId: "mic-1" });
    expect(document.querySelector(".settings-devices .meter") !== null).toBe(expected.meter);
    const controls: Array<HTMLButtonElement | HTMLSelectElement> = [
      menu("Camera: Desk cam"),
      menu("Microphone: Desk mic"),
      one("switch", "Camera"),
      one("switch", "Microphone"),
      one("switch", "System audio"),
      one("button", "Camera preview: round. Make it square"),
      one("radio", "Full"),
    ].map((control) => control as HTMLButtonElement);
    expect(controls.map((control) => control.disabled)).toStrictEqual(controls.map(() => expected.locked));
    expect(document.body.textContent?.includes("Recording — changes apply to your next recording.")).toBe(
      expected.locked,
    );
    vi.restoreAllMocks();
  });

  it("choosing a device turns it on; a microphone that cannot be opened says so", async () => {
    vi.spyOn(document, "hasFocus").mockReturnValue(true);
    const other = { id: "mic-2", name: "Headset", isDefault: false };
    core.on("capture_devices", () => ({ microphones: [MIC, other], cameras: [] }));
    core.fail("mic_meter_start", "capture", "busy");
    await open(devicePrefs(false, false));
    const microphones = menu("Microphone: Desk mic");
    microphones.value = "mic-2";
    microphones.dispatchEvent(new Event("change", { bubbles: true }));
    await settleView(20);
    const prefs = core.store.get(CAPTURE_PREFS_KEY) as { microphone: { on: boolean; id: string } };
    expect(prefs.microphone).toStrictEqual({ on: true, id: "mic-2" });
    expect(core.called("mic_meter_start")[0].args).toStrictEqual({ deviceId: "mic-2" });
    expect(document.body.textContent).toContain("This microphone could not be opened.");
    expect(core.called("mic_meter_level")).toHaveLength(0);
    expect(menu("Camera: No camera found").hasAttribute("disabled")).toBe(true);
    vi.restoreAllMocks();
  });

  it("with no device connected its switch reads off and cannot be turned, while the stored choice stays on", async () => {
    core.on("capture_devices", () => ({ microphones: [], cameras: [] }));
    await open(devicePrefs(true, true));
    await settleView(20);
    for (const name of ["Microphone", "Camera"]) {
      const toggle = one("switch", name) as HTMLButtonElement;
      expect([name, toggle.getAttribute("aria-checked"), toggle.disabled]).toStrictEqual([name, "false", true]);
    }
    expect(menu("Microphone: No microphone found").disabled).toBe(true);
    const prefs = core.store.get(CAPTURE_PREFS_KEY) as { microphone: { on: boolean }; camera: { on: boolean } };
    expect([prefs.microphone.on, prefs.camera.on]).toStrictEqual([true, true]);
  });
});

describe("cloud", () => {
  const NOW = 1_700_000_000_000;
  it.each([
    ["a named share", { id: "r", at: NOW, verb: "share", name: "Demo.mp4" }, "Connect a cloud to share “Demo.mp4”."],
    ["a sync without a name", { id: "r", at: NOW, verb: "sync", name: "" }, "Connect a cloud to sync this project."],
    ["a share without a name", { id: "r", at: NOW - 60_000, verb: "share" }, "Connect a cloud to share this file."],
    [
      "one at its last moment",
      { id: "r", at: NOW - CONNECT_REQUEST_MS, verb: "sync", name: "P" },
      "Connect a cloud to sync “P”.",
    ],
    ["one older than half an hour", { id: "r", at: NOW - CONNECT_REQUEST_MS - 1, verb: "sync", name: "P" }, null],
    ["an unknown verb", { id: "r", at: NOW, verb: "upload", name: "P" }, null],
    ["no id", { at: NOW, verb: "sync", name: "P" }, null],
    ["nothing", undefined, null],
  ])("%s", (_name, stored, text) => {
    const request = readConnectRequest(stored, NOW);
    expect(request && connectRequestText(request)).toBe(text);
  });

  it("shows the waiting job's banner, follows other windows and Cancel withdraws the request", async () => {
    await open({ [SECTION_KEY]: "cloud" });
    expect(maybe("status")).toBeNull();
    const request = { id: "req-1", at: Date.now(), verb: "share", name: "Demo.mp4" };
    core.store.set(CONNECT_REQUEST_KEY, request);
    core.emit("store://changed", { [CONNECT_REQUEST_KEY]: { newValue: request } });
    await settleView();
    expect(one("status").textContent).toContain(
      "Connect a cloud to share “Demo.mp4”. It starts by itself once a cloud is connected.",
    );
    await click(one("button", "Cancel", one("status")));
    expect(core.store.has(CONNECT_REQUEST_KEY)).toBe(false);
    expect(maybe("status")).toBeNull();
  });

  it("shows every cloud drive with its Connect button instead of an empty page", async () => {
    await open({ [SECTION_KEY]: "cloud" });
    await settleView();
    expect(all("heading").map((h) => h.textContent)).toEqual(
      expect.arrayContaining(["Google Drive", "Dropbox", "OneDrive"]),
    );
    expect(all("button", "Connect")).toHaveLength(3);
  });

  it("a request older than half an hour shows nothing", async () => {
    await open({
      [SECTION_KEY]: "cloud",
      [CONNECT_REQUEST_KEY]: { id: "old", at: Date.now() - CONNECT_REQUEST_MS - 1000, verb: "sync", name: "P" },
    });
    expect(maybe("status")).toBeNull();
  });
});

describe("publishing", () => {
  it("counts accounts and merges the switches into the stored record", async () => {
    await open({
      [SECTION_KEY]: "publishing",
      vestrolux_publish_accounts: [{ id: "a" }],
      vestrolux_publish_auto: { enabled: false, maxVisibility: "unlisted", extra: 1 },
    });
    expect(document.querySelector(".settings-line")?.textContent).toBe("1 account connected");
    expect((one("radio", "Public") as HTMLButtonElement).disabled).toBe(true);
    await click(one("switch", "Let AI assistants publish without asking"));
    await click(one("radio", "Public"));
    expect(core.store.get("vestrolux_publish_auto")).toStrictEqual({
      enabled: true,
      maxVisibility: "public",
      extra: 1,
    });
  });
});
