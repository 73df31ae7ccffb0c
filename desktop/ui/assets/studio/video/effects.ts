// Transitions at clip edges: the catalogue, the phase and progress at a time, each transition's effect as
// plain numbers, the mosaic's tiles, and drawing a picture with an effect into a place. The blur is our
// own (the web view's 2D context has no filter): a box blur run three times on a reduced copy.
import { blurPlan, boxBlur } from "../../picture/pixels";
import { context2d, scratchCanvas, type Ctx } from "../../picture/surface";
import type { Picture } from "../../picture/backdrop";
import { clipEnd, type Clip, type Ms, type Rect } from "../../model/document";
import { transitionId } from "../../model/records";

export interface TransitionInfo {
  id: string;
  label: string;
  category: string;
}

export const TRANSITIONS: readonly TransitionInfo[] = [
  { id: "cross-dissolve", label: "Cross Dissolve", category: "Dissolve" },
  { id: "cross-blur", label: "Cross Blur", category: "Blur" },
  { id: "fade", label: "Fade to Black", category: "Fade" },
  { id: "white", label: "Fade to White", category: "Fade" },
  { id: "spin-in", label: "Spin In", category: "Motion" },
  { id: "spin-out", label: "Spin Out", category: "Motion" },
  { id: "circle-open", label: "Circle Open", category: "Shape" },
  { id: "circle-close", label: "Circle Close", category: "Shape" },
  { id: "doorway", label: "Doorway", category: "3D" },
  { id: "swap", label: "Swap", category: "3D" },
  { id: "cube", label: "Cube", category: "3D" },
  { id: "mosaic", label: "Mosaic", category: "Artistic" },
  { id: "wipe-left", label: "Wipe Left", category: "Wipe" },
  { id: "wipe-right", label: "Wipe Right", category: "Wipe" },
  { id: "wipe-up", label: "Wipe Up", category: "Wipe" },
  { id: "wipe-down", label: "Wipe Down", category: "Wipe" },
  { id: "slide-left", label: "Slide Left", category: "Slide" },
  { id: "slide-right", label: "Slide Right", category: "Slide" },
  { id: "puzzle-left", label: "Puzzle Left", category: "Artistic" },
  { id: "puzzle-right", label: "Puzzle Right", category: "Artistic" },
  { id: "page-curl-left", label: "Page Curl Left", category: "3D" },
  { id: "page-curl-right", label: "Page Curl Right", category: "3D" },
  { id: "cross-zoom", label: "Cross Zoom", category: "Zoom" },
  { id: "ripple", label: "Ripple", category: "Distortion" },
];

/** The label of a transition id (old ids read as their new ones); ids not in the catalogue read "Fade". */
export function transitionLabel(id: string): string {
  return TRANSITIONS.find((entry) => entry.id === transitionId(id))?.label ?? "Fade";
}

export interface EdgeAt {
  id: string;
  phase: "in" | "out";
  p: number;
}

/** The clip's edge transition at t: the fade-in first, then the fade-out; none in the clip's middle. */
export function transitionAt(clip: Clip, t: Ms): EdgeAt | null {
  const sinceStart = t - clip.startMs;
  if (clip.fadeInMs > 0 && sinceStart >= 0 && sinceStart < clip.fadeInMs)
    return { id: transitionId(clip.transitionIn), phase: "in", p: sinceStart / clip.fadeInMs };
  const toEnd = clipEnd(clip) - t;
  if (clip.fadeOutMs > 0 && toEnd >= 0 && toEnd < clip.fadeOutMs)
    return { id: transitionId(clip.transitionOut), phase: "out", p: toEnd / clip.fadeOutMs };
  return null;
}

export type EffectClip =
  | { kind: "none" }
  | { kind: "circle"; radius: number; inside: boolean }
  | { kind: "strip"; x: number; y: number; width: number; height: number }
  | { kind: "mosaic"; p: number };

/** A picture's look at one moment of a transition, every value neutral unless the transition sets it. */
export interface Effect {
  opacity: number;
  scale: number;
  scaleX: number;
  rotation: number;
  /** Where scaling and rotation pivot, as fractions of the place. */
  originX: number;
  originY: number;
  /** Shift in place widths and heights. */
  shiftX: number;
  shiftY: number;
  blur: number;
  clip: EffectClip;
  overlay: { color: string; opacity: number } | null;
}

export const NEUTRAL: Effect = {
  opacity: 1,
  scale: 1,
  scaleX: 1,
  rotation: 0,
  originX: 0.5,
  originY: 0.5,
  shiftX: 0,
  shiftY: 0,
  blur: 0,
  clip: { kind: "none" },
  overlay: null,
};

const cosDeg = (deg: number) => Math.abs(Math.cos((deg * Math.PI) / 180));

/** The effect of a transition at progress p (0 = hidden side, 1 = the picture as it is) on one edge. */
export function transitionEffect(id: string, phase: "in" | "out", p: number): Effect {
  const q = 1 - p;
  const a = phase === "in" ? 1 : -1;
  const e = (changes: Partial<Effect>): Effect => ({ ...NEUTRAL, ...changes });
  switch (transitionId(id)) {
    case "cross-dissolve":
      return e({ opacity: p });
    case "fade":
      return e({ opacity: p, overlay: { color: "#000000", opacity: q } });
    case "white":
      return e({ opacity: p, overlay: { color: "#ffffff", opacity: q } });
    case "cross-blur":
      return e({ opacity: 0.3 + 0.7 * p, blur: Math.round(16 * q) });
    case "cross-zoom":
      return e({ opacity: Math.min(1, 1.2 * p), scale: phase === "in" ? 0.75 + 0.25 * p : 1 + 0.25 * q });
    case "spin-in":
      return e({ opacity: p, rotation: 180 * q, scale: 0.4 + 0.6 * p });
    case "spin-out":
      return e({ opacity: p, rotation: -180 * q, scale: 1 + 0.5 * q });
    case "circle-open":
      return e({ clip: { kind: "circle", radius: p / Math.SQRT2, inside: true } });
    case "circle-close":
      return e({ clip: { kind: "circle", radius: q / Math.SQRT2, inside: false } });
    case "doorway":
      return e({ opacity: p, scale: 0.7 + 0.3 * p, scaleX: cosDeg(60 * q) });
    case "cube":
      return e({ opacity: p, scale: 0.85 + 0.15 * p, scaleX: cosDeg(90 * q) });
    case "swap":
      return e({ opacity: p, scale: 0.8 + 0.2 * p, shiftX: -a * q * 0.5 });
    case "slide-left":
      return e({ shiftX: a * q });
    case "slide-right":
      return e({ shiftX: -a * q });
    case "puzzle-left":
      return e({ opacity: p, shiftX: 0.3 * a * q });
    case "puzzle-right":
      return e({ opacity: p, shiftX: -0.3 * a * q });
    case "page-curl-left":
      return e({ opacity: 0.4 + 0.6 * p, scaleX: cosDeg(35 * q), originX: 0 });
    case "page-curl-right":
      return e({ opacity: 0.4 + 0.6 * p, scaleX: cosDeg(35 * q), originX: 1 });
    case "wipe-left":
      return e({ clip: { kind: "strip", x: phase === "in" ? q : 0, y: 0, width: p, height: 1 } });
    case "wipe-right":
      return e({ clip: { kind: "strip", x: phase === "in" ? 0 : q, y: 0, width: p, height: 1 } });
    case "wipe-up":
      return e({ clip: { kind: "strip", x: 0, y: phase === "in" ? q : 0, width: 1, height: p } });
    case "wipe-down":
      return e({ clip: { kind: "strip", x: 0, y: phase === "in" ? 0 : q, width: 1, height: p } });
    case "mosaic":
      return e({ clip: { kind: "mosaic", p } });
    case "ripple":
      return e({ opacity: 0.5 + 0.5 * p, scale: 1 + 0.08 * Math.sin(3 * Math.PI * q), blur: Math.round(6 * q) });
    default:
      // An id from elsewhere plays as the plain fade its timeline block is labelled with.
      return e({ opacity: p, overlay: { color: "#000000", opacity: q } });
  }
}

export const isNeutral = (effect: Effect) =>
  effect.opacity === 1 &&
  effect.scale === 1 &&
  effect.scaleX === 1 &&
  effect.rotation === 0 &&
  effect.shiftX === 0 &&
  effect.shiftY === 0 &&
  effect.blur === 0 &&
  effect.clip.kind === "none" &&
  (effect.overlay === null || effect.overlay.opacity === 0);

// ---- mosaic ----

export const MOSAIC_TILES = 24;
const MOSAIC_SPREAD = 0.55;
const MOSAIC_RISE = 0.45;

/** A tile's delay 0..0.55 from a 32-bit hash of its column and row (the same in preview and export). */
export function mosaicDelay(column: number, row: number): number {
  let x = Math.imul(column + 1, 374761393) ^ Math.imul(row + 1, 668265263);
  x = Math.imul(x ^ (x >>> 13), 1274126177);
  const h = (x ^ (x >>> 16)) >>> 0;
  return (h / 4_294_967_295) * MOSAIC_SPREAD;
}

const smoothstep = (u: number) => u * u * (3 - 2 * u);

export interface Tile {
  x: number;
  y: number;
  size: number;
}

/** The visible squares of the mosaic at p over a w × h place: each tile's centred part, scaled in after its delay. */
export function mosaicTiles(w: number, h: number, p: number): Tile[] {
  const side = Math.max(w, h) / MOSAIC_TILES;
  if (!(side > 0)) return [];
  const out: Tile[] = [];
  const columns = Math.ceil(w / side);
  const rows = Math.ceil(h / side);
  for (let r = 0; r < rows; r++) {
    for (let c = 0; c < columns; c++) {
      const u = Math.min(1, Math.max(0, (p - mosaicDelay(c, r)) / MOSAIC_RISE));
      const s = smoothstep(u);
      if (s <= 0) continue;
      const size = side * s;
      out.push({ x: c * side + (side - size) / 2, y: r * side + (side - size) / 2, size });
    }
  }
  return out;
}

// ---- drawing ----

/** A copy of the picture blurred by `radius` pixels over a w × h area (reduced first when large). */
export function blurredCopy(picture: Picture, w: number, h: number, radius: number): Picture {
  const plan = blurPlan(radius, w * h);
  const sw = Math.max(1, Math.round(w / plan.shrink));
  const sh = Math.max(1, Math.round(h / plan.shrink));
  const canvas = scratchCanvas(sw, sh);
  const c = context2d(canvas, true);
  c.drawImage(picture, 0, 0, sw, sh);
  const data = c.getImageData(0, 0, sw, sh);
  boxBlur(data.data, sw, sh, plan.radius / Math.sqrt(3));
  c.putImageData(data, 0, 0);
  return canvas;
}

/**
 * Draws a picture (already the place's size) with an effect into a place: the place filled with the
 * colour behind it (black unless told), then the picture clipped to the place and the effect's clip,
 * shifted, rotated and scaled about the origin, blurred. A fade's overlay colour stands behind the
 * picture, so a picture at opacity p shows p of itself and the rest of the colour.
 */
export function drawWithEffect(
  ctx: Ctx,
  picture: Picture,
  place: Rect,
  effect: Effect,
  behind: string | null = "#000000",
): void {
  const { x, y, width: w, height: h } = place;
  ctx.save();
  ctx.beginPath();
  ctx.rect(x, y, w, h);
  ctx.clip();
  const overlay = effect.overlay !== null && effect.overlay.opacity > 0 ? effect.overlay : null;
  if (behind !== null) {
    // Under a fade the picture's missing share is the fade's colour, not the colour behind.
    ctx.fillStyle = overlay !== null ? overlay.color : behind;
    ctx.fillRect(x, y, w, h);
  } else if (overlay !== null) {
    ctx.globalAlpha = overlay.opacity;
    ctx.fillStyle = overlay.color;
    ctx.fillRect(x, y, w, h);
    ctx.globalAlpha = 1;
  }
  const clip = effect.clip;
  if (clip.kind === "circle") {
    const radius = clip.radius * Math.hypot(w, h);
    ctx.beginPath();
    if (!clip.inside) ctx.rect(x, y, w, h);
    ctx.arc(x + w / 2, y + h / 2, Math.max(0, radius), 0, Math.PI * 2, !clip.inside);
    ctx.clip("evenodd");
  } else if (clip.kind === "strip") {
    ctx.beginPath();
    ctx.rect(x + clip.x * w, y + clip.y * h, clip.width * w, clip.height * h);
    ctx.clip();
  } else if (clip.kind === "mosaic") {
    const tiles = mosaicTiles(w, h, clip.p);
    ctx.beginPath();
    for (const tile of tiles) ctx.rect(x + tile.x, y + tile.y, tile.size, tile.size);
    ctx.clip();
    if (tiles.length === 0) {
      ctx.restore();
      return;
    }
  }
  const source = effect.blur > 0 ? blurredCopy(picture, w, h, effect.blur) : picture;
  ctx.globalAlpha = Math.max(0, Math.min(1, effect.opacity));
  const ox = x + effect.originX * w;
  const oy = y + effect.originY * h;
  ctx.translate(ox + effect.shiftX * w, oy + effect.shiftY * h);
  ctx.rotate((effect.rotation * Math.PI) / 180);
  ctx.scale(effect.scale * effect.scaleX, effect.scale);
  ctx.drawImage(source, x - ox, y - oy, w, h);
  ctx.restore();
}
