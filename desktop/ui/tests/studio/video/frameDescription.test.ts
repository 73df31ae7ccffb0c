// The export's frame descriptions for the program's compose session: built from the same geometry the
// stage draws with, so each video layer is the part of the picture, and the place, that the stage's
// compositor draws for that frame; and every document the session cannot draw is left to the page.
import { describe, expect, it } from "vitest";

import { DEFAULT_CAPTIONS, DEFAULT_WEBCAM, type VideoDocument } from "../../../assets/model/document";
import type { Ctx } from "../../../assets/picture/surface";
import type { DescribePlan, FrameDescriber } from "../../../assets/studio/export/render";
import { composeFrame, noSources } from "../../../assets/studio/video";
import { documentCompositor, drawnCut } from "../../../assets/studio/video/exportCompositor";
import type { VideoLayer } from "../../../assets/studio/video/frameDescription";
import { FakeContext, picture } from "./fakeCanvas";
import { clip, recording, shade, zoom } from "./fixtures";

const W = 1920;
const H = 1080;
const screen = picture("screen", W, H);
const camera = picture("camera", 640, 480);
const plainCamera = { ...DEFAULT_WEBCAM, mirrored: false, shadowStyle: "none" as const, borderWidth: 0 };

const planFor = (_doc: VideoDocument, times: number[], scale = 1, withCamera = true): DescribePlan => ({
  request: {
    file: "media://rec.mp4",
    cameraFile: "media://rec.cam.mp4",
    targetHeight: H * scale,
    trimStartMs: 0,
    trimEndMs: 10_000,
  },
  size: { width: Math.round(W * scale), height: Math.round(H * scale) },
  scale,
  times,
  screen: { width: W, height: H },
  camera: withCamera ? { size: { width: 640, height: 480 }, lengthMs: 60_000 } : null,
  canvas: () => null,
});

const describe_ = (doc: VideoDocument, plan: DescribePlan, telemetry: string | null = null) =>
  documentCompositor(doc, [], false, { telemetryText: async () => telemetry }).describe!(plan);

/** What the stage's compositor draws of the two videos at t: each picture's part, its place and whether it is flipped. */
function staged(doc: VideoDocument, t: number, scale: number) {
  const fake = new FakeContext(W * scale, H * scale);
  composeFrame(fake as unknown as Ctx, doc, t, { ...noSources(), screen, camera }, scale);
  return fake.images
    .filter((image) => image.image === screen || image.image === camera)
    .map((image) => ({
      source: image.image === screen ? "screen" : "camera",
      from: image.source,
      to: [image.dest[0], image.dest[1], image.dest[2] - image.dest[0], image.dest[3] - image.dest[1]],
      mirror: image.flipped === true,
    }));
}

const rounded = (values: readonly number[]) => values.map((v) => Math.round(v * 1000) / 1000);

describe("a frame's description", () => {
  const bubble = { ...recording(), hasWebcam: true, webcam: plainCamera };
  const twoClips = {
    ...recording(),
    lanes: [
      {
        ...recording().lanes[0],
        clips: [
          clip({ id: "a", startMs: 0, durationMs: 2000, speed: 2 }),
          clip({ id: "b", startMs: 3000, durationMs: 2000, offsetMs: 6000 }),
        ],
      },
    ],
  };
  it.each([
    ["the whole recording", recording(), [0, 1500], 1],
    [
      "a 2× zoom on its way in, held and on its way out",
      { ...recording(), zooms: [zoom("z", 1000, 3000)] },
      [1100, 2000, 2900],
      1,
    ],
    ["a 2× zoom at 720p", { ...recording(), zooms: [zoom("z", 1000, 3000)] }, [2000], 2 / 3],
    ["an unmirrored camera bubble without shadow or border", bubble, [500, 4000], 1],
    [
      "a mirrored camera bubble, rounded",
      { ...bubble, webcam: { ...plainCamera, mirrored: true, shape: "rounded" as const } },
      [500, 4000],
      1,
    ],
    [
      "a mirrored camera in a split",
      { ...bubble, webcam: { ...plainCamera, mirrored: true }, stage: { mode: "grid" } },
      [500],
      1,
    ],
    ["the camera under the screen", { ...bubble, stage: { front: "screen" } }, [500], 1],
    ["a split with the camera beside the screen", { ...bubble, stage: { mode: "grid" } }, [500], 1],
    ["a clip at 2×, a gap and a later clip", twoClips, [1000, 2500, 3500], 1],
  ])("matches what the stage draws: %s", async (_name, doc, times, scale) => {
    const described = (await describe_(doc, planFor(doc, times, scale))) as FrameDescriber;
    expect("refused" in described).toBe(false);
    for (const t of times) {
      const { layers } = await described.layersAt(t);
      const videos = layers.filter((layer): layer is VideoLayer => layer.kind === "video");
      expect(
        videos.map((layer) => ({
          source: layer.source,
          from: rounded(layer.from!),
          to: rounded(layer.to),
          mirror: layer.mirror === true,
        })),
      ).toStrictEqual(
        staged(doc, t, scale).map((drawn) => ({
          ...drawn,
          from: rounded(drawn.from),
          to: rounded(drawn.to),
        })),
      );
    }
  });

  it("names the frame each video shows at its clip's time and speed, and the camera's own time", async () => {
    const doc = { ...twoClips, hasWebcam: true, webcam: plainCamera, webcamSyncMs: 200 };
    const described = (await describe_(doc, planFor(doc, [1000, 3500]))) as FrameDescriber;
    const at = async (t: number) =>
      (await described.layersAt(t)).layers.map((layer) => (layer.kind === "video" ? [layer.source, layer.time] : []));
    // Clip a runs at 2× from 0 s; clip b starts at 3 s showing its source from 6 s.
    expect(await at(1000)).toStrictEqual([
      ["screen", 2],
      ["camera", 1.8],
    ]);
    expect(await at(3500)).toStrictEqual([
      ["screen", 6.5],
      ["camera", 6.3],
    ]);
    expect(described.sources).toStrictEqual({ screen: "media://rec.mp4", camera: "media://rec.cam.mp4" });
  });

  it("rounds a shaped camera with its corner, in output pixels", async () => {
    const doc = { ...recording(), hasWebcam: true, webcam: { ...plainCamera, shape: "circle" as const } };
    const described = (await describe_(doc, planFor(doc, [500], 0.5))) as FrameDescriber;
    const cam = (await described.layersAt(500)).layers.find(
      (layer) => layer.kind === "video" && layer.source === "camera",
    ) as VideoLayer;
    expect(cam.mask).toBe("rounded");
    expect(cam.radius).toBeCloseTo(Math.min(cam.to[2], cam.to[3]) / 2, 6);
  });

  const side = JSON.stringify({
    events: [
      { kind: "move", t: 0, x: 480, y: 90 },
      { kind: "click", t: 800, x: 160, y: 270 },
    ],
    viewports: [{ t: 0, innerWidth: 640, innerHeight: 360 }],
  });
  const base = recording();
  it.each([
    ["a styled canvas", { ...base, styleEnabled: true }, null, "a styled canvas"],
    ["a shade", { ...base, shades: [shade("s", 0, 1000)] }, null, "a shade"],
    ["a mark", { ...base, annotations: [{ id: "m", startMs: 0, endMs: 900 }] }, null, "marks"],
    ["a text", { ...base, overlays: [{ id: "o", startMs: 0, endMs: 900 }] }, null, "texts or pictures over the video"],
    ["a drawn pointer", { ...base, cursor: { ...base.cursor, enabled: true } }, side, "a drawn pointer"],
    ["click ripples", base, side, "click ripples"],
    [
      "the camera alone, with its shadow and border",
      { ...base, hasWebcam: true, stage: { screen: false } },
      null,
      "a camera shadow or border beside a smaller screen",
    ],
    [
      "a fade between clips",
      {
        ...base,
        lanes: [{ ...base.lanes[0], clips: [clip({ id: "a", startMs: 0, durationMs: 2000, fadeOutMs: 500 })] }],
      },
      null,
      "a transition",
    ],
    [
      "a colour card",
      {
        ...base,
        lanes: [{ ...base.lanes[0], clips: [clip({ id: "c", startMs: 0, durationMs: 2000, sourceId: "color" })] }],
      },
      null,
      "a clip of another video or a colour card",
    ],
    [
      "a frame size the project does not know",
      { ...base, frameWidth: 1280, frameHeight: 720 },
      null,
      "a recording whose size the project does not know",
    ],
  ])("leaves the page to draw %s", async (_name, doc, telemetry, reason) => {
    const described = await describe_(doc as VideoDocument, planFor(doc as VideoDocument, [0, 500, 1700]), telemetry);
    expect(described).toStrictEqual({ refused: reason });
  });

  it("draws no ripples nor pointer where the side file has none, so such an export is the program's", async () => {
    const quiet = JSON.stringify({
      events: [{ kind: "move", t: 0, x: 480, y: 90 }],
      viewports: [{ t: 0, innerWidth: 640, innerHeight: 360 }],
    });
    expect("refused" in (await describe_(base, planFor(base, [0]), quiet))).toBe(false);
  });
});

describe("the caption as a picture", () => {
  /** A context whose canvas holds what was filled: a rectangle of opaque white. */
  function paintedContext(width: number, height: number) {
    const data = new Uint8ClampedArray(width * height * 4);
    const ctx = {
      save() {},
      restore() {},
      setTransform() {},
      clearRect: () => data.fill(0),
      fillRect(x: number, y: number, w: number, h: number) {
        for (let row = y; row < y + h; row += 1) data.fill(255, (row * width + x) * 4, (row * width + x + w) * 4);
      },
      getImageData: () => ({ data }),
    };
    return ctx as unknown as CanvasRenderingContext2D;
  }

  it("is cut to the pixels it covers, and nothing when it draws none", () => {
    const ctx = paintedContext(40, 30);
    const cut = drawnCut(ctx, 40, 30, (c) => c.fillRect(5, 20, 10, 4))!;
    expect(cut.box).toStrictEqual([5, 20, 10, 4]);
    expect(cut.pixels).toHaveLength(10 * 4 * 4);
    expect(cut.pixels.every((v) => v === 255)).toBe(true);
    expect(drawnCut(ctx, 40, 30, () => undefined)).toBeNull();
  });

  it("is sent once each time the caption changes, the one before forgotten", async () => {
    const doc: VideoDocument = { ...recording(), captions: { ...DEFAULT_CAPTIONS, enabled: true } };
    const captions = [
      { startMs: 500, endMs: 1500, lines: ["Hello there"], words: [], imported: true },
      { startMs: 1600, endMs: 2500, lines: ["General Kenobi"], words: [], imported: true },
    ];
    const ctx = paintedContext(W, H);
    const plan = {
      ...planFor(doc, [0, 600, 1000, 1700, 2000, 3000]),
      canvas: () => ({
        canvas: {} as OffscreenCanvas,
        context: new Proxy(ctx, {
          // The caption's own drawing lands on the canvas as a filled box where its plate goes.
          get: (target, key) =>
            key === "fill"
              ? () => (target as unknown as { fillRect: (...n: number[]) => void }).fillRect(700, 900, 500, 80)
              : ((target as unknown as Record<string | symbol, unknown>)[key] ?? (() => ({ width: 100 }))),
          set: () => true,
        }),
      }),
    };
    const described = (await documentCompositor(doc, captions, false, { telemetryText: async () => null }).describe!(
      plan,
    )) as FrameDescriber;
    const sent: string[] = [];
    const shown: (string | null)[] = [];
    for (const t of plan.times) {
      const { layers, pictures } = await described.layersAt(t);
      for (const p of pictures) sent.push(p.pixels === null ? `forget ${p.id}` : `${p.id} ${p.width}x${p.height}`);
      const caption = layers.find((layer) => layer.kind === "picture");
      shown.push(caption === undefined ? null : `${caption.id} ${JSON.stringify(caption.to)}`);
    }
    expect(sent).toStrictEqual(["caption-1 500x80", "forget caption-1", "caption-2 500x80", "forget caption-2"]);
    expect(shown).toStrictEqual([
      null,
      "caption-1 [700,900,500,80]",
      "caption-1 [700,900,500,80]",
      "caption-2 [700,900,500,80]",
      "caption-2 [700,900,500,80]",
      null,
    ]);
  });
});

describe("the camera's shadow and border as pictures", () => {
  /**
   * A context whose canvas holds what the stage's compositor filled and stroked: the camera's shape
   * cast with its shadow lands as one box, its border as another.
   */
  function castingContext(width: number, height: number) {
    const data = new Uint8ClampedArray(width * height * 4);
    const paint = (x: number, y: number, w: number, h: number) => {
      for (let row = y; row < y + h; row += 1) data.fill(255, (row * width + x) * 4, (row * width + x + w) * 4);
    };
    const known: Record<string, unknown> = {
      clearRect: () => data.fill(0),
      fill: () => paint(1500, 700, 300, 300),
      stroke: () => paint(1510, 710, 280, 6),
      getImageData: () => ({ data }),
      getTransform: () => ({ a: 1, b: 0, c: 0, d: 1, e: 0, f: 0 }),
    };
    return new Proxy({} as CanvasRenderingContext2D, {
      get: (_target, key) => known[key as string] ?? (() => ({ width: 100 })),
      set: () => true,
    });
  }

  const withCamera = (doc: VideoDocument, times: number[]): DescribePlan => ({
    ...planFor(doc, times),
    canvas: (width, height) => ({
      canvas: { width, height } as OffscreenCanvas,
      context: castingContext(width, height),
    }),
  });

  it("lays the shadow under the mirrored camera and the border over it, each sent once per place", async () => {
    // The usual camera (mirrored, with a soft shadow and a border), moved by the second clip.
    const doc: VideoDocument = {
      ...recording(),
      hasWebcam: true,
      webcamMoves: false,
      lanes: [
        {
          ...recording().lanes[0],
          clips: [
            clip({ id: "a", startMs: 0, durationMs: 2000 }),
            clip({ id: "b", startMs: 2000, durationMs: 2000, stage: { webcam: { x: 0.2 } } }),
          ],
        },
      ],
    };
    const plan = withCamera(doc, [0, 1000, 2500, 3000]);
    const described = (await describe_(doc, plan)) as FrameDescriber;
    expect("refused" in described).toBe(false);
    const sent: string[] = [];
    const stacks: string[][] = [];
    for (const t of plan.times) {
      const { layers, pictures } = await described.layersAt(t);
      for (const p of pictures)
        sent.push(p.pixels === null ? `forget ${p.id}` : `${p.id} ${JSON.stringify([p.width, p.height])}`);
      stacks.push(
        layers.map((layer) =>
          layer.kind === "picture" ? layer.id : `${layer.source}${layer.mirror === true ? " mirrored" : ""}`,
        ),
      );
    }
    expect(stacks).toStrictEqual([
      ["screen", "camera-shadow-1", "camera mirrored", "camera-border-2"],
      ["screen", "camera-shadow-1", "camera mirrored", "camera-border-2"],
      ["screen", "camera-shadow-3", "camera mirrored", "camera-border-4"],
      ["screen", "camera-shadow-3", "camera mirrored", "camera-border-4"],
    ]);
    // The shadow's picture is what was cast, the border's what was stroked, cut to the pixels drawn.
    expect(sent).toStrictEqual([
      "camera-shadow-1 [300,300]",
      "camera-border-2 [280,6]",
      "forget camera-shadow-1",
      "forget camera-border-2",
      "camera-shadow-3 [300,300]",
      "camera-border-4 [280,6]",
    ]);
  });
});
