import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";

import { CAPTURE_PREFS_KEY } from "../../assets/capture/capturePrefs";
import type { CaptureDeps } from "../../assets/capture/startCapture";
import { Home } from "../../assets/views/home";
import {
  METER_START,
  NOTHING_REACHING,
  TOO_LOUD_TEXT,
  litBars,
  meterMessage,
  meterStep,
  type MeterState,
} from "../../assets/views/homeNotices";
import { changeNotes, keysText, offerTexts, offeredEntries } from "../../assets/views/systemKeys";
import { installFakeCore, removeFakeCore, type FakeCore } from "../capture/fakeCore";
import { click, maybe, one, settleView, show, unmount } from "./render";

describe("microphone meter", () => {
  const state = (over: Partial<MeterState>): MeterState => ({ ...METER_START(0), ...over });

  it.each([
    // name, before, reading, now, level, peak, peakAt, silentMs
    ["a louder reading is taken at once", state({ level: 0.2 }), 0.6, 50, 0.6, 0.6, 50, 0],
    ["a quieter one falls slowly", state({ level: 0.5, peak: 0.5 }), 0, 50, 0.41, 0.5, 0, 50],
    ["the peak is held for 900 ms", state({ level: 0.5, peak: 0.8, peakAt: 100 }), 0.3, 1000, 0.464, 0.8, 100, 0],
    ["then follows the reading", state({ level: 0.5, peak: 0.8, peakAt: 100 }), 0.3, 1001, 0.464, 0.3, 1001, 0],
    ["silence adds up below 0.02", state({ silentMs: 2400, at: 1000 }), 0.02, 1100, 0.02, 0.02, 1100, 2500],
    ["a sound resets it", state({ silentMs: 2400, at: 1000 }), 0.03, 1100, 0.03, 0.03, 1100, 0],
    ["readings out of range are clamped", state({}), 7, 10, 1, 1, 10, 0],
    ["a reading that is not a number counts as silence", state({ at: 0 }), Number.NaN, 10, 0, 0, 10, 10],
  ])("%s", (_name, before, reading, now, level, peak, peakAt, silentMs) => {
    const after = meterStep(before, reading, now);
    expect(after.level).toBeCloseTo(level, 6);
    expect([after.peak, after.peakAt, after.silentMs, after.at]).toStrictEqual([peak, peakAt, silentMs, now]);
  });

  it.each([
    [0, 0],
    [1, 12],
    [0.25, 6],
    [0.01, 1],
    [-1, 0],
    [2, 12],
  ])("level %f lights %i bars", (level, lit) => expect(litBars(level)).toBe(lit));

  it.each([
    [{ silentMs: 2499, peak: 0.5 }, null],
    [
      { silentMs: 2500, peak: 0 },
      { text: NOTHING_REACHING, tone: "warning" },
    ],
    [{ silentMs: 0, peak: 0.88 }, null],
    [
      { silentMs: 0, peak: 0.89 },
      { text: TOO_LOUD_TEXT, tone: "danger" },
    ],
  ])("message of %o", (over, message) => expect(meterMessage(state(over))).toStrictEqual(message));
});

describe("system keys texts", () => {
  it.each([
    [["⌃", "⇧", "A"], "Ctrl+Shift+A"],
    [["⇧", "⌘", "⌥", "⌃", "S"], "Win+Ctrl+Shift+Alt+S"],
    [["PrintScreen"], "Print Screen"],
    [["⌃", "Keypad 5"], "Ctrl+Num 5"],
    [["⎋"], "Esc"],
    [["⇞"], "PgUp"],
  ])("%o reads %s", (caps, text) => expect(keysText(caps)).toBe(text));

  const area = (keys: string[]) => ({ action: "area", keys, systemKeys: ["PrintScreen"] });
  it.each([
    ["no entry has system keys", [{ action: "screen", keys: ["⌃", "1"] }], 0],
    ["the keys are not used yet", [area(["⌃", "⇧", "A"]), { action: "screen", keys: [] }], 1],
    ["they are already ours", [area(["PrintScreen"])], 0],
    ["the answer is not a list", { area: 1 }, 0],
  ])("offered when %s", (_name, list, count) => expect(offeredEntries(list)).toHaveLength(count));

  it("the offer and its notes", () => {
    expect(offerTexts([area([])])).toStrictEqual({
      title: "Take screenshots with Print Screen.",
      detail: "The key you already know, opening Vestrolux instead of the system’s screenshot tool.",
    });
    expect(changeNotes({ applied: true, heldElsewhere: [] })).toStrictEqual([]);
    expect(changeNotes({ applied: true, heldElsewhere: ["Print Screen"] })).toStrictEqual([
      "Print Screen is used by another app, perhaps another screenshot tool, so Vestrolux left it alone. Free it in that app, then try again.",
    ]);
    expect(changeNotes({ applied: false, heldElsewhere: ["A", "B"] }, true)).toStrictEqual([
      "A and B are used by another app, perhaps another screenshot tool, so Vestrolux left them alone. Free them in that app, then try again.",
      "The system’s screenshot tool also opens on these keys until you log out and back in.",
    ]);
  });
});

describe("home notices", () => {
  let core: FakeCore;
  const deps: CaptureDeps = {
    hideSelf: async () => undefined,
    showSelf: async () => undefined,
    closeSelf: async () => undefined,
    now: () => 0,
    sleep: async () => undefined,
    thumbnail: async () => null,
  };
  const MIC = { id: "mic-1", name: "Desk mic", isDefault: true };
  const RECORDING = { [CAPTURE_PREFS_KEY]: { kind: "recording", mode: "display", microphone: { on: true } } };

  beforeEach(() => {
    core = installFakeCore("home", { vestrolux_launch_at_login_default_applied: true });
    vi.spyOn(document, "hasFocus").mockReturnValue(true);
  });
  afterEach(() => {
    unmount();
    removeFakeCore();
    vi.restoreAllMocks();
  });

  async function open(stored: Record<string, unknown> = {}) {
    for (const [k, v] of Object.entries(stored)) core.store.set(k, v);
    await show(<Home search="" deps={deps} />);
    await settleView(40);
  }

  it.each([
    ["granted", false, false],
    ["denied", false, true],
    ["denied", true, false],
  ])("notifications %s, dismissed %s: notice %s", async (state, dismissed, shown) => {
    core.on("notify_permission", () => state);
    await open(dismissed ? { vestrolux_notify_off_dismissed: true } : {});
    expect(maybe("group", "Notifications") !== null).toBe(shown);
  });

  it("the notifications notice opens the settings and its Close is remembered", async () => {
    core.on("notify_permission", () => "denied");
    await open();
    await click(one("button", "Open Notification Settings"));
    expect(core.called("notify_open_settings")).toHaveLength(1);
    await click(one("button", "Close", one("group", "Notifications")));
    expect(maybe("group", "Notifications")).toBeNull();
    expect(core.store.get("vestrolux_notify_off_dismissed")).toBe(true);
  });

  it("an undecided notifications state is asked once, unless the permissions window is open", async () => {
    core.on("notify_permission", () => "notDetermined");
    await open();
    expect(core.called("notify_request")).toHaveLength(1);
    unmount();
    core.on("window_is_open", () => true);
    await open();
    expect(core.called("notify_request")).toHaveLength(1);
  });

  it("a failed notifications question counts as granted", async () => {
    core.fail("notify_permission", "internal", "no bus");
    await open();
    expect(maybe("group", "Notifications")).toBeNull();
    expect(core.called("notify_request")).toHaveLength(0);
  });

  it("low input: the notice, Turn up to 75 %, and Not now remembered for the device", async () => {
    let volume = 0.3;
    core.on("capture_devices", () => ({ microphones: [MIC], cameras: [] }));
    core.on("mic_input_volume", () => volume);
    core.on("mic_input_volume_set", (args) => void (volume = args.volume as number));
    await open(RECORDING);
    expect(one("group", "Microphone input").textContent).toContain(
      "Microphone input is at 30%. Your voice will record quietly.",
    );
    await click(one("button", "Turn up"));
    await settleView(10);
    expect(core.called("mic_input_volume_set")[0].args).toStrictEqual({ deviceId: "mic-1", volume: 0.75 });
    expect(maybe("group", "Microphone input")).toBeNull();

    volume = 0.1;
    unmount();
    await open();
    await click(one("button", "Not now"));
    expect(maybe("group", "Microphone input")).toBeNull();
    expect(core.store.get("vestrolux_mic_input_notice_hidden")).toStrictEqual(["mic-1"]);
  });

  it("low input: a failed Turn up shows its message with a full stop", async () => {
    core.on("capture_devices", () => ({ microphones: [MIC], cameras: [] }));
    core.on("mic_input_volume", () => 0.2);
    core.fail("mic_input_volume_set", "invalid", "that microphone is not connected");
    await open(RECORDING);
    await click(one("button", "Turn up"));
    expect(one("alert").textContent).toBe("that microphone is not connected.");
  });

  it("a microphone that cannot be opened says so and is not polled", async () => {
    core.on("capture_devices", () => ({ microphones: [MIC], cameras: [] }));
    core.fail("mic_meter_start", "capture", "busy");
    await open(RECORDING);
    expect(document.body.textContent).toContain("This microphone could not be opened.");
    expect(core.called("mic_meter_start")[0].args).toStrictEqual({ deviceId: "mic-1" });
    expect(core.called("mic_meter_level")).toHaveLength(0);
  });

  it("the meter is not started while a recording runs", async () => {
    core.on("capture_devices", () => ({ microphones: [MIC], cameras: [] }));
    core.on("recording_status", () => ({ state: "recording", id: "rec-1", elapsedMs: 0, camera: false }));
    await open(RECORDING);
    expect(core.called("mic_meter_start")).toHaveLength(0);
    expect(core.called("mic_input_volume")).toHaveLength(0);
  });

  it("the camera shape button toggles and stores the shape; it is disabled while the camera is off", async () => {
    core.on("capture_devices", () => ({ microphones: [], cameras: [{ id: "cam", name: "Cam", isDefault: true }] }));
    await open({ [CAPTURE_PREFS_KEY]: { kind: "recording", mode: "display", camera: { on: false } } });
    const off = one("button", "Camera preview: round. Make it square");
    expect(off.hasAttribute("disabled")).toBe(true);
    expect(off.title).toBe("Turn the camera on to choose the shape of its preview");
    await click(one("switch", "Camera"));
    await click(one("button", "Camera preview: round. Make it square"));
    expect(one("button", "Camera preview: square. Make it round")).toBeTruthy();
    expect(core.store.get("vestrolux_camera_bubble_shape")).toBe("square");
  });

  it("the system keys offer: dialog, taking the keys, and the notes", async () => {
    core.on("shortcuts_list", () => [{ action: "area", keys: ["⌃", "⇧", "A"], systemKeys: ["PrintScreen"] }]);
    core.on("shortcuts_use_system_keys", () => ({ shortcuts: [], applied: true, heldElsewhere: ["Print Screen"] }));
    await open();
    expect(one("group", "Screenshot keys").textContent).toContain("Take screenshots with Print Screen.");
    await click(one("button", "Use These Keys…"));
    expect(one("heading", "Use Print Screen for Vestrolux?")).toBeTruthy();
    expect(document.querySelector("dialog")!.textContent).toContain("Capture an Area: Print Screen");
    await click(one("button", "Use These Keys"));
    expect(core.called("shortcuts_use_system_keys")).toHaveLength(1);
    expect(one("heading", "Shortcuts changed")).toBeTruthy();
    await click(one("button", "OK"));
    expect(maybe("heading", "Shortcuts changed")).toBeNull();
  });

  it("the system keys offer's Close is remembered; a failed take stays in the dialog", async () => {
    core.on("shortcuts_list", () => [{ action: "area", keys: [], systemKeys: ["PrintScreen"] }]);
    core.fail("shortcuts_use_system_keys", "internal", "The keys could not be saved.");
    await open();
    await click(one("button", "Use These Keys…"));
    await click(one("button", "Use These Keys"));
    expect(one("alert").textContent).toBe("The keys could not be saved.");
    await click(one("button", "Not Now"));
    await click(one("button", "Close", one("group", "Screenshot keys")));
    expect(maybe("group", "Screenshot keys")).toBeNull();
    expect(core.store.get("vestrolux_system_keys_offer_hidden")).toBe(true);
  });
});
