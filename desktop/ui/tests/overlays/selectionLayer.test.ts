// The area picker's selection layer as tables: pointer, keys, other pickers and ratios.
import { describe, expect, it } from "vitest";

import { defaultCapturePrefs } from "../../assets/capture/capturePrefs";
import type { CaptureTarget } from "../../assets/capture/targets";
import { parseRegionQuery } from "../../assets/overlays/query";
import {
  enterFlow,
  initialLayer,
  layerKeyStep,
  layerReducer,
  layerSizeLabel,
  withRatio,
  type LayerEvent,
  type LayerState,
} from "../../assets/overlays/selectionLayer";
import { DISPLAY, SECOND_DISPLAY } from "../capture/fakeCore";

const displays = [DISPLAY, SECOND_DISPLAY] as CaptureTarget[];
const layer = (search: string, change: Partial<LayerState> = {}): LayerState => ({
  ...initialLayer(parseRegionQuery(search)!, displays[0], displays, defaultCapturePrefs()),
  ...change,
});
const box = { x: 100, y: 100, width: 400, height: 200 };
const run = (state: LayerState, events: LayerEvent[]) => events.reduce(layerReducer, state);

describe("the selection layer's events", () => {
  it.each<[string, LayerState, LayerEvent[], Partial<LayerState>]>([
    [
      "a drag draws",
      layer("?display=1&flow=shot"),
      [
        { type: "press", at: { x: 10, y: 20 } },
        { type: "drag", at: { x: 110, y: 70 } },
      ],
      { selection: { x: 10, y: 20, width: 100, height: 50 }, drag: { kind: "draw", from: { x: 10, y: 20 } } },
    ],
    [
      "a press inside moves",
      layer("?display=1&flow=shot", { selection: box }),
      [{ type: "press", at: { x: 200, y: 150 } }, { type: "drag", at: { x: 250, y: 140 } }, { type: "release" }],
      { selection: { ...box, x: 150, y: 90 }, drag: null },
    ],
    [
      "a handle resizes",
      layer("?display=1&flow=shot", { selection: box }),
      [
        { type: "press", at: { x: 500, y: 300 }, handle: "se" },
        { type: "drag", at: { x: 520, y: 310 } },
      ],
      { selection: { ...box, width: 420, height: 210 } },
    ],
    [
      "a ratio holds while drawing in flow all",
      layer("?display=1&flow=all", { ratioId: "16:9" }),
      [
        { type: "press", at: { x: 0, y: 0 } },
        { type: "drag", at: { x: 160, y: 10 } },
      ],
      { selection: { x: 0, y: 0, width: 160, height: 90 } },
    ],
    [
      "no press while capturing",
      layer("?display=1&flow=shot", { selection: box, capturing: true }),
      [
        { type: "press", at: { x: 900, y: 900 } },
        { type: "drag", at: { x: 950, y: 950 } },
      ],
      { selection: box, drag: null },
    ],
    [
      "past the edge with two displays",
      layer("?display=1&flow=shot"),
      [
        { type: "press", at: { x: 10, y: 10 } },
        { type: "drag", at: { x: 2000, y: 10 } },
      ],
      { pastEdge: true },
    ],
    [
      "a release ends the edge note",
      layer("?display=1&flow=shot"),
      [{ type: "press", at: { x: 10, y: 10 } }, { type: "drag", at: { x: 2000, y: 10 } }, { type: "release" }],
      { pastEdge: false },
    ],
    [
      "another picker's area, in this display's pixels, is not shared back",
      layer("?display=2&flow=shot"),
      [{ type: "shared", area: { x: 2000, y: 10, width: 40, height: 30 }, origin: { x: 1920, y: 0 } }],
      { selection: { x: 80, y: 10, width: 40, height: 30 }, fromOther: true },
    ],
    [
      "a local change after a shared one is shared",
      layer("?display=1&flow=shot"),
      [
        { type: "shared", area: null, origin: { x: 0, y: 0 } },
        { type: "select", selection: box },
      ],
      { selection: box, fromOther: false },
    ],
    [
      "a ratio refits the selection",
      layer("?display=1&flow=all", { selection: box }),
      [{ type: "ratio", ratioId: "1:1" }],
      { ratioId: "1:1", selection: { ...box, height: 400 } },
    ],
    [
      "a capture that stays shows its banner and frees the selection",
      layer("?display=1&flow=shot"),
      [{ type: "capturing" }, { type: "stayed", banner: "no" }],
      { capturing: false, banner: "no" },
    ],
  ])("%s", (_name, state, events, after) => {
    expect(run(state, events)).toMatchObject(after);
  });
});

describe("the selection layer's keys", () => {
  const state = { setupOpen: false, capturing: false, selection: box, bounds: { width: 1920, height: 1080 } };
  it.each([
    ["Esc", state, "Escape", false, false, { step: "closeAll" }],
    ["Esc with the set-up open", { ...state, setupOpen: true }, "Escape", false, false, { step: "closeSetup" }],
    ["Esc while capturing", { ...state, capturing: true }, "Escape", false, false, { step: "closeAll" }],
    ["Enter", state, "Enter", false, false, { step: "confirm" }],
    ["Enter while capturing", { ...state, capturing: true }, "Enter", false, false, null],
    ["Enter in a size field", state, "Enter", false, true, null],
    ["Shift+Right", state, "ArrowRight", true, false, { step: "select", selection: { ...box, x: 110 } }],
    ["Up without a selection", { ...state, selection: null }, "ArrowUp", false, false, null],
    ["a letter", state, "a", false, false, null],
  ])("%s", (_name, s, key, shift, inField, step) => {
    expect(layerKeyStep(s, key, shift, inField)).toStrictEqual(step);
  });

  it.each([
    ["shot", false, "shot"],
    ["choose", true, "choose"],
    ["all", false, "shot"],
    ["all", true, "record"],
  ] as const)("Enter in flow %s with the set-up open %s confirms %s", (flow, open, confirmed) => {
    expect(enterFlow(flow, open)).toBe(confirmed);
  });
});

describe("what the selection layer shows and keeps", () => {
  it.each([
    [
      "drawing a small area: no note yet",
      { kind: "draw" as const, from: { x: 0, y: 0 } },
      { x: 0, y: 0, width: 10, height: 10 },
      { text: "10 × 10", note: null },
    ],
    ["a small area drawn", null, { x: 0, y: 0, width: 10, height: 10 }, { text: "10 × 10", note: " · at least 24×24" }],
    ["an area reaching past the display", null, { x: 1900, y: 0, width: 100, height: 10 }, null],
  ])("%s", (_name, drag, selection, label) => {
    expect(layerSizeLabel({ selection, drag, bounds: { width: 1920, height: 1080 } })).toStrictEqual(label);
  });

  it.each([
    ["16:9", { areaRatio: "16:9" }],
    ["free", {}],
  ] as const)("ratio %s is remembered as %o", (ratio, stored) => {
    const prefs = withRatio({ ...defaultCapturePrefs(), areaRatio: "4:3" }, ratio);
    expect({ areaRatio: prefs.areaRatio }).toStrictEqual({ areaRatio: undefined, ...stored });
  });
});
