import { afterEach, beforeEach, describe, expect, it } from "vitest";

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
