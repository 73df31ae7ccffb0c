// The voice-over bar against a fake core: the four microphone states, the refusals on opening, the
// microphone menu and its level, the keys it takes before the editor, a kept take handed to the editor,
// and a sound recorded again.
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";

import type { Sound } from "../../../assets/model/document";
import { MICROPHONE_ACCESS, TEXTS } from "../../../assets/studio/video";
import { VoiceOverBar, type VoiceOverControl } from "../../../assets/studio/video/VoiceOverBar";
import { installFakeCore, removeFakeCore, type FakeCore } from "../../capture/fakeCore";
import { act } from "preact/test-utils";

import { all, click, key, maybe, settleView, show, unmount } from "../../views/render";

let core: FakeCore;
let control: VoiceOverControl | null;
let kept: Sound[];
let log: string[];
let exporting: boolean;

beforeEach(() => {
  core = installFakeCore("studio");
  control = null;
  kept = [];
  log = [];
  exporting = false;
  core.on("capture_devices", () => ({ microphones: [{ id: "mic", name: "Mic" }], cameras: [] }));
  core.on("permissions_status", () => ({ microphone: "granted", camera: "granted", screen: "granted" }));
  core.on("voice_over_start", () => ({ startedAtMs: 1 }));
  core.on("voice_over_stop", () => ({ durationMs: 2000, leadMs: 100 }));
});
afterEach(() => {
  unmount();
  removeFakeCore();
  vi.restoreAllMocks();
});

async function showBar() {
  await show(
    <VoiceOverBar
      host={{
        recordingId: "rec1",
        playhead: () => 1500,
        sounds: () => [],
        play: (from, silent) => log.push(`play ${from} ${silent}`),
        pause: () => log.push("pause"),
        seek: (ms) => log.push(`seek ${ms}`),
        keep: (sound, replacesId) => kept.push({ ...sound, ...(replacesId ? { replaced: replacesId } : {}) }),
        exportRuns: () => exporting,
      }}
      onReady={(c) => (control = c)}
    />,
  );
}
const openBar = async () => {
  await act(async () => control?.open());
  await settleView();
};
/** The count-in switch: the first checkbox of the bar. */
const countIn = () => document.querySelector<HTMLInputElement>(".voice-over-bar input[type=checkbox]")!;
const text = () => document.body.textContent ?? "";

describe("the voice-over bar", () => {
  it.each([
    ["notDetermined", MICROPHONE_ACCESS.notDetermined, "Allow"],
    ["denied", MICROPHONE_ACCESS.denied, "Open privacy settings"],
    ["restricted", MICROPHONE_ACCESS.restricted, null],
  ] as const)("with the microphone %s says why and offers no Record", async (state, words, button) => {
    core.on("permissions_status", () => ({ microphone: state }));
    await showBar();
    await openBar();
    expect(text()).toContain(words.title);
    expect(text()).toContain(words.body);
    expect(all("button", "Record")).toHaveLength(0);
    if (button !== null) expect(all("button", button)).toHaveLength(1);
    // Space does not start a take the microphone may not give.
    await key(window, " ");
    expect(core.called("voice_over_start")).toHaveLength(0);
  });

  it("asks for the microphone and shows Record once it is allowed", async () => {
    let state = "notDetermined";
    core.on("permissions_status", () => ({ microphone: state }));
    core.on("permissions_request", () => {
      state = "granted";
      return true;
    });
    await showBar();
    await openBar();
    await click(all("button", "Allow")[0]);
    expect(all("button", "Record")).toHaveLength(1);
  });

  it.each<[string, () => void, string | null]>([
    ["a screen recording runs", () => core.on("recording_status", () => ({ state: "recording" })), TEXTS.recordingRuns],
    [
      "no microphone exists",
      () => core.on("capture_devices", () => ({ microphones: [], cameras: [] })),
      TEXTS.noMicrophone,
    ],
    [
      "an export runs",
      () => {
        exporting = true;
      },
      null,
    ],
  ])("refuses to open when %s", async (_name, arrange, notice) => {
    arrange();
    await showBar();
    await openBar();
    expect(maybe("status")?.textContent ?? null).toBe(notice);
    expect(maybe("toolbar", "Voice-over")).toBeNull();
  });

  it("lists the microphones, takes the capture preferences' choice, and writes another one back", async () => {
    const mics = [
      { id: "usb", name: "USB mic", isDefault: false },
      { id: "desk", name: "Desk mic", isDefault: true },
    ];
    core.on("capture_devices", () => ({ microphones: mics, cameras: [] }));
    core.store.set("vestrolux_capture_prefs", { microphone: { on: true, id: "usb" } });
    await showBar();
    await openBar();
    const menu = document.querySelector<HTMLSelectElement>(".voice-over-microphone select")!;
    expect([...menu.options].map((o) => o.textContent)).toEqual(["USB mic", "Desk mic"]);
    expect(menu.value).toBe("usb");
    menu.value = "desk";
    await act(async () => void menu.dispatchEvent(new Event("change", { bubbles: true })));
    await settleView();
    expect(core.store.get("vestrolux_capture_prefs")).toMatchObject({ microphone: { on: true, id: "desk" } });
    // The take records from the microphone picked.
    await click(countIn());
    await key(window, " ");
    expect(core.called("voice_over_start")[0].args.deviceId).toBe("desk");
  });

  it.each([
    ["no microphone was chosen", undefined, null],
    ["the chosen one is not connected", "gone", null],
    ["the chosen one is connected", "usb", "usb"],
  ])("records from the default microphone (null) when %s", async (_what, stored, sent) => {
    core.on("capture_devices", () => ({
      microphones: [
        { id: "desk", name: "Desk mic", isDefault: true },
        { id: "usb", name: "USB mic", isDefault: false },
      ],
      cameras: [],
    }));
    core.store.set("vestrolux_capture_prefs", { microphone: { on: true, ...(stored ? { id: stored } : {}) } });
    await showBar();
    await openBar();
    await click(countIn());
    await key(window, " ");
    expect(core.called("voice_over_start")[0].args.deviceId).toBe(sent);
  });

  it("lists the microphones again when the window gains focus", async () => {
    let mics = [{ id: "desk", name: "Desk mic", isDefault: true }];
    core.on("capture_devices", () => ({ microphones: mics, cameras: [] }));
    await showBar();
    await openBar();
    mics = [...mics, { id: "usb", name: "USB mic", isDefault: false }];
    await act(async () => void window.dispatchEvent(new Event("focus")));
    await settleView();
    const menu = document.querySelector<HTMLSelectElement>(".voice-over-microphone select")!;
    expect([...menu.options].map((o) => o.textContent)).toEqual(["Desk mic", "USB mic"]);
  });

  it("shows the chosen microphone's level while the bar is open, and stops metering when it closes", async () => {
    vi.spyOn(document, "hasFocus").mockReturnValue(true);
    core.on("mic_meter_level", () => ({ level: 0.25, peak: 0.3 }));
    await showBar();
    await openBar();
    await vi.waitFor(() => expect(maybe("meter", "Microphone level")).not.toBeNull());
    expect(core.called("mic_meter_start")[0].args).toEqual({ deviceId: "mic" });
    // sqrt(0.25) x 12 = 6 bars lit.
    expect(document.querySelectorAll(".voice-over-level .bar.lit")).toHaveLength(6);
    await key(window, "Escape");
    expect(maybe("toolbar", "Voice-over")).toBeNull();
    expect(core.called("mic_meter_stop").length).toBeGreaterThan(0);
  });

  it("records a voice-over again: pauses, goes to the sound's start, and the kept take replaces it", async () => {
    await showBar();
    await act(async () => control!.recordAgain({ id: "audio-old", startMs: 800 }));
    await settleView();
    expect(log).toEqual(["pause", "seek 800"]);
    expect(maybe("toolbar", "Voice-over")).not.toBeNull();
    await click(countIn());
    await key(window, " ");
    await key(window, " ");
    expect(kept).toMatchObject([{ replaced: "audio-old" }]);
  });

  it("opens on Alt+Shift+A, records on Space without a count-in, and keeps on Space", async () => {
    await showBar();
    await key(window, "A", { code: "KeyA", altKey: true, shiftKey: true });
    expect(maybe("toolbar", "Voice-over")).not.toBeNull();
    expect(text()).toContain(TEXTS.hintReady);
    await click(countIn());
    const space = new KeyboardEvent("keydown", { key: " ", bubbles: true, cancelable: true });
    const editor = vi.fn();
    window.addEventListener("keydown", editor);
    await act(async () => void window.dispatchEvent(space));
    await settleView();
    expect(space.defaultPrevented).toBe(true);
    expect(editor).not.toHaveBeenCalled();
    expect(core.called("voice_over_start")[0].args.filename).toMatch(/^rec1\.audio-audio-[0-9a-z]+-[0-9a-z]{5}$/);
    expect(log).toEqual(["play 1500 true"]);
    expect(text()).toContain(TEXTS.hintLive);
    await key(window, " ");
    expect(core.called("voice_over_stop")[0].args).toEqual({ keep: true });
    expect(kept).toMatchObject([{ name: "Voice-over 1", startMs: 1500, offsetMs: 100, durationMs: 1900 }]);
    expect(maybe("toolbar", "Voice-over")).toBeNull();
    window.removeEventListener("keydown", editor);
  });

  it("Esc while live throws the take away and leaves the bar open", async () => {
    await showBar();
    await openBar();
    await click(countIn());
    await key(window, " ");
    await key(window, "Escape");
    expect(core.called("voice_over_stop")[0].args).toEqual({ keep: false });
    expect(kept).toEqual([]);
    expect(text()).toContain(TEXTS.hintReady);
  });

  it("runs an assistant's take on its own machine: the take's own switches, shown on the bar, one take at a time", async () => {
    await showBar();
    const seen: string[] = [];
    const stop = control!.watch((state) => seen.push(state.kind));
    control!.usePrefs({ countIn: false, hearVideo: true });
    const open = { replaceId: null, recordingRuns: false, hasMicrophone: true, exportRuns: false };
    expect(control!.takes.open(open)).toBeNull();
    await act(async () => control!.takes.record());
    await settleView();
    // No count-in, and the video is heard: the take's switches, not the bar's.
    expect(log).toEqual(["play 1500 false"]);
    expect(text()).toContain(TEXTS.hintLive);
    // The person's opening finds the take running and starts none of its own.
    await openBar();
    expect(core.called("voice_over_start")).toHaveLength(1);
    await act(async () => control!.takes.keep());
    await settleView();
    expect(kept).toHaveLength(1);
    expect([seen[0], seen.includes("recording"), seen[seen.length - 1]]).toEqual(["ready", true, "idle"]);
    stop();
    const told = seen.length;
    // The person's next take counts in again, as the bar's switch says.
    await openBar();
    await key(window, " ");
    expect(control!.takes.state.kind).toBe("counting");
    expect(seen).toHaveLength(told);
  });
});
