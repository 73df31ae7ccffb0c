import { describe, expect, it } from "vitest";

import { CAMERA_MESSAGES, editCamera } from "../../assets/agent/camera";
import { EDIT_MESSAGES } from "../../assets/agent/edits";
import { findClip, recordingClipId } from "../../assets/model/document";
import { undo } from "../../assets/studio/video";
import { eachTestWithAgentCore, failureOf, job, type AgentCore } from "./agentCore";
import { conform, outputOf } from "./conforms";
import { ID, videoStudio } from "./videoStudio";

let core: AgentCore;
eachTestWithAgentCore((fresh) => (core = fresh));

const call = (args: Record<string, unknown>) => editCamera(job("j", "edit_camera", { id: ID, ...args }));
const CLIP = recordingClipId(ID);

describe("edit_camera: the page's checks", () => {
  const state = videoStudio(
    () => core,
    (doc) => ({ ...doc, hasWebcam: true }),
  );
  const m = CAMERA_MESSAGES;
  it.each([
    { args: {}, message: m.nothing },
    { args: { clip_id: CLIP }, message: m.nothing },
    { args: { bubble: { x: 1.5 } }, message: m.place },
    { args: { bubble: { size: 0.01 } }, message: m.place },
    { args: { bubble: { shape: "star" } }, message: m.shape },
    { args: { bubble: { border_style: "wavy" } }, message: m.shape },
    { args: { bubble: { border_width: 20 } }, message: m.border },
    { args: { bubble: { border_color: "blue" } }, message: m.border },
    { args: { bubble: { shadow: "huge" } }, message: m.shadow },
    { args: { bubble: { shadow_blur: 60 } }, message: m.shadow },
    { args: { bubble: { on: "yes" } }, message: m.switch },
    { args: { layout: "side-by-side" }, message: m.layout },
    { args: { placement: "outside" }, message: m.layout },
    { args: { show_camera: false }, message: m.clipOnly },
    { args: { sync_ms: 2500 }, message: m.sync },
    { args: { bubble: { glow: true } }, message: "" },
  ])("refuses $args before the studio is asked", async ({ args, message }) => {
    expect(await failureOf(call(args))).toStrictEqual({ code: "invalid", message });
    expect(state.asked).toBe(0);
  });

  it.each([
    { args: { camera_crop: { x: 0.6, y: 0, width: 0.5, height: 0.5 } }, message: EDIT_MESSAGES.crop },
    { args: { camera_crop: { x: 0, y: 0, width: 0.01, height: 0.5 } }, message: EDIT_MESSAGES.crop },
    { args: { camera_crop_shape: "2:1" }, message: EDIT_MESSAGES.cropShape },
  ])("refuses the crop $args before the studio is asked", async ({ args, message }) => {
    expect(await failureOf(call(args))).toStrictEqual({ code: "invalid", message });
    expect(state.asked).toBe(0);
  });
});

describe("edit_camera through the studio", () => {
  const state = videoStudio(
    () => core,
    (doc) => ({ ...doc, hasWebcam: true }),
  );

  it("restyles and places the bubble, sets the layout and the sync, and names what it applied", async () => {
    const { result } = await call({
      bubble: { on: true, shape: "square", border_width: 4, shadow_blur: 20, x: 0.8, y: 0.7, size: 0.2 },
      layout: "cam-1-screen-2",
      placement: "inside",
      sync_ms: -120,
    });
    expect(result).toStrictEqual({ id: ID, applied: ["bubble", "layout", "placement", "sync_ms"] });
    expect(conform(outputOf("edit_camera"), result)).toStrictEqual(result);
    const doc = state.history.present;
    expect(doc.webcam).toMatchObject({
      enabled: true,
      shape: "square",
      borderWidth: 4,
      shadowBlur: 20,
      shadowStyle: "custom",
      x: 0.8,
      y: 0.7,
      size: 0.2,
    });
    expect(doc.stage).toMatchObject({
      mode: "grid",
      cameraPlacement: "inside",
      split: { orientation: "columns", cameraFirst: true },
    });
    expect(doc.webcamSyncMs).toBe(-120);
  });

  it("sets which pictures one clip shows in that clip's own stage", async () => {
    await call({ clip_id: CLIP, show_camera: false, layout: "bubble" });
    const clip = findClip(state.history.present.lanes, CLIP)?.clip;
    expect(clip?.stage).toMatchObject({ camera: false, mode: "bubble" });
    expect(state.history.present.stage?.mode).not.toBe("grid");
  });

  it("crops the camera to a shape inside the given crop, and one undo takes it back", async () => {
    state.files.cameraSize = { width: 1280, height: 720 };
    const before = state.history.present;
    const { result } = await call({ camera_crop: { x: 0, y: 0, width: 0.5, height: 1 }, camera_crop_shape: "1:1" });
    expect(result.applied).toStrictEqual(["camera_crop", "camera_crop_shape"]);
    // Half of 1280 × 720 is 640 × 720: its square is 640 × 640, centred on the height.
    const crop = state.history.present.stage?.cameraCrop as Record<string, number>;
    expect(crop.x).toBe(0);
    expect(crop.width).toBeCloseTo(0.5);
    expect(crop.height).toBeCloseTo(640 / 720);
    expect(crop.y).toBeCloseTo(40 / 720);
    expect(undo(state.history).present).toStrictEqual(before);
  });

  it("takes a clip's camera crop away with null, the whole picture", async () => {
    await call({ clip_id: CLIP, camera_crop: { x: 0.25, y: 0, width: 0.5, height: 0.5 } });
    expect(findClip(state.history.present.lanes, CLIP)?.clip.stage?.cameraCrop).toStrictEqual({
      x: 0.25,
      y: 0,
      width: 0.5,
      height: 0.5,
    });
    await call({ clip_id: CLIP, camera_crop: null });
    expect(findClip(state.history.present.lanes, CLIP)?.clip.stage?.cameraCrop).toBeUndefined();
  });

  it.each([
    {
      args: { camera_crop_shape: "16:9" },
      message: "The studio has not loaded the camera yet. Try again in a moment.",
    },
    {
      args: { clip_id: "clip-x", show_screen: true },
      message: "There is no clip with that id. describe_recording lists them.",
    },
    {
      args: { sync_ms: 0 },
      message: "That changes nothing in this recording. describe_recording shows how it is now.",
    },
  ])("the studio refuses $args and changes nothing", async ({ args, message }) => {
    const before = state.history.present;
    expect(await failureOf(call(args))).toStrictEqual({ code: "failed", message });
    expect(state.history.present).toBe(before);
  });
});

describe("edit_camera on a recording without a camera", () => {
  const state = videoStudio(() => core);
  it("answers the studio's no-camera text and changes nothing", async () => {
    const before = state.history.present;
    expect(await failureOf(call({ sync_ms: 100 }))).toStrictEqual({
      code: "failed",
      message: "This recording has no camera.",
    });
    expect(state.history.present).toBe(before);
  });
});
