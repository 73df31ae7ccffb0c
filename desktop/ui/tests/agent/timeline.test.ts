import { describe, expect, it } from "vitest";

import { EDIT_MESSAGES, SHADE_TEXTS } from "../../assets/agent/edits";
import { editTimeline, TIMELINE_MESSAGES } from "../../assets/agent/timeline";
import { findClip, recordingClipId, type Shade } from "../../assets/model/document";
import { storedForm } from "../../assets/model/stored";
import { undo } from "../../assets/studio/video";
import { eachTestWithAgentCore, failureOf, job, type AgentCore } from "./agentCore";
import { conform, outputOf } from "./conforms";
import { ID, videoStudio } from "./videoStudio";

let core: AgentCore;
eachTestWithAgentCore((fresh) => (core = fresh));

const call = (args: Record<string, unknown>) => editTimeline(job("j", "edit_timeline", { id: ID, ...args }));
const CLIP = recordingClipId(ID);
const sound = (id: string, extra: Record<string, unknown> = {}) => ({
  id,
  name: "Music",
  startMs: 1000,
  offsetMs: 0,
  durationMs: 3000,
  sourceDurationMs: 5000,
  volume: 0.6,
  fadeInMs: 400,
  fadeOutMs: 600,
  ...extra,
});
const shade: Shade = {
  id: "shade-1",
  startMs: 1000,
  endMs: 3000,
  sides: ["left"],
  color: "#080c18",
  strength: 92,
  reach: 72,
};
const zoom = { id: "zoom-1", startMs: 1000, holdMs: 1500, releaseMs: 2500, endMs: 3000, scale: 2, cx: 0.5, cy: 0.5 };

describe("edit_timeline: the page's checks", () => {
  const state = videoStudio(() => core);
  const m = TIMELINE_MESSAGES;
  it.each([
    { args: {}, message: m.nothing },
    { args: { project_speed: 1.1 }, message: m.speed },
    { args: { recording_volume: 4 }, message: m.volume },
    { args: { recording_muted: "yes" }, message: m.switch },
    { args: { clips: Array.from({ length: 51 }, () => ({ id: CLIP, muted: true })) }, message: m.count },
    { args: { clips: [{ id: CLIP }] }, message: m.nothing },
    { args: { clips: [{ id: CLIP, remove: "ripple", volume: 1 }] }, message: m.remove },
    { args: { clips: [{ id: CLIP, remove: "cut" }] }, message: m.remove },
    { args: { clips: [{ id: CLIP, speed: 5 }] }, message: m.speed },
    { args: { clips: [{ id: CLIP, split_at_ms: 9000 }] }, message: m.times },
    { args: { clips: [{ id: CLIP, fade_in_ms: 4000 }] }, message: m.fade },
    { args: { clips: [{ id: CLIP, backdrop: "color:nope" }] }, message: m.fill },
    { args: { clips: [{ id: CLIP, color: "#000000", dim: 20 }] }, message: EDIT_MESSAGES.dimWallpaper },
    {
      args: { clips: [{ id: CLIP, gradient: { angle: 0, stops: [] } }] },
      message:
        "A gradient is an angle 0 to 360, 2 to 5 stops of {color, position 0 to 100}, and up to 5 lights of {color, x and y 0 to 100, size 10 to 100, stretch 0.5 to 2}.",
    },
    { args: { voice_level: "yes" }, message: m.switch },
    { args: { clips: [{ id: CLIP, name: "x".repeat(81) }] }, message: m.name },
    { args: { color_clips: [{ lane_id: "lane-base", at_ms: 0 }] }, message: m.fill },
    {
      args: { color_clips: [{ lane_id: "lane-base", at_ms: 0, color: "#000000", duration_ms: 100 }] },
      message: m.times,
    },
    { args: { lanes: [{ add: true, id: "x" }] }, message: m.lane },
    { args: { lanes: [{ id: "lane-base", move: "left" }] }, message: m.lane },
    { args: { zooms: [{ id: "zoom-1", scale: 5 }] }, message: m.zoom },
    { args: { zooms: [{ id: "zoom-1", remove: true, x: 0.5 }] }, message: m.zoom },
    { args: { shades: [{ id: "shade-1", remove: true, color: "#000000" }] }, message: m.shadeRemove },
    { args: { shades: [{ id: "shade-1", sides: ["middle"] }] }, message: SHADE_TEXTS.sides },
    { args: { sounds: [{ id: "s", volume: 2 }] }, message: m.volume },
    { args: { sounds: [{ id: "s", fade_out_ms: 20_000 }] }, message: m.fade },
    { args: { sounds: [{ id: "s", sync_ms: 900 }] }, message: m.sync },
  ])("refuses $args before the studio is asked", async ({ args, message }) => {
    expect(await failureOf(call(args))).toStrictEqual({ code: "invalid", message });
    expect(state.asked).toBe(0);
  });

  it("refuses a colour clip's picture the bridge did not admit", async () => {
    const args = { color_clips: [{ lane_id: "lane-base", at_ms: 0, image: { picked: { token: "t" } } }] };
    expect(await failureOf(call(args))).toStrictEqual({ code: "invalid", message: "" });
    expect(state.asked).toBe(0);
  });
});

describe("edit_timeline through the studio", () => {
  const state = videoStudio(
    () => core,
    (doc) => ({
      ...doc,
      zooms: [zoom],
      shades: [shade],
      audioClips: [sound("audio-1"), sound("audio-vo", { voiceOver: true, startMs: 5000 })],
    }),
  );

  it("applies every kind of change as one undo step and names what it added", async () => {
    const before = state.history.present;
    const { result } = await call({
      project_speed: 1.5,
      recording_muted: true,
      lanes: [{ add: true }],
      color_clips: [{ lane_id: "lane-base", at_ms: 7000, color: "#18181b", duration_ms: 500, name: "End card" }],
      clips: [{ id: CLIP, volume: 2, fade_in_ms: 500, transition_in: "cross-dissolve", split_at_ms: 4000 }],
      zooms: [{ id: "zoom-1", x: 0.25, scale: 3 }],
      shades: [{ id: "shade-1", start_ms: 2000, end_ms: 4000, strength: 50 }],
      sounds: [
        { id: "audio-1", volume: 0.3, muted: true },
        { id: "audio-vo", sync_ms: -200 },
      ],
    });
    const added = result.added as { kind: string; id: string }[];
    expect(added.map((a) => a.kind)).toStrictEqual(["lane", "color_clip"]);
    expect(conform(outputOf("edit_timeline"), result)).toStrictEqual(result);
    const doc = state.history.present;
    expect(doc.speed).toBe(1.5);
    expect(doc.recordingMuted).toBe(true);
    expect(doc.lanes.map((l) => l.id)).toContain(added[0].id);
    expect(findClip(doc.lanes, added[1].id)?.clip).toMatchObject({ startMs: 7000, durationMs: 500, name: "End card" });
    expect(findClip(doc.lanes, CLIP)?.clip).toMatchObject({ volume: 2, fadeInMs: 500, transitionIn: "cross-dissolve" });
    expect(doc.zooms[0]).toMatchObject({ cx: 0.25, scale: 3 });
    expect(doc.shades[0]).toMatchObject({ startMs: 2000, endMs: 4000, strength: 50 });
    expect(doc.audioClips.find((a) => a.id === "audio-1")).toMatchObject({ volume: 0.3, muted: true });
    expect(doc.audioClips.find((a) => a.id === "audio-vo")?.syncMs).toBe(-200);
    expect(storedForm(undo(state.history).present)).toStrictEqual(storedForm(before));
  });

  it("removes a clip with its gap closed, a zoom, a shade and a sound", async () => {
    await call({
      clips: [{ id: CLIP, remove: "ripple" }],
      zooms: [{ id: "zoom-1", remove: true }],
      shades: [{ id: "shade-1", remove: true }],
      sounds: [{ id: "audio-1", remove: true }],
    });
    const doc = state.history.present;
    expect(findClip(doc.lanes, CLIP)).toBeNull();
    expect([doc.zooms, doc.shades]).toStrictEqual([[], []]);
    expect(doc.audioClips.some((a) => a.id === "audio-1")).toBe(false);
  });

  it.each([
    {
      args: { clips: [{ id: "clip-x", muted: true }] },
      message: "There is no clip with that id. describe_recording lists them.",
    },
    {
      args: { lanes: [{ id: "lane-x", remove: true }] },
      message: "There is no lane with that id. describe_recording lists them.",
    },
    {
      args: { zooms: [{ id: "zoom-x", x: 0.2 }] },
      message: "There is no zoom with that id. describe_recording lists them.",
    },
    {
      args: { shades: [{ id: "shade-x", remove: true }] },
      message: "There is no shade with that id. describe_recording lists them.",
    },
    {
      args: { sounds: [{ id: "audio-x", muted: true }] },
      message: "There is no sound with that id. describe_recording lists them.",
    },
    {
      args: { sounds: [{ id: "audio-1", sync_ms: 100 }] },
      message: "Only a voice-over takes sync_ms. describe_recording marks one voice_over.",
    },
    { args: { clips: [{ id: CLIP, color: "#000000" }] }, message: "Only a colour clip takes a fill." },
    { args: { clips: [{ id: CLIP, name: "Intro" }] }, message: "Only a colour clip has a name." },
    {
      args: { recording_muted: false },
      message: "That changes nothing in this recording. describe_recording shows how it is now.",
    },
  ])("the studio refuses $args and changes nothing", async ({ args, message }) => {
    const before = state.history.present;
    expect(await failureOf(call(args))).toStrictEqual({ code: "failed", message });
    expect(state.history.present).toBe(before);
  });

  it("refuses a transition the Effects panel does not list, as an argument error", async () => {
    expect(await failureOf(call({ clips: [{ id: CLIP, transition_in: "swirl", fade_in_ms: 300 }] }))).toStrictEqual({
      code: "invalid",
      message: TIMELINE_MESSAGES.transition,
    });
  });
});
