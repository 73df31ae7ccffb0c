import { describe, expect, it } from "vitest";

import {
  extend,
  liveStrokes,
  parseSurface,
  placeMark,
  simplify,
  splitPoints,
  strokeOpacity,
  strokesToSend,
  type InkTool,
  type Point,
  type Stroke,
} from "../../assets/ink/strokes";

const stroke = (tool: InkTool, points: Point[], releasedAt?: number): Stroke => ({
  id: "ink-1-0",
  pen: { tool, color: "#00ff00", thickness: 0.022 },
  points,
  releasedAt,
});

// A zigzag with no three points on a line, so simplifying keeps every one of them.
const zigzag = (count: number): Point[] => Array.from({ length: count }, (_, i) => [i * 3, i % 2 === 0 ? 0 : 10]);

describe("the surface in the layer", () => {
  it.each([
    ["?x=0&y=0&w=1920&h=1080&sx=200&sy=100&sw=800&sh=600", { sx: 200, sy: 100, sw: 800, sh: 600 }],
    ["?sx=-120&sy=100&sw=400&sh=300", { sx: -120, sy: 100, sw: 400, sh: 300 }],
    ["?sx=0&sy=0&sw=0&sh=600", { sx: 0, sy: 0, sw: 1920, sh: 1080 }],
    ["?sx=0&sy=0&sw=800", { sx: 0, sy: 0, sw: 1920, sh: 1080 }],
    ["?sx=a&sy=0&sw=800&sh=600", { sx: 0, sy: 0, sw: 1920, sh: 1080 }],
    ["", { sx: 0, sy: 0, sw: 1920, sh: 1080 }],
  ])("%s", (search, surface) => {
    expect(parseSurface(search, 1920, 1080)).toEqual(surface);
  });
});

describe("what a finished shape sends", () => {
  it("a pen of three points on a line goes as its two ends", () => {
    expect(
      strokesToSend(
        stroke("pen", [
          [0, 0],
          [5, 5],
          [10, 10],
        ]),
      )[0].points,
    ).toEqual([
      [0, 0],
      [10, 10],
    ]);
  });

  it("simplifies within half a pixel and keeps corners", () => {
    expect(
      simplify([
        [0, 0],
        [5, 0.4],
        [10, 0],
      ]),
    ).toEqual([
      [0, 0],
      [10, 0],
    ]);
    expect(
      simplify([
        [0, 0],
        [5, 0.6],
        [10, 0],
      ]),
    ).toEqual([
      [0, 0],
      [5, 0.6],
      [10, 0],
    ]);
    expect(
      simplify([
        [0, 0],
        [10, 0],
        [10, 10],
      ]),
    ).toEqual([
      [0, 0],
      [10, 0],
      [10, 10],
    ]);
  });

  it.each([
    ["rect", [[5, 5]], 0],
    [
      "rect",
      [
        [5, 5],
        [6, 6],
      ],
      0,
    ],
    [
      "ellipse",
      [
        [5, 5],
        [7, 5],
      ],
      1,
    ],
    [
      "rect",
      [
        [5, 5],
        [40, 30],
      ],
      1,
    ],
  ] as [InkTool, Point[], number][])("%s %j: %i strokes", (tool, points, count) => {
    const sent = strokesToSend(stroke(tool, points));
    expect(sent).toHaveLength(count);
    if (count)
      expect(sent[0]).toEqual({ tool, points: [points[0], points.at(-1)], color: "#00ff00", thickness: 0.022 });
  });

  it("a pen over the limit goes as consecutive strokes that join end to start", () => {
    const points = zigzag(4003);
    const sent = strokesToSend(stroke("pen", points));
    expect(sent.map((s) => s.points.length)).toEqual([4000, 4]);
    expect(sent[1].points[0]).toEqual(sent[0].points[3999]);
    expect(sent[1].points.at(-1)).toEqual(points.at(-1));
    // Every point is sent, the joints twice.
    expect(sent.flatMap((s, i) => (i === 0 ? s.points : s.points.slice(1)))).toEqual(points);
  });

  it.each([
    [1, [1]],
    [4000, [4000]],
    [4001, [4000, 2]],
    [7999, [4000, 4000]],
    [8001, [4000, 4000, 3]],
  ])("%i points split as %j", (count, lengths) => {
    expect(splitPoints(zigzag(count)).map((run) => run.length)).toEqual(lengths);
  });
});

describe("a shape while it is drawn and after", () => {
  it("a pen keeps every position; an ellipse or a box only its first and latest", () => {
    expect(
      extend(stroke("pen", [[0, 0]]), [
        [1, 1],
        [2, 2],
      ]).points,
    ).toEqual([
      [0, 0],
      [1, 1],
      [2, 2],
    ]);
    expect(
      extend(
        stroke("rect", [
          [0, 0],
          [1, 1],
        ]),
        [
          [5, 5],
          [9, 9],
        ],
      ).points,
    ).toEqual([
      [0, 0],
      [9, 9],
    ]);
  });

  it.each([
    [undefined, 99_999, 1],
    [1000, 1000, 1],
    [1000, 3700, 1],
    [1000, 3850, 0.5],
    [1000, 4000, 0],
  ])("released at %s, seen at %i: opacity %d", (releasedAt, now, opacity) => {
    expect(strokeOpacity(stroke("pen", [[0, 0]], releasedAt), now)).toBeCloseTo(opacity);
  });

  it("drops strokes three seconds after their release", () => {
    const kept = liveStrokes([stroke("pen", [[0, 0]], 1000), stroke("pen", [[0, 0]])], 4000);
    expect(kept).toHaveLength(1);
    expect(kept[0].releasedAt).toBeUndefined();
  });

  it("places marks in surface fractions", () => {
    const surface = { sx: 100, sy: 100, sw: 200, sh: 100 };
    expect(
      placeMark(
        stroke("pen", [
          [100, 150],
          [300, 200],
        ]),
        surface,
      ),
    ).toEqual({
      kind: "pen",
      x: 0,
      y: 0.5,
      width: 1,
      height: 0.5,
      points: [
        [0, 0.5],
        [1, 1],
      ],
    });
    expect(
      placeMark(
        stroke("rect", [
          [300, 200],
          [200, 150],
        ]),
        surface,
      ),
    ).toMatchObject({
      kind: "box",
      x: 1,
      y: 1,
      width: -0.5,
      height: -0.5,
    });
  });
});
