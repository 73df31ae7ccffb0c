import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";

import { CAPTURE_PREFS_KEY, defaultCapturePrefs } from "../../assets/capture/capturePrefs";
import type { CaptureDeps } from "../../assets/capture/startCapture";
import { resolveSource, type CaptureTarget } from "../../assets/capture/targets";
import { Recorder, pixelSize } from "../../assets/views/recorder";
import { DISPLAY, EDITOR, installFakeCore, removeFakeCore, type FakeCore } from "../capture/fakeCore";
import { all, click, maybe, one, settleView, show, unmount } from "./render";

let core: FakeCore;
const deps: CaptureDeps = {
  hideSelf: async () => undefined,
  showSelf: async () => undefined,
  closeSelf: async () => undefined,
  now: () => 1_700_000_000_000,
  sleep: async () => undefined,
  thumbnail: async () => null,
};

beforeEach(() => {
  core = installFakeCore("recorder", { vestrolux_recording_options: { old: true } });
  core.on("capture_preview", () => new Uint8Array([0xff, 0xd8, 0xff]));
});
afterEach(() => {
  unmount();
  removeFakeCore();
  vi.restoreAllMocks();
});

async function open(prefs: Record<string, unknown> = {}) {
  core.store.set(CAPTURE_PREFS_KEY, { kind: "recording", ...prefs });
  await show(<Recorder deps={deps} />);
  await settleView(30);
}

describe("the recorder", () => {
  it("shows the still, its badge and the display's size, and drops the legacy key", async () => {
    await open();
    expect(document.querySelector(".stage-badge")?.textContent).toBe("Still");
    // The still's bytes as a data: URL: Blob-backed URLs never load on the app's scheme.
    expect([...document.querySelectorAll("img")].map((img) => img.getAttribute("src"))).toContain(
      "data:image/jpeg;base64,/9j/",
    );
    expect(document.querySelector(".source-size")?.textContent).toBe("Display / 1920×1080");
    expect(core.called("capture_preview")[0].args).toStrictEqual({ target: { kind: "display", id: 1 } });
    expect(core.store.has("vestrolux_recording_options")).toBe(false);
  });

  it("Record hands off to the recording", async () => {
    await open();
    await click(one("button", "Record"));
    expect(core.called("recording_start")).toHaveLength(1);
    expect(core.called("window_hand_off")).toHaveLength(1);
  });

  it("a missing folder ends with “Nothing was recorded.”", async () => {
    core.fail("recording_start", "folder", "/nope");
    await open();
    await click(one("button", "Record"));
    expect(one("alert").textContent).toBe("Vestrolux cannot reach /nope. Nothing was recorded.Choose another folder");
    expect(core.called("window_hand_off")).toHaveLength(0);
  });

  it("an area on another display than displayId opens the area pickers", async () => {
    await open({ mode: "area", displayId: 1, area: { displayId: 2, region: { x: 0, y: 0, width: 100, height: 100 } } });
    expect(all("button", "Select area")).toHaveLength(2);
    await click(one("button", "Record"));
    expect(core.called("region_open")[0].args).toMatchObject({ flow: "choose" });
    expect(core.called("recording_start")).toHaveLength(0);
  });

  it("the window surface without a window asks for one", async () => {
    await open({ mode: "window" });
    expect(document.querySelector(".stage-line")?.textContent).toBe("Choose the window to record.");
    await click(one("button", "Choose a window"));
    expect(one("heading", "Choose a window")).toBeTruthy();
  });

  it("a recording started elsewhere shows Stop, which asks the panel", async () => {
    core.on("recording_status", () => ({ state: "recording", id: "rec-1", elapsedMs: 5_000, camera: false }));
    await open();
    expect(maybe("button", "Record")).toBeNull();
    await click(one("button", "Stop"));
    expect(core.called("recording_request_stop")).toHaveLength(1);
  });
});

describe("the recorder's devices", () => {
  const MIC = { id: "mic-1", name: "Desk mic", isDefault: true };
  const CAM = { id: "cam-1", name: "Web cam", isDefault: true };
  const menuText = (name: string) =>
    [...document.querySelectorAll<HTMLSelectElement>(`select[aria-label="${name}"]`)].map((menu) =>
      [...menu.options].map((option) => option.textContent).join("|"),
    );

  it.each([
    ["connected", [MIC], [CAM], ["Desk mic (Default)"], ["Web cam (Default)"], undefined, undefined],
    [
      "none connected",
      [],
      [],
      ["No mic is connected."],
      ["No cam is connected."],
      "No microphone found",
      "No camera found",
    ],
  ])(
    "%s: a menu beside each toggle, the shape button before Cam",
    async (_case, mics, cams, micMenu, camMenu, micTitle, camTitle) => {
      core.on("capture_devices", () => ({ microphones: mics, cameras: cams }));
      await open({ microphone: { on: false }, camera: { on: true } });
      expect(menuText("Choose mic")).toStrictEqual(micMenu);
      expect(menuText("Choose cam")).toStrictEqual(camMenu);
      expect(one("switch", "Mic").title || undefined).toBe(micTitle);
      expect(one("switch", "Cam").title || undefined).toBe(camTitle);
      const controls = [...document.querySelectorAll(".recorder-controls button, .recorder-controls select")];
      const shape = controls.indexOf(one("button", /^Camera preview/));
      expect(shape).toBe(controls.indexOf(one("switch", "Cam")) - 1);
    },
  );

  it("choosing a microphone in the menu turns it on with that device", async () => {
    core.on("capture_devices", () => ({
      microphones: [MIC, { id: "mic-2", name: "Headset", isDefault: false }],
      cameras: [],
    }));
    await open({ microphone: { on: false } });
    const menu = document.querySelector<HTMLSelectElement>('select[aria-label="Choose mic"]')!;
    menu.value = "mic-2";
    menu.dispatchEvent(new Event("change", { bubbles: true }));
    await settleView();
    expect(core.store.get(CAPTURE_PREFS_KEY)).toMatchObject({ microphone: { on: true, id: "mic-2" } });
  });

  it("with the microphone on: its meter and the low-input notice, as home shows them", async () => {
    vi.spyOn(document, "hasFocus").mockReturnValue(true);
    core.on("capture_devices", () => ({ microphones: [MIC], cameras: [] }));
    core.on("mic_meter_level", () => 0.5);
    core.on("mic_input_volume", () => 0.3);
    await open({ microphone: { on: true } });
    expect(core.called("mic_meter_start")[0].args).toStrictEqual({ deviceId: "mic-1" });
    expect(document.querySelectorAll(".recorder-controls .meter .bar.lit").length).toBeGreaterThan(0);
    expect(one("group", "Microphone input").textContent).toContain("Microphone input is at 30%.");
  });

  it("no meter and no notice while a recording runs", async () => {
    vi.spyOn(document, "hasFocus").mockReturnValue(true);
    core.on("capture_devices", () => ({ microphones: [MIC], cameras: [] }));
    core.on("mic_input_volume", () => 0.3);
    core.on("recording_status", () => ({ state: "recording", id: "rec-1", elapsedMs: 0, camera: false }));
    await open({ microphone: { on: true } });
    expect(core.called("mic_meter_start")).toHaveLength(0);
    expect(maybe("group", "Microphone input")).toBeNull();
  });
});

describe("the recorder's stage after a surface change", () => {
  it.each([
    ["Window", "Choose the window to record.", "Choose a window"],
    ["Area", "Select the area to record.", "Select area"],
  ])("to %s with nothing chosen: the line, not the display's still", async (surface, line, button) => {
    await open();
    expect(document.querySelector(".recorder-stage img")).not.toBeNull();
    await click(one("radio", surface));
    expect(document.querySelector(".recorder-stage img")).toBeNull();
    expect(document.querySelector(".stage-badge")).toBeNull();
    expect(document.querySelector(".stage-line")?.textContent).toBe(line);
    expect(all("button", button, document.querySelector(".recorder-stage")!)).toHaveLength(1);
  });
});

describe("pixel size", () => {
  const hidpi = { ...DISPLAY, id: 3, scale: 1.5, frame: { x: 1920, y: 0, width: 1280, height: 720 } } as CaptureTarget;
  const targets = [DISPLAY as CaptureTarget, hidpi];
  it.each([
    [
      "a window centred on the 150 % display",
      { ...EDITOR, scale: 1, frame: { x: 1700, y: 0, width: 801, height: 600 } },
      "1202×900",
    ],
    [
      "a window centred on the 100 % display",
      { ...EDITOR, scale: 1.5, frame: { x: 1000, y: 0, width: 801, height: 600 } },
      "800×600",
    ],
  ])("%s", (_name, window, text) => {
    const memo = { appName: "Editor", title: "notes.txt" };
    const source = resolveSource("window", { ...defaultCapturePrefs(), window: memo }, [
      ...targets,
      window as CaptureTarget,
    ]);
    const size = pixelSize(source, [...targets, window as CaptureTarget])!;
    expect(`${size.width}×${size.height}`).toBe(text);
  });
});
