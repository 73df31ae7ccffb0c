// The backdrop under the card (fill, texture and light), and what lies over the finished picture: the
// shade, the watermark and the grain.
import type { Look } from "./look";
import { colourOr, finite, isColour, isObject, textOr } from "./values";
import { gradientPreset, isPictureUrl, wallpaper, type Light, type Stop } from "./catalogue";
import { boxBlur, blurPlan } from "./pixels";
import { context2d, roundedRect, scratchCanvas, seededRandom, type Ctx, type Scratch } from "./surface";
import { withAlpha } from "./colour";

export type Picture = CanvasImageSource & { width: number; height: number };

/** The stops, angle and lights a gradient look draws with. */
export function gradientOf(look: Look): { angle: number; stops: Stop[]; lights: Light[] } {
  if (look.type === "gradient") {
    const preset = gradientPreset(look.presetName);
    return { angle: preset.angle, stops: preset.stops, lights: preset.lights };
  }
  const stops = Array.isArray(look.gradientStops)
    ? (look.gradientStops as Stop[])
    : [
        { color: colourOr(look.gradientColor1, "#ff6b9d"), position: 0 },
        { color: colourOr(look.gradientColor2, "#8f67e8"), position: 100 },
      ];
  const first = isColour(look.gradientColor1) ? look.gradientColor1 : stops[0].color;
  const last = isColour(look.gradientColor2) ? look.gradientColor2 : stops[stops.length - 1].color;
  const painted = stops.map((s, i) => ({
    color: i === 0 ? first : i === stops.length - 1 ? last : s.color,
    position: s.position,
  }));
  return {
    angle: finite(look.gradientAngle) ? look.gradientAngle : 55,
    stops: painted,
    lights: Array.isArray(look.gradientLights) ? (look.gradientLights as Light[]) : [],
  };
}

function fillGradient(ctx: Ctx, W: number, H: number, look: Look): void {
  const { angle, stops, lights } = gradientOf(look);
  if (stops.every((s) => s.color === stops[0].color)) ctx.fillStyle = stops[0].color;
  else {
    const a = (angle * Math.PI) / 180;
    const d = Math.hypot(W, H) / 2;
    const [dx, dy] = [Math.cos(a) * d, Math.sin(a) * d];
    const gradient = ctx.createLinearGradient(W / 2 - dx, H / 2 - dy, W / 2 + dx, H / 2 + dy);
    for (const s of stops) gradient.addColorStop(Math.min(1, Math.max(0, s.position / 100)), s.color);
    ctx.fillStyle = gradient;
  }
  ctx.fillRect(0, 0, W, H);
  for (const light of [...lights].reverse()) {
    const stretch = finite(light.stretch) ? light.stretch : 1;
    const cx = (light.x / 100) * W;
    const cy = (light.y / 100) * H;
    const radius = (light.size / 100) * Math.max(W, H);
    ctx.save();
    ctx.translate(cx, cy);
    ctx.scale(stretch, 1);
    const glow = ctx.createRadialGradient(0, 0, 0, 0, 0, radius);
    glow.addColorStop(0, light.color);
    glow.addColorStop(1, withAlpha(light.color, 0));
    ctx.fillStyle = glow;
    ctx.fillRect(-cx / stretch, -cy, W / stretch, H);
    ctx.restore();
  }
}

function drawCovering(ctx: Ctx, picture: Picture, W: number, H: number, fit: unknown): void {
  const scale =
    fit === "contain"
      ? Math.min(W / picture.width, H / picture.height)
      : Math.max(W / picture.width, H / picture.height);
  const w = picture.width * scale;
  const h = picture.height * scale;
  ctx.drawImage(picture, (W - w) / 2, (H - h) / 2, w, h);
}

function fillImage(ctx: Ctx, W: number, H: number, look: Look, picture: Picture | null): void {
  if (picture) drawCovering(ctx, picture, W, H, look.imageFit);
  else if (isPictureUrl(look.imageId)) {
    ctx.fillStyle = "#18181b";
    ctx.fillRect(0, 0, W, H);
  } else {
    // The wallpaper is not here yet: its own colours stand in until it is.
    const entry = wallpaper(look.imageId);
    const gradient = ctx.createLinearGradient(0, 0, W, H);
    gradient.addColorStop(0, entry.stops[0]);
    gradient.addColorStop(1, entry.stops[1]);
    ctx.fillStyle = gradient;
    ctx.fillRect(0, 0, W, H);
    const radius = 0.7 * Math.max(W, H);
    const bloom = ctx.createRadialGradient(
      entry.bloomX * W,
      entry.bloomY * H,
      0,
      entry.bloomX * W,
      entry.bloomY * H,
      radius,
    );
    bloom.addColorStop(0, entry.bloom);
    bloom.addColorStop(1, withAlpha(entry.bloom, 0));
    ctx.fillStyle = bloom;
    ctx.fillRect(0, 0, W, H);
  }
  const dim = finite(look.imageDim) ? look.imageDim / 100 : 0;
  if (dim > 0) {
    ctx.fillStyle = `rgba(0, 0, 0, ${dim})`;
    ctx.fillRect(0, 0, W, H);
  }
}

const PATTERN_STRENGTH: Record<string, number> = { dots: 15, grid: 8, lines: 10, none: 0 };

function drawTexture(ctx: Ctx, W: number, H: number, look: Look): void {
  const type = textOr(look.patternType, "none");
  const strength = (finite(look.patternOpacity) ? look.patternOpacity : (PATTERN_STRENGTH[type] ?? 0)) / 100;
  if (type === "none" || strength <= 0) return;
  const s = (finite(look.patternSize) ? look.patternSize : 100) / 100;
  ctx.save();
  ctx.fillStyle = ctx.strokeStyle = `rgba(255, 255, 255, ${strength})`;
  ctx.lineWidth = 1;
  if (type === "dots") {
    const step = 24 * s;
    const r = 1.5 * Math.sqrt(s);
    ctx.beginPath();
    for (let y = step / 2; y < H; y += step)
      for (let x = step / 2; x < W; x += step) {
        ctx.moveTo(x + r, y);
        ctx.arc(x, y, r, 0, Math.PI * 2);
      }
    ctx.fill();
  } else if (type === "grid") {
    const step = 40 * s;
    ctx.beginPath();
    for (let x = 0; x <= W; x += step) ctx.rect(Math.round(x), 0, 1, H);
    for (let y = 0; y <= H; y += step) ctx.rect(0, Math.round(y), W, 1);
    ctx.fill();
  } else if (type === "lines") {
    const step = 32 * s;
    ctx.beginPath();
    for (let start = -H; start < W; start += step) {
      ctx.moveTo(start, 0);
      ctx.lineTo(start + H, H);
    }
    ctx.stroke();
  }
  ctx.restore();
}

/** A light's shapes drawn at a reduced size, blurred there, and laid over the canvas. */
function drawBlurredLayer(ctx: Ctx, W: number, H: number, blurPx: number, paint: (layer: Ctx) => void): void {
  const plan = blurPlan(blurPx, W * H);
  const layer = scratchCanvas(W / plan.shrink, H / plan.shrink);
  const lctx = context2d(layer, true);
  lctx.scale(layer.width / W, layer.height / H);
  paint(lctx);
  const pixels = lctx.getImageData(0, 0, layer.width, layer.height);
  boxBlur(pixels.data, layer.width, layer.height, plan.radius);
  lctx.putImageData(pixels, 0, 0);
  ctx.drawImage(layer, 0, 0, W, H);
}

const LIGHTS: Record<
  string,
  { blur: (u: number) => number; paint: (c: Ctx, W: number, H: number, u: number) => void }
> = {
  leaf: {
    blur: (u) => Math.max(4, Math.round(22 * u)),
    paint(c, W, H, u) {
      c.strokeStyle = "rgba(0, 0, 0, 0.12)";
      c.lineWidth = 18 * u;
      c.beginPath();
      c.moveTo(W * 0.05, H * 0.02);
      c.quadraticCurveTo(W * 0.3, H * 0.25, W * 0.42, H * 0.55);
      c.stroke();
      c.fillStyle = "rgba(0, 0, 0, 0.16)";
      const leaves = [
        [0.12, 0.1, 0.09, 0.035, 0.6],
        [0.2, 0.2, 0.1, 0.04, -0.4],
        [0.26, 0.3, 0.1, 0.04, 0.7],
        [0.33, 0.38, 0.11, 0.04, -0.3],
        [0.37, 0.48, 0.1, 0.035, 0.8],
        [0.16, 0.32, 0.09, 0.035, 1.1],
      ];
      for (const [x, y, rx, ry, turn] of leaves) {
        c.beginPath();
        c.ellipse(x * W, y * H, rx * W, ry * W, turn, 0, Math.PI * 2);
        c.fill();
      }
    },
  },
  sunset: {
    blur: (u) => Math.max(10, Math.round(40 * u)),
    paint(c, W, H) {
      const warm = c.createRadialGradient(W, 0, 0, W, 0, Math.max(W, H) * 0.9);
      warm.addColorStop(0, "rgba(255, 140, 0, 0.30)");
      warm.addColorStop(0.5, "rgba(244, 63, 94, 0.18)");
      warm.addColorStop(1, "rgba(244, 63, 94, 0)");
      c.fillStyle = warm;
      c.fillRect(0, 0, W, H);
      const blue = c.createRadialGradient(0, H, 0, 0, H, Math.max(W, H) * 0.8);
      blue.addColorStop(0, "rgba(59, 130, 246, 0.22)");
      blue.addColorStop(1, "rgba(59, 130, 246, 0)");
      c.fillStyle = blue;
      c.fillRect(0, 0, W, H);
    },
  },
  window: {
    blur: (u) => Math.max(6, Math.round(32 * u)),
    paint(c, W, H) {
      c.fillStyle = "rgba(0, 0, 0, 0.22)";
      c.save();
      c.transform(1, 0.18, -0.35, 1, W * 0.04, H * 0.02);
      const pane = [W * 0.1, H * 0.12];
      for (let row = 0; row < 3; row++)
        for (let col = 0; col < 3; col++) c.fillRect(col * pane[0] * 1.15, row * pane[1] * 1.15, pane[0], pane[1]);
      c.restore();
    },
  },
};

/** Fill, texture and light of the backdrop, over the whole canvas W × H. */
export function drawBackdrop(ctx: Ctx, W: number, H: number, look: Look, picture: Picture | null): void {
  ctx.save();
  if (look.type === "image") fillImage(ctx, W, H, look, picture);
  else if (look.type === "solid" || look.type === "custom_solid") {
    ctx.fillStyle = "#1e1b4b";
    if (isColour(look.solidColor)) ctx.fillStyle = look.solidColor;
    ctx.fillRect(0, 0, W, H);
  } else fillGradient(ctx, W, H, look);
  drawTexture(ctx, W, H, look);
  const light = LIGHTS[String(look.ambientRefraction)];
  if (light) drawBlurredLayer(ctx, W, H, light.blur(W / 800), (c) => light.paint(c, W, H, W / 800));
  ctx.restore();
}

/** Clips what follows to the backdrop's rounded corners. */
export function clipBackdropCorners(ctx: Ctx, W: number, H: number, look: Look): void {
  const radius = finite(look.backdropBorderRadius) ? look.backdropBorderRadius : 0;
  if (look.backdropEnabled === false || radius <= 0) return;
  roundedRect(ctx, 0, 0, W, H, radius);
  ctx.clip();
}

const round4 = (value: number) => Math.round(value * 10_000) / 10_000;

/** A shade darkening the canvas towards its sides: one gradient per side, in the order of the sides. */
export function drawShade(ctx: Ctx, W: number, H: number, shade: unknown, strengthFactor = 1): void {
  if (!isObject(shade) || shade.on === false || !Array.isArray(shade.sides)) return;
  const color = colourOr(shade.color, "#080c18");
  const a = ((finite(shade.strength) ? shade.strength : 92) / 100) * strengthFactor;
  const reach = (finite(shade.reach) ? shade.reach : 72) / 100;
  const ends: Record<string, [number, number, number, number]> = {
    left: [0, 0, W * reach, 0],
    right: [W, 0, W - W * reach, 0],
    top: [0, 0, 0, H * reach],
    bottom: [0, H, 0, H - H * reach],
  };
  // Past its reach a side's gradient is fully clear, so only the band it reaches is filled.
  const bands: Record<string, [number, number, number, number]> = {
    left: [0, 0, Math.ceil(W * reach), H],
    right: [Math.floor(W - W * reach), 0, W - Math.floor(W - W * reach), H],
    top: [0, 0, W, Math.ceil(H * reach)],
    bottom: [0, Math.floor(H - H * reach), W, H - Math.floor(H - H * reach)],
  };
  for (const side of shade.sides as string[]) {
    const at = ends[side];
    if (!at) continue;
    const gradient = ctx.createLinearGradient(...at);
    gradient.addColorStop(0, withAlpha(color, round4(a)));
    gradient.addColorStop(42 / 72, withAlpha(color, round4((a * 0.78) / 0.92)));
    gradient.addColorStop(1, withAlpha(color, 0));
    ctx.fillStyle = gradient;
    ctx.fillRect(...bands[side]);
  }
}

export const WATERMARK_FONTS: Record<string, string> = {
  Sans: "Inter, system-ui, -apple-system, sans-serif",
  Serif: "Georgia, 'Times New Roman', serif",
  Mono: "ui-monospace, SFMono-Regular, Menlo, monospace",
  Rounded: "'Nunito', 'Segoe UI', system-ui, sans-serif",
};
export const WATERMARK_POSITIONS: Record<string, [number, number]> = {
  "top-left": [0.025, 0.025],
  "top-right": [0.975, 0.025],
  center: [0.5, 0.5],
  "bottom-left": [0.025, 0.975],
  "bottom-right": [0.975, 0.975],
};

/** Where a watermark of w × h lands: its centre, kept inside by half its size plus a margin. */
export function watermarkCentre(look: Look, W: number, H: number, w: number, h: number): { x: number; y: number } {
  const [px, py] = WATERMARK_POSITIONS[String(look.watermarkPosition)] ?? WATERMARK_POSITIONS["bottom-right"];
  const fx = finite(look.watermarkX) && finite(look.watermarkY) ? look.watermarkX : px;
  const fy = finite(look.watermarkX) && finite(look.watermarkY) ? look.watermarkY : py;
  const keep = (value: number, size: number, side: number) => {
    const margin = size / 2 + 0.0125 * side;
    return margin * 2 > side ? side / 2 : Math.min(side - margin, Math.max(margin, value * side));
  };
  return { x: keep(fx, w, W), y: keep(fy, h, H) };
}

/** The font a text watermark is drawn in. */
export function watermarkFont(look: Look): string {
  const size = finite(look.watermarkSize) ? look.watermarkSize : 12;
  const font =
    WATERMARK_FONTS[String(look.watermarkFont)] ??
    (typeof look.watermarkFont === "string" ? look.watermarkFont : WATERMARK_FONTS.Sans);
  return `bold ${size}px ${font}`;
}

/**
 * Where a text watermark is drawn on a canvas W × H (its centre and size), or null when none shows;
 * `measure` gives a text's width in a font.
 */
export function textWatermarkBox(
  look: Look,
  W: number,
  H: number,
  measure: (text: string, font: string) => number,
): { x: number; y: number; width: number; height: number } | null {
  const text = typeof look.watermarkText === "string" ? look.watermarkText : "";
  if (look.includeWatermark !== true || typeof look.watermarkImage === "string" || text.trim() === "") return null;
  const size = finite(look.watermarkSize) ? look.watermarkSize : 12;
  const width = measure(text, watermarkFont(look));
  return { ...watermarkCentre(look, W, H, width, size), width, height: size };
}

/** Where a logo watermark of the picture `logo` is drawn on a canvas W × H, or null when none shows. */
export function logoWatermarkBox(
  look: Look,
  W: number,
  H: number,
  logo: { width: number; height: number } | null,
): { x: number; y: number; width: number; height: number } | null {
  if (look.includeWatermark !== true || typeof look.watermarkImage !== "string" || logo === null) return null;
  const width = (finite(look.watermarkImageSize) ? look.watermarkImageSize : 0.15) * W;
  const height = (width * logo.height) / Math.max(1, logo.width);
  return { ...watermarkCentre(look, W, H, width, height), width, height };
}

/** Where the watermark is drawn, a logo or a text: its centre and size, or null when none shows. */
export const watermarkBox = (
  look: Look,
  W: number,
  H: number,
  measure: (text: string, font: string) => number,
  logo: { width: number; height: number } | null,
) => logoWatermarkBox(look, W, H, logo) ?? textWatermarkBox(look, W, H, measure);

export function drawWatermark(ctx: Ctx, W: number, H: number, look: Look, logo: Picture | null): void {
  if (look.includeWatermark !== true) return;
  const text = typeof look.watermarkText === "string" ? look.watermarkText : "";
  const hasLogo = logo !== null && typeof look.watermarkImage === "string";
  if (!hasLogo && text.trim() === "") return;
  ctx.save();
  ctx.globalAlpha = (finite(look.watermarkOpacity) ? look.watermarkOpacity : 35) / 100;
  const box = hasLogo ? logoWatermarkBox(look, W, H, logo) : null;
  if (box && logo) {
    ctx.drawImage(logo, box.x - box.width / 2, box.y - box.height / 2, box.width, box.height);
  } else {
    const size = finite(look.watermarkSize) ? look.watermarkSize : 12;
    ctx.font = watermarkFont(look);
    const w = ctx.measureText(text).width;
    const c = watermarkCentre(look, W, H, w, size);
    ctx.fillStyle = colourOr(look.watermarkColor, "#ffffff");
    ctx.textAlign = "center";
    ctx.textBaseline = "middle";
    ctx.fillText(text, c.x, c.y);
  }
  ctx.restore();
}

const GRAIN_SEED = 0x5eed;
const grainTiles = new Map<number, Scratch>();

/** The 128 × 128 grain tile of a strength: the same pixels every time, made once. */
export function grainPixels(intensity: number): Uint8ClampedArray {
  const random = seededRandom(GRAIN_SEED);
  const pixels = new Uint8ClampedArray(128 * 128 * 4);
  const most = (intensity / 100) * 75;
  for (let i = 0; i < pixels.length; i += 4) {
    const grey = Math.floor(random() * 256);
    pixels[i] = pixels[i + 1] = pixels[i + 2] = grey;
    pixels[i + 3] = Math.floor(random() * most);
  }
  return pixels;
}

export function drawGrain(ctx: Ctx, W: number, H: number, look: Look): void {
  const intensity = finite(look.noiseIntensity) ? look.noiseIntensity : 0;
  if (look.backdropEnabled === false || intensity <= 0) return;
  let tile = grainTiles.get(intensity);
  if (!tile) {
    tile = scratchCanvas(128, 128);
    const tctx = context2d(tile);
    const image = tctx.createImageData(128, 128);
    image.data.set(grainPixels(intensity));
    tctx.putImageData(image, 0, 0);
    grainTiles.set(intensity, tile);
  }
  const pattern = ctx.createPattern(tile, "repeat");
  if (!pattern) return;
  ctx.save();
  ctx.fillStyle = pattern;
  ctx.fillRect(0, 0, W, H);
  ctx.restore();
}
