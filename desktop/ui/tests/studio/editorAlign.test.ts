// Aligning and distributing marks as canvas boxes: two or more meet at their joint bounds, one goes to
// the canvas, distributing needs three (two do nothing) and keeps the ends where they are.
import { describe, expect, it } from "vitest";

import { alignShifts, distributeShifts, type AlignEdge, type CanvasBox } from "../../assets/studio/editor/align";

const canvas = { width: 1000, height: 500 };
const a: CanvasBox = { x: 100, y: 50, width: 100, height: 40 };
const b: CanvasBox = { x: 300, y: 200, width: 200, height: 100 };

describe("aligning", () => {
  it.each([
    [
      "left",
      [
        { dx: 0, dy: 0 },
        { dx: -200, dy: 0 },
      ],
    ],
    [
      "centre",
      [
        { dx: 150, dy: 0 },
        { dx: -100, dy: 0 },
      ],
    ],
    [
      "right",
      [
        { dx: 300, dy: 0 },
        { dx: 0, dy: 0 },
      ],
    ],
    [
      "top",
      [
        { dx: 0, dy: 0 },
        { dx: 0, dy: -150 },
      ],
    ],
    [
      "middle",
      [
        { dx: 0, dy: 105 },
        { dx: 0, dy: -75 },
      ],
    ],
    [
      "bottom",
      [
        { dx: 0, dy: 210 },
        { dx: 0, dy: 0 },
      ],
    ],
  ] as [AlignEdge, { dx: number; dy: number }[]][])("two marks, %s: to their joint bounds", (edge, shifts) => {
    expect(alignShifts([a, b], edge, canvas)).toStrictEqual(shifts);
  });

  it.each([
    ["left", { dx: -100, dy: 0 }],
    ["centre", { dx: 350, dy: 0 }],
    ["right", { dx: 800, dy: 0 }],
    ["top", { dx: 0, dy: -50 }],
    ["middle", { dx: 0, dy: 180 }],
    ["bottom", { dx: 0, dy: 410 }],
  ] as [AlignEdge, { dx: number; dy: number }][])("one mark, %s: to the canvas", (edge, shift) => {
    expect(alignShifts([a], edge, canvas)).toStrictEqual([shift]);
  });

  it("nothing chosen moves nothing", () => {
    expect(alignShifts([], "left", canvas)).toStrictEqual([]);
  });
});

describe("distributing", () => {
  it.each([
    ["two marks do nothing", [a, b]],
    ["one mark does nothing", [a]],
  ])("%s", (_, boxes) => {
    expect(distributeShifts(boxes, "x").every((s) => s.dx === 0 && s.dy === 0)).toBe(true);
  });

  it("three across: the ends stay, the middle one gets equal gaps, whatever their order in the list", () => {
    const left: CanvasBox = { x: 0, y: 0, width: 100, height: 10 };
    const middle: CanvasBox = { x: 150, y: 300, width: 50, height: 10 };
    const right: CanvasBox = { x: 400, y: 40, width: 100, height: 10 };
    // Span 0..500 holds 250 of boxes: two gaps of 125, so the middle one starts at 225.
    expect(distributeShifts([right, middle, left], "x")).toStrictEqual([
      { dx: 0, dy: 0 },
      { dx: 75, dy: 0 },
      { dx: 0, dy: 0 },
    ]);
  });

  it("four down: sorted by centre, equal gaps between each", () => {
    const boxes: CanvasBox[] = [0, 40, 60, 300].map((y) => ({ x: 0, y, width: 10, height: 20 }));
    const moved = distributeShifts(boxes, "y").map((s, i) => boxes[i].y + s.dy);
    expect(moved).toStrictEqual([0, 100, 200, 300]);
  });
});
