// The frame compositor: where the screen and the camera land for each layout, fitting around a focus
// point, the camera's glide at a cut, its time, the shade's ramps, and what one composed frame draws
// (checked on a recording context, since the test page has no raster canvas).
import { describe, expect, it, vi } from "vitest";

import {
  cameraTimeAt,
  fitSource,
  glideCamera,
  cameraLook,
  LAYOUT_PRESETS,
  layoutStage,
  shadeAt,
} from "../../../assets/model/stageLayout";
import { composeFrame, composeSize, noSources, reduce, type ComposeSources } from "../../../assets/studio/video";
import { PointerTrack } from "../../../assets/model/pointer";
import { DEFAULT_CAPTIONS, DEFAULT_WEBCAM, type VideoDocument } from "../../../assets/model/document";
import type { Ctx } from "../../../assets/picture/surface";
import type { Picture } from "../../../assets/picture/backdrop";
import { clip, recording, shade, zoom } from "./fixtures";
import { FakeContext, picture } from "./fakeCanvas";
import { documentCompositor } from "../../../assets/studio/video/exportCompositor";
import { pointerSources } from "../../../assets/studio/video/Stage";
import { readTelemetry } from "../../../assets/model/telemetry";

const W = 1920;
const H = 1080;
const rect = (r: { x: number; y: number; width: number; height: number } | null) =>
  r && [r.x, r.y, r.width, r.height].map((v) => Math.round(v * 1000) / 1000);

describe("stage layout", () => {
  it.each([
    // preset, screen [x, y, w, h], camera [x, y, w, h] on 1920 × 1080 with no padding
    ["screen-2-cam-1", [0, 0, 1280, 1080], [1280, 0, 640, 1080]],
    ["cam-1-screen-2", [640, 0, 1280, 1080], [0, 0, 640, 1080]],
    ["even", [0, 0, 960, 1080], [960, 0, 960, 1080]],
    ["screen-3-cam-1", [0, 0, 1440, 1080], [1440, 0, 480, 1080]],
    ["screen-over-cam", [0, 0, 1920, 720], [0, 720, 1920, 360]],
    ["cam-over-screen", [0, 360, 1920, 720], [0, 0, 1920, 360]],
  ])("%s splits the canvas", (id, screen, camera) => {
    const preset = LAYOUT_PRESETS.find((p) => p.id === id)!;
    const places = layoutStage({ mode: "grid", split: preset }, true, DEFAULT_WEBCAM, W, H, 0);
    expect(rect(places.screen)).toEqual(screen);
    expect(rect(places.camera)).toEqual(camera);
    expect(places.sideBySide).toBe(true);
  });

  it("labels the six presets as the layout menu shows them", () => {
    expect(LAYOUT_PRESETS.map((p) => p.label)).toEqual([
      "Screen ⅔ · Camera ⅓",
      "Camera ⅓ · Screen ⅔",
      "Half and half",
      "Screen ¾ · Camera ¼",
      "Screen over camera",
      "Camera over screen",
    ]);
  });

  it.each([
    // name, stage, padding, camera rect
    ["columns, camera last: inset top, bottom and right", { mode: "grid" }, 40, [1280, 40, 600, 1000]],
    ["columns, camera first: moved right", { mode: "grid", split: { cameraFirst: true } }, 40, [40, 40, 600, 1000]],
    ["rows, camera last", { mode: "grid", split: { orientation: "rows" } }, 40, [40, 720, 1840, 320]],
    [
      "rows, camera first: moved down",
      { mode: "grid", split: { orientation: "rows", cameraFirst: true } },
      40,
      [40, 40, 1840, 320],
    ],
    ["camera alone: inset by the padding", { screen: false }, 48, [48, 48, 1824, 984]],
    [
      "camera alone in its own box",
      { screen: false, cameraAloneBox: { x: 0.5, y: 0.5, width: 0.5, height: 0.5 } },
      48,
      [480, 270, 960, 540],
    ],
    ["bubble: a square of size × width at x, y", { mode: "bubble" }, 48, [1440, 693.6, 384, 384]],
    ["bubble in a box", { cameraBox: { x: 0.25, y: 0.25, width: 0.1, height: 0.2 } }, 0, [384, 162, 192, 216]],
  ])("%s", (_name, stage, padding, camera) => {
    expect(rect(layoutStage(stage, true, DEFAULT_WEBCAM, W, H, padding).camera)).toEqual(camera);
  });

  it("gives the screen the whole canvas when the camera is hidden, or its box", () => {
    expect(rect(layoutStage({ mode: "grid" }, false, DEFAULT_WEBCAM, W, H, 0).screen)).toEqual([0, 0, W, H]);
    const boxed = { screenBox: { x: 0.5, y: 0.5, width: 0.5, height: 0.5 } };
    expect(rect(layoutStage(boxed, false, DEFAULT_WEBCAM, W, H, 0).screen)).toEqual([480, 270, 960, 540]);
  });

  it.each([
    // focus, cut of a 1000 × 500 picture into a square place
    [0, [0, 0, 500, 500]],
    [0.5, [250, 0, 500, 500]],
    [1, [500, 0, 500, 500]],
  ])("fits with focus %s", (fx, expected) => {
    const source = { x: 0, y: 0, width: 1000, height: 500 };
    expect(rect(fitSource(source, 300, 300, { x: fx, y: 0.5 }))).toEqual(expected);
    // A wide place cuts the height instead, by the focus's y.
    expect(rect(fitSource({ x: 0, y: 0, width: 500, height: 1000 }, 300, 300, { x: 0.5, y: fx }))).toEqual([
      0,
      fx * 500,
      500,
      500,
    ]);
  });
});

describe("camera glide and time", () => {
  const look = cameraLook(DEFAULT_WEBCAM, 1280);
  const from = { rect: { x: 0, y: 0, width: 100, height: 100 }, look };
  const to = { rect: { x: 400, y: 0, width: 200, height: 100 }, look: { ...look, corner: 0 } };

  it.each([
    [0, 0, 100, 0.5],
    [200, 400 * (1 - 0.5 ** 3), 100 + 100 * (1 - 0.5 ** 3), 0.5 * 0.5 ** 3],
    [400, 400, 200, 0],
    [1000, 400, 200, 0],
  ])("%s ms after the cut", (since, x, width, corner) => {
    const at = glideCamera(from, to, since);
    expect(at.rect.x).toBeCloseTo(x, 6);
    expect(at.rect.width).toBeCloseTo(width, 6);
    expect(at.look.corner).toBeCloseTo(corner, 6);
  });

  it("does not move between equal rectangles and looks", () => {
    const same = { rect: { ...from.rect }, look: { ...look } };
    expect(glideCamera(from, same, 100)).toBe(same);
  });

  it("interpolates colours per channel", () => {
    const red = { ...from, look: { ...look, borderColor: "#ff0000" } };
    const blue = { ...from, look: { ...look, borderColor: "#0000ff" } };
    expect(glideCamera(red, blue, 400 * (1 - 0.8 ** (1 / 3))).look.borderColor).toBe("rgb(204, 0, 51)");
  });

  it("scales the look's lengths with the output width and resolves the shadow presets", () => {
    expect(cameraLook({ ...DEFAULT_WEBCAM, borderWidth: 4, shadowStyle: "deep" }, 2560)).toMatchObject({
      corner: 0.5,
      borderWidth: 8,
      shadowBlur: 56,
      shadowDistance: 20,
      shadowOpacity: 0.55,
      halo: false,
    });
    expect(cameraLook({ ...DEFAULT_WEBCAM, shadowStyle: "glow", shape: "rounded" }, 1280)).toMatchObject({
      corner: 0.16,
      shadowColor: "#6366f1",
      halo: true,
    });
    expect(cameraLook({ ...DEFAULT_WEBCAM, borderStyle: "none", shadowStyle: "none" }, 1280)).toMatchObject({
      borderWidth: 0,
      shadowOpacity: 0,
    });
  });

  it.each([
    // sync, project time, camera time (track 10 s)
    [0, 3000, 3000],
    [500, 3000, 2500],
    [500, 300, null],
    [-200, 3000, 3000],
    [0, 9999, 9999],
  ])("sync %s ms at %s ms shows the camera at %s", (sync, t, expected) => {
    const doc = { ...recording(12_000), webcamSyncMs: sync };
    expect(cameraTimeAt(doc, t, 10_000)).toBe(expected);
  });

  it("shows no camera on another source's clip, in a gap, or past the track's end", () => {
    const doc = recording(10_000);
    const lanes = [
      {
        ...doc.lanes[0],
        clips: [
          clip({ id: "a", startMs: 0, durationMs: 4000 }),
          clip({ id: "b", sourceId: "other", startMs: 5000, durationMs: 2000 }),
        ],
      },
    ];
    const split = { ...doc, lanes };
    expect(cameraTimeAt(split, 4500, 10_000)).toBeNull();
    expect(cameraTimeAt(split, 6000, 10_000)).toBeNull();
    expect(cameraTimeAt(doc, 9000, 8000)).toBeNull();
  });
});

describe("shade at a time", () => {
  it.each([
    // shade length, t from its start, factor
    [1000, 0, 0],
    [1000, 125, 0.5],
    [1000, 250, 1],
    [1000, 750, 1],
    [1000, 875, 0.5],
    [600, 75, 0.5],
    [600, 150, 1],
    [600, 525, 0.5],
  ])("a %s ms shade at +%s ms is at %s", (length, at, factor) => {
    const found = shadeAt([shade("s", 1000, 1000 + length)], 1000 + at);
    expect(found?.factor).toBeCloseTo(factor, 6);
  });

  it("finds none outside every shade", () => {
    expect(shadeAt([shade("s", 1000, 2000)], 2001)).toBeNull();
  });
});

// ---- one composed frame ----

const screenPicture = picture("screen", W, H);
const cameraPicture = picture("camera", 640, 480);

function compose(doc: VideoDocument, t: number, extra: Partial<ComposeSources> = {}) {
  const fake = new FakeContext(W, H);
  composeFrame(fake as unknown as Ctx, doc, t, {
    ...noSources(),
    screen: screenPicture,
    camera: cameraPicture,
    ...extra,
  });
  return fake;
}
const drawnOf = (fake: FakeContext, name: string) =>
  fake.images.filter((i) => (i.image as { name?: string }).name === name);

describe("composing a frame", () => {
  it("is the size of the picture without styling, of the styled canvas with it", () => {
    expect(composeSize(recording())).toEqual({ width: 1920, height: 1080 });
    const cropped = reduce(recording(), {
      type: "SET_STAGE",
      changes: { screenCrop: { x: 0, y: 0, width: 0.5, height: 1 } },
    });
    expect(composeSize(cropped)).toEqual({ width: 960, height: 1080 });
  });

  it("draws the source rectangle of a 2× zoom over the whole canvas", () => {
    const doc: VideoDocument = { ...recording(), zooms: [zoom("z", 1000, 4000, { scale: 2, cx: 0.5, cy: 0.5 })] };
    const [screen] = drawnOf(compose(doc, 2000), "screen");
    expect(screen.source).toEqual([480, 270, 960, 540]);
    expect(screen.dest).toEqual([0, 0, 1920, 1080]);
  });

  it("draws the zoomed picture smoothed bilinearly, whatever the context was left at", () => {
    const doc: VideoDocument = { ...recording(), zooms: [zoom("z", 1000, 4000, { scale: 2, cx: 0.5, cy: 0.5 })] };
    const fake = new FakeContext(W, H);
    fake.imageSmoothingEnabled = false;
    fake.imageSmoothingQuality = "high";
    const seen: unknown[] = [];
    const draw = fake.drawImage.bind(fake);
    fake.drawImage = (image: unknown, ...args: number[]) => {
      seen.push([fake.imageSmoothingEnabled, fake.imageSmoothingQuality]);
      draw(image, ...args);
    };
    composeFrame(fake as unknown as Ctx, doc, 2000, { ...noSources(), screen: screenPicture });
    expect(seen).toEqual([[true, "low"]]);
  });

  it("keeps a zoom at the corner inside the picture", () => {
    const doc: VideoDocument = { ...recording(), zooms: [zoom("z", 1000, 4000, { scale: 2, cx: 0.25, cy: 0.25 })] };
    expect(drawnOf(compose(doc, 2000), "screen")[0].source).toEqual([0, 0, 960, 540]);
  });

  it("puts the camera's picture in its split quadrant, cut to the place's shape", () => {
    const doc = reduce(
      { ...recording(), hasWebcam: true },
      { type: "SET_STAGE", changes: { mode: "grid", split: { orientation: "rows", cameraShare: 1 / 3 } } },
    );
    const plain = { ...doc, styleEnabled: false };
    const fake = compose(plain, 1000);
    expect(drawnOf(fake, "camera")[0].dest).toEqual([0, 720, 1920, 1080]);
    // 640 × 480 cut to 1920 × 360 (16:3): all of the width, the middle 120 rows; mirrored, so drawn flipped.
    expect(drawnOf(fake, "camera")[0].source).toEqual([0, 180, 640, 120]);
    expect(drawnOf(fake, "screen")[0].dest).toEqual([0, 0, 1920, 720]);
  });

  it("cuts a camera video by its video size, not its element's width attribute", () => {
    // A video element answers 0 for width and height unless the page sets them.
    const video = { name: "camera", width: 0, height: 0, videoWidth: 640, videoHeight: 480 } as unknown as Picture;
    const doc = reduce(
      { ...recording(), hasWebcam: true, styleEnabled: false },
      { type: "SET_STAGE", changes: { mode: "grid", split: { orientation: "rows", cameraShare: 1 / 3 } } },
    );
    const fake = compose({ ...doc, styleEnabled: false }, 1000, { camera: video });
    expect(drawnOf(fake, "camera")[0].source).toEqual([0, 180, 640, 120]);
  });

  it("draws no camera without a camera track", () => {
    expect(drawnOf(compose(recording(), 1000), "camera")).toEqual([]);
  });

  it("draws a gap as black and nothing else", () => {
    const doc = recording(10_000);
    const gap = { ...doc, lanes: [{ ...doc.lanes[0], clips: [clip({ id: "a", startMs: 0, durationMs: 1000 })] }] };
    const fake = compose(gap, 5000);
    expect(fake.images).toEqual([]);
    expect(fake.fills).toEqual([{ style: "#000000", rect: [0, 0, W, H], alpha: 1 }]);
  });

  it("shows a fade at p = 0.25 as a quarter of the picture over black", () => {
    // The clip's layers go through a canvas of their own; here it records like the frame's context.
    vi.stubGlobal(
      "OffscreenCanvas",
      class {
        constructor(
          readonly width: number,
          readonly height: number,
        ) {}
        getContext() {
          return new FakeContext(this.width, this.height);
        }
      },
    );
    const doc = recording(10_000);
    const faded = {
      ...doc,
      lanes: [
        {
          ...doc.lanes[0],
          clips: [clip({ id: "a", startMs: 0, durationMs: 10_000, fadeInMs: 1000, transitionIn: "fade" })],
        },
      ],
    };
    const fake = compose(faded, 250);
    const layer = fake.images[fake.images.length - 1];
    expect(layer.alpha).toBeCloseTo(0.25, 6);
    expect(layer.dest).toEqual([0, 0, W, H]);
    const behind = fake.fills.filter((f) => f.style === "#000000" && f.alpha === 1);
    expect(behind.length).toBeGreaterThan(0);
    vi.unstubAllGlobals();
  });

  // A video frame is opaque: the black under it would be painted for nothing, but only where it truly
  // covers every pixel of the canvas.
  const splitDoc = (): VideoDocument => ({
    ...reduce(
      { ...recording(), hasWebcam: true },
      { type: "SET_STAGE", changes: { mode: "grid", split: { orientation: "rows", cameraShare: 1 / 3 } } },
    ),
    styleEnabled: false,
  });
  it.each([
    ["the recording's frame over the whole canvas", false, () => recording(), {}, 1, [W, H]],
    ["the frame beside the camera in a split", true, splitDoc, {}, 1, [W, H]],
    ["a picture smaller than the recording", true, () => recording(), { screen: picture("s", 960, 540) }, 1, [W, H]],
    ["no picture yet", true, () => recording(), { screen: null }, 1, [W, H]],
    ["a stage canvas the scaled frame just covers", false, () => recording(), {}, 0.5, [960, 540]],
    ["a stage canvas the scaled frame falls short of", true, () => recording(), {}, 0.5, [961, 540]],
  ] as const)("with %s, the frame is filled black first: %s", (_, black, doc, extra, scale, size) => {
    const fake = new FakeContext(size[0], size[1]);
    composeFrame(fake as unknown as Ctx, doc(), 1000, { ...noSources(), screen: screenPicture, ...extra }, scale);
    const whole = [0, 0, W * scale, H * scale];
    expect(fake.fills.some((f) => f.style === "#000000" && f.rect.every((v, i) => v === whole[i]))).toBe(black);
  });

  it("paints the camera's place black only when there is no camera picture to cover it", () => {
    const blackAt = (camera: Picture | null) =>
      compose(splitDoc(), 1000, { camera }).fills.filter(
        (f) => f.style === "#000000" && f.rect.join() === [0, 720, 1920, 1080].join(),
      ).length;
    expect(blackAt(cameraPicture)).toBe(0);
    expect(blackAt(null)).toBe(1);
  });

  it("copies the shade and the camera's shadow at whole device pixels, never resampled", () => {
    // Layers record like the frame's context; at a stage scale that is no whole number of pixels.
    class Layer {
      constructor(
        readonly width: number,
        readonly height: number,
      ) {}
      getContext() {
        return new FakeContext(this.width, this.height);
      }
    }
    vi.stubGlobal("OffscreenCanvas", Layer);
    const scale = 0.4167;
    const doc: VideoDocument = { ...recording(), hasWebcam: true, shades: [shade("s", 0, 5000)] };
    const fake = new FakeContext(Math.round(W * scale), Math.round(H * scale));
    const sources = { ...noSources(), screen: screenPicture, camera: cameraPicture };
    for (let i = 0; i < 2; i++) composeFrame(fake as unknown as Ctx, doc, 1000, sources, scale);
    vi.unstubAllGlobals();
    const layers = fake.images.filter((i) => i.image instanceof Layer);
    // The shade over the whole canvas and the camera's shadow, in both frames.
    expect(layers.length).toBe(4);
    for (const { dest, source } of layers) {
      expect(dest.map((v) => Math.round(v))).toEqual(dest);
      expect([dest[2] - dest[0], dest[3] - dest[1]]).toEqual([source[2], source[3]]);
    }
    const shadeCopy = layers.find((l) => l.source[2] >= Math.round(W * scale))!;
    expect(shadeCopy.dest).toEqual([0, 0, Math.ceil(W * scale), Math.ceil(H * scale)]);
  });

  it("draws a ripple 200 ms after a click at its point, in the ripples' colour", () => {
    const doc = recording();
    const clicks = [{ t: 1000, x: 960, y: 540 }];
    const fake = compose(doc, 1200, { clicks });
    const r = 200 / 650;
    expect(fake.arcs).toHaveLength(1);
    expect(fake.arcs[0].x).toBeCloseTo(960, 6);
    expect(fake.arcs[0].r).toBeCloseTo(1080 * 0.06 * (1 - (1 - r) ** 3), 6);
    expect(fake.arcs[0].alpha).toBeCloseTo(1 - r, 6);
    expect(fake.arcs[0].stroke).toBe("#38bdf8");
  });

  it("grows the ripple with the zoom, around the click's place in the zoomed picture", () => {
    const doc: VideoDocument = { ...recording(), zooms: [zoom("z", 0, 4000, { scale: 2, cx: 0.5, cy: 0.5 })] };
    const fake = compose(doc, 1200, { clicks: [{ t: 1000, x: 720, y: 405 }] });
    const r = 200 / 650;
    expect(fake.arcs[0].x).toBeCloseTo((720 - 480) * 2, 6);
    expect(fake.arcs[0].y).toBeCloseTo((405 - 270) * 2, 6);
    expect(fake.arcs[0].r).toBeCloseTo(2 * 1080 * 0.06 * (1 - (1 - r) ** 3), 6);
  });

  it("draws the highlight ring at the pointer's place when the pointer is on", () => {
    const doc: VideoDocument = { ...recording(), cursor: { ...recording().cursor, enabled: true } };
    const track = new PointerTrack([
      { t: 0, x: 100, y: 100 },
      { t: 2000, x: 500, y: 300 },
    ]);
    const fake = compose(doc, 3000, { pointer: track });
    expect(fake.arcs).toHaveLength(1);
    expect([fake.arcs[0].x, fake.arcs[0].y]).toEqual([500, 300]);
    expect(fake.arcs[0].r).toBeCloseTo((1080 * 0.09) / 2, 6);
  });

  it("draws the caption at t on its plate, centred at 0.94 − d", () => {
    const doc: VideoDocument = { ...recording(), captions: { ...DEFAULT_CAPTIONS, enabled: true } };
    const captions = [{ startMs: 500, endMs: 2000, lines: ["Hello there"], words: [], imported: true }];
    const fake = compose(doc, 1000, { captions });
    const font = Math.round(1080 * 0.048);
    const d = ((1 * 1.25 + 2 * 0.35) * font) / 2 / 1080;
    expect(fake.texts).toHaveLength(1);
    expect(fake.texts[0].y).toBeCloseTo((0.94 - d) * 1080, 6);
    expect(compose(doc, 2500, { captions }).texts).toEqual([]);
  });

  it.each([
    ["plate", "600"],
    ["outline", "700"],
    ["plain", "700"],
  ] as const)("a %s caption is drawn at weight %s", (look, weight) => {
    const doc: VideoDocument = { ...recording(), captions: { ...DEFAULT_CAPTIONS, enabled: true, look } };
    const captions = [{ startMs: 0, endMs: 2000, lines: ["Hello"], words: [], imported: true }];
    expect(compose(doc, 1000, { captions }).texts[0].font.startsWith(`${weight} `)).toBe(true);
  });

  // The fake measures 10 px a character: "one two three" is 130 wide, centred on 960.
  const spoken = (s: number, e: number, w: string) => ({ s, e, w, piece: 0, imported: false, cueStart: false });
  const line = {
    startMs: 0,
    endMs: 3000,
    lines: ["one two three"],
    words: [spoken(0, 1000, "one"), spoken(1000, 2000, "two"), spoken(2000, 3000, "three")],
    imported: false,
  };
  it.each([
    [500, "one", 960 - 65],
    [1500, "two", 960 - 65 + 40],
    [2500, "three", 960 - 65 + 80],
  ])("with word highlight at %i ms, %s is lit in the highlight colour at x %i", (t, word, x) => {
    const doc: VideoDocument = {
      ...recording(),
      captions: { ...DEFAULT_CAPTIONS, enabled: true, highlight: "word", highlightColor: "#ffd60a" },
    };
    const texts = compose(doc, t, { captions: [line] }).texts;
    expect(texts.map((d) => [d.text, d.style])).toEqual([
      ["one two three", "#ffffff"],
      [word, "#ffd60a"],
    ]);
    expect(texts[1].x).toBeCloseTo(x, 6);
    expect(texts[1].align).toBe("left");
  });

  it("with highlight off, or between words, nothing is lit", () => {
    const doc: VideoDocument = { ...recording(), captions: { ...DEFAULT_CAPTIONS, enabled: true } };
    expect(compose(doc, 1500, { captions: [line] }).texts).toHaveLength(1);
    const gap = { ...line, words: [spoken(0, 400, "one"), spoken(1600, 2000, "two"), spoken(2000, 3000, "three")] };
    const lit = { ...doc, captions: { ...doc.captions!, highlight: "word" as const } };
    expect(compose(lit, 1000, { captions: [gap] }).texts).toHaveLength(1);
  });
});

describe("the export's compositor", () => {
  it("draws the timeline's captions it was given, as the stage does", async () => {
    const doc: VideoDocument = { ...recording(), captions: { ...DEFAULT_CAPTIONS, enabled: true } };
    const captions = [{ startMs: 500, endMs: 2000, lines: ["Hello there"], words: [], imported: true }];
    const frame = { projectMs: 1000, screen: screenPicture, camera: null, scale: 1 } as unknown as Parameters<
      ReturnType<typeof documentCompositor>["draw"]
    >[1];
    const drawn = async (given?: typeof captions) => {
      const fake = new FakeContext(W, H);
      const compositor = documentCompositor(doc, given, false, { telemetryText: async () => null });
      await compositor.draw(fake as unknown as Ctx as unknown as CanvasRenderingContext2D, frame);
      return fake.texts.map((t) => t.text);
    };
    expect(await drawn(captions)).toStrictEqual(["Hello there"]);
    expect(await drawn()).toStrictEqual([]);
  });

  // The stage draws the pointer and the clicks from the recording's side file; an export without them
  // left both out of every frame and still.
  const side = JSON.stringify({
    events: [
      { kind: "move", t: 0, x: 480, y: 90 },
      { kind: "click", t: 800, x: 160, y: 270 },
    ],
    viewports: [{ t: 0, innerWidth: 640, innerHeight: 360 }],
  });
  const pointerDoc: VideoDocument = {
    ...recording(),
    cursor: { ...recording().cursor, enabled: true, appearance: "mac" },
    clickIndicators: { ...recording().clickIndicators, enabled: true },
  };
  const exported = async (text: string | null, cursorEmbedded?: boolean) => {
    const fake = new FakeContext(W, H);
    const compositor = documentCompositor(pointerDoc, [], false, { cursorEmbedded, telemetryText: async () => text });
    const frame = { projectMs: 1000, screen: screenPicture, camera: null, scale: 1 } as unknown as Parameters<
      typeof compositor.draw
    >[1];
    await compositor.draw(fake as unknown as Ctx as unknown as CanvasRenderingContext2D, frame);
    // Not the context itself: it answers every name, `then` too, so a promise of it never settles.
    return { arcs: fake.arcs, images: fake.images };
  };
  const onStage = (text: string, cursorEmbedded?: boolean) => {
    const { pointer, clicks } = pointerSources(readTelemetry(text), W, H);
    return compose(pointerDoc, 1000, { pointer, clicks, cursorEmbedded });
  };

  it.each([
    ["a pointer in the picture: the ripple and the highlight ring", undefined],
    ["no pointer in the picture: the ripple and the drawn pointer", false],
  ])("draws the side file's pointer and clicks as the stage does: %s", async (_, cursorEmbedded) => {
    const fake = await exported(side, cursorEmbedded);
    const stage = onStage(side, cursorEmbedded);
    expect(fake.arcs.length).toBeGreaterThan(0);
    expect(fake.arcs).toStrictEqual(stage.arcs);
    expect(fake.images.map((i) => [i.image, i.dest])).toStrictEqual(stage.images.map((i) => [i.image, i.dest]));
    // The click at (160, 270) of a 640 × 360 viewport lands at the same share of the frame.
    expect(fake.arcs.some((a) => Math.abs(a.x - 480) < 1e-6 && Math.abs(a.y - 810) < 1e-6)).toBe(true);
  });

  it("draws no pointer without a side file, or with one it cannot read", async () => {
    for (const text of [null, "{not json"]) expect((await exported(text)).arcs).toStrictEqual([]);
  });
});
