import { describe, expect, it } from "vitest";

import {
  defaultCapturePrefs,
  normaliseCapturePrefs,
  storedCapturePrefs,
  withChosenWindow,
  withKind,
} from "../../assets/capture/capturePrefs";
import { chooseDevice, microphoneForRecording } from "../../assets/capture/devices";
import { durationBucket, heightTier } from "../../assets/runtime/analytics";

describe("the capture preferences normaliser", () => {
  it.each([
    ["garbage", "nonsense"],
    ["null", null],
    ["a list", [1, 2]],
    ["an empty object", {}],
  ])("%s gives the full default record", (_name, stored) => {
    expect(normaliseCapturePrefs(stored)).toStrictEqual(defaultCapturePrefs());
  });

  it.each<[string, unknown, (p: ReturnType<typeof normaliseCapturePrefs>) => unknown, unknown]>([
    [
      "recording with scrolling falls back to display",
      { kind: "recording", mode: "scrolling" },
      (p) => [p.kind, p.mode],
      ["recording", "display"],
    ],
    ["screenshot keeps scrolling", { kind: "screenshot", mode: "scrolling" }, (p) => p.mode, "scrolling"],
    [
      "an unknown kind is a screenshot",
      { kind: "video", mode: "camera" },
      (p) => [p.kind, p.mode],
      ["screenshot", "display"],
    ],
    ["system audio without chosen reads as off", { systemAudio: { on: true } }, (p) => p.systemAudio, { on: false }],
    [
      "system audio chosen is honoured",
      { systemAudio: { on: true, chosen: true } },
      (p) => p.systemAudio,
      { on: true, chosen: true },
    ],
    [
      "keyboard timing without sounds turns the key sound on",
      { keyboardTiming: true },
      (p) => [p.keyboardTiming, p.automaticSounds.key],
      [true, true],
    ],
    [
      "the key sound forces keyboard timing",
      { automaticSounds: { key: true } },
      (p) => [p.keyboardTiming, p.automaticSounds.click],
      [true, true],
    ],
    ["a volume outside 0..1 is clamped", { automaticSounds: { volume: 4 } }, (p) => p.automaticSounds.volume, 1],
    [
      "a volume that is not a number is 0.6",
      { automaticSounds: { volume: "loud" } },
      (p) => p.automaticSounds.volume,
      0.6,
    ],
    [
      "flags that are not exactly true are off",
      { automaticSounds: { click: "yes", zoom: 1 } },
      (p) => [p.automaticSounds.click, p.automaticSounds.zoom],
      [false, false],
    ],
    ["copy after capture is off only when false", { copyAfterCapture: 0 }, (p) => p.copyAfterCapture, true],
    ["copy after capture false", { copyAfterCapture: false }, (p) => p.copyAfterCapture, false],
    ["includeOwnWindows needs exactly true", { includeOwnWindows: "true" }, (p) => p.includeOwnWindows, false],
    ["any resolution but standard is retina", { recordingResolution: "4k" }, (p) => p.recordingResolution, "retina"],
    ["an unknown camera quality", { cameraQuality: "8k" }, (p) => p.cameraQuality, "fhd"],
    ["an unknown scroll speed", { autoScrollSpeed: "warp" }, (p) => p.autoScrollSpeed, "medium"],
    [
      "an 8-digit ink colour is kept",
      { liveInk: { color: "#AABBCCDD", size: 5 } },
      (p) => p.liveInk,
      { color: "#AABBCCDD", size: 5 },
    ],
    [
      "a bad ink colour and size",
      { liveInk: { color: "red", size: 6 } },
      (p) => p.liveInk,
      { color: "#ef4444", size: 2 },
    ],
    ["the free ratio is never kept", { areaRatio: "free" }, (p) => p.areaRatio, undefined],
    ["a ratio preset is kept", { areaRatio: "9:16" }, (p) => p.areaRatio, "9:16"],
    ["a negative display id is dropped", { displayId: -1 }, (p) => p.displayId, undefined],
    ["a fractional display id is dropped", { displayId: 1.5 }, (p) => p.displayId, undefined],
    ["a window memo needs both strings", { window: { appName: null, title: "x" } }, (p) => p.window, undefined],
    [
      "memo strings are cut to 300",
      { window: { appName: "a".repeat(400), title: "" } },
      (p) => p.window?.appName.length,
      300,
    ],
    [
      "an area of zero width is dropped",
      { area: { displayId: 0, region: { x: 0, y: 0, width: 0, height: 5 } } },
      (p) => p.area,
      undefined,
    ],
    [
      "an area with an infinite number is dropped",
      { area: { displayId: 0, region: { x: Infinity, y: 0, width: 5, height: 5 } } },
      (p) => p.area,
      undefined,
    ],
    ["a device id must be a non-empty string", { camera: { on: true, id: "" } }, (p) => p.camera, { on: true }],
    ["the microphone is on by default", { microphone: { on: "no" } }, (p) => p.microphone, { on: true }],
    [
      "a stored window id is not read",
      { window: { appName: "A", title: "t", id: 7 } },
      (p) => p.window,
      { appName: "A", title: "t" },
    ],
  ])("%s", (_name, stored, pick, expected) => {
    expect(pick(normaliseCapturePrefs(stored))).toStrictEqual(expected);
  });

  it("stores the window memo without the id of this run's window", () => {
    const prefs = { ...defaultCapturePrefs(), window: { appName: "A", title: "t", id: 7 } };
    expect(storedCapturePrefs(prefs).window).toStrictEqual({ appName: "A", title: "t" });
    expect(prefs.window.id).toBe(7);
  });

  it.each([
    ["the same memo keeps the chosen id", { appName: "A", title: "t" }, { appName: "A", title: "t", id: 7 }],
    ["another memo drops it", { appName: "A", title: "u" }, { appName: "A", title: "u" }],
  ])("read back from the store: %s", (_name, stored, expected) => {
    const current = { ...defaultCapturePrefs(), window: { appName: "A", title: "t", id: 7 } };
    expect(withChosenWindow({ ...defaultCapturePrefs(), window: stored }, current).window).toStrictEqual(expected);
  });

  it.each([
    ["scrolling to recording", "screenshot", "scrolling", "recording", "display"],
    ["camera to screenshot", "recording", "camera", "screenshot", "display"],
    ["window stays window", "screenshot", "window", "recording", "window"],
  ] as const)("withKind: %s", (_name, kind, mode, next, expected) => {
    const prefs = { ...defaultCapturePrefs(), kind, mode };
    expect(withKind(prefs, next)).toMatchObject({ kind: next, mode: expected });
  });
});

describe("device choice", () => {
  const mics = [
    { id: "a", name: "Headset", isDefault: false },
    { id: "b", name: "Built-in", isDefault: true },
  ];
  it.each([
    ["loading", { on: true }, null, { label: "…", none: false, unavailable: false }],
    ["an empty list", { on: true }, [], { label: "No mic", none: true }],
    ["the remembered device", { on: true, id: "a" }, mics, { label: "Headset", unavailable: false }],
    ["the default without a memo", { on: true }, mics, { label: "Built-in", unavailable: false }],
    [
      "a missing memo falls back and is marked",
      { on: true, id: "gone" },
      mics,
      { label: "Built-in", unavailable: true },
    ],
  ])("%s", (_name, stored, list, expected) => {
    expect(chooseDevice(stored, list, "No mic")).toMatchObject(expected);
  });

  it.each([
    ["off", { on: false, id: "a" }, mics, { microphone: false }],
    ["on with an empty list", { on: true, id: "a" }, [], { microphone: false }],
    [
      "on with an unknown list sends the stored id",
      { on: true, id: "zz" },
      null,
      { microphone: true, microphoneId: "zz" },
    ],
    ["on with a known list sends the chosen id", { on: true, id: "zz" }, mics, { microphone: true, microphoneId: "b" }],
  ])("a recording's microphone: %s", (_name, stored, list, expected) => {
    expect(microphoneForRecording(stored, list)).toStrictEqual(expected);
  });
});

describe("usage mappings", () => {
  it.each([
    [600, 480],
    [900, 720],
    [1080, 1080],
    [5000, 2160],
    [0, undefined],
    [null, undefined],
  ])("height %s is tier %s", (height, tier) => expect(heightTier(height)).toBe(tier));

  it.each([
    [29_999, "under_30s"],
    [30_000, "30s_2m"],
    [299_999, "2m_5m"],
    [900_000, "15m_60m"],
    [3_600_000, "over_60m"],
  ])("%s ms is %s", (ms, bucket) => expect(durationBucket(ms)).toBe(bucket));
});
