import { describe, expect, it } from "vitest";

import {
  deleteSelection,
  duplicateSelection,
  markIn,
  markOut,
  MOVE_INTO_CLIP,
  MOVE_INTO_SOUND,
  splitAtPlayhead,
  splitTitle,
  stepClipSpeed,
} from "../../../assets/studio/video";
import { importedName, soundFileName, type VideoDocument } from "../../../assets/model/document";
import { everything, REC } from "./fixtures";

const doc = everything();
const selected = (fields: Partial<VideoDocument>) => ({ ...doc, ...fields });

describe("S", () => {
  it.each([
    [
      "a selected sound at the playhead splits",
      { selectedAudioId: "a1" },
      3000,
      { type: "SPLIT_AUDIO", id: "a1", atMs: 3000 },
      undefined,
    ],
    ["a selected sound too near its edge says where to go", { selectedAudioId: "a1" }, 1100, null, MOVE_INTO_SOUND],
    ["a selected sound away from the playhead says so", { selectedAudioId: "a1" }, 9000, null, MOVE_INTO_SOUND],
    [
      "otherwise the clip shown at the playhead splits",
      {},
      5000,
      { type: "SPLIT_CLIP", clipId: "c2", atMs: 5000 },
      undefined,
    ],
    ["…on the highest lane", {}, 2500, { type: "SPLIT_CLIP", clipId: "c3", atMs: 2500 }, undefined],
    ["not exactly at a clip's start", {}, 4000, null, MOVE_INTO_CLIP],
    ["nor within 200 ms of it", {}, 4150, null, MOVE_INTO_CLIP],
    ["nor past the last clip", {}, 10_000, null, MOVE_INTO_CLIP],
  ])("%s", (_name, fields, playhead, action, message) => {
    expect(splitAtPlayhead(selected(fields), playhead)).toEqual(message ? { action, message } : { action });
  });

  it("the split button names what it splits", () => {
    expect([splitTitle(doc), splitTitle(selected({ selectedAudioId: "a1" }))]).toEqual([
      "Split clip (S)",
      "Split sound (S)",
    ]);
  });
});

describe("Delete", () => {
  const styled = { styleEnabled: true, style: { ...doc.style, includeWatermark: true }, selectedWatermark: true };
  it.each([
    [
      "the shown watermark first",
      { ...styled, selectedZoomId: "z1" },
      { type: "UPDATE_STYLE", changes: { includeWatermark: false } },
    ],
    [
      "a watermark that is not shown is skipped",
      { ...styled, styleEnabled: false, selectedZoomId: "z1" },
      { type: "DELETE_ZOOM", id: "z1" },
    ],
    ["a zoom before a text", { selectedZoomId: "z1", selectedOverlayId: "t1" }, { type: "DELETE_ZOOM", id: "z1" }],
    ["a text before a shade", { selectedOverlayId: "t1", selectedShadeId: "s1" }, { type: "DELETE_OVERLAY", id: "t1" }],
    [
      "a shade before a mark",
      { selectedShadeId: "s1", selectedAnnotationId: "m1" },
      { type: "DELETE_SHADE", id: "s1" },
    ],
    [
      "a mark before a sound",
      { selectedAnnotationId: "m1", selectedAudioId: "a1" },
      { type: "DELETE_ANNOTATION", id: "m1" },
    ],
    [
      "a sound before a transition",
      { selectedAudioId: "a1", selectedTransitionId: "c1:in" },
      { type: "DELETE_AUDIO", id: "a1" },
    ],
    [
      "a transition before its clip",
      { selectedTransitionId: "c1:in", selectedClipId: "c1" },
      { type: "DELETE_TRANSITION", id: "c1:in" },
    ],
    ["a clip, with the gap closed", { selectedClipId: "c1" }, { type: "RIPPLE_DELETE_CLIP", clipId: "c1" }],
    ["nothing selected", {}, null],
  ])("removes %s", (_name, fields, action) => {
    expect(deleteSelection(selected(fields))).toEqual(action);
  });
});

describe("other keys", () => {
  it.each([
    ["a zoom at the end of the selected zoom", { selectedZoomId: "z1" }, { type: "ADD_ZOOM", atMs: 3000 }],
    ["a text at the end of the selected text", { selectedOverlayId: "t1" }, { type: "ADD_OVERLAY", atMs: 3500 }],
    ["nothing for a clip", { selectedClipId: "c1" }, null],
  ])("Ctrl+D makes %s", (_name, fields, action) => {
    expect(duplicateSelection(selected(fields))).toEqual(action);
  });

  it("[ and ] step the selected clip's speed, and do nothing at the ends of the choices", () => {
    expect(stepClipSpeed(selected({ selectedClipId: "c1" }), 1)).toEqual({
      type: "SET_CLIP_SPEED",
      clipIds: ["c1"],
      speed: 1.25,
    });
    expect(stepClipSpeed(selected({ selectedClipId: "c1" }), -1)).toEqual({
      type: "SET_CLIP_SPEED",
      clipIds: ["c1"],
      speed: 0.75,
    });
    const slowest = {
      ...doc,
      lanes: doc.lanes.map((l) => ({ ...l, clips: l.clips.map((c) => ({ ...c, speed: 0.25 })) })),
      selectedClipId: "c1",
    };
    expect(stepClipSpeed(slowest, -1)).toBeNull();
    expect(stepClipSpeed(doc, 1)).toBeNull();
  });

  it("I and O set the in and out points at the playhead", () => {
    expect([markIn(1200), markOut(3400)]).toEqual([
      { type: "SET_TRIM_START", ms: 1200 },
      { type: "SET_TRIM_END", ms: 3400 },
    ]);
  });
});

describe("names", () => {
  it.each([
    [{ id: "audio-1" }, `${REC}.audio-audio-1`],
    [{ id: "right", fileId: "audio-1" }, `${REC}.audio-audio-1`],
    [{ id: "../../escape" }, null],
    [{ id: "x", fileId: "a/b" }, null],
  ])("sound %o is the file %s", (sound, name) => {
    expect(soundFileName(REC, sound)).toBe(name);
  });

  it.each([
    ["Intro clip.mp4", "Intro clip"],
    ["archive.tar.mov", "archive.tar"],
    [".mp4", "Video"],
    ["C:\\\\films\\\\take.mov", "take"],
    [`${"x".repeat(50)}.mp4`, "x".repeat(40)],
  ])("an import of %s is named %s", (file, name) => {
    expect(importedName(file)).toBe(name);
  });
});
