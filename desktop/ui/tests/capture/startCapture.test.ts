import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";

import { CAPTURE_PREFS_KEY } from "../../assets/capture/capturePrefs";
import { finishRecording } from "../../assets/capture/finish";
import type { CaptureIntent } from "../../assets/capture/outcomes";
import { stopRecordingSession, type StopResult } from "../../assets/capture/session";
import { runShortcutCapture } from "../../assets/capture/shortcutCapture";
import {
  PENDING_OUTCOME_KEY,
  parseScrollChromeQuery,
  placeScrollChrome,
  startCapture,
  type CaptureDeps,
} from "../../assets/capture/startCapture";
import { DISPLAY, SESSION, installFakeCore, removeFakeCore, type FakeCore } from "./fakeCore";

const NOW = Date.UTC(2026, 0, 2, 3, 4, 5);

let core: FakeCore;
let deps: CaptureDeps & { log: string[] };

function fakeDeps(): CaptureDeps & { log: string[] } {
  const log: string[] = [];
  return {
    log,
    hideSelf: async () => void log.push("hide"),
    showSelf: async () => void log.push("show"),
    closeSelf: async () => void log.push("close"),
    now: () => NOW,
    sleep: async (ms) => void log.push(`sleep ${ms}`),
    thumbnail: async () => "data:image/jpeg;base64,AAAA",
  };
}

beforeEach(() => {
  core = installFakeCore("home");
  deps = fakeDeps();
  vi.spyOn(console, "warn").mockImplementation(() => undefined);
});
afterEach(() => {
  removeFakeCore();
  vi.restoreAllMocks();
});

const shotIntent: CaptureIntent = {
  kind: "screenshot",
  mode: "display",
  target: { kind: "display", id: 1, includeOwnWindows: false },
  label: "Display 1",
};

describe("taking a screenshot", () => {
  it("hides, grabs, keeps the record, copies, opens the popup and closes", async () => {
    const outcome = await startCapture(shotIntent, deps);
    expect(outcome).toStrictEqual({ outcome: "done" });
    expect(deps.log).toStrictEqual(["hide", "sleep 120", "close"]);
    const name = `shot-${NOW}.png`;
    expect(core.called("capture_screenshot")[0].args).toStrictEqual({
      target: { kind: "display", id: 1, includeOwnWindows: false },
      name,
    });
    const label = core.store.get("vestrolux_history") as { label: string }[];
    const expectedLabel = (() => {
      const d = new Date(NOW);
      const p = (n: number) => String(n).padStart(2, "0");
      return `Vestrolux-${d.getFullYear()}-${p(d.getMonth() + 1)}-${p(d.getDate())}-${p(d.getHours())}-${p(d.getMinutes())}-${p(d.getSeconds())}`;
    })();
    expect(label).toStrictEqual([
      {
        id: `shot-${NOW}`,
        url: "",
        label: expectedLabel,
        filename: expectedLabel,
        file: name,
        capturedAt: NOW,
        thumbnail: `asset://localhost/thumbs/shot-${NOW}.jpg`,
      },
    ]);
    expect(core.store.get("captured_screenshots_count")).toBe(1);
    expect(core.called("clipboard_copy_picture")[0].args).toStrictEqual({ name, fileName: `${expectedLabel}.png` });
    expect(core.store.get(SESSION(PENDING_OUTCOME_KEY))).toStrictEqual({
      kind: "screenshot",
      id: `shot-${NOW}`,
      label: expectedLabel,
      thumbnail: `asset://localhost/thumbs/shot-${NOW}.jpg`,
      file: name,
      copied: true,
    });
    expect(core.called("window_open")[0].args).toStrictEqual({ kind: "tray", query: `t=${NOW}` });
    expect(core.called("analytics_track")[0].args).toStrictEqual({
      events: [{ event: "screenshot_captured", properties: { mode: "screen" } }],
    });
  });

  it("a span target grabs the span", async () => {
    const area = { x: 0, y: 0, width: 3200, height: 1080 };
    await startCapture(
      { kind: "screenshot", mode: "area", target: { kind: "span", area, includeOwnWindows: false } },
      deps,
    );
    expect(core.called("capture_screenshot_span")[0].args).toStrictEqual({
      area,
      includeOwnWindows: false,
      name: `shot-${NOW}.png`,
    });
  });

  it("a failed copy keeps the capture and reports not copied", async () => {
    core.fail("clipboard_copy_picture", "io", "no clipboard");
    expect(await startCapture(shotIntent, deps)).toStrictEqual({ outcome: "done" });
    expect(console.warn).toHaveBeenCalledWith("screenshot: copy after capture failed", expect.anything());
    expect((core.store.get(SESSION(PENDING_OUTCOME_KEY)) as { copied: boolean }).copied).toBe(false);
  });

  it("copy after capture off sends no copy", async () => {
    core.store.set(CAPTURE_PREFS_KEY, { copyAfterCapture: false });
    await startCapture(shotIntent, deps);
    expect(core.called("clipboard_copy_picture")).toHaveLength(0);
  });

  it.each([
    ["the captures folder", "capture_screenshot", "folder", "/nope", { outcome: "folder", path: "/nope" }],
    [
      "a grab failure",
      "capture_screenshot",
      "capture",
      "the frame could not be read",
      { outcome: "failed", error: "the frame could not be read" },
    ],
    ["a record that cannot be written", "store_set", "io", "disk full", { outcome: "failed", error: "disk full" }],
  ])("%s shows the window again and names the failure", async (_name, command, kind, message, expected) => {
    core.fail(command, kind, message);
    expect(await startCapture(shotIntent, deps)).toStrictEqual(expected);
    expect(deps.log).toStrictEqual(["hide", "sleep 120", "show"]);
    expect(core.called("window_open")).toHaveLength(0);
  });

  it("a record that cannot be written deletes the file", async () => {
    core.fail("store_set", "io", "disk full");
    await startCapture(shotIntent, deps);
    expect(core.called("media_delete")[0].args).toStrictEqual({ names: [`shot-${NOW}.png`] });
  });

  it.each([
    ["the popup cannot open", "window_open"],
    ["the window cannot close", "close"],
  ])("a kept screenshot stays done when %s", async (_name, what) => {
    if (what === "window_open") core.fail("window_open", "shell", "no window");
    else deps.closeSelf = async () => Promise.reject(new Error("gone"));
    expect(await startCapture(shotIntent, deps)).toStrictEqual({ outcome: "done" });
    expect(core.called("media_delete")).toHaveLength(0);
    expect(deps.log).not.toContain("show");
    expect(console.warn).toHaveBeenCalled();
  });

  it("a thumbnail that cannot be drawn leaves none", async () => {
    deps.thumbnail = async () => null;
    await startCapture(shotIntent, deps);
    expect((core.store.get("vestrolux_history") as object[])[0]).not.toHaveProperty("thumbnail");
    expect(core.store.get(SESSION(PENDING_OUTCOME_KEY))).toMatchObject({ thumbnail: null });
  });
});

describe("starting a recording", () => {
  const intent: CaptureIntent = {
    kind: "recording",
    mode: "display",
    target: { kind: "display", id: 1, includeOwnWindows: false },
    label: "Display 1",
  };

  it("builds the request from the preferences and shows the outline", async () => {
    core.store.set(CAPTURE_PREFS_KEY, {
      kind: "recording",
      includeOwnWindows: true,
      recordingResolution: "standard",
      keyboardTiming: true,
      camera: { on: true },
      microphone: { on: true, id: "gone" },
      systemAudio: { on: true, chosen: true },
    });
    core.on("capture_devices", () => ({ microphones: [{ id: "m1", name: "Mic", isDefault: true }], cameras: [] }));
    expect(await startCapture(intent, deps)).toStrictEqual({ outcome: "recording", id: `rec-${NOW}` });
    expect(core.called("recording_start")[0].args).toStrictEqual({
      request: {
        id: `rec-${NOW}`,
        target: { kind: "display", id: 1, includeOwnWindows: true },
        microphone: true,
        microphoneId: "m1",
        systemAudio: true,
        standard: true,
        keyboardTiming: true,
        fps: 30,
      },
    });
    const outline = core.called("window_open")[0].args;
    expect(outline.kind).toBe("outline");
    expect(Object.fromEntries(new URLSearchParams(outline.query as string))).toStrictEqual({
      kind: "display",
      id: "1",
      state: "recording",
      label: "Display 1",
      x: "0",
      y: "0",
      w: "1920",
      h: "1080",
    });
    expect(core.called("analytics_track")[0].args).toStrictEqual({
      events: [{ event: "recording_started", properties: { surface: "screen", camera: true, microphone: true } }],
    });
  });

  it("asks for the outline once more after 300 ms, then gives up", async () => {
    core.on("capture_target_info", () => null);
    await startCapture(intent, deps);
    expect(core.called("capture_target_info")).toHaveLength(2);
    expect(deps.log).toContain("sleep 300");
    expect(core.called("window_open")).toHaveLength(0);
  });

  it("a drawn region shows no outline", async () => {
    const region = { x: 0, y: 0, width: 100, height: 100 };
    await startCapture({ ...intent, mode: "area", target: { kind: "display", id: 1, region } }, deps);
    expect(core.called("capture_target_info")).toHaveLength(0);
  });

  it.each([
    ["folder", "/media/x", { outcome: "folder", path: "/media/x" }],
    ["permission", "screen recording is not allowed", { outcome: "failed", error: "screen recording is not allowed" }],
    [
      "invalid",
      "the last recording is still being saved",
      { outcome: "failed", error: "The last recording is still being saved. Try again in a moment." },
    ],
    ["invalid", "a recording is already running", { outcome: "busy" }],
    ["invalid", "the recording was cancelled before it started", { outcome: "cancelled" }],
    ["io", "the encoder failed", { outcome: "failed", error: "the encoder failed" }],
  ])("a %s failure %s", async (kind, message, expected) => {
    core.fail("recording_start", kind, message);
    expect(await startCapture(intent, deps)).toStrictEqual(expected);
    expect(core.called("analytics_track")).toHaveLength(0);
  });

  it("a camera-only recording sends the camera request", async () => {
    expect(await startCapture({ kind: "recording", mode: "camera" }, deps)).toMatchObject({ outcome: "recording" });
    expect(core.called("recording_start")[0].args).toStrictEqual({
      request: {
        id: `rec-${NOW}`,
        target: { kind: "camera", id: 0 },
        microphone: false,
        systemAudio: false,
        telemetry: false,
      },
    });
  });
});

describe("scrolling captures", () => {
  it("a scrolling intent without a region fails and starts nothing", async () => {
    const outcome = await startCapture(
      { kind: "screenshot", mode: "scrolling", target: { kind: "display", id: 1 }, display: DISPLAY.frame },
      deps,
    );
    expect(outcome).toStrictEqual({ outcome: "failed", error: "Choose the area to scroll first." });
    expect(core.called("scroll_start")).toHaveLength(0);
  });

  it.each([
    ["below the area", { x: 100, y: 100, width: 800, height: 400 }, { x: 240, y: 510 }, { x: 910, y: 38, h: 462 }],
    ["above a tall area", { x: 100, y: 200, width: 800, height: 860 }, { x: 240, y: 152 }, { x: 910, y: 38, h: 1022 }],
    [
      "inside a full-screen area",
      { x: 0, y: 0, width: 1920, height: 1080 },
      { x: 700, y: 1026 },
      { x: 1750, y: 38, h: 1034 },
    ],
  ])("places the bar and preview %s", (_name, area, bar, preview) => {
    const placed = placeScrollChrome(area, DISPLAY.frame);
    expect(placed.bar).toMatchObject(bar);
    expect(placed.preview).toMatchObject(preview);
  });

  it("the bar's query needs a complete area", () => {
    expect(parseScrollChromeQuery("x=1&y=2&w=3&h=4&label=L&ax=0&ay=0&aw=10&ah=0").area).toBeNull();
    expect(parseScrollChromeQuery("?label=L&ax=1&ay=2&aw=10&ah=20")).toMatchObject({
      label: "L",
      area: { x: 1, y: 2, width: 10, height: 20 },
    });
  });
});

describe("stopping a recording", () => {
  it("nothing recording is idle and sends no usage event", async () => {
    core.fail("recording_stop", "invalid", "nothing is recording");
    expect(await stopRecordingSession()).toStrictEqual({ status: "idle" });
    expect(core.called("analytics_track")).toHaveLength(0);
  });

  it("another failure is reported and tracked", async () => {
    core.fail("recording_stop", "io", "disk full");
    expect(await stopRecordingSession()).toStrictEqual({ status: "failed", error: "disk full" });
    expect(core.called("analytics_track")[0].args).toStrictEqual({
      events: [{ event: "recording_failed", properties: { reason: "recorder_error" } }],
    });
  });
});

describe("finishing a recording", () => {
  const stop: StopResult = {
    id: "rec-1",
    name: "rec-1.mp4",
    bytes: 5000,
    durationMs: 0,
    hasAudio: true,
    interrupted: false,
    geometry: { surface: "display", frameWidth: 1920, frameHeight: 1080 },
  };

  it("a take of 0 ms with bytes is saved as interrupted", async () => {
    const result = await finishRecording(stop, { camera: null, now: () => NOW, frame: async () => null });
    expect(result).toMatchObject({ status: "saved", shown: true });
    const [record] = core.store.get("vestrolux_recordings") as Record<string, unknown>[];
    expect(record).toMatchObject({
      id: "rec-1",
      createdAt: NOW,
      interrupted: true,
      thumbnailFailed: true,
      thumbnailAttempt: 2,
    });
    expect(core.called("analytics_track")[0].args).toStrictEqual({
      events: [{ event: "recording_failed", properties: { surface: "screen", reason: "interrupted" } }],
    });
    expect(core.store.get(SESSION(PENDING_OUTCOME_KEY))).toMatchObject({
      kind: "recording",
      mediaName: "rec-1.mp4",
      hasCamera: false,
    });
  });

  it("a region, a late camera and a thumbnail", async () => {
    const region = { x: 10, y: 20, width: 640, height: 360 };
    const take = {
      ...stop,
      durationMs: 65_000,
      geometry: { ...stop.geometry, frameWidth: 640, frameHeight: 360, region, cursorEmbedded: true },
    };
    const camera = { ok: false as const, error: "The camera did not finish in time. This recording has no camera." };
    await finishRecording(take, { camera, now: () => NOW, frame: async () => "data:image/jpeg;base64,AAAA" });
    const [record] = core.store.get("vestrolux_recordings") as Record<string, unknown>[];
    expect(record).toMatchObject({
      createdAt: NOW - 65_000,
      hasWebcam: false,
      webcamError: camera.error,
      croppedToRegion: true,
      interrupted: false,
      capture: {
        surface: "monitor",
        cursorEmbedded: true,
        frameWidth: 640,
        frameHeight: 360,
        region,
        regionSpace: { width: 640, height: 360 },
      },
      thumbnail: "asset://localhost/thumbs/rec-1.jpg",
    });
    expect(core.called("analytics_track")[0].args).toStrictEqual({
      events: [{ event: "recording_completed", properties: { surface: "area", duration: "30s_2m" } }],
    });
  });

  it("a list that cannot be written fails the finish", async () => {
    core.fail("store_set", "io", "disk full");
    expect(await finishRecording(stop, { camera: null, now: () => NOW })).toMatchObject({ status: "failed" });
  });
});

describe("shortcut captures", () => {
  it("screen shoots the display under the pointer", async () => {
    core.on("capture_targets", () => [
      DISPLAY,
      { ...DISPLAY, id: 2, title: "Side", frame: { x: 1920, y: 0, width: 800, height: 600 } },
    ]);
    core.on("capture_pointer_display", () => 2);
    expect(await runShortcutCapture("screen", deps)).toStrictEqual({ outcome: "done" });
    expect(core.called("capture_screenshot")[0].args.target).toStrictEqual({
      kind: "display",
      id: 2,
      includeOwnWindows: false,
    });
  });

  it.each([
    ["screen", "mode=display", true],
    ["record", "mode=display", true],
    ["area", "mode=area", false],
    ["all", "mode=area", false],
    ["window", "mode=window", false],
  ])("%s without a display hands over to home (%s)", async (action, query, remembered) => {
    core.on("capture_targets", () => []);
    expect(await runShortcutCapture(action, deps)).toStrictEqual({ outcome: "handed-over" });
    expect(core.called("window_open")[0].args).toStrictEqual({ kind: "home", query });
    expect(core.store.has("vestrolux_pending_capture")).toBe(remembered);
    expect(deps.log).toStrictEqual(["close"]);
  });

  it("area opens the blind area pickers on the pointer's display", async () => {
    await runShortcutCapture("area", deps);
    expect(core.called("region_open")[0].args).toStrictEqual({
      displays: [{ id: 1, x: 0, y: 0, width: 1920, height: 1080 }],
      flow: "shot",
      focusDisplayId: 1,
      blind: true,
    });
    expect(core.called("capture_screenshot")).toHaveLength(0);
    expect(deps.log).toStrictEqual(["close"]);
  });

  it("a missing folder opens home with the folder", async () => {
    core.fail("capture_screenshot", "folder", "/no where");
    await runShortcutCapture("screen", deps);
    expect(core.called("window_open")[0].args).toStrictEqual({
      kind: "home",
      query: "mode=display&folderMissing=%2Fno%20where",
    });
  });

  it("an unknown action is ignored", async () => {
    expect(await runShortcutCapture("bogus", deps)).toStrictEqual({ outcome: "ignored" });
    expect(core.names()).toStrictEqual([]);
  });
});
