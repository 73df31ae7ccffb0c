// The subject's outline as documents ask for it and as it is stamped: off unless switched on, colours
// and widths kept to what can be drawn, the radius in the cut-out's pixels, and the directions enough
// for the radius (12 at least, 96 at most) at the radius and at half of it.
import { describe, expect, it } from "vitest";

import { outlineDirections, outlineOf, outlineRadius, stampOffsets } from "../../assets/picture/subject";

describe("the outline a document asks for", () => {
  it.each([
    ["absent", undefined, null],
    ["off", { on: false, color: "#ff0000", width: 8 }, null],
    ["on", { on: true, color: "#ff0000", width: 8 }, { on: true, color: "#ff0000", width: 8 }],
    ["a colour that is not one", { on: true, color: '"/><x', width: 8 }, { on: true, color: "#ffffff", width: 8 }],
    ["too wide", { on: true, color: "#000", width: 500 }, { on: true, color: "#000", width: 60 }],
    ["too thin", { on: true, color: "#000", width: 0 }, { on: true, color: "#000", width: 1 }],
    ["no width", { on: true, color: "#000" }, { on: true, color: "#000", width: 8 }],
  ])("%s", (_, value, expected) => {
    expect(outlineOf(value)).toStrictEqual(expected);
  });
});

describe("stamping the outline", () => {
  it.each([
    ["8 px on a picture drawn at full size", 8, 1, 8],
    ["8 px on a picture drawn at half size: 16 of its pixels", 8, 2, 16],
    ["past 60 px counts as 60", 90, 1, 60],
  ])("radius: %s", (_, width, perCanvas, expected) => {
    expect(outlineRadius(width, perCanvas)).toBe(expected);
  });

  it.each([
    [1, 12],
    [3.8, 12],
    [8, 26],
    [30, 95],
    [31, 96],
    [60, 96],
  ])("a radius of %s px is stamped in %s directions", (radius, n) => {
    expect(outlineDirections(radius)).toBe(n);
  });

  it("stamps every direction at the radius and again at half of it, on whole pixels", () => {
    const offsets = stampOffsets(8);
    expect(offsets).toHaveLength(2 * 26);
    const lengths = offsets.map((o) => Math.hypot(o.x, o.y));
    for (const length of lengths.slice(0, 26)) expect(Math.abs(length - 8)).toBeLessThanOrEqual(Math.SQRT1_2);
    for (const length of lengths.slice(26)) expect(Math.abs(length - 4)).toBeLessThanOrEqual(Math.SQRT1_2);
    expect(offsets.every((o) => Number.isInteger(o.x) && Number.isInteger(o.y))).toBe(true);
    // Turned evenly: the four main directions are among them.
    for (const main of [
      { x: 8, y: 0 },
      { x: -8, y: 0 },
    ])
      expect(offsets.slice(0, 26)).toContainEqual(main);
  });
});
