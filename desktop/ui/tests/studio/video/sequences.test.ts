// Long runs of edits chosen by a seeded generator: whatever the order, the document stays one the
// editor can show and export (clips inside their sources, one copy of each clip, in and out points
// inside the timeline, zooms and shades in order, sounds inside their files).
import { describe, expect, it } from "vitest";

import { allClips, clipSpeed, sourceLength, timelineEnd, type VideoDocument } from "../../../assets/model/document";
import {
  cancelGesture,
  dispatch,
  endGesture,
  newHistory,
  redo,
  undo,
  reduce,
  type Action,
} from "../../../assets/studio/video";
import { soundSpeed } from "../../../assets/model/records";
import { everything } from "./fixtures";

function generator(seed: number) {
  let state = seed >>> 0;
  const next = () => {
    state = (Math.imul(state, 1664525) + 1013904223) >>> 0;
    return state / 2 ** 32;
  };
  return {
    int: (max: number) => Math.floor(next() * max),
    pick: <T>(list: readonly T[]): T => list[Math.floor(next() * list.length)],
    ms: (max: number) => Math.round(next() * max),
  };
}

function randomAction(doc: VideoDocument, g: ReturnType<typeof generator>): Action {
  const clips = allClips(doc.lanes).map((c) => c.clip.id);
  const clipId = clips.length > 0 ? g.pick(clips) : "none";
  const end = Math.max(1000, timelineEnd(doc));
  const t = g.ms(end * 1.2);
  const zoomId = doc.zooms.length > 0 ? g.pick(doc.zooms).id : "none";
  const soundId = doc.audioClips.length > 0 ? g.pick(doc.audioClips).id : "none";
  const shadeId = doc.shades.length > 0 ? g.pick(doc.shades).id : "none";
  const laneId = g.pick(doc.lanes).id;
  const edge = g.pick(["start", "end"] as const);
  const actions: Action[] = [
    { type: "TRIM_CLIP", clipId, edge, ms: t },
    { type: "SPLIT_CLIP", clipId, atMs: t },
    { type: "RIPPLE_DELETE_CLIP", clipId },
    { type: "REMOVE_CLIP", clipId },
    { type: "SET_CLIP_SPEED", clipIds: [clipId], speed: g.pick([0.25, 0.5, 1, 1.5, 2, 4]) },
    { type: "MOVE_CLIP", clipId, deltaMs: g.ms(4000) - 2000 },
    { type: "COMMIT_CLIP_MOVE", clipId },
    { type: "MOVE_CLIP_TO_LANE", clipId, laneId },
    { type: "ADD_COLOR_CLIP", laneId, atMs: t },
    { type: "ADD_CLIP", laneId, sourceId: "rec1", atMs: t },
    { type: "TOGGLE_TRACK_LOCK", trackId: g.pick(["audio", "zoom", "shade", laneId]) },
    { type: "SET_TRIM_START", ms: t },
    { type: "SET_TRIM_END", ms: t },
    { type: "ADD_ZOOM", atMs: t },
    { type: "RESIZE_ZOOM", id: zoomId, edge, ms: t },
    { type: "SET_ZOOM_EASING", id: zoomId, edge: g.pick(["in", "out"] as const), ms: g.ms(3000) },
    { type: "MOVE_ZOOM", id: zoomId, deltaMs: g.ms(6000) - 3000 },
    { type: "ADD_SHADE", atMs: t },
    { type: "MOVE_SHADE", id: shadeId, deltaMs: g.ms(6000) - 3000 },
    { type: "RESIZE_SHADE", id: shadeId, edge, ms: t },
    { type: "RESIZE_AUDIO", id: soundId, edge, ms: t },
    { type: "MOVE_AUDIO", id: soundId, deltaMs: g.ms(6000) - 3000 },
    { type: "SPLIT_AUDIO", id: soundId, atMs: t },
    { type: "SET_SOUND_SYNC", id: soundId, ms: g.ms(1400) - 700 },
    { type: "ADD_LANE" },
    { type: "ADD_OVERLAY", atMs: t },
    { type: "RESIZE_OVERLAY", id: doc.overlays.length > 0 ? g.pick(doc.overlays).id : "none", edge, ms: t },
    {
      type: "MOVE_OVERLAY",
      id: doc.overlays.length > 0 ? g.pick(doc.overlays).id : "none",
      deltaMs: g.ms(6000) - 3000,
    },
    { type: "ADD_ANNOTATION", kind: g.pick(["box", "arrow", "step"]), atMs: t },
    { type: "RESIZE_ANNOTATION", id: doc.annotations.length > 0 ? g.pick(doc.annotations).id : "none", edge, ms: t },
    { type: "REMOVE_LANE", laneId },
    // A new probe of the file finds it as long or a little longer (a shorter file would leave cut clips
    // reaching past its end, which the player shows as its last frame).
    {
      type: "SET_DURATION",
      durationMs: Math.max(sourceLength(doc, "rec1"), g.pick([10_000, 10_040, 12_000])),
      frameWidth: 1920,
      frameHeight: 1080,
    },
  ];
  return g.pick(actions);
}

function expectShowable(doc: VideoDocument, context: string) {
  const end = timelineEnd(doc);
  if (end > 0) expect(doc.trimEndMs, context).toBeLessThanOrEqual(end + 1e-6);
  expect(doc.trimStartMs, context).toBeLessThanOrEqual(Math.max(0, doc.trimEndMs - 200) + 1e-6);
  const ids = allClips(doc.lanes).map((c) => c.clip.id);
  expect(new Set(ids).size, context).toBe(ids.length);
  for (const { clip } of allClips(doc.lanes)) {
    expect(clip.startMs, context).toBeGreaterThanOrEqual(0);
    expect(clip.offsetMs, context).toBeGreaterThanOrEqual(-1e-6);
    expect(clip.durationMs, context).toBeGreaterThanOrEqual(200 - 1e-6);
    const length = sourceLength(doc, clip.sourceId);
    if (length > 0) expect(clip.offsetMs + clip.durationMs * clipSpeed(clip), context).toBeLessThanOrEqual(length + 1);
  }
  for (const [at, z] of doc.zooms.entries()) {
    expect(z.startMs <= z.holdMs && z.holdMs <= z.releaseMs && z.releaseMs <= z.endMs, context).toBe(true);
    if (at > 0) expect(doc.zooms[at - 1].startMs, context).toBeLessThanOrEqual(z.startMs);
  }
  for (const [at, s] of doc.shades.entries()) {
    expect(s.endMs - s.startMs, context).toBeGreaterThanOrEqual(500);
    if (at > 0) expect(doc.shades[at - 1].endMs, context).toBeLessThanOrEqual(s.startMs);
  }
  for (const o of [...doc.overlays, ...doc.annotations]) {
    expect(o.startMs as number, context).toBeGreaterThanOrEqual(0);
    expect(o.endMs as number, context).toBeGreaterThan(o.startMs as number);
  }
  for (const s of doc.audioClips) {
    expect(s.offsetMs, context).toBeGreaterThanOrEqual(-1e-6);
    expect(s.offsetMs + s.durationMs * soundSpeed(s), context).toBeLessThanOrEqual(s.sourceDurationMs + 1);
  }
}

describe("long runs of edits", () => {
  it.each(Array.from({ length: 100 }, (_, seed) => [seed + 1]))("seed %i keeps the document showable", (seed) => {
    const g = generator(seed);
    let doc = everything();
    const done: string[] = [];
    for (let step = 0; step < 80; step++) {
      const action = randomAction(doc, g);
      done.push(JSON.stringify(action));
      doc = reduce(doc, action);
      expectShowable(doc, done.slice(-3).join(" → "));
    }
  });
});

describe("long runs of edits, undos and redos", () => {
  it.each(Array.from({ length: 30 }, (_, seed) => [seed + 1000]))("seed %i keeps the history in bounds", (seed) => {
    const g = generator(seed);
    let h = newHistory(everything());
    for (let step = 0; step < 150; step++) {
      const roll = g.int(10);
      if (roll === 0) h = undo(h);
      else if (roll === 1) h = redo(h);
      else if (roll === 2) h = endGesture(h);
      else if (roll === 3) h = cancelGesture(h);
      else h = dispatch(h, randomAction(h.present, g));
      expect(h.past.length).toBeLessThanOrEqual(50);
      expect(h.future.length).toBeLessThanOrEqual(50);
      expect([h.present.durationMs, h.present.frameWidth]).toEqual([h.present.sources.rec1.durationMs, 1920]);
      expectShowable(h.present, `step ${step}`);
    }
  });
});
