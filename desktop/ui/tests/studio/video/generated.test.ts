import { describe, expect, it } from "vitest";

import { DEFAULT_INPUT_SOUNDS, type VideoDocument } from "../../../assets/model/document";
import { readTelemetry, type LiveStroke } from "../../../assets/model/telemetry";
import { eventSwitches, liveMarks, openingActions, reduce, regeneratedZooms } from "../../../assets/studio/video";
import { NO_CLICKS_FOR_ZOOMS_TEXT } from "../../../assets/model/telemetry";
import { recording, zoom } from "./fixtures";

// A desktop take of a 960 × 540 area recorded into a 1920 × 1080 frame: telemetry points double.
const telemetry = readTelemetry({
  events: [
    { kind: "move", t: 0, x: 100, y: 100 },
    { kind: "click", t: 2000, x: 480, y: 270 },
    { kind: "click", t: 3000, x: 480, y: 270, ink: true },
    { kind: "click", t: 6000, x: 900, y: 500 },
  ],
  viewports: [{ t: 0, innerWidth: 960, innerHeight: 540 }],
  marks: [
    {
      tool: "rect",
      points: [
        [96, 54],
        [480, 270],
      ],
      startMs: 1500,
      endMs: 2500,
      color: "#ef4444",
      thickness: 0.006,
    },
  ],
});
const apply = (doc: VideoDocument, actions: ReturnType<typeof openingActions>) =>
  actions.reduce((d, a) => reduce(d, a), doc);

describe("what a recording's side file makes on opening", () => {
  it("makes zooms on the clicks, the live marks and the click sounds, each once", () => {
    const doc = recording(20_000);
    const actions = openingActions(doc, telemetry, DEFAULT_INPUT_SOUNDS);
    expect(actions.map((a) => a.type)).toEqual(["SET_ZOOMS", "ADD_ANNOTATIONS", "ADD_EVENT_AUDIO"]);
    const opened = apply(doc, actions);
    // The ink click is no click; the two others are 4 s apart: two zooms at 2.2 on their points.
    expect(opened.zooms.map((z) => [z.id, z.startMs, z.scale, z.cx, z.cy])).toEqual([
      ["zoom-2000", 1000, 2.2, 0.5, 0.5],
      ["zoom-6000", 5000, 2.2, 1 - 1 / 4.4, 1 - 1 / 4.4],
    ]);
    expect(opened.annotations.map((m) => m.id)).toEqual(["live-1500-0"]);
    expect(opened.audioClips.map((s) => [s.id, s.name, s.startMs])).toEqual([
      ["event-click-0-2000", "Mouse clicks", 2000],
      ["event-click-1-6000", "Mouse clicks", 6000],
    ]);
    expect([opened.zoomsGenerated, opened.marksGenerated, opened.eventSoundsGenerated]).toEqual([true, true, true]);
    // Opening again adds nothing.
    expect(openingActions(opened, telemetry, DEFAULT_INPUT_SOUNDS)).toEqual([]);
  });

  it.each([
    ["the length is unknown", { durationMs: 0 }],
    ["the frame is unknown", { frameWidth: 0 }],
    ["everything was made before", { zoomsGenerated: true, marksGenerated: true, eventSoundsGenerated: true }],
  ])("makes nothing when %s", (_name, extra) => {
    expect(openingActions({ ...recording(20_000), ...extra }, telemetry, DEFAULT_INPUT_SOUNDS)).toEqual([]);
  });

  it("without clicks makes no zooms and leaves them to be made later", () => {
    const quiet = readTelemetry({ events: [{ kind: "move", t: 0, x: 1, y: 1 }], viewports: [] });
    const doc = recording(20_000);
    expect(openingActions(doc, quiet, DEFAULT_INPUT_SOUNDS)).toEqual([]);
  });

  it("regenerating replaces zooms placed by hand with the clicks' zooms; without clicks it says so and keeps them", () => {
    const doc = { ...recording(20_000), zooms: [zoom("by-hand", 100, 900, { scale: 3 })], zoomsGenerated: true };
    const outcome = regeneratedZooms(doc, telemetry);
    if (!("action" in outcome)) throw new Error("no zooms made");
    expect(reduce(doc, outcome.action).zooms.map((z) => z.id)).toEqual(["zoom-2000", "zoom-6000"]);
    const quiet = readTelemetry({ events: [{ kind: "move", t: 0, x: 1, y: 1 }], viewports: [] });
    expect(regeneratedZooms(doc, quiet)).toEqual({ message: NO_CLICKS_FOR_ZOOMS_TEXT });
    expect(regeneratedZooms(doc, readTelemetry("not json"))).toEqual({ message: NO_CLICKS_FOR_ZOOMS_TEXT });
  });

  it("makes no sounds when every switch is off, and whooshes on the new zooms when asked", () => {
    const doc = recording(20_000);
    const off = { ...DEFAULT_INPUT_SOUNDS, click: false };
    expect(openingActions(doc, telemetry, off).map((a) => a.type)).toEqual(["SET_ZOOMS", "ADD_ANNOTATIONS"]);
    const whoosh = openingActions(doc, telemetry, { ...off, zoom: true }).find((a) => a.type === "ADD_EVENT_AUDIO");
    expect(whoosh?.type === "ADD_EVENT_AUDIO" && whoosh.clips.length).toBe(4);
  });

  it("takes a stored document's older switches over the preferences'", () => {
    const legacy = { ...recording(), legacyEventSounds: true, inputSounds: { ...DEFAULT_INPUT_SOUNDS, key: true } };
    expect(eventSwitches(legacy, DEFAULT_INPUT_SOUNDS).key).toBe(true);
    expect(eventSwitches({ ...legacy, legacyEventSounds: false }, DEFAULT_INPUT_SOUNDS).key).toBe(false);
  });
});

describe("marks drawn live while recording", () => {
  const stroke = (fields: Partial<LiveStroke>): LiveStroke => ({
    tool: "pen",
    points: [
      [96, 54],
      [480, 270],
    ],
    startMs: 1000,
    endMs: 2000,
    color: "#22c55e",
    thickness: 0.01,
    ...fields,
  });
  const area = [{ t: 0, innerWidth: 960, innerHeight: 540 }];

  it.each([
    // name, stroke, document changes, expected fields
    [
      "a rectangle becomes a box over its points",
      stroke({ tool: "rect" }),
      {},
      { id: "live-1000-0", kind: "box", x: 0.1, y: 0.1, width: 0.4, height: 0.4, startMs: 1000, endMs: 5000 },
    ],
    ["an ellipse stays an ellipse", stroke({ tool: "ellipse" }), {}, { kind: "ellipse", x: 0.1, width: 0.4 }],
    [
      "a pen keeps its points, measured in the frame",
      stroke({}),
      {},
      {
        kind: "pen",
        points: [
          { x: 0.1, y: 0.1 },
          { x: 0.5, y: 0.5 },
        ],
      },
    ],
    [
      "black bars cut away move the points into the picture left",
      stroke({ tool: "rect" }),
      { letterbox: { top: 108, bottom: 108, left: 0, right: 0 }, letterboxEnabled: true },
      { y: 0, height: 0.5 },
    ],
    ["the end holds 3 s, cut at the recording's end", stroke({ endMs: 9000 }), {}, { endMs: 10_000 }],
    [
      "a start before the take is held at 0",
      stroke({ startMs: -200, endMs: -100 }),
      {},
      { startMs: 0, endMs: 3000, id: "live--200-0" },
    ],
    [
      "colour, thickness and a 300 ms fade out come along",
      stroke({}),
      {},
      { color: "#22c55e", thickness: 0.01, motion: { out: "fade", outMs: 300 } },
    ],
  ])("%s", (_name, s, extra, expected) => {
    const doc = { ...recording(10_000), ...extra };
    const [mark] = liveMarks([s], area, doc);
    for (const [key, value] of Object.entries(expected)) {
      if (typeof value === "number") expect(mark[key] as number, key).toBeCloseTo(value, 6);
      else expect(mark[key], key).toEqual(value);
    }
  });

  it("is put into the document as a mark the editor draws, replacing earlier live marks on a rebuild", () => {
    const doc = recording(10_000);
    const once = reduce(doc, { type: "ADD_ANNOTATIONS", annotations: liveMarks([stroke({})], area, doc) });
    const again = reduce(once, {
      type: "ADD_ANNOTATIONS",
      annotations: liveMarks([stroke({})], area, doc),
      replace: true,
    });
    expect(again.annotations.map((m) => [m.id, m.kind])).toEqual([["live-1000-0", "pen"]]);
  });
});
