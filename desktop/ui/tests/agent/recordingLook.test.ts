// edit_recording's look, canvas, watermark, crops, clip scope, automatic zooms and added sound, from the
// page's checks through the studio's real receiver and reducer; each call is one undo step.
import { describe, expect, it } from "vitest";

import { EDIT_MESSAGES, editRecording } from "../../assets/agent/edits";
import { annotateRecording } from "../../assets/agent/annotate";
import { editTimeline } from "../../assets/agent/timeline";
import { findClip, recordingClipId } from "../../assets/model/document";
import { LOGO_TOO_LARGE, LOGO_UNDECODABLE } from "../../assets/studio/editor/logo";
import { READ_TEXTS } from "../../assets/studio/relay/reading";
import { STEP_TEXTS } from "../../assets/studio/relay/steps";
import { undo } from "../../assets/studio/video";
import { eachTestWithAgentCore, failureOf, job, type AgentCore } from "./agentCore";
import { conform, outputOf } from "./conforms";
import { ID, videoStudio } from "./videoStudio";

let core: AgentCore;
eachTestWithAgentCore((fresh) => (core = fresh));

const call = (args: Record<string, unknown>) => editRecording(job("j", "edit_recording", { id: ID, ...args }));
const CLIP = recordingClipId(ID);
const picked = (path: string, name = path.slice(path.lastIndexOf("/") + 1)) => ({
  picked: { token: `t-${name}`, name, path, bytes: 10 },
});
const GRADIENT = {
  angle: 90,
  stops: [
    { color: "#00ff00", position: 100 },
    { color: "#ff0000", position: 0 },
  ],
};

describe("edit_recording: the page's checks", () => {
  const state = videoStudio(() => core);
  const m = EDIT_MESSAGES;
  it.each([
    { args: { style: { backdrop: "color:black", backdrop_color: "#000000" } }, message: m.backdropBoth },
    { args: { style: { gradient: GRADIENT, image: picked("/h/a.png") } }, message: m.backdropBoth },
    { args: { style: { dim: 90 } }, message: m.dim },
    { args: { style: { backdrop_color: "#101010", dim: 20 } }, message: m.dimWallpaper },
    { args: { style: { gradient: GRADIENT, dim: 20 } }, message: m.dimWallpaper },
    { args: { style: { backdrop_color: "red" } }, message: m.colour },
    { args: { style: { gradient: { stops: [] } } }, message: EDIT_GRADIENT },
    { args: { style: { image: { file: "/h/a.png" } } }, message: "" },
    { args: { style: { backdrop: "wallpaper:nowhere" } }, message: "" },
    { args: { canvas: { shape: "2:1" } }, message: m.canvasShape },
    { args: { canvas: { fit: "stretch" } }, message: m.canvasFit },
    { args: { canvas: { focus: { x: 2, y: 0 } } }, message: m.canvasFocus },
    { args: { canvas: { border: "thick" } }, message: m.canvasBorder },
    { args: { canvas: { shadow_blur: 300 } }, message: m.canvasShadow },
    { args: { canvas: { shadow_angle: -1 } }, message: m.canvasShadow },
    { args: { clip_id: CLIP, cursor: { visible: true } }, message: m.clipScope },
    { args: { clip_id: CLIP, style: { padding: 10 } }, message: m.clipScope },
    { args: { clip_id: CLIP, canvas: { shape: "1:1" } }, message: m.clipScope },
    { args: { clip_id: CLIP }, message: m.clipScope },
    { args: { screen_crop: { x: 0.6, y: 0, width: 0.5, height: 0.5 } }, message: m.crop },
    { args: { screen_crop: { x: 0, y: 0, width: 0.01, height: 1 } }, message: m.crop },
    { args: { screen_crop_shape: "2:1" }, message: m.cropShape },
    { args: { watermark: { text: "x".repeat(101) } }, message: m.watermarkText },
    { args: { watermark: { font: "comic" } }, message: m.watermarkFont },
    { args: { watermark: { size: 100 } }, message: m.watermarkNumbers },
    { args: { watermark: { position: "top-left", x: 0.5, y: 0.5 } }, message: m.watermarkPlace },
    { args: { watermark: { on: "yes" } }, message: m.boolean },
    { args: { sound: { ...picked("/h/a.mp3"), volume: 2 } }, message: m.soundVolume },
    { args: { sound: { ...picked("/h/a.mp3"), fade_out_ms: 20_000 } }, message: m.soundFade },
    { args: { sound: { ...picked("/h/a.mp3"), start_ms: 9_000 } }, message: m.outside },
  ])("refuses $args before the studio is asked", async ({ args, message }) => {
    expect(await failureOf(call(args))).toStrictEqual({ code: "invalid", message });
    expect(state.asked).toBe(0);
  });
});

const EDIT_GRADIENT =
  "A gradient is an angle 0 to 360, 2 to 5 stops of {color, position 0 to 100}, and up to 5 lights of {color, x and y 0 to 100, size 10 to 100, stretch 0.5 to 2}.";

describe("edit_recording through the studio", () => {
  const state = videoStudio(() => core);
  const onePicture = (path: string, firstByte: number, size = { width: 200, height: 100 }) => {
    state.files.files.set(path, new Uint8Array([firstByte, 1, 2, 3]));
    state.files.pictures.set(firstByte, size);
  };

  it("styles the recording in one undo step and names what it applied in the tool's order", async () => {
    const before = state.history.present;
    const { result } = await call({
      trim: { start_ms: 1_000 },
      watermark: { text: "ACME", position: "top-left", font: "mono" },
      canvas: { shape: "1:1", border: "neon", shadow_blur: 40, shadow_opacity: 0.5 },
      style: { backdrop_color: "#123456", padding: 30, radius: 20, shadow: "hard", frame: "none" },
    });
    expect(result.applied).toStrictEqual([
      "backdrop_color",
      "padding",
      "radius",
      "shadow",
      "frame",
      "canvas.shape",
      "canvas.border",
      "canvas.shadow_blur",
      "canvas.shadow_opacity",
      "watermark.text",
      "watermark.position",
      "watermark.font",
      "trim",
    ]);
    expect(conform(outputOf("edit_recording"), result)).toStrictEqual(result);
    const doc = state.history.present;
    expect(doc.styleEnabled).toBe(true);
    expect(doc.style).toMatchObject({
      type: "solid",
      solidColor: "#123456",
      paddingAll: 30,
      paddingLeft: 30,
      borderRadius: 20,
      shadowStyle: "hard",
      windowFrame: "none",
      aspectRatio: "1:1",
      cardBorder: "neon",
      shadowBlur: 40,
      shadowOpacity: 0.5,
      includeWatermark: true,
      watermarkText: "ACME",
      watermarkPosition: "top-left",
    });
    expect(doc.trimStartMs).toBe(1_000);
    expect(state.history.past).toHaveLength(1);
    expect(undo(state.history).present).toStrictEqual(before);
  });

  it("draws a gradient with its ends in stop order, and dims a wallpaper", async () => {
    await call({ style: { gradient: GRADIENT } });
    expect(state.history.present.style).toMatchObject({
      type: "custom_gradient",
      gradientAngle: 90,
      gradientColor1: "#ff0000",
      gradientColor2: "#00ff00",
    });
    await call({ style: { backdrop: "wallpaper:vestro_tidal_silk", dim: 30 } });
    expect(state.history.present.style).toMatchObject({ type: "image", imageId: "vestro_tidal_silk", imageDim: 30 });
  });

  it("fills the canvas and fits it again", async () => {
    await call({ canvas: { fit: "fill", focus: { x: 0.1, y: 0.9 } } });
    expect(state.history.present.style.canvasFit).toBe("fill");
    expect(state.history.present.stage?.canvasFocus).toStrictEqual({ x: 0.1, y: 0.9 });
    await call({ canvas: { fit: "fit" } });
    expect(state.history.present.style.canvasFit).toBeUndefined();
  });

  it("refuses a dim alone over a colour, in the studio, and changes nothing", async () => {
    await call({ style: { backdrop_color: "#000000" } });
    const before = state.history.present;
    expect(await failureOf(call({ style: { dim: 20 } }))).toStrictEqual({ code: "failed", message: m.dimWallpaper });
    expect(state.history.present).toBe(before);
  });

  it("takes the person's picture as the backdrop, or says it cannot be read", async () => {
    onePicture("/h/beach.png", 7);
    await call({ style: { image: picked("/h/beach.png"), dim: 10 } });
    const style = state.history.present.style;
    expect(style.type).toBe("image");
    expect(String(style.imageId)).toMatch(/^data:image\/png;base64,/);
    expect(style.imageDim).toBe(10);
    state.files.files.set("/h/broken.png", new Uint8Array([9]));
    const before = state.history.present;
    expect(await failureOf(call({ style: { image: picked("/h/broken.png") } }))).toStrictEqual({
      code: "failed",
      message: STEP_TEXTS.wallpaperUnreadable,
    });
    expect(state.history.present).toBe(before);
  });

  it("gives one clip its own backdrop, focus and crop, and names a clip that is not there", async () => {
    await call({
      clip_id: CLIP,
      style: { backdrop_color: "#202020" },
      canvas: { focus: { x: 0.2, y: 0.8 } },
      screen_crop: { x: 0.1, y: 0.1, width: 0.5, height: 0.5 },
    });
    const doc = state.history.present;
    expect(findClip(doc.lanes, CLIP)?.clip.stage).toMatchObject({
      backdrop: { type: "solid", solidColor: "#202020" },
      canvasFocus: { x: 0.2, y: 0.8 },
      screenCrop: { x: 0.1, y: 0.1, width: 0.5, height: 0.5 },
    });
    expect(doc.style.solidColor).not.toBe("#202020");
    expect(await failureOf(call({ clip_id: "clip-none", screen_crop: null }))).toStrictEqual({
      code: "failed",
      message: STEP_TEXTS.clip,
    });
  });

  it("fits the screen crop to its shape, and null is the whole picture again", async () => {
    await call({ screen_crop_shape: "1:1" });
    // 1280 × 720: the largest centred square is 720 wide.
    const crop = state.history.present.stage?.screenCrop as Record<string, number>;
    expect(crop.width).toBeCloseTo(720 / 1280);
    expect(crop.x).toBeCloseTo(280 / 1280);
    expect([crop.y, crop.height]).toStrictEqual([0, 1]);
    await call({ screen_crop: null });
    expect(state.history.present.stage?.screenCrop).toBeUndefined();
  });

  it("puts the logo on the watermark through the panel's checks", async () => {
    onePicture("/h/logo.png", 5);
    await call({ watermark: { logo: picked("/h/logo.png"), logo_size: 0.2 } });
    expect(state.history.present.style).toMatchObject({ includeWatermark: true, watermarkImageSize: 0.2 });
    expect(String(state.history.present.style.watermarkImage)).toMatch(/^data:image\/png;base64,/);
    await call({ watermark: { logo: null } });
    expect(state.history.present.style.watermarkImage).toBeNull();
    state.files.files.set("/h/odd.png", new Uint8Array([8]));
    const big = { picked: { ...picked("/h/big.png").picked, bytes: 600_000 } };
    for (const [logo, message] of [
      [picked("/h/odd.png"), LOGO_UNDECODABLE],
      [big, LOGO_TOO_LARGE],
    ] as const)
      expect(await failureOf(call({ watermark: { logo } }))).toStrictEqual({ code: "failed", message });
  });

  it("adds a sound file beside the recording with its length, the defaults and one undo step", async () => {
    state.files.files.set("/h/Theme tune.mp3", new Uint8Array([3, 0, 0]));
    state.files.sounds.set(3, 20_000);
    const before = state.history.present;
    const { result } = await call({ sound: { ...picked("/h/Theme tune.mp3"), start_ms: 2_000, volume: 0.4 } });
    expect(result.applied).toStrictEqual(["sound"]);
    const [sound] = state.history.present.audioClips;
    expect(sound).toMatchObject({
      name: "Theme tune",
      startMs: 2_000,
      offsetMs: 0,
      sourceDurationMs: 20_000,
      durationMs: 8_000,
      volume: 0.4,
      fadeInMs: 400,
      fadeOutMs: 600,
    });
    expect([...state.files.written.keys()]).toStrictEqual([`${ID}.audio-${sound.id}`]);
    expect(undo(state.history).present).toStrictEqual(before);
  });

  it("refuses a file that holds no sound and writes nothing", async () => {
    state.files.files.set("/h/notes.mp3", new Uint8Array([4]));
    expect(await failureOf(call({ sound: picked("/h/notes.mp3") }))).toStrictEqual({
      code: "failed",
      message: STEP_TEXTS.audio,
    });
    expect(state.files.written.size).toBe(0);
  });

  it("places zooms on the recording's clicks, or says there are none", async () => {
    const before = state.history.present;
    expect(await failureOf(call({ zoom: "auto" }))).toStrictEqual({ code: "failed", message: READ_TEXTS.noClicks });
    expect(state.history.present).toBe(before);
    state.files.telemetry = JSON.stringify({
      events: [
        { kind: "click", t: 2_000, x: 300, y: 200 },
        { kind: "click", t: 6_000, x: 900, y: 500 },
      ],
      viewports: [{ t: 0, innerWidth: 1280, innerHeight: 720 }],
    });
    await call({ zoom: "auto" });
    const doc = state.history.present;
    expect(doc.zooms.length).toBeGreaterThan(0);
    expect(doc.zoomsGenerated && doc.zoomEnabled).toBe(true);
  });

  it("places a picture over the video from the file, named after it", async () => {
    onePicture("/h/Badge.png", 6, { width: 300, height: 150 });
    const { result } = await annotateRecording(
      job("j", "annotate_recording", {
        id: ID,
        add: [
          {
            kind: "picture",
            start_ms: 1_000,
            end_ms: 3_000,
            x: 0.2,
            y: 0.3,
            width: 0.25,
            picture: picked("/h/Badge.png"),
          },
        ],
      }),
    );
    const [added] = result.added as { kind: string; id: string }[];
    expect(added.kind).toBe("image");
    const overlay = state.history.present.overlays.find((o) => o.id === added.id);
    expect(overlay).toMatchObject({ text: "Badge", startMs: 1_000, endMs: 3_000, x: 0.2, y: 0.3 });
    expect(overlay?.image).toMatchObject({ width: 0.25, aspect: 2 });
    expect([...state.files.written.keys()]).toStrictEqual([`${ID}.image-${added.id}`]);
    state.files.files.set("/h/bad.png", new Uint8Array([1]));
    const refused = annotateRecording(
      job("j", "annotate_recording", {
        id: ID,
        add: [{ kind: "picture", start_ms: 0, end_ms: 1_000, picture: picked("/h/bad.png") }],
      }),
    );
    expect(await failureOf(refused)).toStrictEqual({ code: "failed", message: STEP_TEXTS.picture });
  });

  it("levels the voice with the measured gain, fills colour clips with a gradient and a picture", async () => {
    const timeline = (args: Record<string, unknown>) => editTimeline(job("j", "edit_timeline", { id: ID, ...args }));
    expect(await failureOf(timeline({ voice_level: true }))).toStrictEqual({
      code: "failed",
      message: READ_TEXTS.noVoice,
    });
    state.files.voiceGain = 1.8;
    await timeline({ voice_level: true });
    expect(state.history.present.voiceLevel).toBe(1.8);
    onePicture("/h/card.png", 2);
    const { result } = await timeline({
      color_clips: [
        { lane_id: "lane-base", at_ms: 6_000, gradient: GRADIENT, duration_ms: 1_000 },
        { lane_id: "lane-base", at_ms: 7_000, image: picked("/h/card.png"), dim: 20, duration_ms: 1_000 },
      ],
    });
    const [gradient, picture] = (result.added as { id: string }[]).map(
      (a) => findClip(state.history.present.lanes, a.id)?.clip.fill,
    );
    expect(gradient).toMatchObject({ type: "custom_gradient", gradientColor1: "#ff0000", gradientColor2: "#00ff00" });
    expect(picture).toMatchObject({ type: "image", imageDim: 20 });
    expect(String(picture?.imageId)).toMatch(/^data:image\/png;base64,/);
  });
});

const m = EDIT_MESSAGES;
