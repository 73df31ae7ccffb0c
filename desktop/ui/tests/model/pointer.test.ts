import { describe, expect, it } from "vitest";

import {
  colourLuminance,
  framePoint,
  isLightColour,
  pointerPath,
  pointerPixels,
  PointerTrack,
  ripplesAt,
  shownAppearance,
  type PathPoint,
} from "../../assets/model/pointer";

const p = (t: number, x: number, y = 0): PathPoint => ({ t, x, y });

describe("pointer position", () => {
  // A move 1000 ms after the start, one 40 ms after that, and one 2 s later.
  const path = [p(0, 0), p(1000, 100), p(1040, 200), p(3040, 400)];

  it.each([
    // t, x
    [-5, 0],
    [0, 0],
    [500, 0],
    [900, 0], // waits until 100 ms before the next point
    [950, 50],
    [1000, 100],
    [1020, 150], // 40 ms apart: moves over those 40 ms
    [2940, 200], // 2 s apart: still waiting
    [2990, 300], // ...and moves over the last 100 ms only
    [3040, 400],
    [5000, 400],
  ])("at %d ms the pointer is at x %d", (t, x) => {
    expect(new PointerTrack(path).positionAt(t)).toEqual({ x, y: 0 });
  });

  it("answers the same whichever order the times are asked in", () => {
    const track = new PointerTrack(path);
    const times = [2990, 950, 1020, 3040, 0, 2940, 1000, 950];
    const fresh = times.map((t) => new PointerTrack(path).positionAt(t));
    expect(times.map((t) => track.positionAt(t))).toEqual(fresh);
  });

  it.each([
    ["no points", [], null],
    ["one point", [p(500, 7, 8)], { x: 7, y: 8 }],
    // Two points at one time: the later one holds from then on.
    ["points at one time", [p(0, 0), p(100, 1), p(100, 2), p(200, 2)], { x: 2, y: 0 }],
  ] as const)("%s", (_name, points, expected) => {
    expect(new PointerTrack(points).positionAt(150)).toEqual(expected);
  });
});

describe("idle hiding", () => {
  it.each([
    // name, path, delay, t, opacity
    ["before the first point", [p(100, 0), p(200, 10)], 2000, 50, 1],
    ["at rest 2000 ms after the last move: fully visible", [p(0, 0), p(1000, 100)], 2000, 3000, 1],
    ["halfway through the fade", [p(0, 0), p(1000, 100)], 2000, 3125, 0.5],
    ["gone 2250 ms after the last move", [p(0, 0), p(1000, 100)], 2000, 3250, 0],
    ["long after", [p(0, 0), p(1000, 100)], 2000, 90_000, 0],
    ["resting long before the next move fades out", [p(0, 0), p(2000, 100)], 500, 850, 0],
    ["moving towards the next point shows again", [p(0, 0), p(2000, 100)], 500, 1950, 1],
    // The next point is near in time but in the same place: not moving.
    ["a click where it rests is not a move", [p(0, 10), p(2500, 10)], 2000, 2450, 0],
  ])("%s", (_name, path, delay, t, opacity) => {
    expect(new PointerTrack(path).idleOpacityAt(t, delay)).toBeCloseTo(opacity, 9);
  });
});

describe("click ripples", () => {
  const style = { enabled: true, size: 0.06, durationMs: 650 };
  // 1000 × 800: the shorter side 800 × 0.06 = 48 px at full size.
  it.each([
    // t after the click, radius, line width, opacity
    [0, 1, 5.76, 1],
    [325, 42, 4.032, 0.5],
    [650, 48, 2.304, 0],
  ])("%d ms after a click", (t, radius, lineWidth, opacity) => {
    const [ring, ...more] = ripplesAt([p(1000, 30, 40)], 1000 + t, style, 1000, 800);
    expect(more).toEqual([]);
    expect(ring.x).toBe(30);
    expect(ring.y).toBe(40);
    expect(ring.radius).toBeCloseTo(radius, 9);
    expect(ring.lineWidth).toBeCloseTo(lineWidth, 9);
    expect(ring.opacity).toBeCloseTo(opacity, 9);
  });

  it.each([
    ["before the click", style, 999],
    ["after it ends", style, 1651],
    ["switched off", { ...style, enabled: false }, 1200],
  ])("none %s", (_name, s, t) => {
    expect(ripplesAt([p(1000, 0)], t, s, 1000, 800)).toEqual([]);
  });

  it("lasts at least 1 ms and keeps its line at least 1 px", () => {
    expect(ripplesAt([p(0, 0)], 1, { ...style, durationMs: 0 }, 1000, 800)).toHaveLength(1);
    expect(ripplesAt([p(0, 0)], 2, { ...style, durationMs: 0 }, 1000, 800)).toHaveLength(0);
    expect(ripplesAt([p(0, 0)], 0, { ...style, size: 0.02 }, 100, 100)[0].lineWidth).toBe(1);
  });

  it("draws one ring per click still rippling", () => {
    expect(ripplesAt([p(0, 0), p(400, 1), p(1000, 2)], 600, style, 1000, 800).map((r) => r.x)).toEqual([0, 1]);
  });
});

describe("telemetry to frame pixels", () => {
  const viewports = [
    { t: 0, innerWidth: 1280, innerHeight: 720 },
    { t: 5000, innerWidth: 640, innerHeight: 360 },
  ];
  it.each([
    // name, viewports, event, keep inside, expected
    ["scaled to the frame", viewports, { t: 10, x: 640, y: 360 }, true, { x: 960, y: 540 }],
    ["before the first viewport uses the first", viewports, { t: -10, x: 640, y: 360 }, true, { x: 960, y: 540 }],
    ["the viewport in force at its time", viewports, { t: 6000, x: 320, y: 180 }, true, { x: 960, y: 540 }],
    ["clicks are kept inside", viewports, { t: 10, x: 2000, y: -5 }, true, { x: 1920, y: 0 }],
    ["the pointer path is not", viewports, { t: 10, x: 2000, y: -5 }, false, { x: 3000, y: -7.5 }],
    ["no viewport: the centre", [], { t: 10, x: 1, y: 1 }, true, { x: 960, y: 540 }],
    [
      "a zero-size viewport: the centre",
      [{ t: 0, innerWidth: 0, innerHeight: 720 }],
      { t: 10, x: 1, y: 1 },
      true,
      { x: 960, y: 540 },
    ],
  ])("%s", (_name, vps, e, keepInside, expected) => {
    expect(framePoint(vps, e, 1920, 1080, keepInside)).toEqual(expected);
  });

  it("the path keeps moves and clicks with finite values, in time order", () => {
    const events = [
      { kind: "click", t: 200, x: 2, y: 2 },
      { kind: "move", t: 100, x: 1, y: 1 },
      { kind: "key", t: 50, x: 0, y: 0 },
      { kind: "scroll", t: 60, x: 0, y: 0 },
      { kind: "move", t: 70, x: Number.NaN, y: 0 },
    ];
    expect(pointerPath(events, (e) => ({ x: e.x * 10, y: e.y * 10 }))).toEqual([p(100, 10, 10), p(200, 20, 20)]);
  });
});

describe("pointer look", () => {
  it.each([
    // colour, luminance, light
    ["#ffffff", 255, true],
    ["#fff", 255, true],
    ["#18181b", (299 * 24 + 587 * 24 + 114 * 27) / 1000, false],
    ["#38bdf8", (299 * 0x38 + 587 * 0xbd + 114 * 0xf8) / 1000, true],
    ["#8c8c8c", 140, false], // exactly 140 is not above it
    ["#8d8d8d", 141, true],
    ["red", null, true],
    ["#12345", null, true],
  ])("%s", (colour, luminance, light) => {
    expect(colourLuminance(colour)).toBe(luminance);
    expect(isLightColour(colour)).toBe(light);
  });

  it.each([
    // w, h, size, pixels
    [1920, 1080, 0.045, 48.6],
    [100, 50, 0.015, 4],
  ])("a %d × %d picture at size %f draws %f px", (w, h, size, px) => {
    expect(pointerPixels(w, h, size)).toBeCloseTo(px, 9);
  });

  it.each([
    // appearance, pointer in the picture, shown
    ["mac", false, "mac"],
    ["mac", true, "highlight"],
    ["dot", undefined, "highlight"],
    ["highlight", true, "highlight"],
  ] as const)("%s with the pointer embedded %s shows %s", (appearance, embedded, shown) => {
    expect(shownAppearance(appearance, embedded)).toBe(shown);
  });
});
