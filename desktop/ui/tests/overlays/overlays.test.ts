import { describe, expect, it } from "vitest";

import { DISPLAY, SECOND_DISPLAY } from "../capture/fakeCore";

import { defaultCapturePrefs } from "../../assets/capture/capturePrefs";
import type { CaptureTarget } from "../../assets/capture/targets";
import { confirmSelection, initialSelection, outcomeBanner, prefsAfterConfirm } from "../../assets/overlays/capture";
import { endsRecordingOutline, outlineStep } from "../../assets/overlays/outline";
import { onDisplay, onThisDisplay, opensHomeAfter, targetLabel } from "../../assets/overlays/picker";
import { parseOutlineQuery, parsePickerQuery, parseRegionQuery } from "../../assets/overlays/query";
import {
  dimPieces,
  drawnSelection,
  movedSelection,
  nudgedSelection,
  resizedSelection,
  sizeLabel,
} from "../../assets/overlays/selection";

describe("overlay queries", () => {
  it.each([
    ["?display=2&flow=shot&x=0&y=0&w=10&h=10", { display: 2, flow: "shot", blind: false, focus: false }],
    ["?display=0&flow=weird&blind=1&focus=1", { display: 0, flow: "record", blind: true, focus: true }],
    ["?display=1&flow=a%26b", { display: 1, flow: "record", blind: false, focus: false }],
    ["?display=1&flow=all&blind=0", { display: 1, flow: "all", blind: false, focus: false }],
    ["?flow=shot", null],
    ["?display=-1", null],
    ["?display=1.5", null],
    ["?display=x", null],
  ])("area picker %s", (search, expected) => {
    expect(parseRegionQuery(search)).toEqual(expected);
  });

  it.each([
    [
      "?display=1&capture=screenshot&includeOwnWindows=true&x=-1920&y=0&w=1920&h=1080&focus=1",
      {
        display: 1,
        capture: "screenshot",
        frame: { x: -1920, y: 0, width: 1920, height: 1080 },
        includeOwnWindows: true,
        focus: true,
      },
    ],
    ["?display=1&capture=recording&includeOwnWindows=false&x=0&y=0&w=10&h=1", "recording"],
    ["?display=1&capture=screenshot&x=0&y=0&w=10", null],
    ["?display=1&capture=screenshot&x=0&y=a&w=10&h=10", null],
    ["?capture=screenshot&x=0&y=0&w=10&h=10", null],
  ])("window picker %s", (search, expected) => {
    const parsed = parsePickerQuery(search);
    if (typeof expected === "string") expect(parsed?.capture).toBe(expected);
    else expect(parsed).toEqual(expected);
  });

  it.each([
    ["?kind=window&id=42&state=recording&label=Notes", { kind: "window", id: 42, state: "recording", label: "Notes" }],
    ["?kind=display&id=1&state=other", { kind: "display", id: 1, state: "picked", label: "" }],
    ["?kind=camera&id=1", null],
    ["?kind=window", null],
  ])("outline %s", (search, expected) => {
    expect(parseOutlineQuery(search)).toEqual(expected);
  });
});

describe("the selection", () => {
  const bounds = { width: 1920, height: 1080 };
  it.each([
    ["down-right", { x: 10, y: 20 }, { x: 110, y: 70 }, undefined, { x: 10, y: 20, width: 100, height: 50 }],
    ["up-left", { x: 110, y: 70 }, { x: 10, y: 20 }, undefined, { x: 10, y: 20, width: 100, height: 50 }],
    [
      "past the edges",
      { x: 1900, y: 1000 },
      { x: 2500, y: -40 },
      undefined,
      { x: 1900, y: 0, width: 20, height: 1000 },
    ],
    ["ratio, wider drag", { x: 0, y: 0 }, { x: 160, y: 10 }, 16 / 9, { x: 0, y: 0, width: 160, height: 90 }],
    ["ratio, taller drag", { x: 0, y: 0 }, { x: 10, y: 90 }, 16 / 9, { x: 0, y: 0, width: 160, height: 90 }],
    ["ratio stops at the edge", { x: 1900, y: 0 }, { x: 1950, y: 500 }, 1, { x: 1900, y: 0, width: 20, height: 20 }],
  ])("drawn %s", (_what, from, to, ratio, expected) => {
    expect(drawnSelection(from, to, bounds, ratio)).toEqual(expected);
  });

  it("moves, resizes and nudges without leaving the display", () => {
    const selection = { x: 100, y: 100, width: 200, height: 100 };
    expect(movedSelection(selection, 5000, -500, bounds)).toEqual({ x: 1720, y: 0, width: 200, height: 100 });
    expect(resizedSelection(selection, "se", 50, 20, bounds)).toEqual({ x: 100, y: 100, width: 250, height: 120 });
    expect(resizedSelection(selection, "w", -500, 0, bounds)).toEqual({ x: 0, y: 100, width: 300, height: 100 });
    // Dragged across the opposite edge, the rectangle turns over instead of going negative.
    expect(resizedSelection(selection, "n", 0, 150, bounds)).toEqual({ x: 100, y: 200, width: 200, height: 50 });
    expect(nudgedSelection(selection, "ArrowLeft", false, bounds)).toEqual({ ...selection, x: 99 });
    expect(nudgedSelection(selection, "ArrowDown", true, bounds)).toEqual({ ...selection, y: 110 });
    expect(nudgedSelection(selection, "a", false, bounds)).toBeNull();
  });

  const r = (x: number, y: number, width: number, height: number) => ({ x, y, width, height });
  it.each([
    ["no selection dims everything", null, [r(0, 0, 1920, 1080)]],
    [
      "a selection inside leaves it out with four pieces",
      r(100, 200, 300, 400),
      [r(0, 0, 1920, 200), r(0, 600, 1920, 480), r(0, 200, 100, 400), r(400, 200, 1520, 400)],
    ],
    ["a selection at the corner needs two", r(0, 0, 100, 100), [r(0, 100, 1920, 980), r(100, 0, 1820, 100)]],
    ["the whole display needs none", r(0, 0, 1920, 1080), []],
    [
      "a selection reaching past the left edge is cut there",
      r(-50, 100, 150, 100),
      [r(0, 0, 1920, 100), r(0, 200, 1920, 880), r(100, 100, 1820, 100)],
    ],
    [
      "a selection on another display dims all of this one",
      r(2000, 100, 100, 100),
      [r(0, 0, 1920, 100), r(0, 200, 1920, 880), r(0, 100, 1920, 100)],
    ],
  ])("dim: %s", (_what, selection, pieces) => {
    expect(dimPieces(selection, bounds)).toEqual(pieces);
  });

  it.each([
    [{ x: 0, y: 0, width: 100, height: 50 }, false, "100 × 50", null],
    [{ x: 0, y: 0, width: 23, height: 50 }, false, "23 × 50", " · at least 24×24"],
    [{ x: 0, y: 0, width: 23, height: 50 }, true, "23 × 50", null],
  ])("size label of %o (drawing %s)", (selection, drawing, text, note) => {
    expect(sizeLabel(selection, drawing)).toEqual({ text, note });
  });
});

describe("confirming an area", () => {
  const one: CaptureTarget = { ...DISPLAY, kind: "display" };
  const two: CaptureTarget = { ...SECOND_DISPLAY, kind: "display" };
  const displays = [one, two];
  const area = (x: number, y: number, width: number, height: number) => ({ x, y, width, height });
  const onOne = (region: ReturnType<typeof area>) => ({ kind: "display", id: 1, region, includeOwnWindows: false });

  it.each([
    [
      "shot on one display, snapped to even pixels",
      "shot",
      area(11, 20, 301, 200),
      {
        intent: { kind: "screenshot", mode: "area", target: onOne(area(12, 20, 302, 200)), label: "302 × 200" },
        remembered: { displayId: 1, region: area(12, 20, 302, 200) },
      },
    ],
    [
      "shot across two displays is one span, remembered on the display it covers most",
      "shot",
      area(1800, 100, 400, 300),
      {
        intent: {
          kind: "screenshot",
          mode: "area",
          target: { kind: "span", area: area(1800, 100, 400, 300), includeOwnWindows: false },
          label: "400 × 300",
        },
        remembered: { displayId: 2, region: area(-120, 100, 400, 300) },
      },
    ],
    [
      "record across two displays lands on the one it covers most",
      "record",
      area(1700, 100, 400, 300),
      {
        intent: { kind: "recording", mode: "area", target: onOne(area(1700, 100, 220, 300)), label: "220 × 300" },
        remembered: { displayId: 1, region: area(1700, 100, 220, 300) },
      },
    ],
    [
      "a width of 23 snaps to 24 and passes",
      "shot",
      area(10, 10, 23, 100),
      {
        intent: { kind: "screenshot", mode: "area", target: onOne(area(10, 10, 24, 100)), label: "24 × 100" },
        remembered: { displayId: 1, region: area(10, 10, 24, 100) },
      },
    ],
    [
      "a width of 22 is too small to capture",
      "shot",
      area(10, 10, 22, 100),
      { error: "That area is too small to capture." },
    ],
    ["too small to record", "record", area(10, 10, 100, 7), { error: "That area is too small to record." }],
    [
      "scrolling carries its display's frame",
      "scroll",
      area(0, 0, 100, 100),
      {
        intent: {
          kind: "screenshot",
          mode: "scrolling",
          target: onOne(area(0, 0, 100, 100)),
          label: "Scrolling capture",
          display: one.frame,
        },
        remembered: { displayId: 1, region: area(0, 0, 100, 100) },
      },
    ],
  ] as const)("%s", (_what, flow, selection, expected) => {
    expect(confirmSelection(flow, selection, one, displays, false)).toEqual(expected);
  });

  it("takes the display's own windows when the preferences ask", () => {
    const recorded = confirmSelection("choose", area(0, 0, 100, 100), one, displays, true);
    expect(recorded).toMatchObject({ intent: { kind: "recording", target: { includeOwnWindows: true } } });
  });

  const prefs = { ...defaultCapturePrefs(), mode: "window" as const };
  const remembered = { displayId: 2, region: area(10, 10, 100, 100) };
  it.each([
    ["shot", "area"],
    ["record", "area"],
    ["choose", "area"],
    ["scroll", "scrolling"],
    ["all", "window"],
  ] as const)("after %s the area is remembered and the mode is %s", (flow, mode) => {
    expect(prefsAfterConfirm(prefs, flow, remembered)).toEqual({ ...prefs, mode, area: remembered });
  });

  it.each([
    [
      "the remembered area on this display",
      { displayId: 1, region: area(10, 20, 30, 40) },
      false,
      "shot",
      area(10, 20, 30, 40),
    ],
    [
      "an area of the other display, off this one",
      { displayId: 2, region: area(10, 20, 30, 40) },
      false,
      "shot",
      area(1930, 20, 30, 40),
    ],
    ["blind starts empty", { displayId: 1, region: area(10, 20, 30, 40) }, true, "shot", null],
    [
      "blind with flow all still starts from it",
      { displayId: 1, region: area(10, 20, 30, 40) },
      true,
      "all",
      area(10, 20, 30, 40),
    ],
    ["an area of a display that is gone", { displayId: 7, region: area(10, 20, 30, 40) }, false, "record", null],
    ["no area", undefined, false, "record", null],
  ] as const)("initial selection: %s", (_what, stored, blind, flow, expected) => {
    const withArea = { ...defaultCapturePrefs(), ...(stored ? { area: stored } : {}) };
    expect(initialSelection(withArea, one, displays, blind, flow)).toEqual(expected);
  });

  it.each([
    [{ outcome: "done" }, false, null],
    [{ outcome: "cancelled" }, false, null],
    [{ outcome: "busy" }, true, "A recording is already running. Stop it first."],
    [{ outcome: "folder", path: "/media/x" }, true, "Vestrolux cannot reach /media/x. Nothing was recorded."],
    [{ outcome: "folder", path: "/media/x" }, false, "Vestrolux cannot reach /media/x. Nothing was captured."],
    [{ outcome: "failed", error: "disk full" }, false, "disk full"],
    [{ outcome: "failed", error: "" }, false, "This area could not be captured."],
  ] as const)("banner for %o", (outcome, recording, banner) => {
    expect(outcomeBanner(outcome, recording)).toBe(banner);
  });
});

describe("the window picker and the outline", () => {
  it.each([
    [{ title: "Notes", appName: "gedit" }, "gedit — Notes"],
    [{ title: "gedit", appName: "gedit" }, "gedit"],
    [{ title: "", appName: "gedit" }, "gedit"],
    [{ title: "Notes", appName: null }, "Notes"],
  ])("labels %o", (target, label) => {
    expect(targetLabel(target)).toBe(label);
  });

  it("places a window's frame on its display's page and knows the pointer's display", () => {
    const display = { x: -1920, y: 0, width: 1920, height: 1080 };
    expect(onDisplay({ x: -1820, y: 50, width: 400, height: 300 }, display, 960)).toEqual({
      x: 50,
      y: 25,
      width: 200,
      height: 150,
    });
    expect(onThisDisplay({ x: -1, y: 10 }, display)).toBe(true);
    expect(onThisDisplay({ x: 0, y: 10 }, display)).toBe(false);
    expect(onThisDisplay(null, display)).toBe(false);
    expect(["done", "recording", "cancelled", "failed", "busy", "folder"].map(opensHomeAfter)).toEqual([
      false,
      false,
      false,
      true,
      true,
      true,
    ]);
  });

  it.each([
    [{ frontmost: false, gone: true }, { act: "close" }],
    [
      { frame: { x: 1, y: 2, width: 3, height: 4 }, frontmost: true, gone: false },
      { act: "place", frame: { x: 1, y: 2, width: 3, height: 4 } },
    ],
    [{ frontmost: false, gone: false }, { act: "hide" }],
    [{ frontmost: true, gone: false }, { act: "hide" }],
  ])("outline event %o", (event, step) => {
    expect(outlineStep(event)).toEqual(step);
  });

  it("a recording outline ends when the recording stops", () => {
    expect(["stopping", "idle", "recording", "paused"].map(endsRecordingOutline)).toEqual([true, true, false, false]);
  });
});
