import { describe, expect, it } from "vitest";

import { areaOnDisplay, confirmSelection, outcomeBanner, type DisplayTarget } from "../../assets/overlays/capture";
import { endsRecordingOutline, outlineStep } from "../../assets/overlays/outline";
import { onDisplay, onThisDisplay, opensHomeAfter, targetLabel } from "../../assets/overlays/picker";
import { parseOutlineQuery, parsePickerQuery, parseRegionQuery } from "../../assets/overlays/query";
import {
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

  it.each([
    [{ x: 0, y: 0, width: 100, height: 50 }, false, "100 × 50", null],
    [{ x: 0, y: 0, width: 23, height: 50 }, false, "23 × 50", " · at least 24×24"],
    [{ x: 0, y: 0, width: 23, height: 50 }, true, "23 × 50", null],
  ])("size label of %o (drawing %s)", (selection, drawing, text, note) => {
    expect(sizeLabel(selection, drawing)).toEqual({ text, note });
  });
});

describe("confirming an area", () => {
  const one: DisplayTarget = { id: 1, title: "Display 1", frame: { x: 0, y: 0, width: 1920, height: 1080 } };
  const two: DisplayTarget = { id: 2, title: "Display 2", frame: { x: 1920, y: 0, width: 1280, height: 720 } };
  const displays = [one, two];

  it.each([
    [
      "shot on one display",
      "shot",
      { x: 10, y: 20, width: 300, height: 200 },
      {
        intent: {
          kind: "screenshot",
          mode: "area",
          target: {
            kind: "display",
            id: 1,
            region: { x: 10, y: 20, width: 300, height: 200 },
            includeOwnWindows: false,
          },
          label: "300 × 200",
        },
      },
    ],
    [
      "shot across two displays is a span",
      "shot",
      { x: 1800, y: 100, width: 400, height: 300 },
      {
        intent: {
          kind: "screenshot",
          mode: "area",
          target: { kind: "span", area: { x: 1800, y: 100, width: 400, height: 300 }, includeOwnWindows: false },
          label: "400 × 300",
        },
      },
    ],
    [
      "too small to capture",
      "shot",
      { x: 10, y: 10, width: 7, height: 100 },
      { error: "That area is too small to capture." },
    ],
    [
      "too small to record",
      "record",
      { x: 10, y: 10, width: 100, height: 7 },
      { error: "That area is too small to record." },
    ],
  ] as const)("%s", (_what, flow, selection, expected) => {
    expect(confirmSelection(flow, selection, one, displays, false)).toEqual(expected);
  });

  it("records and scrolls on one display", () => {
    const recorded = confirmSelection("record", { x: 0, y: 0, width: 100, height: 100 }, one, displays, true);
    expect(recorded).toMatchObject({
      intent: { kind: "recording", mode: "area", target: { includeOwnWindows: true } },
    });
    const scrolled = confirmSelection("scroll", { x: 0, y: 0, width: 100, height: 100 }, one, displays, false);
    expect(scrolled).toMatchObject({
      intent: { kind: "screenshot", mode: "scrolling", label: "Scrolling capture", display: one.frame },
    });
    expect(areaOnDisplay(two, { x: 1900, y: -10, width: 100, height: 100 })).toEqual({
      x: 0,
      y: 0,
      width: 80,
      height: 90,
    });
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
