import { describe, expect, it } from "vitest";

import { findClip, newDocument, timelineEnd, type VideoDocument } from "../../../assets/model/document";
import { loadStored, storedForm } from "../../../assets/model/stored";
import { reduce, type Action, type ActionType } from "../../../assets/studio/video";
import { clip, everything, recording, REC, shade, sound, withLanes, zoom } from "./fixtures";

const NOPE = "no-such-id";

// Every action that names something, naming something that is not there.
const UNKNOWN: Action[] = [
  { type: "UPDATE_ZOOM", id: NOPE, changes: { scale: 3 } },
  { type: "MOVE_ZOOM", id: NOPE, deltaMs: 100 },
  { type: "RESIZE_ZOOM", id: NOPE, edge: "start", ms: 10 },
  { type: "SET_ZOOM_EASING", id: NOPE, edge: "in", ms: 100 },
  { type: "DELETE_ZOOM", id: NOPE },
  { type: "SELECT_ZOOM", id: NOPE },
  { type: "EDIT_ZOOM_AREA", id: NOPE },
  { type: "UPDATE_OVERLAY", id: NOPE, changes: { text: "x" } },
  { type: "MOVE_OVERLAY", id: NOPE, deltaMs: 100 },
  { type: "RESIZE_OVERLAY", id: NOPE, edge: "end", ms: 100 },
  { type: "DELETE_OVERLAY", id: NOPE },
  { type: "SELECT_OVERLAY", id: NOPE },
  { type: "UPDATE_ANNOTATION", id: NOPE, changes: { color: "#000000" } },
  { type: "MOVE_ANNOTATION", id: NOPE, deltaMs: 100 },
  { type: "RESIZE_ANNOTATION", id: NOPE, edge: "end", ms: 100 },
  { type: "DELETE_ANNOTATION", id: NOPE },
  { type: "SELECT_ANNOTATION", id: NOPE },
  { type: "DUPLICATE_ANNOTATION", id: NOPE },
  { type: "ARRANGE_ANNOTATION", id: NOPE, to: "front" },
  { type: "UPDATE_AUDIO", id: NOPE, changes: { volume: 0.1 } },
  { type: "SET_SOUND_SYNC", id: NOPE, ms: 100 },
  { type: "MOVE_AUDIO", id: NOPE, deltaMs: 100 },
  { type: "RESIZE_AUDIO", id: NOPE, edge: "end", ms: 100 },
  { type: "DELETE_AUDIO", id: NOPE },
  { type: "SELECT_AUDIO", id: NOPE },
  { type: "SPLIT_AUDIO", id: NOPE, atMs: 2000 },
  { type: "TOGGLE_TRACK_LOCK", trackId: NOPE },
  { type: "MOVE_LANE", laneId: NOPE, direction: "up" },
  { type: "REORDER_LANE", laneId: NOPE, targetIndex: 0 },
  { type: "REMOVE_LANE", laneId: NOPE },
  { type: "ADD_CLIP", laneId: NOPE, sourceId: REC, atMs: 0 },
  { type: "ADD_CLIP", laneId: "lane-base", sourceId: NOPE, atMs: 0 },
  { type: "ADD_COLOR_CLIP", laneId: NOPE, atMs: 0 },
  { type: "UPDATE_CLIP", clipId: NOPE, changes: { muted: true } },
  { type: "MOVE_CLIP", clipId: NOPE, deltaMs: 100 },
  { type: "COMMIT_CLIP_MOVE", clipId: NOPE },
  { type: "MOVE_CLIP_TO_LANE", clipId: NOPE, laneId: "lane-base" },
  { type: "MOVE_CLIP_TO_LANE", clipId: "c1", laneId: NOPE },
  { type: "TRIM_CLIP", clipId: NOPE, edge: "end", ms: 100 },
  { type: "REMOVE_CLIP", clipId: NOPE },
  { type: "SPLIT_CLIP", clipId: NOPE, atMs: 2000 },
  { type: "SET_CLIP_SPEED", clipIds: [NOPE], speed: 2 },
  { type: "RIPPLE_DELETE_CLIP", clipId: NOPE },
  { type: "SELECT_CLIP", clipId: NOPE },
  { type: "SELECT_TRANSITION", id: `${NOPE}:in` },
  { type: "DELETE_TRANSITION", id: `${NOPE}:out` },
  { type: "RESIZE_TRANSITION", id: `${NOPE}:in`, durationMs: 500 },
  { type: "MOVE_SHADE", id: NOPE, deltaMs: 100 },
  { type: "RESIZE_SHADE", id: NOPE, edge: "end", ms: 100 },
  { type: "UPDATE_SHADE", id: NOPE, changes: { strength: 10 } },
  { type: "DELETE_SHADE", id: NOPE },
  { type: "SELECT_SHADE", id: NOPE },
];

describe("an action naming an id that does not exist", () => {
  const doc = everything();
  it.each(UNKNOWN.map((a) => [a.type, a] as const))("%s answers the very same document", (_type, action) => {
    expect(reduce(doc, action)).toBe(doc);
  });
});

// One valid action of every type, on the document with one of everything.
const VALID: Record<ActionType, Action> = {
  LOAD: { type: "LOAD", state: withLanes(6000, [[clip({ id: "x", startMs: 0, durationMs: 6000 })]]) },
  SET_DURATION: { type: "SET_DURATION", durationMs: 12_000, frameWidth: 1280, frameHeight: 720 },
  SET_TRIM_START: { type: "SET_TRIM_START", ms: 1000 },
  SET_TRIM_END: { type: "SET_TRIM_END", ms: 8000 },
  RESET_TRIM: { type: "RESET_TRIM" },
  SET_ZOOMS: { type: "SET_ZOOMS", zooms: [zoom("g", 100, 900)], generated: true },
  TOGGLE_ZOOM: { type: "TOGGLE_ZOOM", enabled: false },
  ADD_ZOOM: { type: "ADD_ZOOM", atMs: 5000 },
  UPDATE_ZOOM: { type: "UPDATE_ZOOM", id: "z1", changes: { scale: 3 } },
  MOVE_ZOOM: { type: "MOVE_ZOOM", id: "z1", deltaMs: 500 },
  RESIZE_ZOOM: { type: "RESIZE_ZOOM", id: "z1", edge: "end", ms: 4000 },
  SET_ZOOM_EASING: { type: "SET_ZOOM_EASING", id: "z1", edge: "in", ms: 500 },
  DELETE_ZOOM: { type: "DELETE_ZOOM", id: "z1" },
  SELECT_ZOOM: { type: "SELECT_ZOOM", id: "z1" },
  EDIT_ZOOM_AREA: { type: "EDIT_ZOOM_AREA", id: "z1" },
  ADD_OVERLAY: { type: "ADD_OVERLAY", atMs: 2000 },
  ADD_IMAGE_OVERLAY: { type: "ADD_IMAGE_OVERLAY", id: "pic", name: "Logo", image: { width: 0.2, aspect: 2 }, atMs: 0 },
  UPDATE_OVERLAY: { type: "UPDATE_OVERLAY", id: "t1", changes: { text: "Bye" } },
  MOVE_OVERLAY: { type: "MOVE_OVERLAY", id: "t1", deltaMs: 1000 },
  RESIZE_OVERLAY: { type: "RESIZE_OVERLAY", id: "t1", edge: "end", ms: 5000 },
  DELETE_OVERLAY: { type: "DELETE_OVERLAY", id: "t1" },
  SELECT_OVERLAY: { type: "SELECT_OVERLAY", id: "t1" },
  ADD_ANNOTATIONS: { type: "ADD_ANNOTATIONS", annotations: [{ id: "live-1-0", kind: "pen", startMs: 0, endMs: 900 }] },
  ADD_ANNOTATION: { type: "ADD_ANNOTATION", kind: "arrow", atMs: 2000 },
  UPDATE_ANNOTATION: { type: "UPDATE_ANNOTATION", id: "m1", changes: { color: "#00ff00" } },
  MOVE_ANNOTATION: { type: "MOVE_ANNOTATION", id: "m1", deltaMs: 1000 },
  RESIZE_ANNOTATION: { type: "RESIZE_ANNOTATION", id: "m1", edge: "end", ms: 6000 },
  DELETE_ANNOTATION: { type: "DELETE_ANNOTATION", id: "m1" },
  SELECT_ANNOTATION: { type: "SELECT_ANNOTATION", id: "m1" },
  DUPLICATE_ANNOTATION: { type: "DUPLICATE_ANNOTATION", id: "m1" },
  ARRANGE_ANNOTATION: { type: "ARRANGE_ANNOTATION", id: "m1", to: "back" },
  SELECT_WATERMARK: { type: "SELECT_WATERMARK", selected: true },
  ADD_EVENT_AUDIO: {
    type: "ADD_EVENT_AUDIO",
    clips: [
      sound({
        id: "event-click-0-100",
        startMs: 100,
        durationMs: 45,
        sourceDurationMs: 45,
        generatedSound: { kind: "click", preset: "softClick" },
      }),
    ],
  },
  ADD_AUDIO: { type: "ADD_AUDIO", clip: sound({ id: "audio-new", startMs: 0, durationMs: 2000 }) },
  VOICE_OVER_KEEP: {
    type: "VOICE_OVER_KEEP",
    clip: sound({ id: "audio-take", startMs: 0, durationMs: 2000, voiceOver: true }),
    replacesId: "v1",
  },
  UPDATE_AUDIO: { type: "UPDATE_AUDIO", id: "a1", changes: { volume: 0.2 } },
  SET_SOUND_SYNC: { type: "SET_SOUND_SYNC", id: "v1", ms: 200 },
  MOVE_AUDIO: { type: "MOVE_AUDIO", id: "a1", deltaMs: 1000 },
  RESIZE_AUDIO: { type: "RESIZE_AUDIO", id: "a1", edge: "end", ms: 4000 },
  DELETE_AUDIO: { type: "DELETE_AUDIO", id: "a1" },
  SELECT_AUDIO: { type: "SELECT_AUDIO", id: "a1" },
  SPLIT_AUDIO: { type: "SPLIT_AUDIO", id: "a1", atMs: 3000 },
  SET_RECORDING_VOLUME: { type: "SET_RECORDING_VOLUME", volume: 2 },
  SET_INPUT_SOUNDS: { type: "SET_INPUT_SOUNDS", changes: { key: true } },
  SET_INPUT_SOUND_VOLUME: { type: "SET_INPUT_SOUND_VOLUME", volume: 0.3 },
  SET_RECORDING_MUTED: { type: "SET_RECORDING_MUTED", muted: true },
  SET_CAPTIONS: { type: "SET_CAPTIONS", changes: { enabled: true } },
  SET_CAPTION_COLOR: { type: "SET_CAPTION_COLOR", key: "textColor", color: "#FFEE00" },
  SET_VOICE_LEVEL: { type: "SET_VOICE_LEVEL", gain: 2 },
  SET_STAGE: { type: "SET_STAGE", changes: { mode: "grid" } },
  TOGGLE_TRACK_LOCK: { type: "TOGGLE_TRACK_LOCK", trackId: "audio" },
  UPDATE_STYLE: { type: "UPDATE_STYLE", changes: { paddingAll: 10 } },
  TOGGLE_STYLE: { type: "TOGGLE_STYLE", enabled: true },
  AGENT_STEPS: {
    type: "AGENT_STEPS",
    steps: [
      { type: "SPLIT_CLIP", clipId: "c2", atMs: 6000 },
      { type: "RIPPLE_DELETE_CLIP", clipId: "c1" },
    ],
  },
  ADD_LANE: { type: "ADD_LANE" },
  MOVE_LANE: { type: "MOVE_LANE", laneId: "lane-base", direction: "up" },
  REORDER_LANE: { type: "REORDER_LANE", laneId: "lane-2", targetIndex: 0 },
  REMOVE_LANE: { type: "REMOVE_LANE", laneId: "lane-2" },
  UPDATE_CURSOR: { type: "UPDATE_CURSOR", changes: { enabled: true } },
  UPDATE_CLICK_INDICATORS: { type: "UPDATE_CLICK_INDICATORS", changes: { size: 0.1 } },
  ADD_SOURCE: {
    type: "ADD_SOURCE",
    source: { id: "src-a", kind: "import", name: "Clip", durationMs: 4000, width: 640, height: 480 },
  },
  ADD_CLIP: { type: "ADD_CLIP", laneId: "lane-base", sourceId: REC, atMs: 11_000 },
  ADD_COLOR_CLIP: { type: "ADD_COLOR_CLIP", laneId: "lane-2", atMs: 12_000 },
  UPDATE_CLIP: { type: "UPDATE_CLIP", clipId: "c1", changes: { volume: 2 } },
  MOVE_CLIP: { type: "MOVE_CLIP", clipId: "c2", deltaMs: 2000 },
  COMMIT_CLIP_MOVE: { type: "COMMIT_CLIP_MOVE", clipId: "c2" },
  MOVE_CLIP_TO_LANE: { type: "MOVE_CLIP_TO_LANE", clipId: "c3", laneId: "lane-base" },
  TRIM_CLIP: { type: "TRIM_CLIP", clipId: "c2", edge: "end", ms: 8000 },
  REMOVE_CLIP: { type: "REMOVE_CLIP", clipId: "c2" },
  SPLIT_CLIP: { type: "SPLIT_CLIP", clipId: "c2", atMs: 7000 },
  SET_CLIP_SPEED: { type: "SET_CLIP_SPEED", clipIds: ["c2"], speed: 2 },
  SET_PROJECT_SPEED: { type: "SET_PROJECT_SPEED", speed: 2 },
  RIPPLE_DELETE_CLIP: { type: "RIPPLE_DELETE_CLIP", clipId: "c2" },
  SELECT_CLIP: { type: "SELECT_CLIP", clipId: "c1" },
  SELECT_TRANSITION: { type: "SELECT_TRANSITION", id: "c1:in" },
  DELETE_TRANSITION: { type: "DELETE_TRANSITION", id: "c1:in" },
  RESIZE_TRANSITION: { type: "RESIZE_TRANSITION", id: "c1:out", durationMs: 500 },
  SET_LETTERBOX: { type: "SET_LETTERBOX", bars: { top: 10, right: 0, bottom: 10, left: 0 }, defaultEnabled: false },
  TOGGLE_LETTERBOX: { type: "TOGGLE_LETTERBOX", enabled: false },
  SET_HAS_WEBCAM: { type: "SET_HAS_WEBCAM", hasWebcam: true },
  SET_WEBCAM_MOVES: { type: "SET_WEBCAM_MOVES", enabled: false },
  UPDATE_WEBCAM: { type: "UPDATE_WEBCAM", changes: { size: 0.3 } },
  SET_WEBCAM_SYNC: { type: "SET_WEBCAM_SYNC", ms: 120.4 },
  ADD_SHADE: { type: "ADD_SHADE", atMs: 1000 },
  MOVE_SHADE: { type: "MOVE_SHADE", id: "s1", deltaMs: 500 },
  RESIZE_SHADE: { type: "RESIZE_SHADE", id: "s1", edge: "end", ms: 9000 },
  UPDATE_SHADE: { type: "UPDATE_SHADE", id: "s1", changes: { sides: ["left", "top"] } },
  DELETE_SHADE: { type: "DELETE_SHADE", id: "s1" },
  SET_SHADES: { type: "SET_SHADES", shades: [shade("n", 0, 1000)] },
  SELECT_SHADE: { type: "SELECT_SHADE", id: "s1" },
  CLEAR_SELECTION: { type: "CLEAR_SELECTION" },
};

// Changes that set the in or out point themselves; the rule then starts from what they set.
const SETS_TRIM = new Set<ActionType>(["SET_TRIM_START", "SET_TRIM_END", "RESET_TRIM", "LOAD", "SET_DURATION"]);

/** The in and out points after an action, checked against the timeline's end before and after it. */
function expectTrimRule(before: VideoDocument, after: VideoDocument, type: ActionType) {
  const e0 = timelineEnd(before);
  const e1 = timelineEnd(after);
  if (e1 > 0) expect(after.trimEndMs).toBeLessThanOrEqual(e1);
  expect(after.trimStartMs).toBeLessThanOrEqual(Math.max(0, after.trimEndMs - 200));
  if (!SETS_TRIM.has(type) && e1 !== e0 && e1 > 0) {
    expect(after.trimEndMs).toBe(before.trimEndMs >= e0 ? e1 : Math.min(before.trimEndMs, e1));
  }
}

describe("the in and out points follow the timeline's end", () => {
  const starts: [string, VideoDocument][] = [
    ["out point at the end", everything()],
    ["out point before the end", { ...everything(), trimStartMs: 3000, trimEndMs: 5000 }],
  ];
  describe.each(starts)("with the %s", (_name, doc) => {
    it.each(Object.values(VALID).map((a) => [a.type, a] as const))("after %s", (type, action) => {
      expectTrimRule(doc, reduce(doc, action), type);
    });
  });

  it("after each step of a batch, and the batch gives what the steps give one by one", () => {
    const steps: Action[] = [
      { type: "SET_TRIM_END", ms: 9000 },
      { type: "TRIM_CLIP", clipId: "c2", edge: "end", ms: 7000 },
      { type: "ADD_COLOR_CLIP", laneId: "lane-2", atMs: 11_000, id: "col" },
      { type: "SET_CLIP_SPEED", clipIds: ["c2"], speed: 0.5 },
      { type: "RIPPLE_DELETE_CLIP", clipId: "col" },
      { type: "REMOVE_CLIP", clipId: "c2" },
      { type: "SPLIT_CLIP", clipId: "c1", atMs: 1000, newId: "c1b" },
    ];
    let current = { ...everything(), trimStartMs: 500 };
    const start = current;
    for (const step of steps) {
      const next = reduce(current, step);
      expectTrimRule(current, next, step.type);
      current = next;
    }
    const batched = reduce(start, { type: "AGENT_STEPS", steps });
    expect(storedForm(batched)).toEqual(storedForm(current));
  });

  it("a shorter timeline pulls the out point back", () => {
    const doc = reduce(everything(), { type: "TRIM_CLIP", clipId: "c2", edge: "end", ms: 7000 });
    expect([timelineEnd(doc), doc.trimEndMs]).toEqual([7000, 7000]);
    const kept = reduce(
      { ...everything(), trimEndMs: 9000 },
      { type: "TRIM_CLIP", clipId: "c2", edge: "end", ms: 8500 },
    );
    expect(kept.trimEndMs).toBe(8500);
  });
});

describe("a batch from outside", () => {
  it("skips steps that are not actions, and a load without lanes", () => {
    const doc = everything();
    const steps = [null, 7, { type: "LOAD", state: {} }, { type: "NO_SUCH_ACTION" }] as unknown as Action[];
    expect(reduce(doc, { type: "AGENT_STEPS", steps })).toBe(doc);
    expect(reduce(doc, { type: "AGENT_STEPS", steps: "x" as unknown as Action[] })).toBe(doc);
  });
});

describe("every valid action changes the document", () => {
  const doc = { ...everything(), selectedZoomId: "z1" };
  // Already so on this document: no overlap to settle, the zoom already selected, the in and out points
  // already at 0 and the end, one mark only, and no fade on the first clip's start.
  const noChange = new Set<ActionType>([
    "COMMIT_CLIP_MOVE",
    "SELECT_ZOOM",
    "RESET_TRIM",
    "ARRANGE_ANNOTATION",
    "DELETE_TRANSITION",
  ]);
  it.each(
    Object.values(VALID)
      .filter((a) => !noChange.has(a.type))
      .map((a) => [a.type, a] as const),
  )("%s", (_type, action) => {
    expect(reduce(doc, action)).not.toBe(doc);
  });
  it("and repeating a setting answers the same document", () => {
    const once = reduce(doc, VALID.SET_RECORDING_VOLUME);
    expect(reduce(once, VALID.SET_RECORDING_VOLUME)).toBe(once);
    const muted = reduce(doc, VALID.SET_RECORDING_MUTED);
    expect(reduce(muted, VALID.SET_RECORDING_MUTED)).toBe(muted);
  });
});

describe("the recording's length", () => {
  it("a new length stretches an untouched whole-recording clip but leaves a trimmed one", () => {
    const whole = recording(10_000);
    expect(findClip(reduce(whole, VALID.SET_DURATION).lanes, `clip-${REC}`)!.clip.durationMs).toBe(12_000);
    const trimmed = reduce(whole, { type: "TRIM_CLIP", clipId: `clip-${REC}`, edge: "end", ms: 8000 });
    expect(findClip(reduce(trimmed, VALID.SET_DURATION).lanes, `clip-${REC}`)!.clip.durationMs).toBe(8000);
  });

  it("a stored project whose length was known stretches the same way on opening", () => {
    const reopened = loadStored(storedForm(recording(10_000)), REC);
    const opened = reduce(reopened, { type: "SET_DURATION", durationMs: 10_500, frameWidth: 1920, frameHeight: 1080 });
    expect(opened.lanes[0].clips[0].durationMs).toBe(10_500);
  });

  it("opening makes one clip of the whole recording and the out point its end", () => {
    const doc = recording(7000);
    expect(doc.lanes).toEqual([
      {
        id: "lane-base",
        name: "Video",
        clips: [expect.objectContaining({ id: "clip-rec1", startMs: 0, offsetMs: 0, durationMs: 7000, muted: false })],
      },
    ]);
    expect([doc.trimStartMs, doc.trimEndMs]).toEqual([0, 7000]);
    expect(doc.sources[REC]).toEqual({
      id: REC,
      kind: "recording",
      name: "Recording",
      durationMs: 7000,
      width: 1920,
      height: 1080,
    });
  });

  it("a length of 0 first (metadata not read yet) still lets the real length make the clip", () => {
    const unknown = reduce(newDocument(REC), { type: "SET_DURATION", durationMs: 0, frameWidth: 0, frameHeight: 0 });
    const known = reduce(unknown, { type: "SET_DURATION", durationMs: 5000, frameWidth: 640, frameHeight: 480 });
    expect(known.lanes[0].clips.map((c) => [c.id, c.durationMs])).toEqual([[`clip-${REC}`, 5000]]);
  });

  it("the recording's clip removed, saved and reopened does not come back", () => {
    const removed = reduce(recording(7000), { type: "REMOVE_CLIP", clipId: `clip-${REC}` });
    const reopened = reduce(loadStored(storedForm(removed), REC), {
      type: "SET_DURATION",
      durationMs: 7000,
      frameWidth: 1920,
      frameHeight: 1080,
    });
    expect(reopened.lanes.flatMap((l) => l.clips)).toEqual([]);
  });
});

describe("in and out points", () => {
  it.each([
    [
      "an out point below the in point + 200 is raised to it",
      { trimStartMs: 3000 },
      { type: "SET_TRIM_END", ms: 3100 },
      [3000, 3200],
    ],
    ["an out point past the end is held at the end", {}, { type: "SET_TRIM_END", ms: 99_000 }, [0, 10_000]],
    [
      "an in point past the out point − 200 is held there",
      { trimEndMs: 5000 },
      { type: "SET_TRIM_START", ms: 4900 },
      [4800, 5000],
    ],
    ["an in point before 0 is 0", { trimStartMs: 100 }, { type: "SET_TRIM_START", ms: -50 }, [0, 10_000]],
    ["reset takes 0 and the end", { trimStartMs: 100, trimEndMs: 900 }, { type: "RESET_TRIM" }, [0, 10_000]],
  ] as const)("%s", (_name, fields, action, [start, end]) => {
    const doc = reduce({ ...recording(10_000), ...fields }, action);
    expect([doc.trimStartMs, doc.trimEndMs]).toEqual([start, end]);
  });
});

describe("zooms", () => {
  const doc = withLanes(20_000, [[clip({ id: "c", startMs: 0, durationMs: 20_000 })]], {
    zooms: [zoom("z", 2000, 6000, { holdMs: 2500, releaseMs: 5000 })],
  });
  const z = (d: VideoDocument) => [d.zooms[0].startMs, d.zooms[0].holdMs, d.zooms[0].releaseMs, d.zooms[0].endMs];

  it.each([
    [
      "start edge earlier keeps the ramp in",
      { type: "RESIZE_ZOOM", id: "z", edge: "start", ms: 1000 },
      [1000, 1500, 5000, 6000],
    ],
    ["start edge keeps 400 ms", { type: "RESIZE_ZOOM", id: "z", edge: "start", ms: 5900 }, [5600, 5600, 5600, 6000]],
    [
      "end edge later keeps the ramp out",
      { type: "RESIZE_ZOOM", id: "z", edge: "end", ms: 9000 },
      [2000, 2500, 8000, 9000],
    ],
    [
      "end edge past the timeline stops there",
      { type: "RESIZE_ZOOM", id: "z", edge: "end", ms: 30_000 },
      [2000, 2500, 19_000, 20_000],
    ],
    [
      "end edge keeps 400 ms and the hold",
      { type: "RESIZE_ZOOM", id: "z", edge: "end", ms: 2100 },
      [2000, 2500, 2500, 2500],
    ],
    ["ease in", { type: "SET_ZOOM_EASING", id: "z", edge: "in", ms: 1000 }, [2000, 3000, 5000, 6000]],
    [
      "ease in longer than what the ramp out leaves",
      { type: "SET_ZOOM_EASING", id: "z", edge: "in", ms: 9000 },
      [2000, 5000, 5000, 6000],
    ],
    ["ease out", { type: "SET_ZOOM_EASING", id: "z", edge: "out", ms: 2000 }, [2000, 2500, 4000, 6000]],
    [
      "move keeps the zoom inside the timeline",
      { type: "MOVE_ZOOM", id: "z", deltaMs: 30_000 },
      [16_000, 16_500, 19_000, 20_000],
    ],
    ["move before 0 stops at 0", { type: "MOVE_ZOOM", id: "z", deltaMs: -5000 }, [0, 500, 3000, 4000]],
  ] as const)("%s", (_name, action, times) => {
    expect(z(reduce(doc, action))).toEqual(times);
  });

  it("a new zoom lasts 2 s with the project's ramps and scale, selected for positioning", () => {
    const added = reduce({ ...doc, zooms: [] }, { type: "ADD_ZOOM", atMs: 19_500, id: "n" });
    expect(added.zooms[0]).toEqual({
      id: "n",
      startMs: 18_000,
      holdMs: 18_750,
      releaseMs: 19_150,
      endMs: 20_000,
      scale: 1.8,
      cx: 0.5,
      cy: 0.5,
    });
    expect([added.selectedZoomId, added.editingZoomId]).toEqual(["n", "n"]);
  });

  it("a zoom placed by hand keeps its centre half a zoomed view from the edges", () => {
    const moved = reduce(doc, { type: "UPDATE_ZOOM", id: "z", changes: { cx: 0, cy: 1, scale: 2 } });
    expect([moved.zooms[0].cx, moved.zooms[0].cy]).toEqual([0.25, 0.75]);
  });

  it("selecting another zoom ends positioning; selecting the same keeps it", () => {
    const two = { ...doc, zooms: [...doc.zooms, zoom("y", 8000, 9000)], selectedZoomId: "z", editingZoomId: "z" };
    expect(reduce(two, { type: "SELECT_ZOOM", id: "y" }).editingZoomId).toBeNull();
    const again = reduce({ ...two, selectedZoomId: "z", selectedClipId: "c" }, { type: "SELECT_ZOOM", id: "z" });
    expect([again.editingZoomId, again.selectedClipId]).toEqual(["z", null]);
  });
});

describe("texts and marks", () => {
  const doc = recording(10_000);
  it("a new text lasts 3 s, cut at the timeline's end", () => {
    const added = reduce(doc, { type: "ADD_OVERLAY", atMs: 9000, id: "t" });
    expect(added.overlays[0]).toEqual({
      id: "t",
      text: "Your text",
      startMs: 9000,
      endMs: 10_000,
      x: 0.5,
      y: 0.15,
      fontSize: 42,
      color: "#ffffff",
      background: "rgba(24,24,27,0.72)",
      screenFixed: true,
    });
    expect(added.selectedOverlayId).toBe("t");
  });

  it.each([
    ["start", 9900, [9700, 10_000]],
    ["end", 0, [9000, 9300]],
  ] as const)("resizing a text's %s edge keeps 300 ms", (edge, ms, span) => {
    const added = reduce(doc, { type: "ADD_OVERLAY", atMs: 9000, id: "t" });
    const resized = reduce(added, { type: "RESIZE_OVERLAY", id: "t", edge, ms });
    expect([resized.overlays[0].startMs, resized.overlays[0].endMs]).toEqual(span);
  });

  it("step marks are numbered on, arrows get their variant, magnifiers zoom 2", () => {
    let d = reduce(doc, { type: "ADD_ANNOTATION", kind: "step", atMs: 0, id: "s1" });
    d = reduce(d, { type: "ADD_ANNOTATION", kind: "step", atMs: 0, id: "s2" });
    d = reduce(d, { type: "ADD_ANNOTATION", kind: "arrow", atMs: 0, id: "a" });
    d = reduce(d, { type: "ADD_ANNOTATION", kind: "magnify", atMs: 0, id: "m" });
    expect(d.annotations.map((m) => [m.id, m.index, m.variant, m.zoom, m.endMs])).toEqual([
      ["s1", 1, undefined, undefined, 3000],
      ["s2", 2, undefined, undefined, 3000],
      ["a", undefined, "line", undefined, 3000],
      ["m", undefined, undefined, 2, 3000],
    ]);
  });

  it("live marks are replaced and the selection kept only when its mark survives", () => {
    const d = {
      ...doc,
      annotations: [{ id: "live-1-0", kind: "pen" as const, startMs: 0, endMs: 500 }],
      selectedAnnotationId: "live-1-0",
    };
    const replaced = reduce(d, {
      type: "ADD_ANNOTATIONS",
      annotations: [{ id: "live-2-0", kind: "box", startMs: 0, endMs: 500 }],
      replace: true,
    });
    expect(replaced.annotations.map((m) => m.id)).toEqual(["live-2-0"]);
    expect([replaced.selectedAnnotationId, replaced.marksGenerated]).toEqual([null, true]);
  });

  it("a duplicated mark moves 0.03 right and down, kept inside the picture", () => {
    const d = {
      ...doc,
      annotations: [
        { id: "m", kind: "box" as const, startMs: 0, endMs: 500, x: 0.58, y: 0.1, width: 0.4, height: 0.2 },
      ],
    };
    const copied = reduce(d, { type: "DUPLICATE_ANNOTATION", id: "m", newId: "m2" });
    expect([copied.annotations[1].x, copied.annotations[1].y]).toEqual([0.6, 0.13]);
    expect(copied.selectedAnnotationId).toBe("m2");
  });

  it("an update that makes a mark invalid keeps the old mark", () => {
    const d = { ...doc, annotations: [{ id: "m", kind: "box" as const, startMs: 0, endMs: 500 }] };
    expect(reduce(d, { type: "UPDATE_ANNOTATION", id: "m", changes: { kind: "wobble" } })).toBe(d);
  });
});

describe("shades", () => {
  const doc = withLanes(20_000, [[clip({ id: "c", startMs: 0, durationMs: 20_000 })]], {
    shades: [shade("a", 1000, 3000), shade("b", 4000, 6000)],
  });
  const spans = (d: VideoDocument) => d.shades.map((s) => [s.startMs, s.endMs]);

  it.each([
    ["300 ms after a shade with 1000 ms to the next", 3300, [3300, 4000]],
    ["100 ms before the next, pulled back to 500 ms", 3900, [3500, 4000]],
    ["in open time, 5 s long", 10_000, [10_000, 15_000]],
    ["near the end, cut there", 19_000, [19_000, 20_000]],
  ] as const)("a new shade %s", (_name, atMs, span) => {
    const added = reduce(doc, { type: "ADD_SHADE", atMs, id: "n" });
    expect(added.shades.find((s) => s.id === "n")).toMatchObject({
      startMs: span[0],
      endMs: span[1],
      sides: ["left"],
      color: "#080c18",
      strength: 92,
      reach: 72,
    });
    expect(added.selectedShadeId).toBe("n");
  });

  it.each([
    ["inside a shade", 2000],
    ["in a gap of 400 ms", 6200],
  ])("no shade is made %s", (_name, atMs) => {
    const tight = { ...doc, shades: [...doc.shades, shade("c", 6400, 8000)] };
    expect(reduce(tight, { type: "ADD_SHADE", atMs })).toBe(tight);
  });

  it.each([
    [
      "a move stops at the next shade",
      { type: "MOVE_SHADE", id: "a", deltaMs: 5000 },
      [
        [2000, 4000],
        [4000, 6000],
      ],
    ],
    [
      "a move stops at 0",
      { type: "MOVE_SHADE", id: "a", deltaMs: -5000 },
      [
        [0, 2000],
        [4000, 6000],
      ],
    ],
    [
      "a start edge stops at the previous shade",
      { type: "RESIZE_SHADE", id: "b", edge: "start", ms: 0 },
      [
        [1000, 3000],
        [3000, 6000],
      ],
    ],
    [
      "an end edge keeps 500 ms",
      { type: "RESIZE_SHADE", id: "b", edge: "end", ms: 4100 },
      [
        [1000, 3000],
        [4000, 4500],
      ],
    ],
    [
      "the last end edge stops at the timeline's end",
      { type: "RESIZE_SHADE", id: "b", edge: "end", ms: 99_000 },
      [
        [1000, 3000],
        [4000, 20_000],
      ],
    ],
  ] as const)("%s", (_name, action, expected) => {
    expect(spans(reduce(doc, action))).toEqual(expected);
  });

  it("a set of shades is cleaned: rounded, 500 ms long, sorted, without overlaps", () => {
    const set = reduce(doc, {
      type: "SET_SHADES",
      shades: [
        { ...shade("late", 5000.4, 7000.6), color: "#ABCDEF", sides: ["left", "top", "bogus"] },
        shade("short", 0, 400),
        shade("early", 1000, 5000),
        { id: "", startMs: 0, endMs: 900 },
        shade("clash", 6000, 9000),
      ],
    });
    expect(set.shades.map((s) => [s.id, s.startMs, s.endMs, s.sides, s.color])).toEqual([
      ["early", 1000, 5000, ["left"], "#080c18"],
      ["late", 5000, 7001, ["top", "left"], "#abcdef"],
    ]);
  });
});

describe("the camera bubble", () => {
  const doc = recording(5000);
  it.each([
    ["size 0.6 on 16:9 is held at y 0.5", { size: 0.6, y: 0.1 }, { size: 0.6, x: 0.7, y: 0.5 }],
    ["size 0.2 may go up to y 0.1778", { size: 0.2, y: 0 }, { y: 0.1 * (16 / 9) }],
    ["…and down to 0.8222", { size: 0.2, y: 1 }, { y: 1 - 0.1 * (16 / 9) }],
    ["size is held at 0.05..0.6", { size: 0.9 }, { size: 0.6 }],
    ["x keeps the bubble inside", { size: 0.2, x: 0.99 }, { x: 0.9 }],
  ])("%s", (_name, changes, expected) => {
    const webcam = reduce(doc, { type: "UPDATE_WEBCAM", changes }).webcam;
    for (const [key, value] of Object.entries(expected)) expect(webcam[key as "x"]).toBeCloseTo(value, 4);
  });

  it("without a known frame size the bubble assumes 16:9", () => {
    const unknown = reduce(newDocument(REC), { type: "UPDATE_WEBCAM", changes: { size: 0.2, y: 0 } });
    expect(unknown.webcam.y).toBeCloseTo(0.1778, 4);
  });

  it.each([
    [120.6, 121],
    [9000, 2000],
    [-9000, -2000],
  ])("camera sync %s is kept as %s", (ms, kept) => {
    expect(reduce(doc, { type: "SET_WEBCAM_SYNC", ms }).webcamSyncMs).toBe(kept);
  });
});

describe("the stage", () => {
  const doc = withLanes(5000, [
    [
      clip({
        id: "boxes",
        startMs: 0,
        durationMs: 2000,
        stage: { screenBox: { x: 0.5, y: 0.5, width: 0.5, height: 0.5 }, front: "screen" },
      }),
      clip({
        id: "own",
        startMs: 2000,
        durationMs: 3000,
        stage: { mode: "bubble", screenBox: { x: 0.5, y: 0.5, width: 0.5, height: 0.5 } },
      }),
    ],
  ]);

  it("switching to a split turns styling on and drops the boxes of clips that only hold boxes", () => {
    const split = reduce(doc, { type: "SET_STAGE", changes: { mode: "grid" } });
    expect(split.styleEnabled).toBe(true);
    expect(split.stage).toMatchObject({
      mode: "grid",
      split: { orientation: "columns", cameraShare: 1 / 3, cameraFirst: false },
    });
    expect(findClip(split.lanes, "boxes")!.clip.stage).toEqual({ front: "screen" });
    expect(findClip(split.lanes, "own")!.clip.stage).toEqual(doc.lanes[0].clips[1].stage);
  });

  it("split fields merge one by one and the share is held at 0.1..0.9", () => {
    const once = reduce(doc, { type: "SET_STAGE", changes: { split: { orientation: "rows" } } });
    const twice = reduce(once, { type: "SET_STAGE", changes: { split: { cameraShare: 2 } } });
    expect(twice.stage!.split).toEqual({ orientation: "rows", cameraShare: 0.9, cameraFirst: false });
  });

  it("a focus change does not touch clip boxes", () => {
    const focused = reduce(doc, { type: "SET_STAGE", changes: { screenFocus: { x: 2, y: 0.2 } } });
    expect(focused.stage!.screenFocus).toEqual({ x: 1, y: 0.2 });
    expect(focused.lanes).toBe(doc.lanes);
  });
});

describe("sounds", () => {
  const take = (fields: Partial<Parameters<typeof sound>[0]> = {}) =>
    sound({
      id: "v",
      startMs: 2000,
      durationMs: 2000,
      offsetMs: 1000,
      sourceDurationMs: 5000,
      voiceOver: true,
      ...fields,
    });
  const doc = (s = take()) => ({ ...recording(10_000), audioClips: [s] });
  const only = (d: VideoDocument) => d.audioClips[0];

  it.each([
    ["+700 is held at +500", {}, 700, { syncMs: 500, offsetMs: 500, durationMs: 2000 }],
    ["−700 is held at −500", {}, -700, { syncMs: -500, offsetMs: 1500, durationMs: 2000 }],
    ["+300 with only 200 ms of file before is cut to +200", { offsetMs: 200 }, 300, { syncMs: 200, offsetMs: 0 }],
    [
      "−300 with only 300 ms of file after the minimum is cut to what the file holds",
      { offsetMs: 1000, sourceDurationMs: 1500, durationMs: 500 },
      -400,
      { syncMs: -300, offsetMs: 1300, durationMs: 200 },
    ],
    [
      "a sound that reached its file's end keeps reaching it",
      { durationMs: 4000 },
      -200,
      { syncMs: -200, offsetMs: 1200, durationMs: 3800 },
    ],
    ["values round to 10 ms", {}, 124, { syncMs: 120, offsetMs: 880 }],
    ["back to 0 forgets the field", { syncMs: 100, offsetMs: 900 }, 0, { syncMs: undefined, offsetMs: 1000 }],
  ] as const)("sync %s", (_name, fields, ms, expected) => {
    const synced = only(reduce(doc(take(fields)), { type: "SET_SOUND_SYNC", id: "v", ms }));
    expect(synced).toMatchObject(Object.fromEntries(Object.entries(expected).filter(([, v]) => v !== undefined)));
    if ("syncMs" in expected && expected.syncMs === undefined) expect("syncMs" in synced).toBe(false);
  });

  it("sync leaves sounds that are not voice-overs alone, and an unchanged value changes nothing", () => {
    const plain = doc(take({ voiceOver: undefined }));
    expect(reduce(plain, { type: "SET_SOUND_SYNC", id: "v", ms: 100 })).toBe(plain);
    const synced = reduce(doc(), { type: "SET_SOUND_SYNC", id: "v", ms: 100 });
    expect(reduce(synced, { type: "SET_SOUND_SYNC", id: "v", ms: 104 })).toBe(synced);
  });

  it.each([
    ["end edge stops at the file's end", { edge: "end", ms: 9000 }, [2000, 1000, 4000]],
    ["end edge keeps 200 ms", { edge: "end", ms: 2050 }, [2000, 1000, 200]],
    ["start edge later", { edge: "start", ms: 2500 }, [2500, 1500, 1500]],
    // Before the file begins the start edge stops: the naive rule pins the offset at 0 and still moves
    // the start, so the voice slides out of step with the picture.
    ["start edge stops where the file begins", { edge: "start", ms: 0 }, [1000, 0, 3000]],
    ["start edge at 2× stops half as far back", { edge: "start", ms: 0, speed: 2 }, [1500, 0, 2500]],
  ] as const)("resizing: %s", (_name, { edge, ms, ...rest }, [start, offset, length]) => {
    const resized = only(reduce(doc(take(rest)), { type: "RESIZE_AUDIO", id: "v", edge, ms }));
    expect([resized.startMs, resized.offsetMs, resized.durationMs]).toEqual([start, offset, length]);
  });

  it("a sound of 1000 ms with fades 400/600 is kept to fades 400/500", () => {
    const added = reduce(recording(), {
      type: "ADD_AUDIO",
      clip: sound({ id: "s", startMs: 0, durationMs: 1000, fadeInMs: 400, fadeOutMs: 600 }),
    });
    expect([only(added).fadeInMs, only(added).fadeOutMs]).toEqual([400, 500]);
  });

  it("splitting a sound selects the right half, which keeps playing the same file", () => {
    const split = reduce(doc(), { type: "SPLIT_AUDIO", id: "v", atMs: 3000, newId: "v2" });
    expect(split.audioClips.map((s) => [s.id, s.startMs, s.offsetMs, s.durationMs, s.fileId])).toEqual([
      ["v", 2000, 1000, 1000, undefined],
      ["v2", 3000, 2000, 1000, "v"],
    ]);
    expect(split.selectedAudioId).toBe("v2");
    expect(reduce(doc(), { type: "SPLIT_AUDIO", id: "v", atMs: 2100 })).toEqual(doc());
  });

  it("a kept take replaces the sound it re-records under that sound's name", () => {
    const d = { ...recording(), audioClips: [take({ name: "Voice-over 2" })] };
    const kept = reduce(d, {
      type: "VOICE_OVER_KEEP",
      clip: take({ id: "audio-new", name: "Voice-over 3" }),
      replacesId: "v",
    });
    expect(kept.audioClips.map((s) => [s.id, s.name])).toEqual([["audio-new", "Voice-over 2"]]);
    expect(kept.selectedAudioId).toBe("audio-new");
  });

  it("event sounds are added once and turn the older switches off", () => {
    const clips = [
      sound({
        id: "event-click-0-100",
        startMs: 100,
        durationMs: 45,
        sourceDurationMs: 45,
        generatedSound: { kind: "click", preset: "softClick" },
      }),
    ];
    const once = reduce({ ...recording(), legacyEventSounds: true }, { type: "ADD_EVENT_AUDIO", clips });
    expect([once.audioClips.length, once.eventSoundsGenerated, once.legacyEventSounds]).toEqual([1, true, false]);
    expect(once.inputSounds).toEqual({ click: false, key: false, scroll: false, zoom: false, volume: 0.6 });
    expect(reduce(once, { type: "ADD_EVENT_AUDIO", clips })).toBe(once);
  });

  it.each([
    [2, 2],
    [100, 16],
    [0.1, 0.25],
    [0, null],
    [-1, null],
    [Number.NaN, null],
    [null, null],
  ])("voice level %s is kept as %s", (gain, kept) => {
    expect(reduce(recording(), { type: "SET_VOICE_LEVEL", gain }).voiceLevel).toBe(kept);
  });
});

describe("black bars, camera track and selection", () => {
  it.each([
    ["first bars take the default switch", {}, { top: 8, right: 0, bottom: 8, left: 0 }, false, [true, false]],
    [
      "later bars leave the switch",
      { letterbox: { top: 4, right: 0, bottom: 4, left: 0 } },
      { top: 8, right: 0, bottom: 8, left: 0 },
      false,
      [true, true],
    ],
    ["no bars are not a measurement", {}, { top: 0, right: 0, bottom: 0, left: 0 }, undefined, [false, true]],
  ] as const)("%s", (_name, fields, bars, defaultEnabled, [measured, enabled]) => {
    const doc = reduce({ ...recording(), ...fields }, { type: "SET_LETTERBOX", bars, defaultEnabled });
    expect([doc.letterboxMeasured, doc.letterboxEnabled]).toEqual([measured, enabled]);
  });

  it("loading keeps a known camera track", () => {
    const withCamera = { ...recording(), hasWebcam: true };
    expect(reduce(withCamera, { type: "LOAD", state: recording() }).hasWebcam).toBe(true);
  });

  it("selecting one thing unselects every other", () => {
    const doc = {
      ...everything(),
      selectedZoomId: "z1",
      selectedWatermark: true,
      editingZoomId: "z1",
      selectedAudioId: "a1",
    };
    const picked = reduce(doc, { type: "SELECT_TRANSITION", id: "c1:out" });
    expect([
      picked.selectedClipId,
      picked.selectedTransitionId,
      picked.selectedZoomId,
      picked.selectedWatermark,
      picked.editingZoomId,
      picked.selectedAudioId,
    ]).toEqual(["c1", "c1:out", null, false, null, null]);
  });

  it.each<[string, Action, keyof VideoDocument]>([
    ["a zoom", { type: "SELECT_ZOOM", id: null }, "selectedZoomId"],
    ["a text", { type: "SELECT_OVERLAY", id: null }, "selectedOverlayId"],
    ["a mark", { type: "SELECT_ANNOTATION", id: null }, "selectedAnnotationId"],
    ["a sound", { type: "SELECT_AUDIO", id: null }, "selectedAudioId"],
    ["a shade", { type: "SELECT_SHADE", id: null }, "selectedShadeId"],
    ["a clip", { type: "SELECT_CLIP", clipId: null }, "selectedClipId"],
    ["a transition", { type: "SELECT_TRANSITION", id: null }, "selectedTransitionId"],
  ])("selecting no %s unselects it", (_name, action, field) => {
    const doc = { ...everything(), [field]: "x" };
    expect(reduce(doc, action)[field]).toBeNull();
  });

  it("switching the watermark off unselects it", () => {
    const doc = reduce(everything(), { type: "SELECT_WATERMARK", selected: true });
    expect(reduce(doc, { type: "UPDATE_STYLE", changes: { includeWatermark: false } }).selectedWatermark).toBe(false);
  });

  it.each([
    ["a transition's length is rounded and held at 100..clip length", "c1:in", 49.6, 100],
    ["…up to the clip's length", "c1:out", 99_999, 4000],
  ])("%s", (_name, id, durationMs, kept) => {
    const doc = reduce(everything(), { type: "RESIZE_TRANSITION", id, durationMs });
    const c1 = findClip(doc.lanes, "c1")!.clip;
    expect(id.endsWith(":in") ? c1.fadeInMs : c1.fadeOutMs).toBe(kept);
  });
});

describe("lanes", () => {
  const doc = withLanes(5000, [[clip({ id: "a", startMs: 0, durationMs: 5000 })], [], []]);
  const ids = (d: VideoDocument) => d.lanes.map((l) => l.id);
  it.each([
    [
      "up swaps with the lane above",
      { type: "MOVE_LANE", laneId: "lane-base", direction: "up" },
      ["lane-2", "lane-base", "lane-3"],
    ],
    ["down at the bottom changes nothing", { type: "MOVE_LANE", laneId: "lane-base", direction: "down" }, null],
    ["up at the top changes nothing", { type: "MOVE_LANE", laneId: "lane-3", direction: "up" }, null],
    [
      "reorder clamps the index",
      { type: "REORDER_LANE", laneId: "lane-base", targetIndex: 99 },
      ["lane-2", "lane-3", "lane-base"],
    ],
    [
      "a new lane is named after the count",
      { type: "ADD_LANE", id: "lane-x" },
      ["lane-base", "lane-2", "lane-3", "lane-x"],
    ],
  ] as const)("%s", (_name, action, expected) => {
    const next = reduce(doc, action);
    if (expected === null) expect(next).toBe(doc);
    else expect(ids(next)).toEqual(expected);
  });

  it("the last lane cannot be removed; removing a lane unselects its clip", () => {
    const one = withLanes(5000, [[clip({ id: "a", startMs: 0, durationMs: 5000 })]]);
    expect(reduce(one, { type: "REMOVE_LANE", laneId: "lane-base" })).toBe(one);
    const removed = reduce({ ...doc, selectedClipId: "a" }, { type: "REMOVE_LANE", laneId: "lane-base" });
    expect([ids(removed), removed.selectedClipId]).toEqual([["lane-2", "lane-3"], null]);
    expect(reduce(doc, { type: "ADD_LANE" }).lanes[3].name).toBe("Video 4");
  });
});
