import { describe, expect, it } from "vitest";

import { DEFAULT_WEBCAM, newDocument, type VideoDocument } from "../../../assets/model/document";
import { drawnPointerLook, pickPointerLook } from "../../../assets/model/records";
import {
  loadHistory,
  loadStored,
  projectChanged,
  STORED_FIELDS,
  storedForm,
  storedHistory,
} from "../../../assets/model/stored";
import { openProject, reduce } from "../../../assets/studio/video";
import { clip, everything, REC, recording } from "./fixtures";

const stored = (doc: VideoDocument) => JSON.parse(JSON.stringify(storedForm(doc))) as Record<string, unknown>;
const clipsOf = (doc: VideoDocument) => doc.lanes.map((l) => l.clips.map((c) => c.id));

describe("the stored form", () => {
  it("holds exactly the stored fields and says clip levels are the clips' own", () => {
    const form = storedForm({ ...everything(), speed: 2, captions: undefined });
    expect(Object.keys(form).sort()).toEqual(
      [...STORED_FIELDS.filter((f) => f !== "captions" && f !== "stage"), "clipLevels"].sort(),
    );
    expect(form.clipLevels).toBe("own");
    expect(form).not.toHaveProperty("durationMs");
    expect(form).not.toHaveProperty("selectedClipId");
  });

  it("reads back to the same stored form", () => {
    const doc = reduce(everything(), { type: "SET_STAGE", changes: { mode: "grid" } });
    expect(storedForm(loadStored(stored(doc), REC))).toEqual(storedForm(doc));
  });

  it("reads each step of a stored history back", () => {
    const docs = [recording(), everything()];
    const read = loadHistory(JSON.parse(JSON.stringify(storedHistory({ past: docs, future: [] }))), REC);
    expect(read.past.map(storedForm)).toEqual(docs.map(storedForm));
    expect(loadHistory("junk", REC)).toEqual({ past: [], future: [] });
  });
});

describe("reading older and damaged stored forms", () => {
  const lanesOf = (clips: Record<string, unknown>[][]) =>
    clips.map((c, at) => ({ id: at === 0 ? "lane-base" : `lane-${at}`, name: "Video", clips: c }));
  const raw = (fields: Record<string, unknown>) => ({
    id: "x",
    sourceId: REC,
    startMs: 0,
    offsetMs: 0,
    durationMs: 1000,
    ...fields,
  });

  it.each([
    // clip volume, stored recordingVolume, clipLevels, expected volume
    ["a recording clip at 0.8 under a recording at 0.5 becomes 0.4", 0.8, 0.5, undefined, REC, 0.4],
    ["a recording clip at 1 follows the recording", 1, 0.5, undefined, REC, undefined],
    ["a clip without a volume follows the recording", undefined, 0.5, undefined, REC, undefined],
    ["an imported clip keeps its volume", 0.8, 0.5, undefined, "src-1", 0.8],
    ["a recording level above 1 counts as 1", 2, 3, undefined, REC, 2],
    ["without a stored recording level, as 1", 0.8, undefined, undefined, REC, 0.8],
    ["own levels are kept", 0.8, 0.5, "own", REC, 0.8],
    ["own levels are held at 0..3", 7, 0.5, "own", REC, 3],
    ["a volume that is not a number is dropped", "loud", 0.5, "own", REC, undefined],
  ])("%s", (_name, volume, recordingVolume, clipLevels, sourceId, expected) => {
    const doc = loadStored({ lanes: lanesOf([[raw({ volume, sourceId })]]), recordingVolume, clipLevels }, REC);
    expect(doc.lanes[0].clips[0].volume).toBe(expected);
  });

  it.each([
    [
      "a cut copy beats the whole recording",
      [[raw({ durationMs: 9000 })], [raw({ startMs: 500, offsetMs: 500, durationMs: 2000 })]],
      [[], ["x"]],
    ],
    [
      "…also from a lower lane",
      [[raw({ startMs: 500, offsetMs: 500, durationMs: 2000 })], [raw({ durationMs: 9000 })]],
      [["x"], []],
    ],
    ["two cut copies: the higher lane wins", [[raw({ startMs: 500 })], [raw({ startMs: 900 })]], [[], ["x"]]],
    ["two whole copies: the higher lane wins", [[raw({})], [raw({})]], [[], ["x"]]],
  ])("a clip id in two lanes survives once: %s", (_name, lanes, expected) => {
    expect(clipsOf(loadStored({ lanes: lanesOf(lanes) }, REC))).toEqual(expected);
  });

  it("clips that overlap the next on their lane are shortened, to 200 ms at least", () => {
    const doc = loadStored(
      {
        lanes: lanesOf([
          [
            raw({ id: "b", startMs: 2000, durationMs: 3000 }),
            raw({ id: "a", startMs: 0, durationMs: 3000, fadeOutMs: 900 }),
            raw({ id: "c", startMs: 2100, durationMs: 500 }),
          ],
        ]),
      },
      REC,
    );
    expect(doc.lanes[0].clips.map((c) => [c.id, c.startMs, c.durationMs])).toEqual([
      ["a", 0, 2000],
      ["b", 2000, 200],
      ["c", 2100, 500],
    ]);
    expect(doc.lanes[0].clips[0].fadeOutMs).toBe(900);
  });

  it("adds the colour source when a clip uses it, with a black fill when its own is unreadable", () => {
    const doc = loadStored({ lanes: lanesOf([[raw({ sourceId: "color", fill: { type: "plaid" } })]]) }, REC);
    expect(doc.sources.color).toEqual({
      id: "color",
      kind: "color",
      name: "Colour",
      durationMs: 86_400_000,
      width: 0,
      height: 0,
    });
    expect(doc.lanes[0].clips[0].fill).toEqual({ type: "solid", solidColor: "#000000" });
  });

  it.each([
    ["bars with no flag count as measured", { letterbox: { top: 8, right: 0, bottom: 8, left: 0 } }, true],
    ["no bars and no flag are not", { letterbox: { top: 0, right: 0, bottom: 0, left: 0 } }, false],
    ["a stored flag is kept", { letterbox: { top: 8, right: 0, bottom: 8, left: 0 }, letterboxMeasured: false }, false],
  ])("letterbox: %s", (_name, fields, measured) => {
    expect(loadStored(fields, REC).letterboxMeasured).toBe(measured);
  });

  it("drops a shade kept inside the style and fills the style from the video defaults", () => {
    const doc = loadStored({ style: { shade: { on: true, sides: ["left"] }, paddingTop: 12 } }, REC);
    expect(doc.style.shade).toBeUndefined();
    expect([doc.style.paddingTop, doc.style.paddingAll, doc.style.screenshotScale, doc.style.windowFrame]).toEqual([
      12,
      48,
      100,
      "mac-dark",
    ]);
  });

  it.each([
    ["legacy switches without event sounds", { inputSounds: { click: false } }, [true, false]],
    ["switches with event sounds added", { inputSounds: { click: false }, eventSoundsGenerated: true }, [false, true]],
    ["no switches", {}, [false, false]],
    ["event sounds flag that is not true", { eventSoundsGenerated: "yes" }, [false, false]],
  ])("event sounds: %s", (_name, fields, [legacy, generated]) => {
    const doc = loadStored(fields, REC);
    expect([doc.legacyEventSounds, doc.eventSoundsGenerated]).toEqual([legacy, generated]);
  });

  // Each field stored with a wrong type (or out of range) comes back as the new document has it, or
  // clamped; the other fields of the same form are still read.
  const fresh = newDocument(REC);
  it.each<[string, unknown, (d: VideoDocument) => unknown, unknown]>([
    ["styleEnabled", "yes", (d) => d.styleEnabled, false],
    ["zoomEnabled", 0, (d) => d.zoomEnabled, true],
    ["trimStartMs", "10", (d) => d.trimStartMs, 0],
    ["trimEndMs", null, (d) => d.trimEndMs, 0],
    ["speed", 9, (d) => d.speed, 4],
    ["speed", "fast", (d) => d.speed, undefined],
    ["recordingVolume", 7, (d) => d.recordingVolume, 3],
    ["recordingVolume", "x", (d) => d.recordingVolume, 1],
    ["recordingMuted", "no", (d) => d.recordingMuted, false],
    ["voiceLevel", 40, (d) => d.voiceLevel, 16],
    ["voiceLevel", -2, (d) => d.voiceLevel, null],
    ["webcamSyncMs", 3000.7, (d) => d.webcamSyncMs, 2000],
    ["webcamSyncMs", -12.6, (d) => d.webcamSyncMs, -13],
    ["webcam", { size: "big", x: 0.1, shape: "star" }, (d) => d.webcam, { ...DEFAULT_WEBCAM, x: 0.1 }],
    ["zoomFeel", { inMs: -1, scale: 9 }, (d) => d.zoomFeel, { inMs: 750, outMs: 850, scale: 4 }],
    [
      "cursor",
      { color: "#ABC", appearance: "pirate", size: 1 },
      (d) => [d.cursor.color, d.cursor.appearance, d.cursor.size],
      ["#aabbcc", "highlight", 0.2],
    ],
    [
      "clickIndicators",
      { durationMs: 5, enabled: "on" },
      (d) => d.clickIndicators,
      { enabled: true, color: "#38bdf8", size: 0.06, durationMs: 200 },
    ],
    [
      "captions",
      { size: "xl", textColor: "#FFFFFF", lines: 3 },
      (d) => [d.captions?.size, d.captions?.textColor, d.captions?.lines],
      ["m", "#ffffff", 2],
    ],
    [
      "inputSounds",
      { key: "on", volume: 4 },
      (d) => d.inputSounds,
      { click: true, key: false, scroll: false, zoom: false, volume: 1 },
    ],
    ["lockedTracks", { audio: false, zoom: "no" }, (d) => d.lockedTracks, { audio: false }],
    ["lanes", "lanes", (d) => d.lanes, fresh.lanes],
    ["lanes", [{ id: 4 }], (d) => d.lanes, fresh.lanes],
    [
      "zooms",
      [{ id: "z", startMs: 0, endMs: 900, scale: 9, cx: 2 }, { id: "bad" }],
      (d) => d.zooms,
      [{ id: "z", startMs: 0, holdMs: 0, releaseMs: 900, endMs: 900, scale: 4, cx: 1, cy: 0.5 }],
    ],
    [
      "audioClips",
      [{ id: "s", startMs: -5, durationMs: 900, sourceDurationMs: 500, volume: 3 }, 7],
      (d) => d.audioClips.map((s) => [s.startMs, s.durationMs, s.volume]),
      [[0, 500, 1]],
    ],
    [
      "overlays",
      [{ id: "o", startMs: 10, endMs: 20, fontSize: 900 }],
      (d) => d.overlays.map((o) => [o.endMs, o.fontSize]),
      [[110, 200]],
    ],
    ["stage", { mode: "spiral", split: { cameraShare: 0.05 } }, (d) => d.stage, { split: { cameraShare: 0.1 } }],
    ["stage", { mode: "spiral" }, (d) => d.stage, undefined],
    [
      "sources",
      { rec1: { kind: "tape" }, "src-1": { kind: "import", durationMs: "long" } },
      (d) => d.sources,
      { "src-1": { id: "src-1", kind: "import", name: "Video", durationMs: 0, width: 0, height: 0 } },
    ],
  ])("a wrong %s is read as its default", (field, value, pick, expected) => {
    const doc = loadStored({ [field]: value, marksGenerated: true }, REC);
    expect(pick(doc)).toEqual(expected);
    expect(doc.marksGenerated).toBe(true);
  });

  it("anything but an object reads as a new document", () => {
    expect(loadStored("junk", REC)).toEqual(newDocument(REC));
  });
});

describe("whether a save changes the project", () => {
  const doc = everything();
  const body = (d: VideoDocument, past = 0) => ({
    edits: storedForm(d),
    history: { past: Array.from({ length: past }, () => storedForm(d)), future: [] },
  });
  const previous = (d: VideoDocument, past = 0) => JSON.parse(JSON.stringify(body(d, past))) as unknown;

  function reordered(value: unknown): unknown {
    if (Array.isArray(value)) return value.map(reordered);
    if (typeof value !== "object" || value === null) return value;
    return Object.fromEntries(
      Object.entries(value)
        .reverse()
        .map(([k, v]) => [k, reordered(v)]),
    );
  }

  it.each<[string, unknown, VideoDocument, number, boolean]>([
    ["nothing was stored", undefined, doc, 0, true],
    ["the same edits", previous(doc), doc, 0, false],
    ["the same edits with keys in another order", reordered(previous(doc)), doc, 0, false],
    [
      "only new black bars",
      previous(doc),
      reduce(doc, { type: "SET_LETTERBOX", bars: { top: 6, right: 0, bottom: 6, left: 0 } }),
      0,
      false,
    ],
    [
      "only a new probe of the recording's size",
      previous(doc),
      reduce(doc, { type: "SET_DURATION", durationMs: 10_000, frameWidth: 1280, frameHeight: 720 }),
      0,
      false,
    ],
    ["a real edit", previous(doc), reduce(doc, { type: "TOGGLE_STYLE", enabled: true }), 0, true],
    ["one more undo step", previous(doc), doc, 1, true],
  ])("%s → %s", (_name, before, after, past, changed) => {
    expect(projectChanged(before, body(after, past), REC)).toBe(changed);
  });

  it("an edit of an imported source's size still counts", () => {
    const withImport = {
      ...doc,
      sources: {
        ...doc.sources,
        "src-1": { id: "src-1", kind: "import" as const, name: "a", durationMs: 100, width: 1, height: 1 },
      },
    };
    const resized = {
      ...withImport,
      sources: { ...withImport.sources, "src-1": { ...withImport.sources["src-1"], width: 2 } },
    };
    expect(projectChanged(previous(withImport), body(resized), REC)).toBe(true);
  });

  it("a stored clip without a level still reads after a save", () => {
    const plain = loadStored(
      { lanes: [{ id: "lane-base", name: "Video", clips: [clip({ id: "c", startMs: 0, durationMs: 500 })] }] },
      REC,
    );
    expect(plain.lanes[0].clips[0]).not.toHaveProperty("volume");
  });
});

describe("opening a recording's project", () => {
  const record = () =>
    JSON.parse(
      JSON.stringify({ edits: storedForm(everything()), history: { past: [storedForm(recording())], future: [] } }),
    ) as Record<string, unknown>;

  it("keeps the stored in and out points", () => {
    const trimmed = { ...everything(), trimStartMs: 1000, trimEndMs: 5000 };
    const h = openProject(JSON.parse(JSON.stringify({ edits: storedForm(trimmed) })), REC);
    expect([h.present.trimStartMs, h.present.trimEndMs]).toEqual([1000, 5000]);
    const probed = reduce(h.present, { type: "SET_DURATION", durationMs: 10_000, frameWidth: 1920, frameHeight: 1080 });
    expect([probed.trimStartMs, probed.trimEndMs]).toEqual([1000, 5000]);
  });

  it("loads the stored edits and their undo steps", () => {
    const h = openProject(record(), REC);
    expect(storedForm(h.present)).toEqual(storedForm(everything()));
    expect(h.past.map(storedForm)).toEqual([storedForm(recording())]);
  });

  it.each([
    ["no stored edits and the pointer not in the picture", undefined, false, ["mac", true, 0.045, "#18181b"]],
    ["no stored edits and the pointer in the picture", undefined, true, ["highlight", false, 0.09, "#38bdf8"]],
    ["stored edits without a pointer style", { edits: { zoomEnabled: false } }, false, ["mac", true, 0.045, "#18181b"]],
    [
      "stored edits with a pointer style",
      { edits: { cursor: { enabled: false } } },
      false,
      ["highlight", false, 0.09, "#38bdf8"],
    ],
  ])("%s", (_name, stored, cursorEmbedded, [appearance, enabled, size, color]) => {
    const cursor = openProject(stored, REC, { cursorEmbedded }).present.cursor;
    expect([cursor.appearance, cursor.enabled, cursor.size, cursor.color]).toEqual([appearance, enabled, size, color]);
  });
});

describe("pointer looks", () => {
  it.each([
    ["mac", { appearance: "mac", color: "#18181b" }],
    ["hand", { appearance: "hand", color: "#ffffff" }],
    ["highlight", { appearance: "highlight", color: "#38bdf8" }],
    ["dot", { appearance: "dot" }],
  ] as const)("picking %s changes %o", (look, changes) => {
    expect(pickPointerLook(look)).toEqual(changes);
  });

  it.each([
    [false, "mac"],
    [true, "highlight"],
    [undefined, "highlight"],
  ] as const)("with the pointer in the picture %s, mac is drawn as %s", (embedded, drawn) => {
    expect(drawnPointerLook({ appearance: "mac" }, embedded)).toBe(drawn);
  });
});
