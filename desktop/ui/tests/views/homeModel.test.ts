// Home's view model as tables: its events, what it shows, and what Start and the keys ask for.
import { describe, expect, it } from "vitest";

import { defaultCapturePrefs, type CapturePrefs } from "../../assets/capture/capturePrefs";
import type { CaptureTarget } from "../../assets/capture/targets";
import {
  homeKeyStep,
  homeReducer,
  homeView,
  initialHomeState,
  pendingCapturePrefs,
  startStep,
  tileKeyStep,
  withChosenTarget,
  type HomeEvent,
  type HomeSources,
} from "../../assets/views/homeModel";
import type { KeyPress } from "../../assets/views/keyPress";
import { DISPLAY, EDITOR } from "../capture/fakeCore";

const targets = [DISPLAY, EDITOR] as CaptureTarget[];
const prefs = (change: Partial<CapturePrefs> = {}): CapturePrefs => ({ ...defaultCapturePrefs(), ...change });
const sources = (change: Partial<HomeSources> = {}): HomeSources => ({
  devices: { microphones: [], cameras: [{ id: "cam", name: "Web cam", isDefault: true }] },
  targets,
  permissions: null,
  unsupported: null,
  ...change,
});
const idle = initialHomeState({ mode: null, folderMissing: null });
const failed = homeReducer(idle, { type: "failed", error: "bad" });
const folder = initialHomeState({ mode: null, folderMissing: "/gone" });

describe("home's events", () => {
  it.each<[string, typeof idle, HomeEvent, unknown]>([
    ["a start is busy", idle, { type: "busy" }, { state: "busy" }],
    [
      "done keeps busy while home closes",
      { ...idle, action: { state: "busy" } },
      { type: "ended", outcome: { outcome: "done" } },
      { state: "busy" },
    ],
    [
      "a folder outcome",
      idle,
      { type: "ended", outcome: { outcome: "folder", path: "/x" } },
      { state: "folder", path: "/x" },
    ],
    [
      "a failed outcome",
      idle,
      { type: "ended", outcome: { outcome: "failed", error: "no" } },
      { state: "failed", error: "no" },
    ],
    [
      "a cancelled outcome",
      { ...idle, action: { state: "busy" } },
      { type: "ended", outcome: { outcome: "cancelled" } },
      { state: "idle" },
    ],
    ["a new choice clears a failure", failed, { type: "choiceChanged" }, { state: "idle" }],
    ["a new choice keeps the folder state", folder, { type: "choiceChanged" }, { state: "folder", path: "/gone" }],
  ])("%s", (_name, state, event, action) => {
    expect(homeReducer(state, event).action).toStrictEqual(action);
  });
});

describe("what home shows", () => {
  const off = { recording: false, saving: false };
  it.each([
    ["screenshot tiles", prefs(), sources(), off, ["display", "window", "area", "scrolling"], true, "Take Screenshot"],
    [
      "scrolling",
      prefs({ mode: "scrolling" }),
      sources(),
      off,
      ["display", "window", "area", "scrolling"],
      true,
      "Start Scrolling Capture",
    ],
    [
      "recording tiles",
      prefs({ kind: "recording" }),
      sources(),
      off,
      ["display", "window", "area", "camera"],
      true,
      "Start Recording",
    ],
    [
      "a recording running",
      prefs({ kind: "recording" }),
      sources(),
      { recording: false, saving: true },
      ["display", "window", "area", "camera"],
      false,
      "Start Recording",
    ],
    [
      "camera without a camera",
      prefs({ kind: "recording", mode: "camera" }),
      sources({ devices: { microphones: [], cameras: [] } }),
      off,
      ["display", "window", "area", "camera"],
      false,
      "Start Recording",
    ],
    [
      "camera not allowed",
      prefs({ kind: "recording", mode: "camera" }),
      sources({ permissions: { screen: "granted", camera: "denied", microphone: "granted" } }),
      off,
      ["display", "window", "area", "camera"],
      false,
      "Start Recording",
    ],
  ])("%s", (_name, p, s, rec, modes, ready, primary) => {
    const view = homeView(idle, p, s, rec);
    expect(view.tiles.map((tile) => tile.mode)).toStrictEqual(modes);
    expect(view.ready).toBe(ready);
    expect(view.primary).toBe(primary);
  });

  it.each([
    ["no window remembered", prefs(), ["Display 1", "Choose…"], "Choose a window (Space)"],
    [
      "a window that is open",
      prefs({ window: { appName: "Editor", title: "notes.txt" } }),
      ["Display 1", "Editor — notes.txt"],
      "Change window (Space)",
    ],
  ])("tiles with %s", (_name, p, details, windowHint) => {
    const tiles = homeView(idle, p, sources(), { recording: false, saving: false }).tiles;
    expect(tiles.slice(0, 2).map((tile) => tile.detail)).toStrictEqual(details);
    expect(tiles.map((tile) => tile.hint)).toStrictEqual(["Change display (Space)", windowHint, undefined, undefined]);
  });

  it("without a camera the camera tile is off and says why", () => {
    const view = homeView(idle, prefs({ kind: "recording" }), sources({ devices: { microphones: [], cameras: [] } }), {
      recording: false,
      saving: false,
    });
    expect(view.tiles[3]).toMatchObject({ detail: "No camera", hint: "No camera found", disabled: true });
  });
});

describe("what Start asks for", () => {
  const go = { busy: false, blocked: false };
  it.each([
    ["nothing while busy", { busy: true, blocked: false }, prefs(), sources(), { step: "none" }],
    ["nothing while blocked", { busy: false, blocked: true }, prefs(), sources(), { step: "none" }],
    [
      "the unsupported sentence",
      go,
      prefs(),
      sources({ unsupported: "No screen." }),
      { step: "fail", error: "No screen." },
    ],
    ["the camera window", go, prefs({ kind: "recording", mode: "camera" }), sources(), { step: "camera" }],
    [
      "the area pickers for a shot",
      go,
      prefs({ mode: "area" }),
      sources(),
      { step: "area", display: DISPLAY, flow: "shot" },
    ],
    [
      "the area pickers to record",
      go,
      prefs({ kind: "recording", mode: "area" }),
      sources(),
      { step: "area", display: DISPLAY, flow: "record" },
    ],
    [
      "the area pickers to scroll",
      go,
      prefs({ mode: "scrolling" }),
      sources(),
      { step: "area", display: DISPLAY, flow: "scroll" },
    ],
    [
      "no display for an area",
      go,
      prefs({ mode: "area" }),
      sources({ targets: [] }),
      { step: "fail", error: "No display was found." },
    ],
    ["the window list", go, prefs({ mode: "window" }), sources(), { step: "choose", chooser: "window" }],
    [
      "a capture of the display",
      go,
      prefs(),
      sources(),
      {
        step: "capture",
        intent: {
          kind: "screenshot",
          mode: "display",
          target: { kind: "display", id: 1, includeOwnWindows: false },
          label: "Display 1",
        },
      },
    ],
  ])("%s", (_name, view, p, s, step) => {
    expect(startStep(view, p, s)).toStrictEqual(step);
  });
});

describe("home's keys", () => {
  const press = (key: string, change: Partial<KeyPress> = {}): KeyPress => ({
    key,
    ctrl: false,
    alt: false,
    shift: false,
    meta: false,
    taken: false,
    dialog: false,
    chooser: false,
    focus: "nothing",
    ...change,
  });
  it.each([
    ["Ctrl+1", press("1", { ctrl: true }), { step: "kind", kind: "screenshot" }],
    ["Ctrl+2", press("2", { ctrl: true }), { step: "kind", kind: "recording" }],
    ["Ctrl+Shift+2", press("2", { ctrl: true, shift: true }), null],
    ["Ctrl+2 under a dialog", press("2", { ctrl: true, dialog: true }), null],
    ["Esc", press("Escape"), { step: "close" }],
    ["Esc in the list", press("Escape", { chooser: true }), null],
    ["Enter on nothing", press("Enter"), { step: "start" }],
    ["Enter on a tile", press("Enter", { focus: "tile" }), { step: "start" }],
    ["Enter on another control", press("Enter", { focus: "other" }), null],
    ["Enter taken by a control", press("Enter", { taken: true }), null],
    ["Alt+Enter", press("Enter", { alt: true }), null],
  ])("%s", (_name, key, step) => {
    expect(homeKeyStep(key)).toStrictEqual(step);
  });

  const tiles = ["display", "window", "area", "camera"].map((mode) => ({ mode, disabled: mode === "area" })) as {
    mode: "display" | "window" | "area" | "camera";
    disabled: boolean;
  }[];
  it.each([
    ["Space on Window opens its list", " ", 1, { step: "choose", mode: "window" }],
    ["Space on Camera does nothing", " ", 3, null],
    ["Right moves along the row", "ArrowRight", 0, { step: "move", to: "window" }],
    ["Down onto a tile that is off stays", "ArrowDown", 0, { step: "move", to: null }],
    ["Left past a tile that is off", "ArrowLeft", 3, { step: "move", to: "window" }],
    ["Up from the second row", "ArrowUp", 3, { step: "move", to: "window" }],
    ["Left at the start stays", "ArrowLeft", 0, { step: "move", to: null }],
    ["other keys are the tile's", "a", 0, null],
  ])("%s", (_name, key, index, step) => {
    expect(tileKeyStep(key, tiles, index)).toStrictEqual(step);
  });
});

describe("choices that change the preferences", () => {
  it.each([
    ["a display", DISPLAY, { mode: "display", displayId: 1 }],
    ["a window", EDITOR, { mode: "window", window: { appName: "Editor", title: "notes.txt", id: 77 } }],
  ])("choosing %s", (_name, target, change) => {
    expect(withChosenTarget(prefs({ mode: "area" }), target as CaptureTarget)).toMatchObject(change);
  });

  it.each([
    ["screen", { action: "screen" }, { kind: "screenshot", mode: "display" }],
    ["record", { action: "record" }, { kind: "recording", mode: "display" }],
    ["unknown", { action: "other" }, null],
    ["none", undefined, null],
  ])("a pending %s shortcut", (_name, pending, expected) => {
    const next = pendingCapturePrefs(pending, prefs({ mode: "area" }));
    if (expected === null) expect(next).toBeNull();
    else expect(next).toMatchObject(expected);
  });
});
