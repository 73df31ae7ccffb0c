import { describe, expect, it } from "vitest";

import {
  CAMERA_OFF,
  NO_CAMERA,
  askedQuality,
  bitRate,
  deviceKey,
  findWebDevice,
  openFailureText,
  quality,
  sizeNote,
} from "../../assets/capture/cameraOpen";

describe("the quality asked of the camera", () => {
  it.each([
    ["4K on a 1920×1080 camera", "uhd", { width: 1920, height: 1080 }, "1080p"],
    ["4K on a 4K camera", "uhd", { width: 3840, height: 2160 }, "4K"],
    ["1440p on a 1280×720 camera", "qhd", { width: 1280, height: 720 }, "720p"],
    ["4K on a 320×240 camera", "uhd", { width: 320, height: 240 }, "480p"],
    ["1080p is asked as it is", "fhd", { width: 640, height: 480 }, "1080p"],
    ["4K with no size known", "uhd", null, "4K"],
  ] as const)("%s → %s", (_name, wanted, largest, label) => {
    expect(askedQuality(wanted, largest).label).toBe(label);
  });

  it("shows no note for 4K asked of a 1080p camera, and one for a smaller picture", () => {
    const asked = askedQuality("uhd", { width: 1920, height: 1080 });
    expect(sizeNote({ width: 1920, height: 1080 }, asked)).toBeNull();
    expect(sizeNote({ width: 1280, height: 720 }, asked)).toEqual({
      text: "1280×720 · 1080p asked",
      title: "The camera gives 1280×720 — 1080p was asked. Choose a size the camera has, in Settings → Recording.",
    });
  });

  it("raises the bit rate by half for a camera over 30 frames a second", () => {
    expect([bitRate(quality("hd"), 30), bitRate(quality("hd"), 60)]).toEqual([3_500_000, 5_250_000]);
  });
});

describe("the web view's device for a listed name", () => {
  const devices = [
    { deviceId: "m1", kind: "audioinput", label: "Cam" },
    { deviceId: "v1", kind: "videoinput", label: "Mock video device 1" },
    { deviceId: "v2", kind: "videoinput", label: "Cam" },
  ];
  it.each([
    ["USB ids in parentheses", "Cam (046d:0825)", "v2"],
    ["spaces and case folded", "  mock   VIDEO device 1 ", "v1"],
    ["other parentheses stay", "Cam (front)", null],
  ])("%s", (_name, listed, id) => {
    expect(findWebDevice(devices, "videoinput", listed)?.deviceId ?? null).toBe(id);
  });

  it("folds only a trailing pair of four hexadecimal digits", () => {
    expect([deviceKey("HD Cam (0c45:64ab)"), deviceKey("HD Cam (0c45:64a)")]).toEqual(["hd cam", "hd cam (0c45:64a)"]);
  });
});

describe("camera failures", () => {
  it.each([
    ["NotAllowedError", CAMERA_OFF],
    ["SecurityError", CAMERA_OFF],
    ["NotFoundError", NO_CAMERA],
    ["OverconstrainedError", NO_CAMERA],
    ["AbortError", "The camera could not be opened (busy)."],
  ])("%s", (name, text) => {
    expect(openFailureText({ name, message: "busy" })).toBe(text);
  });
});
