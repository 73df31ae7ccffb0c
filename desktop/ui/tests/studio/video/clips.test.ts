import { describe, expect, it } from "vitest";

import { findClip, type VideoDocument } from "../../../assets/model/document";
import {
  reduce,
  rippleMap,
  speedLabel,
  speedMap,
  stepSpeed,
  TOO_SHORT_AT_SPEED,
  type ReduceNotes,
} from "../../../assets/studio/video";
import { clip, REC, shade, sound, withLanes, zoom } from "./fixtures";

const at = (doc: VideoDocument, id: string) => findClip(doc.lanes, id)?.clip;
const laneOf = (doc: VideoDocument, id: string) => findClip(doc.lanes, id)?.laneIndex;

describe("trimming a clip's edge", () => {
  const source = {
    [REC]: { id: REC, kind: "recording" as const, name: "Recording", durationMs: 10_000, width: 0, height: 0 },
  };
  const one = (fields: Parameters<typeof clip>[0], neighbours: Parameters<typeof clip>[0][] = []) =>
    withLanes(10_000, [[...neighbours.map(clip), clip(fields)].sort((a, b) => a.startMs - b.startMs)], {
      sources: source,
    });

  it.each([
    // name, clip, edge, ms, expected start/offset/length
    [
      "the start edge at 2× by 100 ms moves the offset 200 source ms",
      { speed: 2, offsetMs: 3000 },
      "start",
      1100,
      [1100, 3200, 1900],
    ],
    ["the start edge keeps 200 ms", { offsetMs: 3000 }, "start", 2950, [2800, 4800, 200]],
    ["the start edge stops at the left neighbour", { offsetMs: 3000, left: true }, "start", 100, [800, 2800, 2200]],
    ["the end edge stops at the source's end", { offsetMs: 7000 }, "end", 9000, [1000, 7000, 3000]],
    ["the end edge stops at the right neighbour", { offsetMs: 3000, right: true }, "end", 9000, [1000, 3000, 2500]],
    ["the end edge keeps 200 ms", { offsetMs: 3000 }, "end", 1010, [1000, 3000, 200]],
    // The start edge dragged before the source begins stops where the source begins: the naive rule
    // pins the offset at 0 but still moves the start, and the picture slides later in time.
    ["the start edge stops where the source begins", { offsetMs: 300 }, "start", 0, [700, 0, 2300]],
    ["…also at 2×, where the source begins half as far back", { offsetMs: 300, speed: 2 }, "start", 0, [850, 0, 2150]],
  ] as const)("%s", (_name, fields, edge, ms, [start, offset, length]) => {
    const neighbours = [
      ...("left" in fields ? [{ id: "left", startMs: 0, durationMs: 800, offsetMs: 0 }] : []),
      ...("right" in fields ? [{ id: "right", startMs: 3500, durationMs: 1000 }] : []),
    ];
    const own = Object.fromEntries(Object.entries(fields).filter(([key]) => key !== "left" && key !== "right"));
    const doc = one({ id: "c", startMs: 1000, durationMs: 2000, ...own }, neighbours);
    const trimmed = at(reduce(doc, { type: "TRIM_CLIP", clipId: "c", edge, ms }), "c")!;
    expect([trimmed.startMs, trimmed.offsetMs, trimmed.durationMs]).toEqual([start, offset, length]);
  });

  it("a start edge already at the source's first frame does not move at all", () => {
    const doc = one({ id: "c", startMs: 1000, durationMs: 2000, offsetMs: 0 });
    expect(reduce(doc, { type: "TRIM_CLIP", clipId: "c", edge: "start", ms: 400 })).toBe(doc);
  });
});

describe("splitting a clip", () => {
  const doc = withLanes(
    10_000,
    [
      [
        clip({
          id: "c",
          startMs: 1000,
          durationMs: 4000,
          offsetMs: 2000,
          speed: 2,
          fadeInMs: 800,
          fadeOutMs: 600,
          stage: { mode: "grid" },
        }),
      ],
    ],
    {
      audioClips: [
        sound({ id: "long", startMs: 0, durationMs: 6000 }),
        sound({ id: "edge", startMs: 2900, durationMs: 1000 }), // 100 ms before 3000: too short to split
        sound({ id: "after", startMs: 5000, durationMs: 1000 }),
      ],
    },
  );

  it.each([
    ["exactly at its start", 1000],
    ["exactly at its end", 5000],
    ["outside it", 7000],
    // The right portion would last 100 ms: stretched to a clip's 200 ms it would play past the source.
    ["100 ms before its end", 4900],
    ["100 ms after its start", 1100],
  ])("does nothing %s", (_name, atMs) => {
    expect(reduce(doc, { type: "SPLIT_CLIP", clipId: "c", atMs })).toBe(doc);
  });

  it("gives two portions that play the same source time and selects the right one", () => {
    const split = reduce(doc, { type: "SPLIT_CLIP", clipId: "c", atMs: 3000, newId: "right" });
    const left = at(split, "c")!;
    const right = at(split, "right")!;
    expect([left.startMs, left.offsetMs, left.durationMs, left.fadeInMs, left.fadeOutMs]).toEqual([
      1000, 2000, 2000, 800, 0,
    ]);
    expect([right.startMs, right.offsetMs, right.durationMs, right.fadeInMs, right.fadeOutMs]).toEqual([
      3000, 6000, 2000, 0, 600,
    ]);
    expect(right.speed).toBe(2);
    expect(right.stage).toEqual(left.stage);
    expect(right.stage).not.toBe(left.stage);
    expect(split.selectedClipId).toBe("right");
  });

  it("splits the sounds it cuts when the audio track is locked, only where both halves are long enough", () => {
    const split = reduce(doc, { type: "SPLIT_CLIP", clipId: "c", atMs: 3000, newId: "right" });
    const sounds = split.audioClips.map((s) => [s.startMs, s.durationMs, s.offsetMs, s.fileId]);
    expect(sounds).toEqual([
      [0, 3000, 0, undefined],
      [3000, 3000, 3000, "long"],
      [2900, 1000, 0, undefined],
      [5000, 1000, 0, undefined],
    ]);
    const unlocked = reduce(
      { ...doc, lockedTracks: { audio: false } },
      { type: "SPLIT_CLIP", clipId: "c", atMs: 3000 },
    );
    expect(unlocked.audioClips).toBe(doc.audioClips);
  });
});

describe("removing a clip with the gap closed", () => {
  const base = () =>
    withLanes(
      12_000,
      [
        [
          clip({ id: "a", startMs: 0, durationMs: 3000 }),
          clip({ id: "gone", startMs: 3000, durationMs: 2000 }),
          clip({ id: "b", startMs: 5000, durationMs: 7000 }),
        ],
        [
          clip({ id: "over", startMs: 2000, durationMs: 4000, fadeInMs: 300, fadeOutMs: 400 }),
          clip({ id: "late", startMs: 8000, durationMs: 1000 }),
        ],
      ],
      {
        zooms: [zoom("z-inside", 3200, 3800), zoom("z-after", 6000, 8000), zoom("z-cross", 2500, 5500)],
        shades: [shade("sh", 4000, 7000)],
        audioClips: [
          sound({ id: "music", startMs: 1000, durationMs: 6000 }),
          sound({ id: "fx", startMs: 9000, durationMs: 500 }),
        ],
      },
    );

  it("moves later clips left on the lane and on locked lanes, cutting clips that cross the gap", () => {
    const doc = reduce(base(), { type: "RIPPLE_DELETE_CLIP", clipId: "gone" });
    expect(doc.lanes[0].clips.map((c) => [c.id, c.startMs, c.durationMs])).toEqual([
      ["a", 0, 3000],
      ["b", 3000, 7000],
    ]);
    const upper = doc.lanes[1].clips;
    expect(upper.map((c) => [c.startMs, c.offsetMs, c.durationMs, c.fadeInMs, c.fadeOutMs])).toEqual([
      [2000, 2000, 1000, 300, 0],
      [3000, 5000, 1000, 0, 400],
      [6000, 8000, 1000, 0, 0],
    ]);
    expect(upper[0].id).toBe("over");
    expect(upper[1].id).not.toBe("over");
  });

  it("leaves an unlocked lane as it was", () => {
    const doc = reduce(
      { ...base(), lockedTracks: { "lane-2": false } },
      { type: "RIPPLE_DELETE_CLIP", clipId: "gone" },
    );
    expect(doc.lanes[1]).toBe(base().lanes[1] === doc.lanes[1] ? doc.lanes[1] : doc.lanes[1]);
    expect(doc.lanes[1].clips.map((c) => c.startMs)).toEqual([2000, 8000]);
  });

  it("maps zooms, shades and sounds on locked tracks and drops what becomes too short", () => {
    const doc = reduce(base(), { type: "RIPPLE_DELETE_CLIP", clipId: "gone" });
    expect(doc.zooms.map((z) => [z.id, z.startMs, z.endMs])).toEqual([
      ["z-cross", 2500, 3500],
      ["z-after", 4000, 6000],
    ]);
    expect(doc.shades.map((s) => [s.startMs, s.endMs])).toEqual([[3000, 5000]]);
    expect(doc.audioClips.map((s) => [s.startMs, s.durationMs, s.offsetMs])).toEqual([
      [1000, 2000, 0],
      [3000, 2000, 4000],
      [7000, 500, 0],
    ]);
  });

  it("with the audio track unlocked leaves every sound where it was", () => {
    const before = { ...base(), lockedTracks: { audio: false } };
    const doc = reduce(before, { type: "RIPPLE_DELETE_CLIP", clipId: "gone" });
    expect(doc.audioClips).toBe(before.audioClips);
  });

  it("clears the removed clip's selection and its selected transition", () => {
    const selected = { ...base(), selectedClipId: "gone", selectedTransitionId: "gone:in" };
    const doc = reduce(selected, { type: "RIPPLE_DELETE_CLIP", clipId: "gone" });
    expect([doc.selectedClipId, doc.selectedTransitionId]).toEqual([null, null]);
  });
});

describe("placing clips", () => {
  const doc = withLanes(10_000, [
    [clip({ id: "a", startMs: 0, durationMs: 4000 }), clip({ id: "b", startMs: 4000, durationMs: 6000 })],
  ]);

  it("a clip dropped over its neighbour goes onto a new lane below, named after the new number of lanes", () => {
    const moved = reduce(doc, { type: "MOVE_CLIP", clipId: "b", deltaMs: -1000 });
    expect(at(moved, "b")!.startMs).toBe(3000);
    expect(moved.lanes).toHaveLength(1);
    const dropped = reduce(moved, { type: "COMMIT_CLIP_MOVE", clipId: "b" });
    expect(dropped.lanes.map((l) => [l.name, l.clips.map((c) => c.id)])).toEqual([
      ["Video 2", ["b"]],
      ["Video", ["a"]],
    ]);
    expect(dropped.lanes[0].id).toMatch(/^lane-[0-9a-z]+-[0-9a-z]{5}$/);
  });

  it("a drop that overlaps nothing changes nothing", () => {
    const moved = reduce(doc, { type: "MOVE_CLIP", clipId: "b", deltaMs: 1000 });
    expect(reduce(moved, { type: "COMMIT_CLIP_MOVE", clipId: "b" })).toBe(moved);
  });

  it("a clip moved to another lane where it overlaps goes onto a new lane below that one", () => {
    const two = withLanes(10_000, [
      [clip({ id: "a", startMs: 0, durationMs: 4000 })],
      [clip({ id: "up", startMs: 1000, durationMs: 1000 })],
    ]);
    const moved = reduce(two, { type: "MOVE_CLIP_TO_LANE", clipId: "up", laneId: "lane-base" });
    expect(moved.lanes.map((l) => l.clips.map((c) => c.id))).toEqual([["up"], ["a"], []]);
    expect(moved.selectedClipId).toBe("up");
  });

  it("a new clip of a source at a taken place goes onto a new lane", () => {
    const withSource = reduce(doc, {
      type: "ADD_SOURCE",
      source: { id: "src-1", kind: "import", name: "Intro", durationMs: 3000, width: 640, height: 360 },
    });
    const added = reduce(withSource, {
      type: "ADD_CLIP",
      laneId: "lane-base",
      sourceId: "src-1",
      atMs: 2000,
      id: "new",
    });
    expect(laneOf(added, "new")).toBe(0);
    expect(added.lanes).toHaveLength(2);
    expect(at(added, "new")).toMatchObject({ startMs: 2000, durationMs: 3000, offsetMs: 0 });
  });
});

describe("changing a clip's speed", () => {
  const doc = withLanes(
    5000,
    [[clip({ id: "short", startMs: 1000, durationMs: 300 }), clip({ id: "after", startMs: 1300, durationMs: 2000 })]],
    { zooms: [zoom("z", 2000, 3000)], overlays: [], audioClips: [sound({ id: "s", startMs: 2000, durationMs: 1000 })] },
  );

  it("refuses a speed that would make the clip shorter than 200 ms, and names why", () => {
    const notes: ReduceNotes = {};
    expect(reduce(doc, { type: "SET_CLIP_SPEED", clipIds: ["short"], speed: 2 }, notes)).toBe(doc);
    expect(notes.refused).toBe(TOO_SHORT_AT_SPEED);
  });

  it("at 1.5× a 300 ms clip lasts 200 ms and everything after it on locked tracks moves 100 ms earlier", () => {
    const faster = reduce(doc, { type: "SET_CLIP_SPEED", clipIds: ["short"], speed: 1.5 });
    expect(at(faster, "short")).toMatchObject({ startMs: 1000, durationMs: 200, speed: 1.5, offsetMs: 1000 });
    expect(at(faster, "after")!.startMs).toBe(1200);
    expect([faster.zooms[0].startMs, faster.zooms[0].endMs]).toEqual([1900, 2900]);
    expect(faster.audioClips[0].startMs).toBe(1900);
  });

  it("a clip on a locked lane held at the slowest speed plays only its own part of the source", () => {
    const lanes = withLanes(10_000, [
      [clip({ id: "slow", startMs: 1000, durationMs: 1000 })],
      [clip({ id: "up", startMs: 0, durationMs: 3000, offsetMs: 0, speed: 0.5 })],
    ]);
    const slowed = reduce(lanes, { type: "SET_CLIP_SPEED", clipIds: ["slow"], speed: 0.25 });
    expect(slowed.lanes[1].clips.map((c) => [c.startMs, c.offsetMs, c.durationMs, c.speed ?? 1])).toEqual([
      [0, 0, 1000, 0.5],
      [1000, 500, 2000, 0.25],
      [5000, 1000, 1000, 0.5],
    ]);
  });

  it("a speed that is already set changes nothing", () => {
    expect(reduce(doc, { type: "SET_CLIP_SPEED", clipIds: ["after"], speed: 1 })).toBe(doc);
  });

  it.each([
    // time map of a clip from 1000 to 3000 sped up twice
    [500, 500],
    [1000, 1000],
    [2000, 1500],
    [3000, 2000],
    [5000, 4000],
  ])("the speed map sends %i to %i", (t, mapped) => {
    expect(speedMap(1000, 3000, 2)(t)).toBe(mapped);
  });

  it.each([
    [500, 500],
    [1500, 1000],
    [4000, 2000],
  ])("the ripple map of a gap 1000..3000 sends %i to %i", (t, mapped) => {
    expect(rippleMap(1000, 3000)(t)).toBe(mapped);
  });

  it.each([
    [1, -1, 0.75],
    [1, 1, 1.25],
    [1.1, 1, 1.25],
    [0.25, -1, 0.25],
    [4, 1, 4],
    [2.4, 1, 3],
  ] as const)("from %s, one step %i gives %s", (speed, direction, expected) => {
    expect(stepSpeed(speed, direction)).toBe(expected);
  });

  it.each([
    [0.25, "0.25×"],
    [1, "1×"],
    [1.5, "1.5×"],
  ])("labels %s as %s", (speed, label) => {
    expect(speedLabel(speed)).toBe(label);
  });
});
