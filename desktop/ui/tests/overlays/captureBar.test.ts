import { describe, expect, it } from "vitest";

import type { CaptureTarget } from "../../assets/capture/targets";
import {
  barState,
  bottomInset,
  hostsBar,
  keptInside,
  ratioIdOf,
  refitToRatio,
  sizeDigits,
  sizePresetSelection,
  swappedRatio,
  swappedSelection,
  typedSize,
} from "../../assets/overlays/captureBar";
import { resizedSelection } from "../../assets/overlays/selection";
import { DISPLAY, SECOND_DISPLAY } from "../capture/fakeCore";

const r = (x: number, y: number, width: number, height: number) => ({ x, y, width, height });
const bounds = { width: 1920, height: 1080 };

describe("the capture bar", () => {
  it.each([
    ["at the selection's place", r(100, 50, 10, 10), { width: 1280, height: 720 }, r(100, 50, 1280, 720)],
    ["centred without a selection", null, { width: 1280, height: 720 }, r(320, 180, 1280, 720)],
    [
      "moved back inside when it would reach past the edge",
      r(1000, 600, 10, 10),
      { width: 1280, height: 720 },
      r(640, 360, 1280, 720),
    ],
    ["the whole display for its own size", r(300, 300, 10, 10), { width: 1920, height: 1080 }, r(0, 0, 1920, 1080)],
    ["fitted inside when larger than the display", null, { width: 1080, height: 1080 }, r(420, 0, 1080, 1080)],
  ])("size preset %s", (_what, selection, size, expected) => {
    expect(sizePresetSelection(selection, size, bounds)).toEqual(expected);
  });

  it.each([
    ["keeps left, top and width", r(100, 100, 320, 10), 16 / 9, r(100, 100, 320, 180)],
    ["shrinks to stay on the display", r(100, 900, 800, 10), 16 / 9, r(100, 630, 800, 450)],
    ["9:16 from a wide area", r(0, 0, 900, 100), 9 / 16, r(0, 0, 608, 1080)],
  ])("ratio preset %s", (_what, selection, ratio, expected) => {
    expect(refitToRatio(selection, ratio, bounds)).toEqual(expected);
  });

  it.each([
    ["12a3", "123"],
    ["1234567", "12345"],
    ["", ""],
    ["-40", "40"],
  ])("the size field keeps %j as %j", (typed, kept) => {
    expect(sizeDigits(typed)).toBe(kept);
  });

  it.each([
    ["a width", r(10, 10, 100, 100), "width", "640", null, r(10, 10, 640, 100)],
    ["a width with a ratio: the height follows", r(10, 10, 100, 100), "width", "640", 16 / 9, r(10, 10, 640, 360)],
    ["a height with a ratio: the width follows", r(10, 10, 100, 100), "height", "90", 16 / 9, r(10, 10, 160, 90)],
    ["letters in the text", r(10, 10, 100, 100), "width", "12a3", null, r(10, 10, 123, 100)],
    ["an empty field applies nothing", r(10, 10, 100, 100), "width", "", null, null],
    ["zero applies nothing", r(10, 10, 100, 100), "height", "0", null, null],
    ["too wide for the display from here", r(1000, 10, 100, 100), "width", "1500", null, r(420, 10, 1500, 100)],
    ["without a selection it is centred", null, "width", "200", 1, r(860, 440, 200, 200)],
  ] as const)("typing %s", (_what, selection, side, text, ratio, expected) => {
    expect(typedSize(selection, side, text, ratio, bounds)).toEqual(expected);
  });

  it.each([
    ["16:9", "9:16"],
    ["9:16", "16:9"],
    ["1:1", "1:1"],
    ["4:3", "free"],
    ["free", "free"],
  ] as const)("swapping with %s switches to %s", (from, to) => {
    expect(swappedRatio(from)).toBe(to);
  });

  it("swaps the selection's sides inside the display, and reads stored ratios", () => {
    expect(swappedSelection(r(10, 900, 400, 100), bounds)).toEqual(r(10, 680, 100, 400));
    expect([ratioIdOf("4:3"), ratioIdOf(undefined)]).toEqual(["4:3", "free"]);
  });

  const one = DISPLAY as CaptureTarget;
  const two = SECOND_DISPLAY as CaptureTarget;
  it.each([
    ["no selection: the focus picker", null, true, [true, true]],
    ["no selection: not without focus", null, false, [false, false]],
    ["most of the selection on display 1", r(1500, 100, 500, 100), false, [true, false]],
    ["most of the selection on display 2", r(1800, 100, 500, 100), false, [false, true]],
    ["a sliver under 8 pixels: the display holding its corner", r(1915, 100, 4, 4), false, [true, false]],
  ])("the bar shows with %s", (_what, global, focus, expected) => {
    expect([one, two].map((d) => hostsBar(d, [one, two], global, focus))).toEqual(expected);
  });

  it.each([
    [
      "no selection",
      false,
      false,
      false,
      {
        status: { text: "Drag to select an area", warn: false },
        scrolling: { enabled: false, title: "Capture the area while it scrolls" },
        record: { enabled: false, title: "Drag to select an area" },
      },
    ],
    [
      "a selection on one display",
      true,
      false,
      false,
      {
        status: null,
        scrolling: { enabled: true, title: "Capture the area while it scrolls" },
        record: { enabled: true, title: "Set up a recording of the area" },
      },
    ],
    [
      "a selection across displays",
      true,
      true,
      false,
      {
        status: { text: "A recording takes one display.", warn: true },
        scrolling: { enabled: false, title: "A scrolling capture takes one display." },
        record: { enabled: false, title: "A recording takes one display." },
      },
    ],
    [
      "while recording",
      true,
      false,
      true,
      {
        status: { text: "A recording is already running.", warn: true },
        scrolling: { enabled: true, title: "Capture the area while it scrolls" },
        record: { enabled: false, title: "A recording is already running." },
      },
    ],
  ])("bar state with %s", (_what, usable, spans, recording, expected) => {
    expect(barState(usable, spans, recording)).toEqual(expected);
  });

  it.each([
    ["inside stays", { x: -100, y: -200 }, { x: -100, y: -200 }],
    ["past the left edge stops 8 inside", { x: -2000, y: 0 }, { x: -692, y: 0 }],
    ["past the bottom stops 8 inside", { x: 0, y: 500 }, { x: 0, y: 22 }],
  ])("a dragged bar: %s", (_what, offset, expected) => {
    expect(keptInside(offset, r(700, 1000, 500, 50), bounds)).toEqual(expected);
  });

  it.each([
    [{ height: 1080, availHeight: 1040, availTop: 0 }, 40],
    [{ height: 1080, availHeight: 1040, availTop: 40 }, 0],
    [{ height: 1080, availHeight: 100 }, 270],
    [{ height: 1080, availHeight: 1080 }, 0],
  ])("taskbar inset of %o is %d", (screen, inset) => {
    expect(bottomInset(screen)).toBe(inset);
  });

  it.each([
    ["a corner grows by the larger movement", "se", 160, 10, r(100, 200, 320, 180)],
    ["the opposite corner stays, the display stops it", "nw", -160, 0, r(0, 144, 260, 146)],
    ["east side: the height follows", "e", 160, 0, r(100, 200, 320, 180)],
    ["north side: the width follows", "n", 0, -90, r(100, 110, 320, 180)],
    ["a side stops where the display does", "s", 0, 2000, r(100, 200, 1564, 880)],
  ] as const)("resizing with 16:9: %s", (_what, handle, dx, dy, expected) => {
    expect(resizedSelection(r(100, 200, 160, 90), handle, dx, dy, bounds, 16 / 9)).toEqual(expected);
  });
});
