import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";

import { CAMERA_LATE, cameraTrack, forgetCameraAnswers } from "../../assets/capture/cameraTrack";
import { formatElapsed, statusView } from "../../assets/capture/useRecordingStatus";
import { Countdown, parseCountdownQuery } from "../../assets/views/countdown";
import { Panel } from "../../assets/views/panel";
import { installFakeCore, removeFakeCore, type FakeCore } from "../capture/fakeCore";
import { click, one, settleView, show, unmount } from "./render";

let core: FakeCore;
const noFrame = async () => null;
const STOP = {
  id: "rec-5",
  name: "rec-5.mp4",
  bytes: 900,
  durationMs: 4_000,
  hasAudio: false,
  interrupted: false,
  geometry: { surface: "display", frameWidth: 1920, frameHeight: 1080 },
};

beforeEach(() => {
  core = installFakeCore("panel");
  core.on("recording_status", () => ({ state: "recording", id: "rec-5", elapsedMs: 3_000, camera: false }));
  forgetCameraAnswers();
});
afterEach(() => {
  unmount();
  removeFakeCore();
  vi.useRealTimers();
});

describe("the recording panel", () => {
  it("Stop saves, adds the take to the library, opens the popup and closes", async () => {
    core.on("recording_stop", () => STOP);
    await show(<Panel frame={noFrame} />);
    await settleView();
    expect(one("button", "Pause recording")).toBeTruthy();
    await click(one("button", "Stop"));
    await settleView();
    expect(core.store.get("vestrolux_recordings")).toMatchObject([
      { id: "rec-5", durationMs: 4_000, hasWebcam: false },
    ]);
    expect(core.called("window_open")[0].args).toMatchObject({ kind: "tray" });
    expect(core.called("window_close_self")).toHaveLength(1);
    expect(core.called("window_is_open")[0].args).toStrictEqual({ kind: "bubble" });
  });

  it("a stop request while Stop runs does nothing", async () => {
    let release: (value: unknown) => void = () => undefined;
    core.on("recording_stop", () => new Promise((resolve) => (release = resolve)));
    await show(<Panel frame={noFrame} />);
    await settleView();
    await click(one("button", "Stop"));
    expect(one("button", "Saving your recording").textContent).toBe("Saving…");
    core.emit("recording://stop-requested", null);
    await settleView();
    expect(core.called("recording_stop")).toHaveLength(1);
    release(STOP);
    await settleView();
  });

  it.each([
    ["stopping", { state: "stopping", id: "rec-5", elapsedMs: 65_000, camera: false }],
    [
      "idle, the file closed and the take not yet in the library",
      { state: "idle", id: null, elapsedMs: 0, camera: false },
    ],
  ])("while Saving… with the core %s, the bar keeps the take's time", async (_case, after) => {
    core.on("recording_status", () => ({ state: "recording", id: "rec-5", elapsedMs: 65_000, camera: false }));
    core.on("recording_stop", () => STOP);
    core.on("window_is_open", () => new Promise(() => undefined));
    await show(<Panel frame={noFrame} />);
    await settleView();
    await click(one("button", "Stop"));
    core.emit("recording://state", after);
    await settleView();
    expect(one("button", "Saving your recording")).toBeTruthy();
    expect(document.querySelector(".panel-time")?.textContent).toBe("01:05");
  });

  it("a failed stop shows the error and allows Stop again", async () => {
    core.fail("recording_stop", "io", "");
    await show(<Panel frame={noFrame} />);
    await settleView();
    await click(one("button", "Stop"));
    expect(one("alert").textContent).toBe("The recording could not be stopped.");
    expect(one("button", "Stop").hasAttribute("disabled")).toBe(false);
  });

  it("a finish that cannot write the library keeps the panel and retries with the same take", async () => {
    core.on("recording_stop", () => STOP);
    core.fail("store_set", "io", "disk full");
    await show(<Panel frame={noFrame} />);
    await settleView();
    await click(one("button", "Stop"));
    expect(one("alert").textContent).toBe("Your recording was saved to disk, but could not be added to your library.");
    core.on("store_set", () => null);
    await click(one("button", "Stop"));
    expect(core.called("recording_stop")).toHaveLength(1);
    expect(core.called("window_close_self")).toHaveLength(1);
  });

  it("nothing recording closes the panel", async () => {
    core.fail("recording_stop", "invalid", "nothing is recording");
    await show(<Panel frame={noFrame} />);
    await settleView();
    await click(one("button", "Stop"));
    expect(core.called("window_close_self")).toHaveLength(1);
  });

  it.each([
    ["pause", "recording", "Pause recording", "recording_pause", "The recording could not be paused."],
    ["resume", "paused", "Resume recording", "recording_resume", "The recording could not carry on."],
  ])("a failed %s without a message shows the fallback", async (_name, state, button, command, text) => {
    core.on("recording_status", () => ({ state, id: "rec-5", elapsedMs: 1_000, camera: false }));
    core.fail(command, "io", "");
    await show(<Panel frame={noFrame} />);
    await settleView();
    await click(one("button", button));
    expect(one("alert").textContent).toBe(text);
  });

  it("paused shows the grey dot, the paused label and the status", async () => {
    core.on("recording_status", () => ({ state: "paused", id: "rec-5", elapsedMs: 61_000, camera: false }));
    await show(<Panel frame={noFrame} />);
    await settleView();
    expect(document.querySelector("[data-testid=dot]")?.classList.contains("paused")).toBe(true);
    expect(document.querySelector("[aria-label='Paused at 01:01']")).not.toBeNull();
    expect(one("status").textContent).toBe("Paused");
  });
});

describe("the camera question", () => {
  it("without a bubble there is no question", async () => {
    expect(await cameraTrack("rec-9", 1)).toBeNull();
    expect(core.shellOps()).not.toContain("event:emit");
  });

  it("a bubble that does not answer in 8,000 ms gives the late answer, asked once per recording", async () => {
    vi.useFakeTimers({ shouldAdvanceTime: true });
    core.on("window_is_open", () => true);
    const answer = cameraTrack("rec-9", 1);
    await vi.advanceTimersByTimeAsync(7_999);
    core.emit("camera://finished", { id: "other", webcam: { ok: true, offsetMs: 5 } });
    await vi.advanceTimersByTimeAsync(2);
    expect(await answer).toStrictEqual({ ok: false, error: CAMERA_LATE });
    expect(await cameraTrack("rec-9", 2)).toStrictEqual({ ok: false, error: CAMERA_LATE });
    expect(core.called("window_is_open")).toHaveLength(1);
  });

  it("the bubble's answer for the same id resolves", async () => {
    core.on("window_is_open", () => true);
    const answer = cameraTrack("rec-10", 1);
    await settleView();
    expect(core.shellOps()).toContain("event:emit");
    core.emit("camera://finished", { id: "rec-10", webcam: { ok: true, offsetMs: 120, width: 1280, height: 720 } });
    expect(await answer).toStrictEqual({ ok: true, offsetMs: 120, width: 1280, height: 720 });
  });
});

describe("the status hook's arithmetic", () => {
  it.each([
    ["recording adds the page time", "recording", 1_000, 5_000, 6_500, 2_500],
    ["paused stays", "paused", 1_000, 5_000, 6_500, 1_000],
    ["a clock going back never subtracts", "recording", 1_000, 5_000, 4_000, 1_000],
  ] as const)("%s", (_name, state, elapsedMs, at, now, expected) => {
    expect(statusView({ state, id: "r", elapsedMs, camera: false }, at, now).elapsedMs).toBe(expected);
  });

  it.each([
    [0, "00:00"],
    [59_999, "00:59"],
    [3_599_000, "59:59"],
    [3_600_000, "1:00:00"],
  ])("%s ms reads %s", (ms, text) => expect(formatElapsed(ms)).toBe(text));
});

describe("the countdown", () => {
  it.each([
    ["n=12", "?n=12", 3, 1000],
    ["n=5&tickMs=500", "?n=5&tickMs=500", 5, 500],
    ["n=0", "?n=0&tickMs=x", 3, 1000],
  ])("%s", (_name, search, n, tickMs) => expect(parseCountdownQuery(search)).toStrictEqual({ n, tickMs }));

  it("ticks set the number and restart the sweep once per new number", async () => {
    await show(<Countdown search="?n=3" />);
    expect(one("timer", "Recording starts in 3")).toBeTruthy();
    expect(document.querySelector(".sweep")?.classList.contains("paused")).toBe(true);
    core.emit("countdown://tick", 2);
    await settleView();
    const first = document.querySelector(".sweep");
    expect(first?.classList.contains("paused")).toBe(false);
    expect(one("timer", "Recording starts in 2")).toBeTruthy();
    core.emit("countdown://tick", 2);
    await settleView();
    expect(document.querySelector(".sweep")).toBe(first);
    core.emit("countdown://tick", 12);
    await settleView();
    expect(document.querySelector("[data-testid=number]")?.textContent).toBe("2");
    expect(document.body.textContent).toContain("Esc to cancel");
  });
});
