import { describe, expect, it } from "vitest";

import {
  draggedZoomCentre,
  mergeZooms,
  zoomAreaRect,
  zoomBlockTitle,
  zoomProgress,
  zoomSourceRect,
  zoomsFromClicks,
  zoomTransform,
  zoomViewAt,
  zoomsOntoTimeline,
  type ClickPoint,
} from "../../../assets/studio/video";
import { type Clip, type Zoom } from "../../../assets/model/document";

const W = 1000;
const H = 1000;
const click = (t: number, x = 500, y = 500): ClickPoint => ({ t, x, y });
const span = (z: Zoom) => [z.startMs, z.holdMs, z.releaseMs, z.endMs];

describe("zooms from clicks", () => {
  it.each([
    // name, clicks, expected zooms as [id, start, hold, release, end]
    ["1200 ms apart at one place: one group", [click(2000), click(3200)], [["zoom-2000", 1000, 1750, 5200, 6050]]],
    // Two groups; the second overlaps the first at the same centre, so it extends it.
    ["1201 ms apart: two zooms, merged", [click(2000), click(3201)], [["zoom-2000", 1000, 1750, 5201, 6051]]],
    [
      "far apart in time: two zooms",
      [click(2000), click(9000)],
      [
        ["zoom-2000", 1000, 1750, 4000, 4850],
        ["zoom-9000", 8000, 8750, 11000, 11850],
      ],
    ],
    // Overlapping in time but far apart in place: the first hands over where the second begins.
    [
      "overlapping at another place",
      [click(2000, 500, 500), click(3201, 900, 500)],
      [
        ["zoom-2000", 1000, 1750, 2201, 2201],
        ["zoom-3201", 2201, 2951, 5201, 6051],
      ],
    ],
    ["early click starts at 0", [click(300)], [["zoom-300", 0, 750, 2300, 3150]]],
    ["id from the rounded first time", [click(1234.5)], [["zoom-1235", 234.5, 984.5, 3234.5, 4084.5]]],
    ["clicks out of order are sorted", [click(3200), click(2000)], [["zoom-2000", 1000, 1750, 5200, 6050]]],
  ] as const)("%s", (_name, clicks, expected) => {
    const zooms = zoomsFromClicks(clicks, W, H);
    expect(zooms.map((z) => [z.id, ...span(z)])).toEqual(expected);
  });

  it.each([
    // name, second click's x, groups
    ["0.14 of the frame away joins", 640, 1],
    ["0.15 away starts a new group", 650, 2],
  ])("distance: %s", (_name, x, groups) => {
    // Separate groups overlap in time but lie 0.15 apart, so merging keeps them apart too.
    expect(zoomsFromClicks([click(1000, 500, 500), click(1100, x, 500)], W, H)).toHaveLength(groups);
  });

  it.each([
    // name, clicks, scale, centre x
    ["a single click zooms at 2.2", [click(1000, 500, 500)], 2.2, 0.5],
    // Six clicks stepping by a tenth of the frame: spread over half its width.
    [
      "spread over half the width zooms at 1.6",
      [250, 350, 450, 550, 650, 750].map((x, i) => click(i * 500, x, 500)),
      1.6,
      0.5,
    ],
    ["spread over a quarter: 1.9", [375, 475, 525, 625].map((x, i) => click(i * 500, x, 500)), 1.9, 0.5],
    // Near the edge the centre keeps the zoomed area inside the picture: 1/(2 × 2.2).
    ["near the left edge", [click(1000, 10, 500)], 2.2, 1 / 4.4],
    ["near the right edge", [click(1000, 995, 500)], 2.2, 1 - 1 / 4.4],
  ])("%s", (_name, clicks, scale, cx) => {
    const [zoom] = zoomsFromClicks(clicks, W, H);
    expect(zoom.scale).toBeCloseTo(scale, 9);
    expect(zoom.cx).toBeCloseTo(cx, 9);
    expect(zoom.cy).toBeCloseTo(0.5, 9);
  });

  it("ends at the recording's length when known", () => {
    expect(span(zoomsFromClicks([click(2000)], W, H, 4500)[0])).toEqual([1000, 1750, 4000, 4500]);
  });

  it("uses the frame's own width and height for the distance", () => {
    // 200 px apart across a 2000 px wide frame is 0.1: one group.
    expect(zoomsFromClicks([click(0, 500, 500), click(100, 700, 500)], 2000, 1000)).toHaveLength(1);
    expect(zoomsFromClicks([click(0, 500, 500), click(100, 700, 500)], 1000, 1000)).toHaveLength(2);
  });

  it("gives nothing without clicks, a frame size or finite values", () => {
    expect(zoomsFromClicks([], W, H)).toEqual([]);
    expect(zoomsFromClicks([click(1000)], 0, H)).toEqual([]);
    expect(zoomsFromClicks([{ t: Number.NaN, x: 1, y: 1 }], W, H)).toEqual([]);
  });

  it("merging keeps a zoom that starts at the previous end and never changes its input", () => {
    const a: Zoom = { id: "a", startMs: 0, holdMs: 750, releaseMs: 2000, endMs: 3000, scale: 2, cx: 0.5, cy: 0.5 };
    const b: Zoom = { ...a, id: "b", startMs: 3000, holdMs: 3750, releaseMs: 5000, endMs: 6000 };
    const input = [b, a];
    expect(mergeZooms(input).map((z) => z.id)).toEqual(["a", "b"]);
    expect(input[1].endMs).toBe(3000);
    const merged = mergeZooms([a, { ...b, startMs: 2999 }]);
    expect(merged.map((z) => [z.id, z.endMs])).toEqual([["a", 6000]]);
    expect(a.endMs).toBe(3000);
  });
});

describe("zoom at a time", () => {
  const z: Zoom = { id: "z", startMs: 1000, holdMs: 1750, releaseMs: 5000, endMs: 6000, scale: 2, cx: 0.25, cy: 0.75 };

  it.each([
    // t, progress
    [0, 0],
    [1000, 0],
    [1375, 1 - 0.5 ** 5],
    [1750, 1],
    [3000, 1],
    [5000, 1],
    [5250, 1 - (6 * 0.25 ** 5 - 15 * 0.25 ** 4 + 10 * 0.25 ** 3)],
    [5500, 0.5],
    [6000, 0],
    [7000, 0],
  ])("progress at %d ms is %f", (t, p) => {
    expect(zoomProgress(z, t)).toBeCloseTo(p, 9);
  });

  it("jumps to full scale at its start when the ramp-in is empty, and drops at its end when the ramp-out is", () => {
    const sudden = { ...z, holdMs: 1000, releaseMs: 6000 };
    expect(zoomProgress(sudden, 1000)).toBe(1);
    expect(zoomProgress(sudden, 999)).toBe(0);
    expect(zoomProgress(sudden, 6001)).toBe(0);
  });

  it.each([
    // t, scale, origin x, origin y
    [0, 1, 0.5, 0.5],
    [1375, 1 + 0.96875, 0.5 - 0.25 * 0.96875, 0.5 + 0.25 * 0.96875],
    [3000, 2, 0.25, 0.75],
    [5500, 1.5, 0.375, 0.625],
  ])("view at %d ms", (t, scale, ox, oy) => {
    const view = zoomViewAt([z], t);
    expect(view.scale).toBeCloseTo(scale, 9);
    expect(view.originX).toBeCloseTo(ox, 9);
    expect(view.originY).toBeCloseTo(oy, 9);
  });

  it("takes the zoom furthest in, the earlier one on a tie", () => {
    const other: Zoom = { ...z, id: "o", startMs: 2000, holdMs: 3000, scale: 3, cx: 0.5, cy: 0.5 };
    expect(zoomViewAt([z, other], 2500).scale).toBe(2);
    expect(zoomViewAt([other, z], 3500).scale).toBe(3);
    expect(zoomViewAt([z, other], 3500).scale).toBe(2);
    expect(zoomViewAt([], 3500)).toEqual({ scale: 1, originX: 0.5, originY: 0.5 });
  });

  it.each([
    // name, view, rectangle of a 1920 × 1080 picture
    ["whole picture", { scale: 1, originX: 0.5, originY: 0.5 }, [0, 0, 1920, 1080]],
    ["2× at the centre", { scale: 2, originX: 0.5, originY: 0.5 }, [480, 270, 960, 540]],
    ["2× kept inside at the bottom left", { scale: 2, originX: 0.25, originY: 0.75 }, [0, 540, 960, 540]],
    ["2× pushed in from the top left", { scale: 2, originX: 0.1, originY: 0.1 }, [0, 0, 960, 540]],
    ["4× at three quarters", { scale: 4, originX: 0.75, originY: 0.5 }, [1200, 405, 480, 270]],
  ])("source rectangle: %s", (_name, view, [x, y, width, height]) => {
    const rect = zoomSourceRect(view, 1920, 1080);
    expect([rect.x, rect.y, rect.width, rect.height].map((v) => Math.round(v * 1000) / 1000)).toEqual([
      x,
      y,
      width,
      height,
    ]);
  });

  it("as a transform: scale, then translate by (1/(2 × scale) − origin) of the picture", () => {
    const t = zoomTransform({ scale: 2, originX: 0.25, originY: 0.5 });
    expect(t.scale).toBe(2);
    expect(t.translateXPercent).toBeCloseTo(0, 9);
    expect(t.translateYPercent).toBeCloseTo(-25, 9);
  });
});

describe("zooms onto the timeline", () => {
  const frame = { width: 1000, height: 1000 };
  const whole = { x: 0, y: 0, width: 1000, height: 1000 };
  const base: Zoom = { id: "z", startMs: 1000, holdMs: 1750, releaseMs: 4000, endMs: 4850, scale: 2, cx: 0.5, cy: 0.5 };
  const clip = (startMs: number, offsetMs: number, durationMs: number, speed?: number): Clip => ({
    id: `c${startMs}`,
    sourceId: "rec",
    startMs,
    offsetMs,
    durationMs,
    speed,
    muted: false,
    fadeInMs: 0,
    fadeOutMs: 0,
    transitionIn: "none",
    transitionOut: "none",
  });
  const times = (z: Zoom) => [z.startMs, z.holdMs, z.releaseMs, z.endMs];

  it.each([
    // name, clips, expected times (null: dropped)
    ["one clip from the start", [clip(0, 0, 10_000)], [1000, 1750, 4000, 4850]],
    ["a clip placed later", [clip(5000, 0, 10_000)], [6000, 6750, 9000, 9850]],
    ["clamped into a trimmed clip", [clip(0, 1500, 2000)], [0, 250, 2000, 2000]],
    ["at double speed", [clip(0, 0, 5000, 2)], [500, 875, 2000, 2425]],
    [
      "the first clip holding the hold time, in start order",
      [clip(8000, 0, 3000), clip(2000, 1000, 3000)],
      [2000, 2750, 5000, 5000],
    ],
    ["no clip holds the hold time", [clip(0, 2000, 3000)], null],
  ])("%s", (_name, clips, expected) => {
    const out = zoomsOntoTimeline([base], clips, frame, whole);
    expect(out.length === 0 ? null : times(out[0])).toEqual(expected);
  });

  it("drops a zoom that starts before the previous kept one ends, and one left empty", () => {
    const second = { ...base, id: "y", startMs: 4000, holdMs: 4750, releaseMs: 6000, endMs: 7000 };
    const clips = [clip(0, 0, 10_000)];
    expect(zoomsOntoTimeline([base, second], clips, frame, whole).map((z) => z.id)).toEqual(["z"]);
    const point = { ...base, startMs: 1750, releaseMs: 1750, endMs: 1750 };
    expect(zoomsOntoTimeline([point], clips, frame, whole)).toEqual([]);
  });

  it("measures the centre inside the picture without its black bars", () => {
    // 100 px bars top and bottom: a centre at frame y 0.6 lies at (600 − 100) / 800 of the content; one at
    // 0.3 would lie at 0.25, too near the top for a 1.6× zoom, so it is kept 1/(2 × 1.6) from the edge.
    const [low] = zoomsOntoTimeline([{ ...base, cy: 0.6, scale: 1.6 }], [clip(0, 0, 10_000)], frame, {
      x: 0,
      y: 100,
      width: 1000,
      height: 800,
    });
    expect(low.cy).toBeCloseTo(0.625, 9);
    const [z] = zoomsOntoTimeline([{ ...base, cy: 0.3, scale: 1.6 }], [clip(0, 0, 10_000)], frame, {
      x: 0,
      y: 100,
      width: 1000,
      height: 800,
    });
    expect(z.cx).toBeCloseTo(0.5, 9);
    expect(z.cy).toBeCloseTo(0.3125, 9);
  });
});

describe("the zoom area drawn over the picture", () => {
  // The picture lands at (100, 50), 800 × 400.
  const place = { x: 100, y: 50, width: 800, height: 400 };
  it.each([
    // name, zoom (cx, cy, scale), expected rectangle [x, y, width, height]
    ["2× at the centre: the middle half", [0.5, 0.5, 2], [300, 150, 400, 200]],
    ["4× near the top left: a quarter, around its centre", [0.2, 0.3, 4], [160, 120, 200, 100]],
    // A stored centre closer to the edge than the area allows is drawn against the edge.
    ["2× with its centre in the corner: against the corner", [0, 1, 2], [100, 250, 400, 200]],
    ["scale 1: the whole picture, centred", [0.9, 0.1, 1], [100, 50, 800, 400]],
    ["below 1 counts as 1", [0.2, 0.8, 0.5], [100, 50, 800, 400]],
  ])("%s", (_name, [cx, cy, scale], [x, y, width, height]) => {
    const rect = zoomAreaRect({ cx, cy, scale }, place);
    expect([rect.x, rect.y, rect.width, rect.height].map((v) => +v.toFixed(6))).toEqual([x, y, width, height]);
  });

  it.each([
    // name, from (cx, cy, scale), drag (dx, dy) in the place's pixels, expected centre
    ["a drag moves the centre by its share of the picture", [0.5, 0.5, 2], [80, -40], [0.6, 0.4]],
    ["past the right and bottom edges it stops at them", [0.5, 0.5, 2], [1000, 1000], [0.75, 0.75]],
    ["past the left and top edges likewise", [0.5, 0.5, 4], [-1000, -1000], [0.125, 0.125]],
    // The drag starts from where the area was drawn, not from the stored centre beyond the edge.
    ["from a centre beyond the edge, from where it was drawn", [0, 0.5, 2], [80, 0], [0.35, 0.5]],
    ["an area as large as the picture stays in the middle", [0.3, 0.7, 1], [200, 100], [0.5, 0.5]],
    ["a picture of no size leaves the centre", [0.6, 0.4, 2], [50, 50], [0.6, 0.4], { width: 0, height: 0 }],
  ])("%s", (_name, [cx, cy, scale], [dx, dy], [wantX, wantY], size = place) => {
    const got = draggedZoomCentre({ cx, cy, scale }, dx, dy, size);
    expect(got.cx).toBeCloseTo(wantX, 9);
    expect(got.cy).toBeCloseTo(wantY, 9);
  });
});

describe("a zoom block's title", () => {
  it.each([
    [2.1875, "Zoom 2.2×"],
    [2, "Zoom 2×"],
    [1.25, "Zoom 1.3×"],
  ])("reads %f as %s", (scale, title) => expect(zoomBlockTitle(scale)).toBe(title));
});
