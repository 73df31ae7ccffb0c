import { describe, expect, it } from "vitest";

import { describeRecording } from "../../assets/agent/describe";
import { newDocument } from "../../assets/model/document";
import { storedForm } from "../../assets/model/stored";
import { installFakeEdits, type FakeEdits } from "../studio/fakeEdits";
import { eachTestWithAgentCore, failureOf, job, type AgentCore } from "./agentCore";
import { conform, outputOf } from "./conforms";

let core: AgentCore;
let edits: FakeEdits;
eachTestWithAgentCore((fresh) => {
  core = fresh;
  edits = installFakeEdits(core);
});

const ID = "rec-1";
const RECORDINGS = "vestrolux_recordings";
const record = (extra: Record<string, unknown> = {}) => ({
  id: ID,
  createdAt: 1,
  durationMs: 8_012.6,
  bytes: 10,
  width: 1280.4,
  height: 720,
  source: "screen",
  hasAudio: true,
  hasWebcam: false,
  ...extra,
});

/** The library holds the recording, and the media folder the named files (text bodies). */
function library(files: Record<string, string> = {}, extra: Record<string, unknown> = {}) {
  core.store.set(RECORDINGS, [record(extra)]);
  core.on("media_stat", (args) => (Object.hasOwn(files, String(args.name)) ? { bytes: 1 } : null));
  core.on("media_read", (args) => new TextEncoder().encode(files[String(args.name)] ?? ""));
}

/** Stores an edit: a new document's stored form with the changes over it. */
function storeEdit(changes: Record<string, unknown>) {
  const form = { ...storedForm(newDocument(ID, 8_012.6)), ...changes };
  edits.rows.recording.set(ID, JSON.stringify(form));
}

const call = (args: unknown) => describeRecording(job("j", "describe_recording", args));
const answer = async (args: unknown = { id: ID }) => (await call(args)).result;
const schema = outputOf("describe_recording");

describe("describe_recording", () => {
  it("answers a recording never opened with a new document's values, its whole length kept", async () => {
    library();
    const result = await answer();
    expect(result).toMatchObject({
      id: ID,
      name: "Recording",
      durationMs: 8013,
      width: 1280,
      height: 720,
      opened: false,
      trim: { start_ms: 0, end_ms: 8013 },
      zoom: { on: true, zooms: [] },
      clicks: [],
      moreClicks: 0,
      marks: [],
      moreMarks: 0,
      camera: { present: false, on: false, layout: "bubble" },
      captions: { transcribed: false },
    });
    // The clip of the whole recording, as the editor makes it on opening, so timeline tools find its id.
    expect(result.lanes).toMatchObject([{ clips: [{ id: `clip-${ID}`, kind: "footage", start_ms: 0, end_ms: 8013 }] }]);
    expect(conform(schema, result)).toStrictEqual(result);
  });

  it.each([
    { args: {}, code: "invalid" },
    { args: { id: "" }, code: "invalid" },
    { args: { id: ID, preview: true }, code: "invalid" },
    { args: { id: "nobody" }, code: "not_found", message: "There is no recording with that id." },
    { args: { id: "pending" }, code: "not_found", message: "There is no recording with that id." },
  ])("refuses $args", async ({ args, code, message }) => {
    library();
    core.store.set(RECORDINGS, [record(), record({ id: "pending", pending: true })]);
    expect(await failureOf(call(args))).toStrictEqual({ code, message: message ?? "" });
  });

  it("stops each list at 500 entries and counts the rest", async () => {
    library();
    const marks = Array.from({ length: 600 }, (_, i) => ({ id: `mark-${i}`, kind: "box", startMs: i, endMs: i + 500 }));
    const texts = Array.from({ length: 501 }, (_, i) => ({
      id: `text-${i}`,
      text: `Line ${i}`,
      startMs: 0,
      endMs: 1000,
      x: 0.5,
      y: 0.5,
      fontSize: 24,
      color: "#ffffff",
      background: "transparent",
      screenFixed: false,
    }));
    storeEdit({ annotations: marks, overlays: texts });
    const result = await answer();
    expect((result.marks as unknown[]).length).toBe(500);
    expect(result.moreMarks).toBe(100);
    expect((result.texts as unknown[]).length).toBe(500);
    expect(result.moreTexts).toBe(1);
    expect((result.texts as Record<string, unknown>[])[0].background).toBe("none");
    expect(result.opened).toBe(true);
    expect(conform(schema, result)).toStrictEqual(result);
  });

  it("rounds times to whole ms, places to 3 decimals, crops to 4 and levels to 2", async () => {
    library();
    storeEdit({
      trimStartMs: 1000.4,
      trimEndMs: 5000.6,
      zooms: [
        { id: "z1", startMs: 1200.7, holdMs: 0, releaseMs: 0, endMs: 2500.2, scale: 1.8333, cx: 0.12345, cy: 0.5 },
      ],
      stage: { screenCrop: { x: 0.123456, y: 0, width: 0.5, height: 0.5 } },
      audioClips: [
        {
          id: "audio-1",
          name: "Music",
          startMs: 10.5,
          offsetMs: 0,
          durationMs: 2000.2,
          sourceDurationMs: 4000,
          volume: 0.666,
          fadeInMs: 400,
          fadeOutMs: 600,
        },
      ],
      annotations: [
        {
          id: "a1",
          kind: "arrow",
          startMs: 0,
          endMs: 3000,
          x: 0.33333,
          y: 0.1,
          width: -0.2,
          height: 0.1,
          variant: "curve",
        },
        { id: "s1", kind: "step", startMs: 0, endMs: 3000 },
      ],
    });
    const result = await answer();
    expect(result.trim).toStrictEqual({ start_ms: 1000, end_ms: 5001 });
    expect((result.zoom as { zooms: unknown[] }).zooms[0]).toStrictEqual({
      id: "z1",
      start_ms: 1201,
      end_ms: 2500,
      x: 0.123,
      y: 0.5,
      scale: 1.83,
    });
    expect(result.screen_crop).toStrictEqual({ x: 0.1235, y: 0, width: 0.5, height: 0.5 });
    expect(result.sounds).toStrictEqual([
      {
        id: "audio-1",
        name: "Music",
        start_ms: 11,
        end_ms: 2011,
        volume: 0.67,
        muted: false,
        fade_in_ms: 400,
        fade_out_ms: 600,
      },
    ]);
    const [arrow, step] = result.marks as Record<string, unknown>[];
    expect(arrow).toMatchObject({ kind: "arrow", x: 0.333, width: -0.2, arrow: { variant: "curve", bend: 0.3 } });
    expect(step).toMatchObject({ kind: "step", number: 1 });
    expect(conform(schema, result)).toStrictEqual(result);
  });

  it("reads clicks as fractions of the viewport in force, hints marked, those outside dropped", async () => {
    const side = {
      events: [
        { kind: "click", t: 100.4, x: 640, y: 360 },
        { kind: "move", t: 150, x: 10, y: 10 },
        { kind: "click", t: 2000, x: 1000, y: 100, hint: true },
        { kind: "click", t: 2500, x: 3000, y: 100 },
      ],
      viewports: [
        { t: 0, innerWidth: 1280, innerHeight: 720 },
        { t: 1500, innerWidth: 2000, innerHeight: 1000 },
      ],
    };
    library({ [`${ID}.telemetry.json`]: JSON.stringify(side) });
    const result = await answer();
    expect(result.clicks).toStrictEqual([
      { t_ms: 100, x: 0.5, y: 0.5, hint: false },
      { t_ms: 2000, x: 0.5, y: 0.1, hint: true },
    ]);
    expect(result.moreClicks).toBe(0);
  });

  it("says which footage has a transcript, whether the camera track exists and the layout it uses", async () => {
    library({ [`${ID}.cam.webm`]: "x", [`${ID}.transcript-${ID}.json`]: "{}" });
    storeEdit({
      webcam: { enabled: true },
      stage: { mode: "grid", split: { orientation: "columns", cameraShare: 0.335, cameraFirst: true } },
    });
    const result = await answer();
    expect(result.camera).toMatchObject({ present: true, on: true, layout: "cam-1-screen-2" });
    expect(result.captions).toMatchObject({ transcribed: true });
    const clips = (result.lanes as { clips: Record<string, unknown>[] }[])[0].clips;
    expect(clips[0]).toMatchObject({ kind: "footage", transcribed: true });
    expect(conform(schema, result)).toStrictEqual(result);
  });

  it("names a backdrop of the list by its id, and gives a custom colour's value", async () => {
    library();
    storeEdit({ style: { type: "solid", solidColor: "#123456" }, styleEnabled: true });
    expect((await answer()).style).toMatchObject({ on: true, backdrop: "custom", backdrop_color: "#123456" });
  });
});
