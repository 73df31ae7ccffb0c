// Drawing the pointer and the click ripples onto a picture's pixels: seven looks, the ring under the
// arrow-like ones, outline and shadow chosen by the colour's lightness.
import type { Ctx } from "../../picture/surface";
import { withAlpha } from "../../picture/colour";
import type { CursorAppearance, PointerStyle } from "../../model/document";
import { isLightColour, pointerPixels, type Ripple } from "../../model/pointer";

type Pt = [number, number];

/** The looks drawn as a filled outline, in units of the pointer's size with the tip at the origin. */
export const POINTER_SHAPES: Partial<Record<CursorAppearance, readonly Pt[]>> = {
  mac: [
    [0, 0],
    [0, 0.84],
    [0.2, 0.65],
    [0.39, 1],
    [0.54, 0.91],
    [0.35, 0.57],
    [0.68, 0.57],
  ],
  arrow: [
    [0, 0],
    [0.05, 0.82],
    [0.25, 0.62],
    [0.42, 1],
    [0.58, 0.92],
    [0.4, 0.55],
    [0.7, 0.55],
  ],
};

function roundedArrow(ctx: Ctx, S: number) {
  ctx.moveTo(0, 0);
  ctx.lineTo(0.04 * S, 0.68 * S);
  ctx.quadraticCurveTo(0.1 * S, 0.76 * S, 0.16 * S, 0.74 * S);
  ctx.lineTo(0.26 * S, 0.65 * S);
  ctx.lineTo(0.4 * S, 0.95 * S);
  ctx.quadraticCurveTo(0.47 * S, 1.02 * S, 0.55 * S, 0.96 * S);
  ctx.quadraticCurveTo(0.6 * S, 0.9 * S, 0.55 * S, 0.84 * S);
  ctx.lineTo(0.42 * S, 0.56 * S);
  ctx.lineTo(0.65 * S, 0.56 * S);
  ctx.quadraticCurveTo(0.72 * S, 0.52 * S, 0.68 * S, 0.45 * S);
  ctx.closePath();
}

function hand(ctx: Ctx, S: number) {
  // A pointing hand: the index finger up from the tip, three folded fingers and the palm below.
  const p = (x: number, y: number): Pt => [x * S, y * S];
  const outline: Pt[] = [
    p(-0.07, 0),
    p(0.07, 0),
    p(0.07, 0.42),
    p(0.3, 0.44),
    p(0.5, 0.47),
    p(0.68, 0.52),
    p(0.71, 0.7),
    p(0.6, 1),
    p(-0.12, 1),
    p(-0.37, 0.62),
    p(-0.32, 0.55),
    p(-0.07, 0.7),
  ];
  ctx.moveTo(...outline[0]);
  for (const point of outline.slice(1)) ctx.lineTo(...point);
  ctx.closePath();
}

function handLines(ctx: Ctx, S: number) {
  for (const x of [0.07, 0.3, 0.5]) {
    ctx.moveTo(x * S, 0.46 * S);
    ctx.lineTo(x * S, 0.68 * S);
  }
}

/**
 * Draws the pointer at (x, y) of a w × h picture at an idle opacity (nothing at 0 or outside the picture).
 */
export function drawPointer(
  ctx: Ctx,
  style: PointerStyle,
  appearance: CursorAppearance,
  x: number,
  y: number,
  w: number,
  h: number,
  idleOpacity = 1,
): void {
  if (idleOpacity <= 0 || x < 0 || y < 0 || x > w || y > h) return;
  const S = pointerPixels(w, h, style.size);
  const light = isLightColour(style.color);
  ctx.save();
  ctx.globalAlpha *= style.opacity * idleOpacity;
  ctx.translate(x, y);
  const ring = (radius: number, colour: string, halo: boolean) => {
    ctx.save();
    ctx.beginPath();
    ctx.arc(0, 0, radius, 0, Math.PI * 2);
    if (halo) {
      ctx.fillStyle = withAlpha(colour, 0.18);
      ctx.fill();
    }
    if (style.shadow) {
      ctx.shadowColor = isLightColour(colour) ? "rgba(0, 0, 0, 0.55)" : "rgba(255, 255, 255, 0.6)";
      ctx.shadowBlur = Math.max(2, 0.35 * radius);
    }
    ctx.strokeStyle = withAlpha(colour, 0.85);
    ctx.lineWidth = Math.max(1, 0.08 * radius);
    ctx.stroke();
    ctx.restore();
  };
  if (appearance === "highlight") {
    ring(S / 2, style.color, style.highlightStyle === "halo");
    ctx.restore();
    return;
  }
  if (style.highlight)
    ring((Math.min(w, h) * style.highlightSize) / 2, style.highlightColor, style.highlightStyle === "halo");
  const outline = light ? "#18181b" : "#ffffff";
  ctx.lineWidth = Math.max(1, 0.045 * S);
  ctx.lineJoin = appearance === "rounded" ? "round" : "miter";
  ctx.lineCap = "round";
  if (style.shadow) {
    ctx.shadowColor = "rgba(0, 0, 0, 0.45)";
    ctx.shadowBlur = 0.15 * S;
    ctx.shadowOffsetY = 0.04 * S;
  }
  ctx.fillStyle = style.color;
  ctx.strokeStyle = outline;
  ctx.beginPath();
  if (appearance === "crosshair") {
    const cross = () => {
      ctx.beginPath();
      ctx.moveTo(-S / 2, 0);
      ctx.lineTo(S / 2, 0);
      ctx.moveTo(0, -S / 2);
      ctx.lineTo(0, S / 2);
    };
    cross();
    ctx.lineWidth = Math.max(3, 0.12 * S);
    ctx.stroke();
    cross();
    ctx.strokeStyle = style.color;
    ctx.lineWidth = Math.max(1, 0.06 * S);
    ctx.stroke();
    ctx.restore();
    return;
  }
  if (appearance === "dot") ctx.arc(0, 0, S / 2, 0, Math.PI * 2);
  else if (appearance === "rounded") roundedArrow(ctx, S);
  else if (appearance === "hand") hand(ctx, S);
  else {
    const shape = POINTER_SHAPES[appearance] ?? POINTER_SHAPES.mac!;
    ctx.moveTo(shape[0][0] * S, shape[0][1] * S);
    for (const [px, py] of shape.slice(1)) ctx.lineTo(px * S, py * S);
    ctx.closePath();
  }
  ctx.fill();
  ctx.shadowColor = "transparent";
  ctx.stroke();
  if (appearance === "hand") {
    ctx.beginPath();
    handLines(ctx, S);
    ctx.stroke();
  }
  ctx.restore();
}

/** The click ripples as stroked rings in the ripples' colour. */
export function drawRipples(ctx: Ctx, ripples: readonly Ripple[], colour: string): void {
  ctx.save();
  ctx.strokeStyle = colour;
  for (const ripple of ripples) {
    ctx.globalAlpha = ripple.opacity;
    ctx.lineWidth = ripple.lineWidth;
    ctx.beginPath();
    ctx.arc(ripple.x, ripple.y, ripple.radius, 0, Math.PI * 2);
    ctx.stroke();
  }
  ctx.restore();
}
