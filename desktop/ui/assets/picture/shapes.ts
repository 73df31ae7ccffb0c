// Backdrop shapes: outlines built from fixed proportions of the shape's half-side r, line types stroked
// with round caps, and generated patterns drawn from their prepared pictures.
import { colourOr, finite, isColour, isObject } from "./values";
import type { Picture } from "./backdrop";
import { patternSvg } from "./patterns";
import { blurPlan, boxBlur } from "./pixels";
import { context2d, roundedRect, scratchCanvas, type Ctx } from "./surface";

export type ShapeRecord = Record<string, unknown>;

const polygon = (ctx: Ctx, n: number, r: number) => {
  ctx.beginPath();
  for (let i = 0; i < n; i++) {
    const a = -Math.PI / 2 + (i * 2 * Math.PI) / n;
    ctx.lineTo(Math.cos(a) * r, Math.sin(a) * r);
  }
  ctx.closePath();
};

const star = (ctx: Ctx, points: number, r: number, inner: number) => {
  ctx.beginPath();
  for (let i = 0; i < points * 2; i++) {
    const a = -Math.PI / 2 + (i * Math.PI) / points;
    const radius = i % 2 === 0 ? r : r * inner;
    ctx.lineTo(Math.cos(a) * radius, Math.sin(a) * radius);
  }
  ctx.closePath();
};

const circle = (ctx: Ctx, x: number, y: number, r: number) => {
  ctx.moveTo(x + r, y);
  ctx.arc(x, y, r, 0, Math.PI * 2);
};

/** Closed outlines, each drawn about the origin at half-side r. */
const OUTLINES: Record<string, (ctx: Ctx, r: number) => void> = {
  circle: (c, r) => {
    c.beginPath();
    circle(c, 0, 0, r);
  },
  square: (c, r) => {
    c.beginPath();
    c.rect(-r, -r, 2 * r, 2 * r);
  },
  "rounded-square": (c, r) => roundedRect(c, -r, -r, 2 * r, 2 * r, 0.28 * r),
  triangle: (c, r) => polygon(c, 3, r),
  pentagon: (c, r) => polygon(c, 5, r),
  hexagon: (c, r) => polygon(c, 6, r),
  octagon: (c, r) => polygon(c, 8, r),
  diamond: (c, r) => polygon(c, 4, r),
  trapezoid: (c, r) => {
    c.beginPath();
    c.moveTo(-0.55 * r, -0.6 * r);
    c.lineTo(0.55 * r, -0.6 * r);
    c.lineTo(r, 0.6 * r);
    c.lineTo(-r, 0.6 * r);
    c.closePath();
  },
  parallelogram: (c, r) => {
    c.beginPath();
    c.moveTo(-0.5 * r, -0.6 * r);
    c.lineTo(r, -0.6 * r);
    c.lineTo(0.5 * r, 0.6 * r);
    c.lineTo(-r, 0.6 * r);
    c.closePath();
  },
  "star-4-point": (c, r) => star(c, 4, r, 0.22),
  "star-5-point": (c, r) => star(c, 5, r, 0.43),
  "star-6-point": (c, r) => star(c, 6, r, 0.48),
  burst: (c, r) => star(c, 16, r, 0.68),
  sparkle: (c, r) => star(c, 4, r, 0.12),
  splash: (c, r) => star(c, 9, r, 0.45),
  ring: (c, r) => {
    c.beginPath();
    circle(c, 0, 0, r);
    circle(c, 0, 0, 0.58 * r);
  },
  flower: (c, r) => {
    c.beginPath();
    for (let i = 0; i < 6; i++) {
      const a = (i * Math.PI) / 3;
      circle(c, Math.cos(a) * 0.5 * r, Math.sin(a) * 0.5 * r, 0.46 * r);
    }
  },
  "blob-1": (c, r) => blob(c, r, [1, 0.82, 0.95, 0.78, 0.9, 0.85]),
  "blob-2": (c, r) => blob(c, r, [1, 0.6, 0.95, 0.55, 1, 0.6], 1, 0.62),
  "blob-3": (c, r) => blob(c, r, [0.6, 1, 0.55, 0.95, 0.6, 1], 0.62, 1),
  "blob-4": (c, r) => blob(c, r, [1, 0.5, 0.9, 0.7, 0.45, 0.95, 0.6]),
  cloud: (c, r) => {
    c.beginPath();
    circle(c, -0.45 * r, 0.15 * r, 0.4 * r);
    circle(c, 0.05 * r, -0.15 * r, 0.52 * r);
    circle(c, 0.5 * r, 0.15 * r, 0.38 * r);
    c.rect(-0.45 * r, 0.15 * r, 0.95 * r, 0.4 * r);
  },
  droplet: (c, r) => {
    c.beginPath();
    c.moveTo(0, -r);
    c.bezierCurveTo(0.35 * r, -0.45 * r, 0.7 * r, -0.05 * r, 0.7 * r, 0.3 * r);
    c.arc(0, 0.3 * r, 0.7 * r, 0, Math.PI);
    c.bezierCurveTo(-0.7 * r, -0.05 * r, -0.35 * r, -0.45 * r, 0, -r);
    c.closePath();
  },
  heart: (c, r) => {
    c.beginPath();
    c.moveTo(0, 0.9 * r);
    c.bezierCurveTo(-1.2 * r, 0.1 * r, -0.6 * r, -1.05 * r, 0, -0.4 * r);
    c.bezierCurveTo(0.6 * r, -1.05 * r, 1.2 * r, 0.1 * r, 0, 0.9 * r);
    c.closePath();
  },
  "half-moon": (c, r) => {
    c.beginPath();
    c.arc(0, 0, r, 0.5 * Math.PI, 1.5 * Math.PI);
    c.bezierCurveTo(-0.35 * r, -0.6 * r, -0.35 * r, 0.6 * r, 0, r);
    c.closePath();
  },
  wave: (c, r) => {
    c.beginPath();
    c.moveTo(-r, 0);
    c.bezierCurveTo(-0.5 * r, -0.6 * r, 0, 0.4 * r, 0.5 * r, -0.3 * r);
    c.quadraticCurveTo(0.8 * r, -0.6 * r, r, -0.2 * r);
    c.lineTo(r, 0.6 * r);
    c.lineTo(-r, 0.6 * r);
    c.closePath();
  },
};

function blob(c: Ctx, r: number, radii: number[], sx = 1, sy = 1): void {
  const n = radii.length;
  const at = (i: number) => {
    const a = -Math.PI / 2 + (i * 2 * Math.PI) / n;
    return { x: Math.cos(a) * radii[i % n] * r * sx, y: Math.sin(a) * radii[i % n] * r * sy };
  };
  c.beginPath();
  const first = at(0);
  const second = at(1);
  c.moveTo((first.x + second.x) / 2, (first.y + second.y) / 2);
  for (let i = 1; i <= n; i++) {
    const p = at(i);
    const q = at(i + 1);
    c.quadraticCurveTo(p.x, p.y, (p.x + q.x) / 2, (p.y + q.y) / 2);
  }
  c.closePath();
}

/** Line types: stroked paths about the origin at half-side r. */
const LINES: Record<string, (c: Ctx, r: number) => void> = {
  line: (c, r) => {
    c.moveTo(-r, 0);
    c.lineTo(r, 0);
  },
  "dashed-line": (c, r) => {
    c.setLineDash([0.18 * r, 0.12 * r]);
    c.moveTo(-r, 0);
    c.lineTo(r, 0);
  },
  arc: (c, r) => c.arc(0, 0.4 * r, 0.9 * r, Math.PI * 1.1, Math.PI * 1.9),
  zigzag: (c, r) => {
    for (let i = 0; i <= 8; i++) c.lineTo(-r + (i * 2 * r) / 8, i % 2 === 0 ? 0.45 * r : -0.45 * r);
  },
  "wave-line": (c, r) => {
    c.moveTo(-r, 0);
    c.bezierCurveTo(-0.66 * r, -0.6 * r, -0.33 * r, -0.6 * r, 0, 0);
    c.bezierCurveTo(0.33 * r, 0.6 * r, 0.66 * r, 0.6 * r, r, 0);
  },
  squiggle: (c, r) => {
    c.moveTo(-r, 0.2 * r);
    c.bezierCurveTo(-0.5 * r, -0.8 * r, -0.2 * r, 0.8 * r, 0.1 * r, -0.1 * r);
    c.bezierCurveTo(0.4 * r, -0.9 * r, 0.7 * r, 0.6 * r, r, -0.2 * r);
  },
  spiral: (c, r) => {
    for (let i = 0; i <= 72; i++) {
      const a = i * 0.24;
      const radius = (i / 72) * 0.88 * r;
      c.lineTo(Math.cos(a) * radius, Math.sin(a) * radius);
    }
  },
  "concentric-circles": (c, r) => {
    for (const share of [1, 0.7, 0.4]) {
      c.moveTo(share * r, 0);
      c.arc(0, 0, share * r, 0, Math.PI * 2);
    }
  },
};

/** Dot families: filled small marks at fixed places. */
const DOTS: Record<string, (c: Ctx, r: number) => void> = {
  "dot-wave": (c, r) => {
    for (let i = 0; i < 17; i++) {
      const x = -r + (i * 2 * r) / 16;
      circle(c, x, Math.sin((i / 16) * 4 * Math.PI) * 0.42 * r, Math.max(1.5, 0.045 * r));
    }
  },
  "grid-dots": (c, r) => {
    for (let i = 0; i < 25; i++) circle(c, ((i % 5) - 2) * 0.42 * r, (Math.floor(i / 5) - 2) * 0.42 * r, 0.07 * r);
  },
  confetti: (c, r) => {
    const places = [
      [-0.8, -0.6, 0.4],
      [-0.3, -0.8, -0.6],
      [0.2, -0.7, 1.1],
      [0.7, -0.5, -0.2],
      [-0.6, -0.1, 0.9],
      [-0.1, -0.2, -1.2],
      [0.45, 0, 0.5],
      [0.85, 0.15, -0.8],
      [-0.85, 0.45, -0.3],
      [-0.35, 0.4, 1.3],
      [0.1, 0.55, -0.5],
      [0.55, 0.6, 0.2],
      [-0.55, 0.85, 0.7],
      [0.3, 0.9, -1],
    ];
    for (const [x, y, turn] of places) {
      c.save();
      c.translate(x * r, y * r);
      c.rotate(turn);
      c.rect(-0.09 * r, -0.03 * r, 0.18 * r, 0.06 * r);
      c.restore();
    }
  },
};

function paintOf(ctx: Ctx, fill: unknown, r: number): string | CanvasGradient | null {
  if (fill === "transparent") return null;
  if (isColour(fill)) return fill;
  if (!isObject(fill) || !Array.isArray(fill.stops)) return "#8b5cf6";
  let gradient: CanvasGradient;
  if (fill.type === "radial") gradient = ctx.createRadialGradient(0, 0, 0, 0, 0, r);
  else {
    const a = ((finite(fill.angle) ? fill.angle : 135) * Math.PI) / 180;
    gradient = ctx.createLinearGradient(-Math.cos(a) * r, -Math.sin(a) * r, Math.cos(a) * r, Math.sin(a) * r);
  }
  for (const s of fill.stops as Record<string, unknown>[])
    if (isColour(s.color) && finite(s.offset)) gradient.addColorStop(Math.min(1, Math.max(0, s.offset)), s.color);
  return gradient;
}

/** The key under which a generated pattern's prepared picture is kept. */
export function patternKey(shape: ShapeRecord): string | null {
  const style = isObject(shape.style) ? shape.style : {};
  return patternSvg(String(shape.type), style);
}

/**
 * The square a shape is drawn in on a canvas W × H: its centre, half its side and its turn in degrees.
 * The drawing, the hit test and the editor's selection box all take it from here.
 */
export function shapeSquare(
  shape: ShapeRecord,
  W: number,
  H: number,
): { x: number; y: number; r: number; turn: number } {
  const style = isObject(shape.style) ? shape.style : {};
  return {
    x: (finite(shape.x) ? shape.x : 0.5) * W,
    y: (finite(shape.y) ? shape.y : 0.5) * H,
    r: ((finite(shape.size) ? shape.size : 0.2) * W * (finite(style.scale) ? style.scale : 1)) / 2,
    turn: finite(style.rotation) ? style.rotation : 0,
  };
}

/** One shape on the canvas W × H; `patterns` holds the prepared pictures of generated patterns by key. */
export function drawShape(ctx: Ctx, shape: ShapeRecord, W: number, H: number, patterns: Map<string, Picture>): void {
  const style = isObject(shape.style) ? shape.style : {};
  const { r } = shapeSquare(shape, W, H);
  const blur = finite(style.blur) ? style.blur : 0;
  if (r <= 0) return;
  if (blur > 0) {
    drawBlurredShape(ctx, shape, W, H, patterns, r, blur);
    return;
  }
  ctx.save();
  ctx.translate((finite(shape.x) ? shape.x : 0.5) * W, (finite(shape.y) ? shape.y : 0.5) * H);
  ctx.rotate(((finite(style.rotation) ? style.rotation : 0) * Math.PI) / 180);
  ctx.globalAlpha *= finite(style.opacity) ? style.opacity : 1;
  drawShapeBody(ctx, shape, style, r, patterns);
  ctx.restore();
}

function drawShapeBody(
  ctx: Ctx,
  shape: ShapeRecord,
  style: Record<string, unknown>,
  r: number,
  patterns: Map<string, Picture>,
): void {
  const type = String(shape.type);
  const fill = paintOf(ctx, style.fill, r);
  const strokeWidth = finite(style.strokeWidth) ? style.strokeWidth : 0;
  const stroke = isColour(style.stroke) && style.stroke !== "transparent" ? style.stroke : null;
  const key = patternKey(shape);
  if (key !== null) {
    const picture = patterns.get(key);
    if (picture) ctx.drawImage(picture, -r, -r, 2 * r, 2 * r);
    return;
  }
  if (LINES[type]) {
    ctx.strokeStyle = fill ?? stroke ?? "#8b5cf6";
    ctx.lineWidth = strokeWidth > 0 ? strokeWidth : Math.max(2, 0.12 * r);
    ctx.lineCap = "round";
    ctx.lineJoin = "round";
    ctx.beginPath();
    LINES[type](ctx, r);
    ctx.stroke();
    return;
  }
  if (DOTS[type]) {
    ctx.fillStyle = fill ?? colourOr(style.stroke, "#8b5cf6");
    ctx.beginPath();
    DOTS[type](ctx, r);
    ctx.fill();
    return;
  }
  const outline = OUTLINES[type];
  if (!outline) return;
  outline(ctx, r);
  if (fill) {
    ctx.fillStyle = fill;
    ctx.fill(type === "ring" ? "evenodd" : "nonzero");
  }
  if (stroke && strokeWidth > 0) {
    ctx.strokeStyle = stroke;
    ctx.lineWidth = strokeWidth;
    ctx.stroke();
  }
}

/** A shape with a blur: drawn on its own reduced layer, blurred there with our blur and laid back. */
function drawBlurredShape(
  ctx: Ctx,
  shape: ShapeRecord,
  W: number,
  H: number,
  patterns: Map<string, Picture>,
  r: number,
  blur: number,
): void {
  const style = isObject(shape.style) ? shape.style : {};
  const reach = r * Math.SQRT2 + blur * 3;
  const side = 2 * reach;
  const plan = blurPlan(blur, side * side);
  const layer = scratchCanvas(side / plan.shrink, side / plan.shrink);
  const lctx = context2d(layer, true);
  lctx.scale(layer.width / side, layer.height / side);
  lctx.translate(reach, reach);
  lctx.rotate(((finite(style.rotation) ? style.rotation : 0) * Math.PI) / 180);
  drawShapeBody(lctx, shape, style, r, patterns);
  const pixels = lctx.getImageData(0, 0, layer.width, layer.height);
  boxBlur(pixels.data, layer.width, layer.height, plan.radius);
  lctx.putImageData(pixels, 0, 0);
  ctx.save();
  ctx.globalAlpha *= finite(style.opacity) ? style.opacity : 1;
  const cx = (finite(shape.x) ? shape.x : 0.5) * W;
  const cy = (finite(shape.y) ? shape.y : 0.5) * H;
  ctx.drawImage(layer, cx - reach, cy - reach, side, side);
  ctx.restore();
}

/** Shapes of one layer in their drawing order. */
export const shapesOf = (shapes: ShapeRecord[], above: boolean) =>
  shapes
    .filter((s) => (s.placement === "above") === above)
    .sort((a, b) => (finite(a.zIndex) ? a.zIndex : 0) - (finite(b.zIndex) ? b.zIndex : 0));
