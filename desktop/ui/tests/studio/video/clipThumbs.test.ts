import { describe, expect, it } from "vitest";

import {
  clipTiles,
  fillOrder,
  nearestMade,
  sampleIndex,
  sampling,
  THUMB_MAX_SAMPLES,
  tileWidth,
} from "../../../assets/studio/video/clipThumbs";

describe("sampling a source", () => {
  it.each([
    { ms: 0, stepMs: 500, count: 0 },
    { ms: 200, stepMs: 500, count: 1 },
    { ms: 10_000, stepMs: 500, count: 21 },
    { ms: 60_000, stepMs: 1000, count: 60 },
    { ms: 3_600_000, stepMs: 60_000, count: 60 },
    { ms: 86_400_000, stepMs: 1_440_000, count: 60 },
  ])("$ms ms: every $stepMs ms, $count pictures", ({ ms, stepMs, count }) => {
    expect(sampling(ms)).toEqual({ stepMs, count });
  });

  it("never makes more than the most pictures, and the nearest sample stays in range", () => {
    for (const ms of [1, 499, 501, 29_999, 30_001, 61_234, 1e7]) {
      const s = sampling(ms);
      expect(s.count).toBeLessThanOrEqual(THUMB_MAX_SAMPLES);
      expect((s.count - 1) * s.stepMs).toBeLessThanOrEqual(ms);
      expect(sampleIndex(s, -5)).toBe(0);
      expect(sampleIndex(s, ms * 2)).toBe(s.count - 1);
    }
    expect(sampleIndex(sampling(10_000), 1240)).toBe(2);
    expect(sampleIndex(sampling(10_000), 1260)).toBe(3);
  });
});

describe("the order pictures are made in", () => {
  it("goes coarse to fine: both ends, the middle, then the middles of the halves", () => {
    expect(fillOrder(9)).toEqual([0, 8, 4, 2, 6, 1, 3, 5, 7]);
    expect(fillOrder(1)).toEqual([0]);
    expect(fillOrder(2)).toEqual([0, 1]);
    expect(fillOrder(0)).toEqual([]);
  });

  it.each([3, 5, 21, 60])("makes each of %i pictures once", (count) => {
    const order = fillOrder(count);
    expect([...order].sort((a, b) => a - b)).toEqual([...Array(count).keys()]);
  });
});

describe("which made picture a tile shows", () => {
  const made = (indexes: number[], count = 10) => {
    const list = new Array<string | null>(count).fill(null);
    for (const i of indexes) list[i] = `p${i}`;
    return list;
  };
  it.each([
    { name: "the wanted one when made", wanted: 4, made: [0, 4, 9], at: 4 },
    { name: "the nearest made", wanted: 7, made: [0, 4, 9], at: 9 },
    { name: "the earlier of two equally near", wanted: 2, made: [0, 4, 9], at: 0 },
    { name: "none while nothing is made", wanted: 3, made: [], at: null },
  ])("$name", ({ wanted, made: indexes, at }) => {
    expect(nearestMade(wanted, made(indexes))).toBe(at);
  });
});

describe("tiling a clip", () => {
  it("tiles from the left edge, each tile at the source time under its middle", () => {
    // 2 s at 0.1 px/ms is 200 px: tiles of 64 px at 0, 64, 128 and 192; the last one is cut at the end.
    const clip = { startMs: 5000, offsetMs: 1000, durationMs: 2000 };
    expect(clipTiles(clip, 0.1, 64)).toEqual([
      { leftPx: 0, sourceMs: 1320 },
      { leftPx: 64, sourceMs: 1960 },
      { leftPx: 128, sourceMs: 2600 },
      { leftPx: 192, sourceMs: 3000 },
    ]);
  });

  it("runs through the source at the clip's speed", () => {
    const clip = { startMs: 0, offsetMs: 0, durationMs: 1000, speed: 2 };
    expect(clipTiles(clip, 0.1, 50).map((t) => t.sourceMs)).toEqual([500, 1500]);
  });

  it("makes no tiles without a scale, and at most 400 for a very long clip", () => {
    expect(clipTiles({ startMs: 0, offsetMs: 0, durationMs: 1000 }, 0, 50)).toEqual([]);
    expect(clipTiles({ startMs: 0, offsetMs: 0, durationMs: 1e9 }, 1, 24)).toHaveLength(400);
  });

  it.each([
    { size: [1920, 1080], px: 60 },
    { size: [1080, 1920], px: 24 },
    { size: [0, 0], px: 60 },
  ])("a $size.0×$size.1 source gives $px px tiles at 34 px high", ({ size: [w, h], px }) => {
    expect(tileWidth(34, w, h)).toBe(px);
  });
});
