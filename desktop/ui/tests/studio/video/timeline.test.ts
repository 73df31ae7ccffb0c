import { describe, expect, it } from "vitest";

import {
  activeZooms,
  clipAt,
  clipHidden,
  clipsJoined,
  contentRect,
  effectiveStage,
  keptLength,
  newDocument,
  nextClip,
  shownAt,
  timelineEnd,
  timelineViewLength,
  trackLocked,
  type VideoDocument,
} from "../../../assets/model/document";
import {
  cutPoints,
  dragStep,
  dragTimes,
  edgeGrowth,
  edgeOvershoot,
  itemSpan,
  movePlayhead,
  nextCut,
  previousCut,
  reduce,
  releaseActions,
  rulerLabel,
  rulerStep,
  rulerTicks,
  selectItem,
  snap,
  snapTargets,
  stepTimelineHeight,
  timelineHeight,
  timelineHeightKey,
  type DragKind,
} from "../../../assets/studio/video";
import { clip, everything, REC, withLanes, zoom } from "./fixtures";

const doc = withLanes(10_000, [
  [clip({ id: "a", startMs: 0, durationMs: 3000 }), clip({ id: "b", startMs: 5000, durationMs: 5000 })],
  [clip({ id: "up", startMs: 2000, durationMs: 2000 })],
]);

describe("derived values", () => {
  it.each([
    ["the largest clip end", doc, 10_000],
    ["the recording's length without clips", { ...newDocument(REC, 4200) }, 4200],
  ])("timeline end is %s", (_name, d, end) => {
    expect(timelineEnd(d)).toBe(end);
  });

  it.each([
    [0, 1000],
    [8000, 9000],
    [20_000, 22_000],
    [90_000, 95_000],
  ])("a timeline ending at %i shows %i", (end, view) => {
    expect(timelineViewLength({ lanes: [], durationMs: end })).toBe(view);
  });

  it.each([
    [1000, "a", 0],
    [2500, "up", 1],
    [3999, "up", 1],
    [4000, null, null],
    [5000, "b", 0],
    [10_000, null, null],
  ])("at %i the clip shown is %s", (t, id, lane) => {
    const at = clipAt(doc.lanes, t);
    expect(at ? [at.clip.id, at.laneIndex] : [null, null]).toEqual([id, lane]);
  });

  it.each([
    [1000, "b"],
    [2500, "b"],
    [4500, "b"],
    [6000, null],
  ])("after %i the next clip is %s", (t, id) => {
    expect(nextClip(doc.lanes, t)?.clip.id ?? null).toBe(id);
  });

  it("kept length, active zooms and track locks", () => {
    expect(keptLength({ trimStartMs: 500, trimEndMs: 300 })).toBe(0);
    const zooms = {
      zoomEnabled: true,
      trimStartMs: 2000,
      trimEndMs: 5000,
      zooms: [zoom("in", 1000, 2500), zoom("out", 0, 2000), zoom("late", 5000, 6000)],
    };
    expect(activeZooms(zooms).map((z) => z.id)).toEqual(["in"]);
    expect(activeZooms({ ...zooms, zoomEnabled: false })).toEqual([]);
    expect([trackLocked(doc, "audio"), trackLocked({ lockedTracks: { audio: false } }, "audio")]).toEqual([
      true,
      false,
    ]);
  });

  it.each([
    ["no bars", { top: 0, right: 0, bottom: 0, left: 0 }, true, { x: 0, y: 0, width: 1920, height: 1080 }],
    ["bars cut away", { top: 60, right: 0, bottom: 60, left: 10 }, true, { x: 10, y: 60, width: 1910, height: 960 }],
    ["bars kept", { top: 60, right: 0, bottom: 60, left: 0 }, false, { x: 0, y: 0, width: 1920, height: 1080 }],
    [
      "bars larger than the frame",
      { top: 2000, right: 0, bottom: 0, left: 0 },
      true,
      { x: 0, y: 2000, width: 1920, height: 1 },
    ],
  ])("content rectangle with %s", (_name, letterbox, letterboxEnabled, rect) => {
    expect(contentRect({ frameWidth: 1920, frameHeight: 1080, letterbox, letterboxEnabled })).toEqual(rect);
  });

  it("a clip covered by a higher lane is hidden; one partly covered is not", () => {
    const covered = withLanes(5000, [
      [clip({ id: "low", startMs: 1000, durationMs: 1000 })],
      [clip({ id: "high", startMs: 500, durationMs: 2000 })],
    ]);
    expect(clipHidden(covered.lanes, 0, covered.lanes[0].clips[0])).toBe(true);
    expect(clipHidden(doc.lanes, 0, doc.lanes[0].clips[0])).toBe(false);
  });

  const first = clip({ id: "1", startMs: 0, durationMs: 2000, offsetMs: 0, speed: 2 });
  it.each([
    ["touching in time and source", {}, true],
    ["within 1 ms", { startMs: 2000.5, offsetMs: 4000.8 }, true],
    ["another source", { sourceId: "src-1" }, false],
    ["a gap in time", { startMs: 2002 }, false],
    ["a jump in the source", { offsetMs: 4002 }, false],
    ["a fade at the joint", { fadeInMs: 100 }, false],
  ])("clips %s joined: %s", (_name, fields, joined) => {
    expect(clipsJoined(first, clip({ id: "2", startMs: 2000, durationMs: 1000, offsetMs: 4000, ...fields }))).toBe(
      joined,
    );
  });
});

describe("cuts and the playhead", () => {
  it("cut points are 0, the end and every clip edge once, in order", () => {
    expect(cutPoints(doc)).toEqual([0, 2000, 3000, 4000, 5000, 10_000]);
  });

  it.each([
    [3040, 2000, 4000],
    [3060, 3000, 4000],
    [0, 0, 2000],
    [9990, 5000, 10_000],
  ])("from %i the previous cut is %i and the next %i", (playhead, previous, next) => {
    expect([previousCut(doc, playhead), nextCut(doc, playhead)]).toEqual([previous, next]);
  });

  it.each([
    ["ArrowRight", {}, 4000, 5000],
    ["ArrowLeft", {}, 4000, 3000],
    ["ArrowRight", { shift: true }, 4000, 9000],
    ["ArrowRight", { shift: true }, 8000, 10_000],
    ["ArrowLeft", { shift: true }, 4000, 0],
    ["ArrowRight", { ctrl: true }, 4000, 5000],
    ["ArrowLeft", { ctrl: true }, 4000, 3000],
    ["Home", {}, 4000, 0],
    ["End", {}, 4000, 10_000],
    ["ArrowUp", { ctrl: true }, 4000, 0],
    ["ArrowDown", { ctrl: true }, 4000, 10_000],
    ["ArrowUp", {}, 4000, null],
    ["KeyS", {}, 4000, null],
  ])("%s %o from %i goes to %s", (key, mods, from, to) => {
    expect(movePlayhead(doc, from, key, mods)).toBe(to);
  });
});

describe("snapping", () => {
  const on = { alt: false, movedPx: 20 };
  it.each([
    ["the nearest target within 8 px wins", [1005], [1000, 1010, 2000], 1, on, -5, 1000],
    ["a tie goes to the first target found", [1005], [1010, 1000], 1, on, 5, 1010],
    ["the nearer of two dragged edges wins", [1003, 2001], [1000, 2000], 1, on, -1, 2000],
    ["nothing within 8 px", [1009], [1000], 1, on, 0, null],
    ["8 px reach more time when zoomed out", [1070], [1000], 0.1, on, -70, 1000],
    ["Alt turns it off", [1005], [1000], 1, { alt: true, movedPx: 20 }, 0, null],
    ["a drag under 8 px does not snap", [1005], [1000], 1, { alt: false, movedPx: 7 }, 0, null],
  ] as const)("%s", (_name, dragged, targets, pxPerMs, state, delta, guide) => {
    expect(snap(dragged, targets, pxPerMs, state)).toEqual({ deltaMs: delta, guideMs: guide });
  });

  it("targets leave out the items being dragged", () => {
    const all = snapTargets(everything(), 1234);
    const targets = snapTargets(everything(), 1234, new Set(["z1", "c1"]));
    expect(targets.slice(0, 5)).toEqual([1234, 0, 10_000, 0, 10_000]);
    expect(all.length - targets.length).toBe(4);
    expect(all.filter((t) => t === 1000).length - targets.filter((t) => t === 1000).length).toBe(1);
  });
});

describe("dragging items along the timeline", () => {
  // One item of every kind (see the fixture): clip c2 4000..10000, zoom z1 1000..3000, text t1 500..3500,
  // mark m1 1000..4000, shade s1 6000..8000, sound a1 1000..6000; the timeline ends at 10 s.
  const items: [DragKind, string, string][] = [
    ["clip", "c1", "selectedClipId"],
    ["zoom", "z1", "selectedZoomId"],
    ["text", "t1", "selectedOverlayId"],
    ["mark", "m1", "selectedAnnotationId"],
    ["shade", "s1", "selectedShadeId"],
    ["sound", "a1", "selectedAudioId"],
  ];
  const steps = (doc: VideoDocument, kind: DragKind, id: string, mode: "move" | "start" | "end", times: number[]) =>
    times.reduce((d, ms) => {
      const action = dragStep(d, kind, id, mode, ms);
      return action ? reduce(d, action) : d;
    }, doc);

  it.each(items)("a %s is selected by its own action", (kind, id, field) => {
    const selected = reduce(everything(), selectItem(kind, id));
    expect(selected[field as keyof VideoDocument]).toBe(id);
  });

  it.each(items)("a %s moved along follows the pointer, also back from where it was held at 0", (kind, id) => {
    const doc = everything();
    const before = itemSpan(doc, kind, id)!;
    const length = before.endMs - before.startMs;
    // Pulled far left it stops at 0; coming back, it is where the pointer says, not 0 plus the way back.
    const moved = steps(doc, kind, id, "move", [before.startMs - 300, -5000, 200]);
    expect(itemSpan(moved, kind, id)).toEqual({ startMs: 200, endMs: 200 + length });
  });

  it.each(items.filter(([kind]) => kind !== "clip"))(
    "a %s held at the timeline's end follows the pointer back",
    (kind, id) => {
      const doc = everything();
      const before = itemSpan(doc, kind, id)!;
      const length = before.endMs - before.startMs;
      const moved = steps(doc, kind, id, "move", [20_000, 1000]);
      expect(itemSpan(moved, kind, id)).toEqual({ startMs: 1000, endMs: 1000 + length });
    },
  );

  it.each(items)("a %s's edges are dragged through its own resize action", (kind, id) => {
    const doc = everything();
    const before = itemSpan(doc, kind, id)!;
    const start = steps(doc, kind, id, "start", [before.startMs + 100]);
    expect(itemSpan(start, kind, id)!.startMs).toBe(before.startMs + 100);
    expect(itemSpan(start, kind, id)!.endMs).toBe(before.endMs);
    const end = steps(doc, kind, id, "end", [before.endMs - 100]);
    expect(itemSpan(end, kind, id)).toEqual({ startMs: before.startMs, endMs: before.endMs - 100 });
  });

  it("sends nothing for a move that goes nowhere, an item that is gone or a time that is not one", () => {
    const doc = everything();
    expect(dragStep(doc, "zoom", "z1", "move", 1000)).toBeNull();
    expect(dragStep(doc, "zoom", "nope", "move", 1500)).toBeNull();
    expect(dragStep(doc, "sound", "a1", "end", Number.NaN)).toBeNull();
    expect(itemSpan(doc, "mark", "nope")).toBeNull();
  });

  // 0.1 px/ms: 8 pixels reach 80 ms. The item spans 1000..3000; a target stands at 4040.
  const targets = [0, 4040, 10_000];
  it.each([
    ["a move snaps its end to a target", "move", 110, false, 1040, { ms: 4040, snapped: true }],
    ["with Alt it goes where the pointer is", "move", 110, true, 1100, { ms: 2100, snapped: false }],
    ["an end edge snaps on its own", "end", 110, false, 1040, { ms: 4040, snapped: true }],
    ["a start edge far from targets stays", "start", 110, false, 1100, { ms: 2100, snapped: false }],
    ["under 8 pixels nothing snaps", "move", 7, false, 70, { ms: 1070, snapped: false }],
  ] as const)("%s", (_name, mode, movedPx, alt, deltaMs, guide) => {
    expect(dragTimes({ mode, startMs: 1000, endMs: 3000 }, movedPx, 0.1, targets, alt)).toEqual({ deltaMs, guide });
  });
});

describe("the ruler", () => {
  it.each([
    [10_000, 1100, 1000],
    [10_000, 500, 5000],
    [60_000, 550, 15_000],
    [1500, 1100, 200],
    [500, 1100, 100],
    [10 * 3_600_000, 110, 3_600_000],
  ])("%i ms over %i px steps by %i ms", (visible, width, step) => {
    expect(rulerStep(visible, width)).toBe(step);
  });

  it.each([
    [65_000, 1000, 1, "1:05"],
    [3_725_000, 60_000, 1, "1:02:05"],
    [1500, 500, 1, "0:01.5"],
    [10_000, 1000, 2, "0:05.0"],
    [10_000, 2000, 2, "0:05"],
    [10_000, 500, 0.25, "0:40"],
    [10_000, 200, 0.25, "0:40.0"],
    [59_999, 1000, 1, "1:00"],
  ])("%i ms at a %i ms step and speed %s reads %s", (ms, step, speed, label) => {
    expect(rulerLabel(ms, step, speed)).toBe(label);
  });

  it.each([0.25, 0.5, 1, 1.5, 2, 3, 4])("labels every major tick differently at project speed %s", (speed) => {
    for (const [visible, width] of [
      [16_500, 1400],
      [5000, 900],
      [66_000, 700],
    ]) {
      const labels = rulerTicks(visible, width, speed).flatMap((t) => (t.label ? [t.label] : []));
      expect(new Set(labels).size).toBe(labels.length);
    }
  });

  it("has four minor ticks between labels", () => {
    const ticks = rulerTicks(2000, 220);
    expect(ticks.filter((t) => t.major).map((t) => t.label)).toEqual(["0:00", "0:01", "0:02"]);
    expect(ticks).toHaveLength(11);
  });
});

describe("growing while dragging past the right edge", () => {
  it("grows at most 1.5 times a second, frames of at most 50 ms", () => {
    let length = 1;
    for (let frame = 0; frame < 20; frame++) length *= edgeGrowth(500, 50);
    expect(length).toBeCloseTo(1.5, 6);
    expect(edgeGrowth(120, 1000)).toBeCloseTo(edgeGrowth(120, 50), 9);
    expect(edgeGrowth(60, 50)).toBeCloseTo(Math.exp(Math.log(1.5) * 0.5 * 0.05), 9);
    expect(edgeGrowth(0, 50)).toBe(1);
    expect([edgeOvershoot(990, 1000), edgeOvershoot(980, 1000)]).toEqual([6, 0]);
  });
});

describe("the timeline's height", () => {
  it.each([
    [undefined, 260],
    ["300", 260],
    [50, 120],
    [900, 620],
    [333, 333],
  ])("stored %s reads as %i", (stored, height) => {
    expect(timelineHeight(stored)).toBe(height);
  });

  it("steps by 24 within its range under its own key", () => {
    expect([
      stepTimelineHeight(260, "ArrowUp"),
      stepTimelineHeight(130, "ArrowDown"),
      stepTimelineHeight(610, "ArrowUp"),
    ]).toEqual([284, 120, 620]);
    expect(timelineHeightKey("abc")).toBe("vestrolux_timeline_height_abc");
  });
});

describe("the stage in force", () => {
  const box = { x: 0.5, y: 0.5, width: 0.5, height: 0.5 };
  const staged = (
    clipStage: Record<string, unknown> | undefined,
    project: Record<string, unknown> | undefined = { screenBox: box, cameraBox: box, mode: "grid" },
  ) => ({
    ...withLanes(4000, [
      [
        clip({ id: "c", startMs: 0, durationMs: 2000, stage: clipStage }),
        clip({ id: "d", startMs: 2000, durationMs: 2000 }),
      ],
    ]),
    stage: project,
    hasWebcam: true,
  });

  it.each([
    ["a clip without its own stage takes the project's", undefined, { mode: "grid", screenBox: box, cameraBox: box }],
    [
      "a clip's own layout drops the project's boxes",
      { mode: "bubble" },
      { mode: "bubble", screenBox: undefined, cameraBox: undefined },
    ],
    [
      "a clip's boxes replace the project's",
      { screenBox: { ...box, x: 0.3 } },
      { mode: "grid", screenBox: { ...box, x: 0.3 }, cameraBox: box },
    ],
    [
      "split fields merge",
      { split: { cameraFirst: true } },
      { split: { orientation: "columns", cameraShare: 1 / 3, cameraFirst: true } },
    ],
    ["a hidden camera forces the screen on", { camera: false, screen: false }, { camera: false, screen: true }],
  ])("%s", (_name, clipStage, expected) => {
    const stage = effectiveStage(staged(clipStage), 1000);
    for (const [key, value] of Object.entries(expected)) expect(stage[key]).toEqual(value);
  });

  it.each([
    ["side by side in a split", undefined, true, true, { camera: true, screen: true, sideBySide: true }],
    ["no camera track", undefined, false, true, { camera: false, screen: true, sideBySide: false }],
    ["the bubble switched off", undefined, true, false, { camera: false, screen: true, sideBySide: false }],
    [
      "a clip that only hides the screen shows the camera alone",
      { screen: false },
      true,
      true,
      { camera: true, screen: false, sideBySide: false },
    ],
  ])("%s", (_name, clipStage, hasWebcam, enabled, shown) => {
    const doc = { ...staged(clipStage), hasWebcam, webcam: { ...staged(undefined).webcam, enabled } };
    expect(shownAt(doc, 1000)).toEqual(shown);
  });
});

describe("letting go of a drag", () => {
  const drag = (fields: Partial<Parameters<typeof releaseActions>[1]> = {}) => ({
    kind: "clip" as DragKind,
    id: "a",
    mode: "move" as const,
    moved: true,
    ...fields,
  });
  it.each([
    [
      "a clip moved onto another lane goes to it",
      drag(),
      "lane-2",
      [{ type: "MOVE_CLIP_TO_LANE", clipId: "a", laneId: "lane-2" }],
    ],
    [
      "a clip moved within its lane is committed there",
      drag(),
      "lane-base",
      [{ type: "COMMIT_CLIP_MOVE", clipId: "a" }],
    ],
    ["a clip let go off the lanes is committed where it is", drag(), null, [{ type: "COMMIT_CLIP_MOVE", clipId: "a" }]],
    [
      "a clip of the upper lane dropped on the base lane goes to it",
      drag({ id: "up" }),
      "lane-base",
      [{ type: "MOVE_CLIP_TO_LANE", clipId: "up", laneId: "lane-base" }],
    ],
    ["a press that never moved adds nothing", drag({ moved: false }), "lane-2", []],
    ["a trimmed edge adds nothing", drag({ mode: "end" }), "lane-2", []],
    ["a moved zoom adds nothing", drag({ kind: "zoom", id: "z" }), "lane-2", []],
  ] as const)("%s", (_name, held, lane, actions) => {
    expect(releaseActions(doc, held, lane)).toEqual(actions);
  });
});
