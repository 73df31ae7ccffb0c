// The picture renderer's pure parts: the canvas layout and its limits, the card's map under tilt and
// placement, arrows, text presets, shadows, backdrop ids, blur and pixelation on pixel arrays, and the
// colours that may go into a pattern's SVG text.
import { describe, expect, it } from "vitest";

import { defaultLook, readLook, type Look } from "../../assets/studio/document/look";
import { BackdropUnavailable, loadFrameAssets, type AssetLoader } from "../../assets/picture/assets";
import type { Picture } from "../../assets/picture/backdrop";
import type { FrameInput } from "../../assets/picture/frame";
import { arrowWeights, bendPoint, curvePoints, jitteredPoints } from "../../assets/picture/arrows";
import { drawBackdrop, drawWatermark, gradientOf, grainPixels, watermarkCentre } from "../../assets/picture/backdrop";
import { addressText, bandsAround, opaqueCardArea, shadowReduction } from "../../assets/picture/card";
import { drawMark } from "../../assets/picture/marks";
import {
  BACKDROP_IDS,
  backdropConfig,
  backdropFields,
  backdropId,
  gradientPreset,
  wallpaper,
  WALLPAPERS,
} from "../../assets/picture/catalogue";
import { apply, canvasLayout, cardMap, pictureFraction, sizeLimitFactor } from "../../assets/picture/layout";
import { patternSvg, PATTERN_SVGS, svgColour } from "../../assets/picture/patterns";
import { blurPlan, boxBlur, pixelate } from "../../assets/picture/pixels";
import { resolveShadow } from "../../assets/picture/shadow";
import { layoutText, textShadow } from "../../assets/picture/text";
import type { Ctx } from "../../assets/picture/surface";
import { recordingContext } from "../studio/recordingContext";

const look = (fields: Look = {}): Look => ({ ...defaultLook(), ...fields });

describe("canvas layout", () => {
  it("places a 1000 × 500 picture at 90 % with padding 64 in a mac-dark frame", () => {
    expect(canvasLayout(1000, 500, look())).toMatchObject({
      headerScale: 0.9375,
      headerHeight: 39,
      hasHeader: true,
      cardWidth: 900,
      cardHeight: 489,
      canvasWidth: 1028,
      canvasHeight: 617,
      cardX: 64,
      cardY: 64,
      contentX: 64,
      contentY: 103,
      contentWidth: 900,
      contentHeight: 450,
      radius: 15,
    });
  });

  it.each([
    { name: "1:1 squares the canvas and centres the card vertically", shape: "1:1", w: 1028, h: 1028, x: 64, y: 269.5 },
    { name: "9:16 heightens it", shape: "9:16", w: 1028, h: 1828, x: 64, y: 669.5 },
    { name: "16:9 keeps the width and adds height", shape: "16:9", w: 1097, h: 617, x: 98.5, y: 64 },
  ])("$name", ({ shape, w, h, x, y }) => {
    const layout = canvasLayout(1000, 500, look({ aspectRatio: shape }));
    expect([layout.canvasWidth, layout.canvasHeight, layout.cardX, layout.cardY]).toStrictEqual([w, h, x, y]);
  });

  it("widens a landscape picture's phone screen to 9:19.5 and centres the picture in it", () => {
    const layout = canvasLayout(1000, 500, look({ windowFrame: "phone" }));
    expect(layout.screenWidth).toBe(900);
    expect(layout.screenHeight).toBeCloseTo(1950);
    expect(layout.contentY - layout.screenY).toBeCloseTo((1950 - 450) / 2);
    expect(layout.contentX).toBe(layout.screenX);
    expect(layout.hasHeader).toBe(false);
  });

  it("shrinks a device screen whose longer side passes 4,096 and the picture with it", () => {
    const layout = canvasLayout(4000, 3000, look({ windowFrame: "phone", screenshotScale: 100 }));
    expect(Math.max(layout.screenWidth, layout.screenHeight)).toBeCloseTo(4096);
    expect(layout.contentWidth / layout.contentHeight).toBeCloseTo(4 / 3);
  });

  it("makes the styled screenshot of a 1920 × 1080 display 1856 × 1100 with no frame", () => {
    const layout = canvasLayout(1920, 1080, backdropConfig("color:dark")!);
    const plain = canvasLayout(1920, 1080, {
      ...backdropConfig("color:dark")!,
      windowFrame: "none",
      shadowStyle: "none",
    });
    expect([plain.canvasWidth, plain.canvasHeight, plain.contentX, plain.contentY]).toStrictEqual([1856, 1100, 64, 64]);
    expect(layout.canvasHeight).toBe(1100 + Math.round(42 * 1.8));
  });

  it.each([
    { name: "backdrop off", fields: { backdropEnabled: false, aspectRatio: "1:1" }, focus: 0.5, x: -250 },
    {
      name: "edge-to-edge, kept left",
      fields: { canvasFit: "fill", aspectRatio: "1:1", canvasFocus: { x: 0, y: 0.5 } },
      focus: 0,
      x: 0,
    },
    {
      name: "edge-to-edge, kept right",
      fields: { canvasFit: "fill", aspectRatio: "1:1", canvasFocus: { x: 1, y: 0.5 } },
      focus: 1,
      x: -500,
    },
  ])("covers the canvas with the picture: $name", ({ fields, x }) => {
    const layout = canvasLayout(1000, 500, look(fields));
    expect(layout).toMatchObject({
      canvasWidth: 500,
      canvasHeight: 500,
      contentWidth: 1000,
      contentHeight: 500,
      bare: true,
    });
    expect(layout.contentX).toBe(x);
  });

  it.each([
    { w: 40_000, h: 2_000, factor: 0.819 },
    { w: 20_000, h: 20_000, factor: 0.819 },
    { w: 32_767, h: 100, factor: 1 },
    { w: 1_000, h: 1_000, factor: 1 },
  ])("draws a $w × $h canvas at $factor", ({ w, h, factor }) => {
    expect(sizeLimitFactor(w, h)).toBe(factor);
  });
});

describe("card map", () => {
  const layout = canvasLayout(1000, 500, look());
  it.each([
    { name: "no tilt, no placement", fields: {}, placement: { offsetX: 0, offsetY: 0, scale: 1 } },
    { name: "tilt 10°", fields: { enableTilt: true, tiltAngle: 10 }, placement: { offsetX: 0, offsetY: 0, scale: 1 } },
    { name: "moved and scaled", fields: {}, placement: { offsetX: 0.1, offsetY: -0.05, scale: 0.5 } },
    {
      name: "tilted, moved and scaled",
      fields: { enableTilt: true, tiltAngle: -25 },
      placement: { offsetX: -0.2, offsetY: 0.1, scale: 2 },
    },
  ])("maps a point of the picture and back: $name", ({ fields, placement }) => {
    const map = cardMap(layout, look(fields), placement);
    const onCanvas = apply(
      map,
      layout.contentX + 0.25 * layout.contentWidth,
      layout.contentY + 0.75 * layout.contentHeight,
    );
    const back = pictureFraction(layout, map, onCanvas.x, onCanvas.y);
    expect(back.x).toBeCloseTo(0.25);
    expect(back.y).toBeCloseTo(0.75);
  });

  it("moves the card's centre by the offsets and scales about it", () => {
    const map = cardMap(layout, look(), { offsetX: 0.1, offsetY: 0, scale: 2 });
    const centre = { x: layout.cardX + layout.cardWidth / 2, y: layout.cardY + layout.cardHeight / 2 };
    expect(apply(map, centre.x, centre.y)).toStrictEqual({ x: centre.x + 102.8, y: centre.y });
    expect(apply(map, centre.x + 10, centre.y).x - apply(map, centre.x, centre.y).x).toBeCloseTo(20);
  });

  it("turns the card by the angle and skews it by tan(−0.35 × angle), made no larger than fits", () => {
    const map = cardMap(layout, look({ enableTilt: true, tiltAngle: 10 }), { offsetX: 0, offsetY: 0, scale: 1 });
    const a = (10 * Math.PI) / 180;
    const t = Math.tan(-0.35 * a);
    // The turned card is shrunk about its centre, by one factor for all of it.
    const fit = map[3] / Math.cos(a);
    expect(fit).toBeGreaterThan(0.5);
    expect(fit).toBeLessThanOrEqual(1);
    expect(map[0] / fit).toBeCloseTo(Math.cos(a) - Math.sin(a) * t);
    expect(map[1] / fit).toBeCloseTo(Math.sin(a) + Math.cos(a) * t);
    expect(map[2] / fit).toBeCloseTo(-Math.sin(a));
  });

  it.each([10, -25, 25, 3])("a card tilted %d° stays within the canvas, its corners on it", (angle) => {
    for (const [w, h] of [
      [1000, 500],
      [480, 300],
      [600, 1200],
    ]) {
      const tilted = look({ enableTilt: true, tiltAngle: angle });
      const laid = canvasLayout(w, h, tilted);
      const map = cardMap(laid, tilted, { offsetX: 0, offsetY: 0, scale: 1 });
      const corners = [
        [laid.cardX, laid.cardY],
        [laid.cardX + laid.cardWidth, laid.cardY],
        [laid.cardX + laid.cardWidth, laid.cardY + laid.cardHeight],
        [laid.cardX, laid.cardY + laid.cardHeight],
      ].map(([x, y]) => apply(map, x, y));
      for (const c of corners) {
        expect(c.x).toBeGreaterThanOrEqual(-1e-6);
        expect(c.y).toBeGreaterThanOrEqual(-1e-6);
        expect(c.x).toBeLessThanOrEqual(laid.canvasWidth + 1e-6);
        expect(c.y).toBeLessThanOrEqual(laid.canvasHeight + 1e-6);
      }
    }
  });

  it("ignores the tilt with the backdrop off", () => {
    const bare = canvasLayout(1000, 500, look({ backdropEnabled: false }));
    expect(
      cardMap(bare, look({ backdropEnabled: false, enableTilt: true }), { offsetX: 0.3, offsetY: 0, scale: 3 }),
    ).toStrictEqual([1, 0, 0, 1, 0, 0]);
  });
});

describe("arrows", () => {
  it.each([
    { name: "a long arrow takes its full weight", thickness: 0.006, s: 1000, length: 400, weight: 6, head: 33 },
    { name: "a short arrow thins", thickness: 0.006, s: 1000, length: 40, weight: (40 * 0.45) / 5.5, head: 18 },
    { name: "a tiny arrow keeps 1.5", thickness: 0.006, s: 1000, length: 10, weight: 1.5, head: 4.5 },
    { name: "no thickness keeps 1.5", thickness: 0, s: 1000, length: 100, weight: 1.5, head: 8.25 },
  ])("$name", ({ thickness, s, length, weight, head }) => {
    const w = arrowWeights(thickness, s, length);
    expect(w.weight).toBeCloseTo(weight);
    expect(w.head).toBeCloseTo(head);
    expect(w.halfWidth).toBeCloseTo(0.42 * head);
  });

  it("curves through the bend point in 20 pieces", () => {
    const from = { x: 0, y: 0 };
    const to = { x: 100, y: 0 };
    const points = curvePoints(from, to, 0.3);
    expect(points).toHaveLength(21);
    expect(points[10].x).toBeCloseTo(bendPoint(from, to, 0.3).x);
    expect(points[10].y).toBeCloseTo(-30);
    expect(points[20]).toStrictEqual(to);
  });

  it("jitters a hand-drawn line the same way every time for the same mark, differently for another", () => {
    const from = { x: 0, y: 0 };
    const to = { x: 100, y: 50 };
    const one = jitteredPoints(from, to, 0, "m1:hand", 4);
    expect(jitteredPoints(from, to, 0, "m1:hand", 4)).toStrictEqual(one);
    expect(jitteredPoints(from, to, 0, "m2:hand", 4)).not.toStrictEqual(one);
    expect([one.length, one[0], one[14]]).toStrictEqual([15, from, to]);
  });
});

describe("text presets", () => {
  // Every character is 10 px wide at size 20 in bold, 8 px in regular.
  const measure = (text: string, font: string) =>
    text.length * (font.includes("bold") ? 10 : 8) * (Number(/(\d+)px/.exec(font)![1]) / 20);

  it.each([
    { preset: "plain", width: 50, height: 27, corner: 0 },
    { preset: "badge", width: 70, height: 39, corner: 6 },
    { preset: "coupon", width: 78, height: 43, corner: 4 },
    { preset: "flyer", width: 74, height: 43, corner: 2 },
    { preset: "callout", width: 70, height: 39, corner: 6 },
    { preset: "outline", width: 56, height: 33, corner: 0 },
  ])("$preset pads and rounds its plate", ({ preset, width, height, corner }) => {
    const layout = layoutText({ text: "Hello", presetDesign: preset, strokeWidth: 3 }, 20, 1, measure);
    expect([layout.plateWidth, layout.plateHeight, layout.corner]).toStrictEqual([width, height, corner]);
  });

  it("reads a box without a preset as a badge", () => {
    expect(layoutText({ text: "Hi" }, 20, 1, measure).padX).toBe(10);
    expect(textShadow({ text: "Hi" })).toMatchObject({ opacity: 0.35, blur: 8, y: 3 });
  });

  it("measures each run in its own weight, splits lines and stretches their height", () => {
    const layout = layoutText(
      {
        text: "ab\ncd",
        presetDesign: "plain",
        textStretch: 2,
        richText: [
          { text: "a", bold: true, italic: false },
          { text: "b\ncd", bold: false, italic: false },
        ],
      },
      20,
      1,
      measure,
    );
    expect(layout.lines.map((l) => l.width)).toStrictEqual([18, 16]);
    expect(layout.textHeight).toBeCloseTo(2 * 1.35 * 20 * 2);
  });

  it.each([
    { shadow: undefined, design: "plain", expected: null },
    { shadow: { style: "none" }, design: "badge", expected: null },
    { shadow: { style: "glow" }, design: "plain", expected: { color: "#6366f1", opacity: 0.45, blur: 14, x: 0, y: 0 } },
    {
      shadow: { style: "custom", opacity: 0.9, blur: 2 },
      design: "plain",
      expected: { color: "#000000", opacity: 0.9, blur: 2, x: 0, y: 2.5 },
    },
  ])("casts the shadow of $shadow on a $design box", ({ shadow, design, expected }) => {
    expect(textShadow({ presetDesign: design, shadow })).toStrictEqual(expected);
  });
});

describe("card shadow", () => {
  it.each([
    { name: "none", fields: { shadowStyle: "none" }, expected: null },
    {
      name: "medium by default, in black at its opacity",
      fields: {},
      expected: { color: "rgba(0, 0, 0, 0.28)", opacity: 0.28, blur: 45, offsetX: 0, offsetY: 20, spread: 0 },
    },
    {
      name: "an unknown style as medium",
      fields: { shadowStyle: "deep" },
      expected: { color: "rgba(0, 0, 0, 0.28)", opacity: 0.28, blur: 45, offsetX: 0, offsetY: 20, spread: 0 },
    },
    {
      name: "aura without overrides in the first gradient colour, unchanged",
      fields: { shadowStyle: "aura" },
      expected: { color: "#ff6b9d", opacity: 0.55, blur: 95, offsetX: 0, offsetY: 15, spread: 0 },
    },
    {
      name: "aura with an override in the shadow colour, unchanged while its opacity is not set",
      fields: { shadowStyle: "aura", shadowBlur: 10 },
      expected: { color: "rgba(99, 102, 241, 0.4)", opacity: 0.55, blur: 10, offsetX: 0, offsetY: 15, spread: 0 },
    },
    {
      name: "aura with an opacity override in the shadow colour at that opacity",
      fields: { shadowStyle: "aura", shadowOpacity: 0.2 },
      expected: { color: "rgba(99, 102, 241, 0.2)", opacity: 0.2, blur: 95, offsetX: 0, offsetY: 15, spread: 0 },
    },
    {
      name: "glow in the shadow colour as it is",
      fields: { shadowStyle: "glow" },
      expected: { color: "rgba(99, 102, 241, 0.4)", opacity: 0.45, blur: 55, offsetX: 0, offsetY: 0, spread: 0 },
    },
    {
      name: "soft with a distance and angle, its colour taken once overridden",
      fields: { shadowStyle: "soft", shadowDistance: 10, shadowAngle: 0, shadowColor: "#ff0000" },
      expected: { color: "rgba(255, 0, 0, 0.16)", opacity: 0.16, blur: 25, offsetX: 10, offsetY: 0, spread: 0 },
    },
    {
      name: "overrides clamped to their limits",
      fields: { shadowStyle: "hard", shadowOffsetX: 500, shadowSpread: -80, shadowOpacity: 2 },
      expected: { color: "rgba(99, 102, 241, 1)", opacity: 1, blur: 80, offsetX: 200, offsetY: 35, spread: -50 },
    },
  ])("$name", ({ fields, expected }) => {
    expect(resolveShadow(look(fields))).toStrictEqual(expected);
  });
});

describe("backdrop ids", () => {
  it("turns every listed id into look fields and the look back into the id", () => {
    for (const id of BACKDROP_IDS) expect(backdropId(backdropConfig(id)!)).toBe(id);
    expect(BACKDROP_IDS).toHaveLength(WALLPAPERS.length + 20 + 7);
  });

  it.each([
    { id: "color:dark", fields: { type: "solid", solidColor: "#18181b" } },
    { id: "wallpaper:vestro_tidal_silk", fields: { type: "image", imageId: "vestro_tidal_silk" } },
    {
      id: "gradient:golden_horizon",
      fields: {
        type: "custom_gradient",
        presetName: "golden_horizon",
        gradientAngle: 90,
        gradientColor1: "#064267",
        gradientColor2: "#ffc267",
      },
    },
  ])("gives $id its fields", ({ id, fields }) => {
    expect(backdropFields(id)).toMatchObject(fields);
  });

  it.each(["", "color", "color:", "color:black", "gradient:sunset", "wallpaper:bigsur", "image:x", "dark"])(
    "refuses %j",
    (id) => {
      expect(backdropFields(id)).toBeNull();
      expect(backdropConfig(id)).toBeNull();
    },
  );

  it.each([
    { name: "a custom colour", fields: { type: "custom_solid", solidColor: "#123456" } },
    { name: "an edited gradient", fields: { ...backdropFields("gradient:wine_red"), gradientAngle: 10 } },
    { name: "a picture of one's own", fields: { type: "image", imageId: "data:image/png;base64,AA" } },
    { name: "no backdrop", fields: { backdropEnabled: false } },
  ])("calls $name custom", ({ fields }) => {
    expect(backdropId(look(fields))).toBe("custom");
  });

  it("gives the preset and the old wallpaper names their current entries", () => {
    expect(backdropId(look({ type: "gradient", presetName: "ocean" }))).toBe("gradient:deep_ocean");
    expect(backdropId(look({ type: "image", imageId: "bigsur" }))).toBe("wallpaper:macos_11_big_sur_color_day_6k");
  });
});

describe("old and unknown names", () => {
  it.each([
    ["sunset_kiss", "coral_sunset"],
    ["fiery_flame", "solar_flare"],
    ["pink_aurora", "pink_aurora"],
    ["nothing", "pink_aurora"],
  ])("reads the preset %s as %s", (name, id) => {
    expect(gradientPreset(name).id).toBe(id);
  });

  it.each([
    ["bigsur", "macos_11_big_sur_color_day_6k"],
    ["sonoma", "macos_14_sonoma_light"],
    ["dusk", "macos_26_tahoe_beach_dusk"],
    ["nothing", WALLPAPERS[0].id],
  ])("reads the wallpaper %s as %s", (id, current) => {
    expect(wallpaper(id).id).toBe(current);
  });

  it("gives the wallpapers their files and the stock ones their shared stops", () => {
    expect(wallpaper("vestro_tidal_filaments").remote).toBe("tidal-silk-v2.webp");
    expect(wallpaper("macos_14_sonoma_light")).toMatchObject({ collection: "macOS", stops: ["#263342", "#697480"] });
  });
});

describe("gradient fill", () => {
  it("draws the two colours when a custom gradient keeps one valid stop", () => {
    const read = readLook({
      gradientStops: [{ color: "#000000", position: 10 }],
      gradientColor1: "#111111",
      gradientColor2: "#222222",
    });
    expect(gradientOf(read).stops).toStrictEqual([
      { color: "#111111", position: 0 },
      { color: "#222222", position: 100 },
    ]);
  });

  it("draws a preset's own stops and lights, whatever the look's colours", () => {
    expect(gradientOf(look({ type: "gradient", presetName: "neon_blur" })).lights).toHaveLength(5);
  });

  it("fills neon_blur flat (its two stops are one colour) before its lights", () => {
    const { stops } = gradientOf(look({ type: "gradient", presetName: "neon_blur" }));
    expect(new Set(stops.map((s) => s.color)).size).toBe(1);
  });

  it("uses the first five of six lights, a light of size 5 at size 10", () => {
    const six = [5, 20, 30, 40, 50, 60].map((size, i) => ({ color: "#ff0000", x: i * 10, y: 50, size }));
    const { lights } = gradientOf(readLook({ type: "custom_gradient", gradientLights: six }));
    expect(lights.map((l) => l.size)).toStrictEqual([10, 20, 30, 40, 50]);
  });
});

describe("a blur with nothing under it", () => {
  it.each([
    { name: "its own colour", blur: { mode: "blur", strength: 0.05, color: "#112233" }, fill: "#112233" },
    { name: "the default colour", blur: { mode: "pixelate" }, fill: "#3f3f46" },
  ])("draws $name and reads no pixels", ({ blur, fill }) => {
    const { ctx, calls, sets } = recordingContext();
    const space = { W: 400, H: 200, picture: null, source: null, images: new Map() };
    drawMark(ctx, { id: "b", kind: "blur", x: 0.1, y: 0.1, width: 0.3, height: 0.3, blur }, space);
    expect(sets.filter((set) => set.name === "fillStyle").map((set) => set.value)).toStrictEqual([fill]);
    expect(calls.map((c) => c.name)).toContain("fillRect");
    expect(calls.map((c) => c.name)).not.toContain("getImageData");
  });
});

describe("card shadow drawn smaller", () => {
  it.each([
    [0, 1],
    [7, 1],
    [8, 2],
    [15, 3],
    [25, 4],
    [400, 4],
  ])("a blur of %d device pixels is drawn %d times smaller", (blur, times) => {
    expect(shadowReduction(blur)).toBe(times);
  });
});

describe("what the card hides from the drawing under it", () => {
  const transformed = (a: number, b: number, c: number, d: number, e: number, f: number) =>
    ({ getTransform: () => ({ a, b, c, d, e, f }) }) as unknown as Ctx;
  const layout = canvasLayout(1000, 500, look({ windowFrame: "mac-dark", borderRadius: 16 }));

  it("is the card's rectangle inset by its corner radius, in whole device pixels within it", () => {
    const scale = 0.7;
    const area = opaqueCardArea(transformed(scale, 0, 0, scale, 3.3, 0), layout, look({ windowFrame: "mac-dark" }));
    const r = layout.radius;
    expect(area).toEqual({
      x: Math.ceil(scale * (layout.cardX + r) + 3.3),
      y: Math.ceil(scale * (layout.cardY + r)),
      width:
        Math.floor(scale * (layout.cardX + layout.cardWidth - r) + 3.3) - Math.ceil(scale * (layout.cardX + r) + 3.3),
      height: Math.floor(scale * (layout.cardY + layout.cardHeight - r)) - Math.ceil(scale * (layout.cardY + r)),
    });
  });

  it.each([
    ["no window frame (the picture may be see-through)", look({ windowFrame: "none" }), transformed(1, 0, 0, 1, 0, 0)],
    ["a turned card", look({ windowFrame: "mac-dark" }), transformed(0.98, 0.2, -0.2, 0.98, 0, 0)],
    ["a mirrored card", look({ windowFrame: "mac-dark" }), transformed(-1, 0, 0, 1, 1000, 0)],
  ])("is nothing for %s", (_, cardLook, ctx) => {
    expect(opaqueCardArea(ctx, canvasLayout(1000, 500, cardLook), cardLook)).toBeNull();
  });

  it("is nothing for a picture alone on no backdrop", () => {
    const bare = look({ backdropEnabled: false, windowFrame: "mac-dark" });
    expect(opaqueCardArea(transformed(1, 0, 0, 1, 0, 0), canvasLayout(1000, 500, bare), bare)).toBeNull();
  });
});

describe("bands round a hole", () => {
  /** How many bands cover each pixel of a w × h canvas. */
  const coverage = (w: number, h: number, bands: { x: number; y: number; width: number; height: number }[]) => {
    const counts = new Array<number>(w * h).fill(0);
    for (const b of bands)
      for (let y = b.y; y < b.y + b.height; y++) for (let x = b.x; x < b.x + b.width; x++) counts[y * w + x]++;
    return counts;
  };

  it.each([
    ["inside", { x: 5, y: 3, width: 8, height: 4 }],
    ["touching the left and top sides", { x: 0, y: 0, width: 8, height: 4 }],
    ["filling the width", { x: 0, y: 3, width: 20, height: 4 }],
    ["reaching past the right and bottom sides", { x: 12, y: 6, width: 30, height: 30 }],
  ])("cover every pixel outside a hole %s once and none inside it", (_, hole) => {
    const [w, h] = [20, 12];
    const counts = coverage(w, h, bandsAround(w, h, hole) ?? []);
    counts.forEach((count, i) => {
      const [x, y] = [i % w, Math.floor(i / w)];
      const inHole = x >= hole.x && x < hole.x + hole.width && y >= hole.y && y < hole.y + hole.height;
      expect(count, `(${x}, ${y})`).toBe(inHole ? 0 : 1);
    });
  });

  it.each([
    ["empty", { x: 5, y: 3, width: 0, height: 4 }],
    ["off the canvas", { x: 30, y: 3, width: 8, height: 4 }],
  ])("are none for a hole %s", (_, hole) => {
    expect(bandsAround(20, 12, hole)).toBeNull();
  });
});

describe("texture and watermark drawing", () => {
  it.each([
    { name: "grid without an opacity at 8 %", fields: { patternType: "grid" }, fill: "rgba(255, 255, 255, 0.08)" },
    { name: "dots without an opacity at 15 %", fields: { patternType: "dots" }, fill: "rgba(255, 255, 255, 0.15)" },
    {
      name: "grid at its own opacity",
      fields: { patternType: "grid", patternOpacity: 50 },
      fill: "rgba(255, 255, 255, 0.5)",
    },
  ])("draws the texture $name", ({ fields, fill }) => {
    const { ctx, sets } = recordingContext();
    drawBackdrop(ctx, 200, 100, look({ type: "solid", solidColor: "#18181b", ...fields }), null);
    expect(sets.filter((s) => s.name === "fillStyle").map((s) => s.value)).toContain(fill);
  });

  it.each([
    { name: "a text of blanks", fields: { watermarkText: "   " }, drawn: [] },
    { name: "no text", fields: {}, drawn: [] },
    { name: "a text", fields: { watermarkText: "Mine" }, drawn: ["fillText"] },
  ])("a watermark of $name draws $drawn", ({ fields, drawn }) => {
    const { ctx, calls } = recordingContext();
    drawWatermark(ctx, 400, 200, look({ includeWatermark: true, ...fields }), null);
    expect(calls.filter((c) => c.name === "fillText" || c.name === "drawImage").map((c) => c.name)).toStrictEqual(
      drawn,
    );
  });
});

describe("watermark place", () => {
  it.each([
    { name: "the corner, inside its margin", fields: {}, w: 100, h: 20, x: 1000 - 50 - 12.5, y: 500 - 10 - 6.25 },
    {
      name: "a logo at 0.6 of the width near the right edge",
      fields: { watermarkX: 0.95, watermarkY: 0.5 },
      w: 600,
      h: 100,
      x: 1000 - 300 - 12.5,
      y: 250,
    },
    {
      name: "one wider than the canvas, centred",
      fields: { watermarkPosition: "top-left" },
      w: 1200,
      h: 20,
      x: 500,
      y: 10 + 6.25,
    },
  ])("$name", ({ fields, w, h, x, y }) => {
    expect(watermarkCentre(look(fields), 1000, 500, w, h)).toStrictEqual({ x, y });
  });
});

describe("grain", () => {
  it("is the same tile every time, its alpha within the strength", () => {
    const one = grainPixels(40);
    expect(grainPixels(40)).toStrictEqual(one);
    const alphas = one.filter((_, i) => i % 4 === 3);
    expect(Math.max(...alphas)).toBeLessThan(30);
    expect(Math.max(...alphas)).toBeGreaterThan(20);
  });
});

describe("blur and pixelate on pixel arrays", () => {
  const picture = (width: number, height: number, pixel: (x: number, y: number) => number[]) => {
    const data = new Uint8ClampedArray(width * height * 4);
    for (let y = 0; y < height; y++) for (let x = 0; x < width; x++) data.set(pixel(x, y), (y * width + x) * 4);
    return data;
  };

  it("leaves a flat area as it is", () => {
    const data = picture(9, 7, () => [10, 200, 30, 255]);
    boxBlur(data, 9, 7, 3);
    expect(new Set(data)).toStrictEqual(new Set([10, 200, 30, 255]));
  });

  it("spreads an edge both ways and keeps the mean", () => {
    const data = picture(20, 1, (x) => (x < 10 ? [0, 0, 0, 255] : [200, 200, 200, 255]));
    boxBlur(data, 20, 1, 2);
    const reds = [...data.filter((_, i) => i % 4 === 0)];
    expect(reds[0]).toBe(0);
    expect(reds[19]).toBe(200);
    expect(reds[9]).toBeGreaterThan(0);
    expect(reds[10]).toBeLessThan(200);
    expect(reds.every((r, i) => i === 0 || r >= reds[i - 1])).toBe(true);
  });

  it("lends clear pixels no colour: a red dot among clear ones stays red where it shows", () => {
    const data = picture(7, 7, (x, y) => (x === 3 && y === 3 ? [255, 0, 0, 255] : [0, 255, 0, 0]));
    boxBlur(data, 7, 7, 1);
    const at = (x: number, y: number) => [...data.slice((y * 7 + x) * 4, (y * 7 + x) * 4 + 4)];
    expect(at(3, 3).slice(0, 3)).toStrictEqual([255, 0, 0]);
    expect(at(4, 3).slice(0, 3)).toStrictEqual([255, 0, 0]);
    expect(at(3, 3)[3]).toBeLessThan(255);
  });

  it("fills each block with its mean, smaller blocks at the edges", () => {
    const data = picture(5, 2, (x) => [x * 10, 0, 0, 255]);
    pixelate(data, 5, 2, 2);
    expect([...data.filter((_, i) => i % 4 === 0)]).toStrictEqual([5, 5, 25, 25, 40, 5, 5, 25, 25, 40]);
  });

  it.each([
    { radius: 8, area: 100 * 100, shrink: 2, left: 4 },
    { radius: 2, area: 64 * 64, shrink: 1, left: 2 },
    { radius: 10, area: 1024 * 1024, shrink: 8, left: 1.25 },
  ])("blurs $radius px over $area px reduced by $shrink", ({ radius, area, shrink, left }) => {
    expect(blurPlan(radius, area)).toStrictEqual({ shrink, radius: left });
  });
});

describe("pattern colours in SVG text", () => {
  const breakouts = [
    'red" onload="alert(1)',
    "#fff'/><script>alert(1)</script>",
    "url(javascript:alert(1))",
    'rgb(1,2,3)"><image href="http://127.0.0.1/x"/>',
    42,
  ];

  it.each(breakouts)("puts the default in place of %j", (fill) => {
    const svg = patternSvg("ripple-grid", { fill, stroke: fill })!;
    expect(svg).not.toMatch(/onload|<script|javascript|<image|href/);
    expect(svg).toContain('fill="#8b5cf6"');
    expect(svg).toContain('stroke="#8b5cf6"');
  });

  it("drops gradient stops whose colour is not a colour, and keeps the rest", () => {
    const svg = patternSvg("flow-dots", {
      fill: {
        type: "linear",
        stops: [
          { color: '"/><script>x</script>', offset: 0 },
          { color: "#00ff00", offset: 1 },
        ],
      },
    })!;
    expect(svg).not.toContain("<script");
    expect(svg.match(/<stop /g)).toHaveLength(1);
    expect(svg).toContain('fill="url(#vestrolux-shape-fill)"');
  });

  it("puts colours by the look's rule in as they are", () => {
    const svg = patternSvg("backpack-grid", { fill: "rgba(10, 20, 30, 0.5)", stroke: "#abc", strokeWidth: 2 })!;
    expect(svg).toContain('fill="rgba(10, 20, 30, 0.5)"');
    expect(svg).toContain('stroke-width="10"');
    expect(svgColour("#123", "x")).toBe("#123");
  });

  it("has ten patterns and none for other types", () => {
    expect(Object.keys(PATTERN_SVGS)).toHaveLength(10);
    expect(patternSvg("circle", {})).toBeNull();
  });
});

describe("address bar", () => {
  it.each([
    ["https://www.example.org/a", "example.org/a"],
    ["http://example.org", "example.org"],
    ["shot-1.png", "shot-1.png"],
    ["", "vestrolux.app"],
  ])("shows %j as %j", (url, shown) => {
    expect(addressText(url)).toBe(shown);
  });
});

describe("assets for output", () => {
  const picture = { width: 10, height: 10 } as unknown as Picture;
  const loader = (failing: string[] = []) => {
    const asked: string[] = [];
    const fake: AssetLoader = {
      fonts: async () => void asked.push("fonts"),
      mediaUrl: (name) => `media/${name}`,
      wallpaperUrl: async (file) => {
        asked.push(`fetch ${file}`);
        if (failing.includes(file)) throw new Error("offline");
        return `wallpapers/${file}`;
      },
      loadPicture: async (url) => {
        asked.push(`load ${url.slice(0, 40)}`);
        if (failing.some((f) => url.includes(f))) throw new Error("not decoded");
        return picture;
      },
    };
    return { fake, asked };
  };
  const input = (fields: Look, annotations: Record<string, unknown>[] = []): FrameInput => ({
    look: look(fields),
    annotations,
    crop: null,
    transform: { offsetX: 0, offsetY: 0, scale: 1 },
    shapes: [],
    label: "Shot",
  });

  it("waits for the fonts, then downloads and loads the wallpaper, then the placed pictures", async () => {
    const { fake, asked } = loader();
    const placed = { id: "i", kind: "image", image: { file: "shot-1.picture-1.png" } };
    const assets = await loadFrameAssets(input({ type: "image", imageId: "bigsur" }, [placed, placed]), picture, fake);
    const file = wallpaper("bigsur").remote;
    expect(asked).toStrictEqual([
      "fonts",
      `fetch ${file}`,
      `load ${`wallpapers/${file}`.slice(0, 40)}`,
      "load media/shot-1.picture-1.png",
    ]);
    expect(assets.backdrop).toBe(picture);
    expect([...assets.images.keys()]).toStrictEqual(["shot-1.picture-1.png"]);
  });

  it.each([
    {
      name: "a wallpaper that does not download",
      fields: { type: "image", imageId: "vestro_sage_fold" },
      failing: ["sage-fold.webp"],
    },
    {
      name: "a picture address that does not load",
      fields: { type: "image", imageId: "https://127.0.0.1/x.png" },
      failing: ["x.png"],
    },
  ])("fails for $name", async ({ fields, failing }) => {
    await expect(loadFrameAssets(input(fields), picture, loader(failing).fake)).rejects.toBeInstanceOf(
      BackdropUnavailable,
    );
  });

  it("needs no backdrop picture with the backdrop off or a gradient, and leaves out a placed picture that fails", async () => {
    const { fake, asked } = loader(["gone"]);
    const placed = { id: "i", kind: "image", image: { file: "gone.picture-1.png" } };
    const assets = await loadFrameAssets(input({ backdropEnabled: false, type: "image" }, [placed]), picture, fake);
    expect(assets.backdrop).toBeNull();
    expect(assets.images.size).toBe(0);
    expect(asked.filter((a) => a.startsWith("fetch"))).toStrictEqual([]);
  });
});
