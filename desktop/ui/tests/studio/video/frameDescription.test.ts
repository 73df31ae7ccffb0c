// The export's frame descriptions for the program's compose session: built from the same geometry the
// stage draws with, so each video layer is the part of the picture, and the place, that the stage's
// compositor draws for that frame; and every document the session cannot draw is left to the page.
import { describe, expect, it, vi } from "vitest";

import { DEFAULT_CAPTIONS, DEFAULT_WEBCAM, type VideoDocument } from "../../../assets/model/document";
import type { Ctx } from "../../../assets/picture/surface";
import type { DescribePlan, FrameDescriber } from "../../../assets/studio/export/render";
import { composeFrame, noSources } from "../../../assets/studio/video";
import { documentCompositor, drawnCut } from "../../../assets/studio/video/exportCompositor";
import type { GroupLayer, Layer, PictureLayer, VideoLayer } from "../../../assets/studio/video/frameDescription";
import { FakeContext, picture, type DrawnImage } from "./fakeCanvas";
import { clip, recording, shade, zoom } from "./fixtures";

const W = 1920;
const H = 1080;
const screen = picture("screen", W, H);
const camera = picture("camera", 640, 480);
const plainCamera = { ...DEFAULT_WEBCAM, mirrored: false, shadowStyle: "none" as const, borderWidth: 0 };

/** A context of the stage's fake that reads back what a canvas holds: `paint` says which pixels are drawn. */
function readableContext(
  width: number,
  height: number,
  paint: (x: number, y: number) => boolean = () => false,
  reads: number[] = [],
) {
  const fake = new FakeContext(width, height) as unknown as Record<string, unknown>;
  fake.getImageData = (x0: number, y0: number, w: number, h: number) => {
    reads.push(w * h);
    const data = new Uint8ClampedArray(w * h * 4);
    for (let y = 0; y < h; y += 1)
      for (let x = 0; x < w; x += 1) if (paint(x0 + x, y0 + y)) data.fill(255, (y * w + x) * 4, (y * w + x) * 4 + 4);
    return { data };
  };
  fake.clearRect = () => {};
  return fake as unknown as CanvasRenderingContext2D;
}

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
  videoSize: async () => null,
  canvas: (width, height) => ({
    canvas: { width, height } as OffscreenCanvas,
    context: readableContext(width, height),
  }),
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

/** The frame's layers with a group's own laid out in its place. */
const flat = (layers: readonly Layer[]): Layer[] =>
  layers.flatMap((layer) => (layer.kind === "group" ? layer.layers : [layer]));

/** A styled look: a backdrop round a dark-framed card with rounded corners. */
const framedLook = (doc: VideoDocument) => ({
  ...doc,
  styleEnabled: true,
  style: { ...doc.style, paddingAll: 48, windowFrame: "mac-dark", borderRadius: 16, shadowStyle: "none" },
});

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
    ["a framed card on a styled backdrop", framedLook(recording()), [500], 1],
    ["a framed card, zoomed, at 720p", framedLook({ ...recording(), zooms: [zoom("z", 1000, 3000)] }), [2000], 2 / 3],
    ["a camera bubble beside a framed card", framedLook(bubble), [500], 1],
    // The stage cuts the same parts out of whatever picture the recording has.
    ["a recording whose size the project does not know", { ...recording(), frameWidth: 0, frameHeight: 0 }, [500], 1],
  ])("matches what the stage draws: %s", async (_name, doc, times, scale) => {
    const described = (await describe_(doc, planFor(doc, times, scale))) as FrameDescriber;
    expect("refused" in described).toBe(false);
    for (const t of times) {
      const { layers } = await described.layersAt(t);
      const videos = flat(layers).filter((layer): layer is VideoLayer => layer.kind === "video");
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

  it.each([
    ["plain", (doc: VideoDocument) => doc],
    ["on a framed card", framedLook],
  ])("cuts a clip of another video out of its own picture, as the stage does: %s", async (_name, look) => {
    // A 1280 × 720 imported clip between two stretches of the recording, at 2× from 1 s into it.
    const doc = look({
      ...recording(),
      hasWebcam: true,
      webcam: plainCamera,
      lanes: [
        {
          ...recording().lanes[0],
          clips: [
            clip({ id: "a", startMs: 0, durationMs: 1000 }),
            clip({ id: "o", startMs: 1000, durationMs: 1000, offsetMs: 1000, speed: 2, sourceId: "other" }),
          ],
        },
      ],
    });
    const other = picture("other", 1280, 720);
    const asked: string[] = [];
    const base = planFor(doc, [500, 1500]);
    const plan: DescribePlan = {
      ...base,
      request: {
        ...base.request,
        clips: [
          { file: "media://rec.mp4", startMs: 0, offsetMs: 0, durationMs: 1000, isRecording: true },
          { file: "media://imports/other.mp4", startMs: 1000, offsetMs: 1000, durationMs: 1000, isRecording: false },
        ].map((c) => ({
          ...c,
          laneIndex: 0,
          muted: false,
          speed: 1,
          fadeInMs: 0,
          fadeOutMs: 0,
          transitionIn: "",
          transitionOut: "",
        })),
      },
      videoSize: async (url) => {
        asked.push(url);
        return { width: 1280, height: 720 };
      },
    };
    const described = (await describe_(doc, plan)) as FrameDescriber;
    expect("refused" in described).toBe(false);
    expect(described.sources).toStrictEqual({
      screen: "media://rec.mp4",
      "video-1": "media://imports/other.mp4",
      camera: "media://rec.cam.mp4",
    });
    expect(asked).toStrictEqual(["media://imports/other.mp4"]);
    const videos = flat((await described.layersAt(1500)).layers).filter(
      (layer): layer is VideoLayer => layer.kind === "video",
    );
    // The camera track goes with the recording: over another video's clip it is not shown.
    expect(videos.map((layer) => [layer.source, layer.time])).toStrictEqual([["video-1", 2]]);
    // What the stage draws of the clip's own picture at that time.
    const fake = new FakeContext(W, H);
    composeFrame(fake as unknown as Ctx, doc, 1500, { ...noSources(), screen: other }, 1);
    const drawn = fake.images.find((image) => image.image === other)!;
    expect(rounded(videos[0].from!)).toStrictEqual(rounded(drawn.source));
    expect(rounded(videos[0].to)).toStrictEqual(
      rounded([drawn.dest[0], drawn.dest[1], drawn.dest[2] - drawn.dest[0], drawn.dest[3] - drawn.dest[1]]),
    );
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

  it("reads the pointer back only where it reaches, and the whole frame when it reaches further", async () => {
    const doc: VideoDocument = {
      ...recording(),
      cursor: { ...recording().cursor, enabled: true, hideWhenIdle: false },
    };
    const side = JSON.stringify({
      events: [{ kind: "move", t: 0, x: 960, y: 540 }],
      viewports: [{ t: 0, innerWidth: 1920, innerHeight: 1080 }],
    });
    const pointerAt = async (paint: (x: number, y: number) => boolean) => {
      const reads: number[] = [];
      const plan: DescribePlan = {
        ...planFor(doc, [0]),
        canvas: (width, height) => ({
          canvas: { width, height } as OffscreenCanvas,
          context: readableContext(width, height, paint, reads),
        }),
      };
      const described = (await describe_(doc, plan, side)) as FrameDescriber;
      const { layers, pictures } = await described.layersAt(0);
      expect(layers.map((layer) => layer.kind)).toStrictEqual(["video", "picture"]);
      return { to: (layers[1] as PictureLayer).to, bytes: pictures[0].pixels!.length, read: Math.max(...reads) };
    };
    // A hand of 40 px at the frame's middle: cut to itself, read from a box round it.
    const hand = await pointerAt((x, y) => Math.abs(x - 970) < 20 && Math.abs(y - 560) < 20);
    expect(hand.to).toStrictEqual([951, 541, 39, 39]);
    expect(hand.bytes).toBe(39 * 39 * 4);
    expect(hand.read).toBeLessThan((1920 * 1080) / 8);
    // Paint beyond any box round the pointer is never cut off.
    const wide = await pointerAt((x) => x < 1200);
    expect(wide.to).toStrictEqual([0, 0, 1200, 1080]);
    expect(wide.read).toBe(1920 * 1080);
  });

  const base = recording();
  it.each([
    [
      "a clip of another video whose file cannot be read",
      {
        ...base,
        lanes: [{ ...base.lanes[0], clips: [clip({ id: "o", startMs: 0, durationMs: 2000, sourceId: "other" })] }],
      },
      "a clip of a video that cannot be read",
    ],
  ])("leaves the page to draw %s", async (_name, doc, reason) => {
    const described = await describe_(doc, planFor(doc, [0, 500, 1700]));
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
          layer.kind === "picture"
            ? layer.id
            : layer.kind === "video"
              ? `${layer.source}${layer.mirror === true ? " mirrored" : ""}`
              : "group",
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
      "camera-shadow-3 [300,300]",
      "forget camera-border-2",
      "camera-border-4 [280,6]",
    ]);
  });
});

describe("a frame's pictures", () => {
  const side = JSON.stringify({
    events: [
      { kind: "move", t: 0, x: 960, y: 540 },
      { kind: "click", t: 1000, x: 960, y: 540 },
    ],
    viewports: [{ t: 0, innerWidth: 1920, innerHeight: 1080 }],
  });
  const doc: VideoDocument = {
    ...framedLook(recording()),
    overlays: [
      {
        ...{ id: "o", text: "Ship it", startMs: 0, endMs: 1500, x: 0.5, y: 0.7, fontSize: 40 },
        ...{ color: "#ffffff", background: "#6366f1", screenFixed: false },
      },
    ],
    shades: [shade("s", 0, 10_000)],
    cursor: { ...recording().cursor, enabled: true, hideWhenIdle: false },
    clickIndicators: { ...recording().clickIndicators, enabled: true, durationMs: 400 },
  };
  // Every pixel of a picture drawn reads back as drawn: each one covers the frame.
  const plan: DescribePlan = {
    ...planFor(doc, [1000, 1100, 1200, 2000, 2100]),
    canvas: (width, height) => ({
      canvas: { width, height } as OffscreenCanvas,
      context: readableContext(width, height, () => true),
    }),
  };

  it("stack as the stage draws them, each sent once until it changes", async () => {
    const described = (await describe_(doc, plan, side)) as FrameDescriber;
    expect("refused" in described).toBe(false);
    const stacks: string[] = [];
    const sent: string[] = [];
    for (const t of plan.times) {
      const { layers, pictures } = await described.layersAt(t);
      stacks.push(layers.map((layer) => (layer.kind === "picture" ? layer.id : layer.kind)).join(" "));
      sent.push(pictures.map((p) => (p.pixels === null ? `-${p.id}` : p.id)).join(" "));
    }
    // Backdrop and card under the screen, the pointer over it, then the shade, the text and nothing
    // else; the ripple of the click at 1 s is drawn anew at every frame while it spreads.
    expect(stacks).toStrictEqual([
      "backdrop-1 card-2 video pointer-3 shade-4 texts-5",
      "backdrop-1 card-2 video pointer-6 shade-4 texts-5",
      "backdrop-1 card-2 video pointer-7 shade-4 texts-5",
      "backdrop-1 card-2 video pointer-8 shade-4",
      "backdrop-1 card-2 video pointer-8 shade-4",
    ]);
    expect(sent).toStrictEqual([
      "backdrop-1 card-2 pointer-3 shade-4 texts-5",
      "-pointer-3 pointer-6",
      "-pointer-6 pointer-7",
      "-pointer-7 pointer-8 -texts-5",
      "",
    ]);
  });
});

const layers0 = (layers: Layer[]) => layers.find((layer): layer is GroupLayer => layer.kind === "group")!;

describe("a transition's frames", () => {
  const r = Math.hypot(960, 540) / (2 * Math.SQRT2);
  const edge = (transitionIn: string) => ({
    ...recording(),
    lanes: [
      {
        ...recording().lanes[0],
        clips: [clip({ id: "a", startMs: 0, durationMs: 4000, fadeInMs: 1000, transitionIn })],
      },
    ],
  });
  const groupAt = async (doc: VideoDocument, t: number) => {
    const plan: DescribePlan = {
      ...planFor(doc, [t], 0.5),
      canvas: (width, height) => ({
        canvas: { width, height } as OffscreenCanvas,
        context: readableContext(width, height, () => true),
      }),
    };
    const described = (await describe_(doc, plan)) as FrameDescriber;
    const { layers } = await described.layersAt(t);
    return layers;
  };

  it.each([
    // Half way the circle about the frame's middle reaches half its diagonal over √2 (960 × 540 out).
    ["circle-open", { mask: "rounded", radius: r, clip: [480 - r, 270 - r, 2 * r, 2 * r] }],
    ["circle-close", { mask: "rounded", radius: r, clip: [480 - r, 270 - r, 2 * r, 2 * r], outside: true }],
    ["cross-dissolve", { opacity: 0.5 }],
    ["wipe-left", { mask: "rounded", radius: 0, clip: [480, 0, 480, 540] }],
    // Cross zoom: 0.875 of the frame about its middle, at 0.6 opacity.
    ["cross-zoom", { opacity: 0.6, to: [60, 33.75, 840, 472.5] }],
    ["slide-left", { to: [480, 0, 960, 540] }],
  ])("mix the clip's layers in as one group: %s", async (id, placement) => {
    const layers = await groupAt(edge(id), 500);
    expect(layers).toHaveLength(1);
    const group = layers[0] as GroupLayer;
    expect(group.kind).toBe("group");
    const { layers: members, ...rest } = group;
    const near = (value: unknown): unknown =>
      Array.isArray(value) ? rounded(value) : typeof value === "number" ? Math.round(value * 1000) / 1000 : value;
    expect(Object.fromEntries(Object.entries(rest).map(([key, value]) => [key, near(value)]))).toStrictEqual(
      Object.fromEntries(Object.entries({ kind: "group", ...placement }).map(([key, value]) => [key, near(value)])),
    );
    // Black first, so that the group is opaque as the stage's own mix is, then the screen.
    expect(
      members.map((layer) => (layer.kind === "picture" ? layer.id.replace(/-\d+$/, "") : layer.source)),
    ).toStrictEqual(["black", "screen"]);
  });

  /** A scratch canvas of the stage's: its drawing recorded, its pixels read back as clear. */
  class Scratch {
    readonly context: FakeContext;
    constructor(
      readonly width: number,
      readonly height: number,
    ) {
      this.context = new FakeContext(width, height);
      (this.context as unknown as Record<string, unknown>).getImageData = (
        _x: number,
        _y: number,
        w: number,
        h: number,
      ) => ({
        data: new Uint8ClampedArray(w * h * 4),
      });
    }
    getContext() {
      return this.context;
    }
  }

  /** What the stage draws of the clip's mixed-in frame at t (960 × 540 out): the picture's last drawing and the clips set. */
  const stagedMix = (doc: VideoDocument, t: number) => {
    vi.stubGlobal("OffscreenCanvas", Scratch);
    try {
      const fake = new FakeContext(W / 2, H / 2);
      composeFrame(fake as unknown as Ctx, doc, t, { ...noSources(), screen }, 0.5);
      const drawn = fake.images.filter((image) => image.image instanceof Scratch);
      expect(drawn).toHaveLength(1);
      return { image: drawn[0] as DrawnImage & { image: Scratch }, rects: fake.rects };
    } finally {
      vi.unstubAllGlobals();
    }
  };

  /** The group's place turned about its middle, corner by corner as the stage's transform moves them. */
  const turnedCorners = (group: GroupLayer): [number, number][] => {
    const [x, y, w, h] = group.to ?? [0, 0, W / 2, H / 2];
    const a = ((group.turn ?? 0) * Math.PI) / 180;
    const [cx, cy] = [x + w / 2, y + h / 2];
    return [
      [x, y],
      [x + w, y],
      [x + w, y + h],
      [x, y + h],
    ].map(([px, py]) => [
      cx + (px - cx) * Math.cos(a) - (py - cy) * Math.sin(a),
      cy + (px - cx) * Math.sin(a) + (py - cy) * Math.cos(a),
    ]);
  };
  const near = (points: readonly (readonly number[])[]) => points.map((point) => rounded(point));

  it.each([
    ["spin-in", 250],
    ["spin-in", 700],
    ["spin-out", 400],
    ["cross-blur", 0],
    ["cross-blur", 600],
    ["ripple", 300],
    ["mosaic", 200],
    ["mosaic", 650],
  ])("turn, blur and tile the clip's group as the stage draws it: %s at %i ms", async (id, t) => {
    const doc = edge(id);
    const layers = await groupAt(doc, t);
    const group = layers.find((layer): layer is GroupLayer => layer.kind === "group")!;
    const stage = stagedMix(doc, t);
    // The frame lands where the stage's transform puts it, at its opacity.
    expect(near(turnedCorners(group))).toStrictEqual(near(stage.image.corners));
    expect(group.opacity ?? 1).toBeCloseTo(stage.image.alpha, 9);
    // A blurred frame is drawn from the stage's reduced copy, of the same size.
    if (group.blur === undefined) expect(stage.image.image.width).toBe(W / 2);
    else expect(group.blur.slice(0, 2)).toStrictEqual([stage.image.image.width, stage.image.image.height]);
    // The mosaic shows the frame only in the tiles the stage clips to (after the frame's own place).
    expect((group.tiles ?? []).map(([x, y, w, h]) => rounded([x, y, x + w, y + h]))).toStrictEqual(
      stage.rects.slice(1).map((rect) => rounded(rect)),
    );
  });

  it("blurs at the stage's reduced size and box radius", async () => {
    // At a cross blur's start the blur is 16: a 1920 × 1080 frame is reduced 11.25 times (to 171 × 96,
    // so that about 16,384 pixels are blurred) and blurred there by a box of round(16 / 11.25 / √3) = 1.
    const start = layers0(await groupAt(edge("cross-blur"), 0));
    expect(start.blur).toStrictEqual([171, 96, 1]);
    // Half way the blur is 8: reduced as much, too little left for a box.
    expect(layers0(await groupAt(edge("cross-blur"), 500)).blur).toStrictEqual([171, 96, 0]);
  });

  it("lays a fade to white's colour under the group", async () => {
    const layers = await groupAt(edge("white"), 500);
    expect(
      layers.map((layer) => (layer.kind === "picture" ? layer.id.replace(/-\d+$/, "") : layer.kind)),
    ).toStrictEqual(["fill", "group"]);
    expect((layers[1] as GroupLayer).opacity).toBe(0.5);
    // A fade to black needs no colour: the frame is black under the group.
    expect((await groupAt(edge("fade"), 500)).map((layer) => layer.kind)).toStrictEqual(["group"]);
  });
});
