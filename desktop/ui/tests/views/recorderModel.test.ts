// The recorder's view model as tables: its events, its stage and source bar, and what Record and the
// keys ask for.
import { describe, expect, it } from "vitest";

import { defaultCapturePrefs, type CapturePrefs } from "../../assets/capture/capturePrefs";
import type { CaptureTarget } from "../../assets/capture/targets";
import {
  INITIAL_RECORDER,
  recordStep,
  recorderKeyStep,
  recorderReducer,
  recorderView,
  withChosenSource,
  type RecorderEvent,
  type RecorderState,
} from "../../assets/views/recorderModel";
import { DISPLAY, EDITOR, SECOND_DISPLAY } from "../capture/fakeCore";

const targets = [DISPLAY, SECOND_DISPLAY, EDITOR] as CaptureTarget[];
const prefs = (change: Partial<CapturePrefs> = {}): CapturePrefs => ({
  ...defaultCapturePrefs(),
  kind: "recording",
  ...change,
});
const sources = { targets, unsupported: null };
const off = { recording: false, saving: false };
const busy: RecorderState = { ...INITIAL_RECORDER, start: { state: "busy" } };
const failed: RecorderState = { ...INITIAL_RECORDER, start: { state: "failed", error: "no" } };
const area = { displayId: 2, region: { x: 10, y: 20, width: 300, height: 200 } };

describe("the recorder's events", () => {
  it.each<[string, RecorderState, RecorderEvent, Partial<RecorderState>]>([
    [
      "a recording keeps busy and drops the folder notice",
      { ...busy, folder: "/x" },
      { type: "ended", outcome: { outcome: "recording", id: "r" } },
      { start: { state: "busy" }, folder: null },
    ],
    [
      "a folder outcome shows the notice",
      busy,
      { type: "ended", outcome: { outcome: "folder", path: "/x" } },
      { start: { state: "idle" }, folder: "/x" },
    ],
    [
      "a failure",
      busy,
      { type: "ended", outcome: { outcome: "failed", error: "no" } },
      { start: { state: "failed", error: "no" } },
    ],
    ["a cancel", busy, { type: "ended", outcome: { outcome: "cancelled" } }, { start: { state: "idle" } }],
    ["a hand-off that failed", busy, { type: "handOffFailed" }, { start: { state: "idle" } }],
    ["a surface change clears a failure", failed, { type: "surfaceChanged" }, { start: { state: "idle" } }],
    ["a surface change keeps busy", busy, { type: "surfaceChanged" }, { start: { state: "busy" } }],
    [
      "a still loading keeps the old picture",
      { ...INITIAL_RECORDER, still: { status: "failed", url: "u", error: "e" } },
      { type: "stillLoading" },
      { still: { status: "loading", url: "u", error: null } },
    ],
    [
      "a still that failed",
      INITIAL_RECORDER,
      { type: "stillFailed", error: "gone" },
      { still: { status: "failed", url: null, error: "gone" } },
    ],
    ["focus asks for a fresh still", INITIAL_RECORDER, { type: "focused" }, { focusTick: 1 }],
  ])("%s", (_name, state, event, after) => {
    expect(recorderReducer(state, event)).toMatchObject(after);
  });
});

describe("what the recorder shows", () => {
  it.each<[string, CapturePrefs, RecorderState, string, string, unknown]>([
    ["a display", prefs(), INITIAL_RECORDER, "Display 1", "1920×1080", null],
    [
      "no window chosen",
      prefs({ mode: "window" }),
      INITIAL_RECORDER,
      "No window chosen",
      "—",
      { line: "Choose the window to record.", button: { text: "Choose a window", does: "choose" } },
    ],
    [
      "no area drawn",
      prefs({ mode: "area" }),
      INITIAL_RECORDER,
      "Display 1",
      "—",
      { line: "Select the area to record.", button: { text: "Select area", does: "draw" } },
    ],
    ["an area", prefs({ mode: "area", displayId: 2, area }), INITIAL_RECORDER, "Display 2", "300×200", null],
    [
      "a window",
      prefs({ mode: "window", window: { appName: "Editor", title: "notes.txt" } }),
      INITIAL_RECORDER,
      "Editor — notes.txt",
      "800×600",
      null,
    ],
    [
      "a still that failed",
      prefs(),
      { ...INITIAL_RECORDER, still: { status: "failed", url: null, error: "No picture." } },
      "Display 1",
      "1920×1080",
      { line: "No picture." },
    ],
    [
      "a still loading",
      prefs({ mode: "window" }),
      { ...INITIAL_RECORDER, still: { status: "loading", url: null, error: null } },
      "No window chosen",
      "—",
      null,
    ],
  ])("%s", (_name, p, state, name, size, stage) => {
    const view = recorderView(state, p, sources, off);
    expect([view.sourceName, view.sizeText, view.stage]).toStrictEqual([name, size, stage]);
  });

  it.each([
    ["the same source", prefs(), prefs({ microphone: { on: true } }), true],
    ["another display", prefs(), prefs({ displayId: 2 }), false],
    [
      "another area",
      prefs({ mode: "area", displayId: 2, area }),
      prefs({ mode: "area", displayId: 2, area: { ...area, region: { ...area.region, x: 11 } } }),
      false,
    ],
  ])("the still is kept for %s", (_name, before, after, kept) => {
    const key = (p: CapturePrefs) => recorderView(INITIAL_RECORDER, p, sources, off).targetKey;
    expect(key(before) === key(after)).toBe(kept);
  });

  it("without screen capture the reason takes the stage", () => {
    const view = recorderView(INITIAL_RECORDER, prefs(), { targets: [], unsupported: "Not here." }, off);
    expect(view.stage).toStrictEqual({ line: "Not here." });
  });
});

describe("what Record asks for", () => {
  it.each([
    ["nothing while busy", prefs(), busy, off, { step: "none" }],
    ["nothing while a recording runs", prefs(), INITIAL_RECORDER, { recording: true, saving: false }, { step: "none" }],
    ["a window from the list", prefs({ mode: "window" }), INITIAL_RECORDER, off, { step: "choose" }],
    ["an area drawn", prefs({ mode: "area" }), INITIAL_RECORDER, off, { step: "draw" }],
    [
      "the display recorded",
      prefs(),
      INITIAL_RECORDER,
      off,
      {
        step: "record",
        intent: {
          kind: "recording",
          mode: "display",
          target: { kind: "display", id: 1, includeOwnWindows: false },
          label: "Display 1",
        },
      },
    ],
  ])("%s", (_name, p, state, rec, step) => {
    expect(recordStep(recorderView(state, p, sources, rec), state)).toStrictEqual(step);
  });

  it.each([
    ["a display on the area surface", "area", DISPLAY, { mode: "area", displayId: 1 }],
    ["a display", "display", SECOND_DISPLAY, { mode: "display", displayId: 2 }],
    ["a window", "window", EDITOR, { mode: "window", window: { appName: "Editor", title: "notes.txt", id: 77 } }],
  ] as const)("choosing %s", (_name, surface, chosen, change) => {
    expect(withChosenSource(prefs(), surface, chosen as CaptureTarget)).toMatchObject(change);
  });
});

describe("the recorder's keys", () => {
  const press = { key: "Enter", ctrl: false, alt: false, meta: false, chooser: false, focus: "nothing" } as const;
  it.each([
    ["Enter with nothing focused", press, { step: "record" }],
    ["Enter on a control", { ...press, focus: "other" as const }, null],
    ["Esc", { ...press, key: "Escape" }, { step: "close" }],
    ["Esc in the list", { ...press, key: "Escape", chooser: true }, null],
    ["Ctrl+Enter", { ...press, ctrl: true }, null],
  ])("%s", (_name, key, step) => {
    expect(recorderKeyStep(key)).toStrictEqual(step);
  });
});
