// The picture renderer in the real shell: small documents drawn to an OffscreenCanvas, the exact values
// checked at probe points, everything else within 3 per channel of the golden pictures beside this
// file. Each drawing is also written to the captures folder as "render-<name>.png", where the driving
// script picks them up to look at or to make new goldens from.
import "../../assets/styles/main.css";
import { defaultLook, type Look } from "../../assets/picture/look";
import { waitForFonts } from "../../assets/picture/assets";
import type { Picture } from "../../assets/picture/backdrop";
import { IDENTITY, type Crop, type Placement } from "../../assets/picture/layout";
import { noAssets, type FrameAssets, type FrameInput } from "../../assets/picture/frame";
import { encodePng, renderToCanvas } from "../../assets/picture/output";
import { patternSvg, patternUrl } from "../../assets/picture/patterns";
import { context2d, scratchCanvas } from "../../assets/picture/surface";
import { writePieces } from "../../assets/library/pieces";
import { ARROW_VARIANTS } from "../../assets/model/marks";
import { drawnLive, FrameLayers } from "../../assets/studio/editor/layers";
import { canvasMeasure, textSizer } from "../../assets/studio/editor/overlay";
import { cutOut } from "../../assets/studio/editor/subject";
import { report } from "./common";

// Inlined as data URLs: a picture loaded from the app scheme would taint the canvas it is read back from.
const goldens = import.meta.glob<string>("./render-golden/*.png", { eager: true, query: "?inline", import: "default" });

/** The screenshot every fixture styles: four coloured quarters and a white bar, 240 × 150. */
function fixturePicture(): Picture {
  const canvas = scratchCanvas(240, 150);
  const ctx = context2d(canvas);
  const quarters: [number, number, string][] = [
    [0, 0, "#2563eb"],
    [120, 0, "#16a34a"],
    [0, 75, "#f59e0b"],
    [120, 75, "#dc2626"],
  ];
  for (const [x, y, colour] of quarters) {
    ctx.fillStyle = colour;
    ctx.fillRect(x, y, 120, 75);
  }
  ctx.fillStyle = "#ffffff";
  ctx.fillRect(20, 65, 200, 20);
  return canvas;
}

interface Probe {
  x: number;
  y: number;
  rgba: [number, number, number, number];
}

interface Fixture {
  name: string;
  look?: Look;
  annotations?: Record<string, unknown>[];
  shapes?: Record<string, unknown>[];
  crop?: Crop;
  transform?: Placement;
  probes?: Probe[];
  backdropPicture?: boolean;
  /** A logo of 40 × 20, green on its left half and blue on its right, for the watermark. */
  logo?: boolean;
  /** The picture's subject is a disc round its centre, radius 30 px; its outline as a document has it. */
  subjectOutline?: Record<string, unknown>;
}

const plain: Look = { windowFrame: "none", shadowStyle: "none", paddingAll: 24, backdropBorderRadius: 0 };
const onDark = (fields: Look): Look => ({ ...plain, type: "solid", solidColor: "#18181b", ...fields });
const mark = (id: string, kind: string, fields: Record<string, unknown> = {}) => ({ id, kind, ...fields });

const FIXTURES: Fixture[] = [
  // The backdrop types.
  { name: "solid", look: onDark({}), probes: [{ x: 5, y: 5, rgba: [0x18, 0x18, 0x1b, 255] }] },
  { name: "preset-gradient", look: { ...plain, type: "gradient", presetName: "golden_horizon" } },
  { name: "custom-gradient", look: { ...plain } },
  { name: "flat-preset", look: { ...plain, type: "gradient", presetName: "neon_blur", gradientLights: [] } },
  { name: "wallpaper-substitute", look: { ...plain, type: "image", imageId: "vestro_tidal_silk" } },
  {
    name: "picture-backdrop",
    look: { ...plain, type: "image", imageId: "data:image/png;base64,", imageDim: 40 },
    backdropPicture: true,
  },
  // Textures and light.
  { name: "texture-dots", look: onDark({ patternType: "dots", patternOpacity: 50 }) },
  { name: "texture-grid", look: onDark({ patternType: "grid" }) },
  { name: "texture-lines", look: onDark({ patternType: "lines", patternSize: 50 }) },
  { name: "light-leaf", look: onDark({ solidColor: "#e4e4e7", ambientRefraction: "leaf" }) },
  { name: "light-sunset", look: onDark({ ambientRefraction: "sunset" }) },
  { name: "light-window", look: onDark({ solidColor: "#e4e4e7", ambientRefraction: "window" }) },
  // Frames, shadows, borders, tilt, crop, placement, edge-to-edge.
  {
    name: "frame-mac-dark",
    look: onDark({ windowFrame: "mac-dark", screenshotScale: 100 }),
    // Card 240 wide: scale c = 0.6, title bar round(42 × 0.6) = 25 high, discs at 18c, 34c, 50c.
    probes: [
      { x: 24 + Math.round(18 * 0.6), y: 24 + 12, rgba: [0xff, 0x5f, 0x56, 255] },
      { x: 24 + Math.round(34 * 0.6), y: 24 + 12, rgba: [0xff, 0xbd, 0x2e, 255] },
      { x: 24 + Math.round(50 * 0.6), y: 24 + 12, rgba: [0x27, 0xc9, 0x3f, 255] },
    ],
  },
  {
    name: "frame-mac-light",
    look: onDark({ windowFrame: "mac-light", includeAddressBar: true, addressBarUrl: "https://www.example.org/a" }),
  },
  { name: "frame-mac-outline", look: onDark({ windowFrame: "mac-outline" }) },
  { name: "frame-windows-dark", look: onDark({ windowFrame: "windows-dark" }) },
  { name: "frame-windows-light", look: onDark({ windowFrame: "windows-light" }) },
  { name: "frame-phone", look: onDark({ windowFrame: "phone" }) },
  { name: "frame-tablet", look: onDark({ windowFrame: "tablet", glassReflection: true }) },
  { name: "shadow-hard", look: onDark({ solidColor: "#f4f4f5", shadowStyle: "hard", paddingAll: 48 }) },
  { name: "shadow-glow", look: onDark({ shadowStyle: "glow", paddingAll: 48 }) },
  // A framed card's shadow and a light backdrop round it, on a canvas with rounded corners: what lies
  // under the card is left out there, and the corners are cut once everything is drawn.
  {
    name: "shadow-soft-framed",
    look: { windowFrame: "mac-dark", shadowStyle: "soft", paddingAll: 40, backdropBorderRadius: 24 },
  },
  {
    name: "shadow-aura-phone",
    look: onDark({ windowFrame: "phone", shadowStyle: "aura", paddingAll: 40, backdropBorderRadius: 12 }),
  },
  {
    name: "shadow-edge-to-edge",
    look: onDark({ windowFrame: "windows-light", shadowStyle: "medium", paddingAll: 0, backdropBorderRadius: 20 }),
  },
  ...["hairline", "glass", "gradient", "accent", "dark", "paper", "neon", "offset"].map((cardBorder) => ({
    name: `border-${cardBorder}`,
    look: onDark({ solidColor: "#a1a1aa", cardBorder, borderRadius: 8 }),
  })),
  { name: "card-border-width", look: onDark({ borderWidth: 4, borderColor: "#22d3ee" }) },
  { name: "tilt", look: onDark({ enableTilt: true, tiltAngle: 12, paddingAll: 48 }) },
  { name: "crop", look: onDark({}), crop: { x: 60, y: 30, width: 120, height: 90 } },
  { name: "placement", look: onDark({}), transform: { offsetX: 0.1, offsetY: -0.05, scale: 0.6 } },
  { name: "edge-to-edge", look: onDark({ aspectRatio: "1:1", canvasFit: "fill", canvasFocus: { x: 0, y: 0.5 } }) },
  { name: "backdrop-off", look: { ...plain, backdropEnabled: false, aspectRatio: "9:16" } },
  {
    name: "shade",
    look: onDark({
      solidColor: "#e4e4e7",
      shade: { on: true, sides: ["left", "bottom"], color: "#080c18", strength: 92, reach: 72 },
    }),
  },
  // Marks of every kind, arrows of every style, text presets and outline looks, blur modes.
  {
    name: "marks",
    look: onDark({ screenshotScale: 100 }),
    annotations: [
      mark("b", "box", { x: 0.05, y: 0.05, width: 0.25, height: 0.3 }),
      mark("e", "ellipse", { x: 0.35, y: 0.05, width: 0.25, height: 0.3, style: { borderStyle: "dashed" } }),
      mark("h", "highlight", { x: 0.65, y: 0.05, width: 0.3, height: 0.15, color: "#facc15" }),
      mark("s", "step", { x: 0.05, y: 0.6, width: 0.12, height: 0.12, index: 3 }),
      mark("p", "pen", {
        points: [
          { x: 0.25, y: 0.9 },
          { x: 0.35, y: 0.7 },
          { x: 0.45, y: 0.9 },
        ],
        thickness: 0.02,
      }),
      mark("m", "magnify", { x: 0.55, y: 0.55, width: 0.2, height: 0.2 * 1.6, zoom: 3, color: "#ffffff" }),
      mark("z", "spotlight", { x: 0.75, y: 0.5, width: 0.2, height: 0.4 }),
    ],
  },
  {
    name: "arrows",
    look: onDark({ screenshotScale: 120, paddingAll: 16 }),
    annotations: ARROW_VARIANTS.map((variant, i) =>
      mark(`a${i}`, "arrow", {
        variant,
        x: 0.04 + (i % 5) * 0.19,
        y: 0.08 + Math.floor(i / 5) * 0.32,
        width: 0.14,
        height: 0.2,
        bend: ["curve", "double"].includes(variant) ? 0.3 : 0,
        thickness: 0.012,
      }),
    ),
  },
  {
    name: "text-presets",
    look: onDark({ screenshotScale: 120, paddingAll: 16 }),
    annotations: ["plain", "badge", "coupon", "flyer", "callout", "outline"].map((presetDesign, i) => ({
      id: `t${i}`,
      type: "text",
      text: "Hello",
      presetDesign,
      fontSize: 14,
      x: 0.25 + (i % 2) * 0.5,
      y: 0.2 + Math.floor(i / 2) * 0.3,
      color: presetDesign === "coupon" ? "#f43f5e" : "#ffffff",
      bgColor: "#6366f1",
      strokeColor: "#111111",
      strokeWidth: 2,
      fillColor: "#ffffff",
    })),
  },
  {
    name: "outline-looks",
    look: onDark({ screenshotScale: 120, paddingAll: 16 }),
    annotations: [
      {
        id: "o1",
        type: "text",
        text: "Bold",
        presetDesign: "outline",
        fontSize: 20,
        x: 0.25,
        y: 0.3,
        fillColor: "#ffffff",
        strokeColor: "#111111",
        strokeWidth: 3,
        shadow: { style: "none" },
      },
      {
        id: "o2",
        type: "text",
        text: "Hollow",
        presetDesign: "outline",
        fontSize: 20,
        x: 0.75,
        y: 0.3,
        color: "#ffffff",
        fillColor: null,
        strokeColor: "#ffffff",
        strokeWidth: 1.5,
        shadow: { style: "none" },
      },
      {
        id: "o3",
        type: "text",
        text: "Glow",
        presetDesign: "outline",
        fontSize: 20,
        x: 0.25,
        y: 0.75,
        fillColor: null,
        strokeColor: "#22d3ee",
        strokeWidth: 1.5,
        shadow: { style: "glow", color: "#22d3ee" },
      },
      {
        id: "o4",
        type: "text",
        text: "Poster",
        presetDesign: "outline",
        fontSize: 20,
        x: 0.75,
        y: 0.75,
        fillColor: "#ffffff",
        strokeColor: "#111111",
        strokeWidth: 4,
        textStretch: 1.5,
        shadow: { style: "none" },
      },
    ],
  },
  {
    name: "blur-modes",
    look: onDark({ screenshotScale: 100 }),
    annotations: [
      mark("u1", "blur", { x: 0.02, y: 0.3, width: 0.3, height: 0.4, blur: { mode: "blur", strength: 0.05 } }),
      mark("u2", "blur", {
        x: 0.35,
        y: 0.3,
        width: 0.3,
        height: 0.4,
        blur: { mode: "pixelate", strength: 0.06, shape: "ellipse" },
      }),
      mark("u3", "blur", {
        x: 0.68,
        y: 0.3,
        width: 0.3,
        height: 0.4,
        blur: { mode: "solid", color: "#3f3f46", cornerRadius: 0.1 },
      }),
    ],
  },
  // Backdrop shapes by category; the ring shows the backdrop through its hole.
  ...[
    ["basic", ["circle", "rounded-square", "triangle", "hexagon", "diamond", "parallelogram"]],
    ["organic", ["blob-1", "blob-2", "wave", "splash", "cloud", "droplet"]],
    ["abstract", ["star-4-point", "star-5-point", "burst", "half-moon", "ring", "concentric-circles"]],
    ["decorative", ["heart", "flower", "sparkle", "confetti", "grid-dots", "ripple-grid"]],
    ["lines", ["line", "dashed-line", "wave-line", "dot-wave", "zigzag", "spiral"]],
  ].map(([category, types]) => ({
    name: `shapes-${category as string}`,
    look: onDark({ solidColor: "#0f172a", paddingAll: 64, screenshotScale: 40 }),
    shapes: (types as string[]).map((type, i) => ({
      id: `sh${i}`,
      type,
      category,
      x: 0.12 + (i % 3) * 0.38,
      y: 0.2 + Math.floor(i / 3) * 0.6,
      size: 0.22,
      zIndex: i,
      placement: "behind",
      style: {
        fill: ["#8b5cf6", "#ec4899", "#06b6d4", "#f97316", "#22c55e", "#eab308"][i],
        stroke: "transparent",
        strokeWidth: 0,
        opacity: 1,
        rotation: 0,
        scale: 1,
        blur: 0,
      },
    })),
    // The ring (fifth, centred at 0.5, 0.8 of a 224 × 188 canvas) shows the backdrop through its hole.
    probes: category === "abstract" ? [{ x: 112, y: 150, rgba: [0x0f, 0x17, 0x2a, 255] as Probe["rgba"] }] : [],
  })),
  {
    // A box tucked behind the subject shows round it; the subject and its 6 px green outline lie over
    // it. Drawn at 1:1, so the disc's centre is at (144, 99) and the outline reaches 36 px from it.
    name: "subject-outline",
    look: onDark({ screenshotScale: 100 }),
    annotations: [
      mark("b", "box", {
        x: 0.3,
        y: 0.2,
        width: 0.4,
        height: 0.6,
        placement: "behind_subject",
        style: { fill: "#a855f7", fillOpacity: 1 },
      }),
    ],
    subjectOutline: { on: true, color: "#22c55e", width: 6 },
    // Exact in the ring: stamping coloured copies one over another had left it a shade off.
    probes: [
      { x: 144, y: 99, rgba: [0xff, 0xff, 0xff, 255] },
      { x: 144, y: 66, rgba: [0x22, 0xc5, 0x5e, 255] },
      { x: 177, y: 99, rgba: [0x22, 0xc5, 0x5e, 255] },
      { x: 111, y: 99, rgba: [0x22, 0xc5, 0x5e, 255] },
      { x: 184, y: 124, rgba: [0xa8, 0x55, 0xf7, 255] },
      { x: 224, y: 154, rgba: [0xdc, 0x26, 0x26, 255] },
    ],
  },
  {
    name: "watermark",
    look: onDark({ includeWatermark: true, watermarkText: "vestrolux", watermarkSize: 18, watermarkOpacity: 80 }),
  },
  {
    // A logo 0.6 of the canvas wide dragged to the right edge: pushed inside by half its width and a margin.
    name: "watermark-logo",
    look: onDark({
      includeWatermark: true,
      watermarkImage: "data:image/png;base64,",
      watermarkImageSize: 0.6,
      watermarkX: 1,
      watermarkY: 0.5,
      watermarkOpacity: 100,
    }),
    logo: true,
    // The 264 × 183 canvas: the logo 158.4 wide, its right edge at 260.7, the backdrop past it.
    probes: [
      { x: 110, y: 91, rgba: [0x22, 0xc5, 0x5e, 255] },
      { x: 255, y: 91, rgba: [0x3b, 0x82, 0xf6, 255] },
      { x: 262, y: 91, rgba: [0x18, 0x18, 0x1b, 255] },
    ],
  },
  { name: "grain", look: onDark({ solidColor: "#52525b", noiseIntensity: 40 }) },
];

function logoPicture(): Picture {
  const canvas = scratchCanvas(40, 20);
  const ctx = context2d(canvas);
  ctx.fillStyle = "#22c55e";
  ctx.fillRect(0, 0, 20, 20);
  ctx.fillStyle = "#3b82f6";
  ctx.fillRect(20, 0, 20, 20);
  return canvas;
}

async function backdropPicture(): Promise<Picture> {
  const canvas = scratchCanvas(64, 64);
  const ctx = context2d(canvas);
  const g = ctx.createLinearGradient(0, 0, 64, 64);
  g.addColorStop(0, "#0ea5e9");
  g.addColorStop(1, "#a855f7");
  ctx.fillStyle = g;
  ctx.fillRect(0, 0, 64, 64);
  return canvas;
}

/** The picture cut out by a mask holding one disc, radius 30 px round the picture's centre. */
function discSubject(picture: Picture): Picture {
  const mask = scratchCanvas(picture.width, picture.height);
  const ctx = context2d(mask);
  ctx.fillStyle = "#000000";
  ctx.beginPath();
  ctx.arc(picture.width / 2, picture.height / 2, 30, 0, 2 * Math.PI);
  ctx.fill();
  return cutOut(picture, mask);
}

async function loadUrl(url: string): Promise<Picture> {
  const image = new Image();
  image.src = url;
  await image.decode();
  return image;
}

function probeFailures(pixels: Uint8ClampedArray, width: number, probes: Probe[]): string[] {
  return probes.flatMap(({ x, y, rgba }) => {
    const at = (y * width + x) * 4;
    const seen = [...pixels.slice(at, at + 4)];
    return seen.every((v, i) => v === rgba[i]) ? [] : [`(${x}, ${y}) ${seen.join(",")} not ${rgba.join(",")}`];
  });
}

async function goldenFailures(
  name: string,
  pixels: Uint8ClampedArray,
  width: number,
  height: number,
): Promise<string[]> {
  const url = goldens[`./render-golden/${name}.png`];
  if (!url) return ["no golden picture"];
  const golden = await loadUrl(url);
  if (golden.width !== width || golden.height !== height)
    return [`golden ${golden.width}×${golden.height}, drawn ${width}×${height}`];
  const canvas = scratchCanvas(width, height);
  const ctx = context2d(canvas, true);
  ctx.drawImage(golden, 0, 0);
  const expected = ctx.getImageData(0, 0, width, height).data;
  let off = 0;
  let worst = 0;
  // Colours are compared as they show, weighted by their alpha: a part-transparent pixel of a golden
  // comes back from its PNG with its colour rounded through premultiplied alpha, several steps off at
  // a low alpha although it looks the same.
  const shown = (data: Uint8ClampedArray, i: number) =>
    i % 4 === 3 ? data[i] : (data[i] * data[i - (i % 4) + 3]) / 255;
  for (let i = 0; i < expected.length; i++) {
    const d = Math.round(Math.abs(shown(expected, i) - shown(pixels, i)));
    if (d > 3) off++;
    worst = Math.max(worst, d);
  }
  return off === 0 ? [] : [`${off} channel values off by more than 3 (at most ${worst})`];
}

/**
 * Differences past 3 per channel. A mark composed through a bitmap of its own rounds a few faint edge
 * values (a glyph's or a shadow's, stored premultiplied) once more than one drawn in place: up to
 * `faint` values off by at most 8 are that rounding, not a fault.
 */
function offBy(expected: Uint8ClampedArray, seen: Uint8ClampedArray, faint = 0): string[] {
  let off = 0;
  let worst = 0;
  for (let i = 0; i < expected.length; i++) {
    const d = Math.abs(expected[i] - seen[i]);
    if (d > 3) off++;
    worst = Math.max(worst, d);
  }
  if (off <= faint && worst <= 8) return [];
  return off === 0 ? [] : [`${off} channel values off by more than 3 (at most ${worst})`];
}

/**
 * The editor's kept layers draw what the renderer draws: first from nothing, again from the cache
 * (nothing redrawn), and after one mark moved (that mark alone redrawn).
 */
function layerFailures(input: FrameInput, assets: FrameAssets): string[] {
  const layers = new FrameLayers(textSizer(canvasMeasure()));
  const expect = (doc: FrameInput) => {
    const drawn = renderToCanvas(doc, assets);
    return { drawn, pixels: context2d(drawn.canvas, true).getImageData(0, 0, drawn.width, drawn.height).data };
  };
  const { drawn, pixels } = expect(input);
  const canvas = scratchCanvas(drawn.width, drawn.height);
  const ctx = context2d(canvas, true);
  const seen = () => ctx.getImageData(0, 0, drawn.width, drawn.height).data;
  const problems: string[] = [];
  layers.render(ctx, input, assets, 1);
  const faint = 4;
  problems.push(...offBy(pixels, seen(), faint).map((p) => `first: ${p}`));
  layers.render(ctx, input, assets, 1);
  problems.push(...offBy(pixels, seen(), faint).map((p) => `again: ${p}`));
  if (layers.counts.base !== 0 || layers.counts.marksDrawn !== 0)
    problems.push(`again redrew ${JSON.stringify(layers.counts)}`);
  const moving = input.annotations.findIndex((a) => (a.placement ?? "above") === "above" && !drawnLive(a));
  if (moving >= 0) {
    // Moved twice, as a drag does: the second time the marks under and over it come from their
    // composed bitmaps.
    const blurs = input.annotations.filter(drawnLive).length;
    for (const [name, by] of [
      ["moved", 0.05],
      ["dragged on", 0.08],
    ] as const) {
      const annotations = input.annotations.map((a, i) =>
        i === moving ? { ...a, x: Number(a.x ?? 0.3) + by, y: Number(a.y ?? 0.3) + by / 2 } : a,
      );
      const moved = { ...input, annotations };
      layers.render(ctx, moved, assets, 1);
      problems.push(...offBy(expect(moved).pixels, seen(), faint).map((p) => `${name}: ${p}`));
      // The moved mark, and blurs (which read what lies under them) at most.
      if (layers.counts.base !== 0 || layers.counts.marksDrawn < 1 || layers.counts.marksDrawn > 1 + blurs)
        problems.push(`${name}, a mark redrew ${JSON.stringify(layers.counts)}`);
    }
  }
  return problems;
}

export async function runRenderFixtures(): Promise<void> {
  await waitForFonts();
  const picture = fixturePicture();
  const dataBackdrop = await backdropPicture();
  let failed = 0;
  for (const fixture of FIXTURES) {
    const input: FrameInput = {
      look: { ...defaultLook(), ...fixture.look },
      annotations: fixture.annotations ?? [],
      crop: fixture.crop ?? null,
      transform: fixture.transform ?? IDENTITY,
      shapes: fixture.shapes ?? [],
      label: "Fixture",
      ...(fixture.subjectOutline ? { subjectOutline: fixture.subjectOutline } : {}),
    };
    const assets = noAssets(picture);
    if (fixture.backdropPicture) assets.backdrop = dataBackdrop;
    if (fixture.logo) assets.logo = logoPicture();
    if (fixture.subjectOutline) assets.subject = discSubject(picture);
    for (const shape of input.shapes) {
      const svg = patternSvg(String(shape.type), shape.style as Record<string, unknown>);
      if (svg) assets.patterns.set(svg, await loadUrl(patternUrl(svg)));
    }
    try {
      const drawn = renderToCanvas(input, assets);
      const pixels = context2d(drawn.canvas, true).getImageData(0, 0, drawn.width, drawn.height).data;
      await writePieces(`render-${fixture.name}.png`, await encodePng(drawn.canvas));
      const problems = [
        ...probeFailures(pixels, drawn.width, fixture.probes ?? []),
        ...(await goldenFailures(fixture.name, pixels, drawn.width, drawn.height)),
      ];
      if (problems.length > 0) failed++;
      report(`render-${fixture.name}`, problems.length === 0, problems);
      if (input.annotations.length > 0) {
        const layered = layerFailures(input, assets);
        if (layered.length > 0) failed++;
        report(`render-layers-${fixture.name}`, layered.length === 0, layered);
      }
    } catch (error) {
      failed++;
      report(`render-${fixture.name}`, false, String(error));
    }
  }
  report("render-DONE", failed === 0, `${failed} of ${FIXTURES.length}`);
}
