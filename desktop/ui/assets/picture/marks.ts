// Drawing marks on a picture: arrows, boxes, ellipses, highlights, spotlights, steps, pens, magnifiers,
// placed pictures and blurs, in the picture's own space (W × H canvas pixels from its top left corner).
import { colourOr, finite, isObject, textOr } from "./values";
import type { Picture } from "./backdrop";
import { arrowPath, arrowWeights, type Point } from "./arrows";
import { withAlpha } from "./colour";
import { blurPlan, boxBlur, pixelate } from "./pixels";
import { context2d, roundedRect, scratchCanvas, type Ctx } from "./surface";

export type MarkRecord = Record<string, unknown>;

export interface MarkSpace {
  W: number;
  H: number;
  /** The picture itself, for magnifiers, and the pixels of places marks read (null: none). */
  picture: Picture | null;
  /** The picture's own size in pixels (its crop), for magnifiers. */
  source: { x: number; y: number; width: number; height: number } | null;
  images: Map<string, Picture>;
}

const num = (value: unknown, fallback: number) => (finite(value) ? value : fallback);
const styleOf = (mark: MarkRecord): Record<string, unknown> => (isObject(mark.style) ? mark.style : {});

/** A mark's box in canvas pixels, its width and height made positive. */
function box(mark: MarkRecord, space: MarkSpace) {
  const x = num(mark.x, 0.3) * space.W;
  const y = num(mark.y, 0.3) * space.H;
  const w = num(mark.width, 0.2) * space.W;
  const h = num(mark.height, 0.2) * space.H;
  return { x: Math.min(x, x + w), y: Math.min(y, y + h), w: Math.abs(w), h: Math.abs(h) };
}

function setDashes(ctx: Ctx, style: string | undefined, width: number): void {
  if (style === "dashed") ctx.setLineDash([3 * width, 2 * width]);
  else if (style === "dotted") ctx.setLineDash([0.1 * width, 2 * width]);
  else ctx.setLineDash([]);
}

function applyShadow(ctx: Ctx, mark: MarkRecord, s: number): void {
  const style = styleOf(mark);
  const magnify = mark.kind === "magnify";
  const blur = num(style.shadowBlur, magnify ? 0.014 : 0) * s;
  const opacity = num(style.shadowOpacity, magnify ? 0.45 : 0);
  if (blur <= 0 && opacity <= 0) return;
  const m = ctx.getTransform();
  const scale = Math.hypot(m.a, m.b);
  ctx.shadowColor = withAlpha(colourOr(style.shadowColor, "#000000"), opacity);
  ctx.shadowBlur = blur * scale;
  ctx.shadowOffsetX = num(style.shadowOffsetX, 0) * s * scale;
  ctx.shadowOffsetY = num(style.shadowOffsetY, 0) * s * scale;
}

function fillAndBorder(ctx: Ctx, mark: MarkRecord, s: number, path: () => void): void {
  const style = styleOf(mark);
  const colour = String(mark.color);
  const defaultFill = mark.kind === "highlight" || mark.kind === "step" ? colour : null;
  const fill = typeof style.fill === "string" ? style.fill : defaultFill;
  if (fill) {
    ctx.save();
    ctx.globalAlpha *= num(style.fillOpacity, mark.kind === "highlight" ? 0.32 : 1);
    ctx.fillStyle = fill;
    path();
    ctx.fill();
    ctx.restore();
    ctx.shadowColor = "transparent";
  }
  const width = num(style.borderWidth, num(mark.thickness, 0.006)) * s;
  if (width > 0 && mark.kind !== "highlight") {
    ctx.strokeStyle = colourOr(style.borderColor, colour);
    ctx.lineWidth = width;
    setDashes(ctx, style.borderStyle as string | undefined, width);
    path();
    ctx.stroke();
  }
}

function drawArrow(ctx: Ctx, mark: MarkRecord, space: MarkSpace, s: number): void {
  const from = { x: num(mark.x, 0.3) * space.W, y: num(mark.y, 0.3) * space.H };
  const to = { x: from.x + num(mark.width, 0.2) * space.W, y: from.y + num(mark.height, 0.2) * space.H };
  const length = Math.hypot(to.x - from.x, to.y - from.y);
  if (length < 0.5) return;
  const variant = textOr(mark.variant, "line");
  const { weight, head, halfWidth } = arrowWeights(num(mark.thickness, 0.006), s, length);
  const colour = String(mark.color);
  ctx.fillStyle = ctx.strokeStyle = colour;
  ctx.lineCap = "round";
  ctx.lineJoin = "round";

  if (variant === "block" || variant === "chevron") {
    drawShapedArrow(ctx, from, to, length, weight, head, halfWidth, variant);
    return;
  }
  const lineWeight = variant === "marker" ? 2.4 * weight : weight;
  const headLength = variant === "marker" ? Math.min(head * 1.35, 0.5 * length) : head;
  const headHalf = variant === "marker" ? halfWidth * 1.35 : halfWidth;
  const points = arrowPath(variant, from, to, num(mark.bend, 0), String(mark.id), weight);
  const filledHead = !["open", "sketch", "none"].includes(variant);
  const headAt = (tip: Point, before: Point) => {
    const angle = Math.atan2(tip.y - before.y, tip.x - before.x);
    return { angle, tip };
  };
  const end = headAt(points[points.length - 1], points[points.length - 2]);
  const start = headAt(points[0], points[1]);
  const both = variant === "double";
  const line = [...points];
  // The line stops inside a filled head so its round cap never shows past the point.
  const cut = (tip: Point, angle: number) => ({
    x: tip.x - Math.cos(angle) * headLength * 0.7,
    y: tip.y - Math.sin(angle) * headLength * 0.7,
  });
  if (filledHead && variant !== "none") line[line.length - 1] = cut(end.tip, end.angle);
  if (both) line[0] = cut(start.tip, start.angle);

  ctx.lineWidth = lineWeight;
  setDashes(ctx, variant === "dashed" ? "dashed" : variant === "dotted" ? "dotted" : undefined, lineWeight);
  ctx.beginPath();
  if (variant === "bent" && line.length === 3) {
    const legs = Math.min(
      Math.hypot(line[1].x - line[0].x, line[1].y - line[0].y),
      Math.hypot(line[2].x - line[1].x, line[2].y - line[1].y),
    );
    ctx.moveTo(line[0].x, line[0].y);
    ctx.arcTo(line[1].x, line[1].y, line[2].x, line[2].y, Math.min(legs, Math.max(6, 3 * weight)));
    ctx.lineTo(line[2].x, line[2].y);
  } else {
    ctx.moveTo(line[0].x, line[0].y);
    for (const p of line.slice(1)) ctx.lineTo(p.x, p.y);
  }
  ctx.stroke();
  ctx.setLineDash([]);
  if (variant === "none") return;
  const heads = both ? [end, { angle: start.angle + Math.PI, tip: start.tip }] : [end];
  for (const h of heads) {
    const back = { x: h.tip.x - Math.cos(h.angle) * headLength, y: h.tip.y - Math.sin(h.angle) * headLength };
    const side = { x: -Math.sin(h.angle) * headHalf, y: Math.cos(h.angle) * headHalf };
    ctx.beginPath();
    ctx.moveTo(back.x + side.x, back.y + side.y);
    ctx.lineTo(h.tip.x, h.tip.y);
    ctx.lineTo(back.x - side.x, back.y - side.y);
    if (filledHead) {
      ctx.closePath();
      ctx.fill();
    } else {
      ctx.lineWidth = lineWeight;
      ctx.stroke();
    }
  }
}

/** Block and chevron arrows: one filled outline along the line. */
function drawShapedArrow(
  ctx: Ctx,
  from: Point,
  to: Point,
  length: number,
  weight: number,
  head: number,
  halfWidth: number,
  variant: string,
) {
  ctx.save();
  ctx.translate(from.x, from.y);
  ctx.rotate(Math.atan2(to.y - from.y, to.x - from.x));
  const shaft = Math.max(weight * 1.2, halfWidth * 0.55);
  ctx.beginPath();
  if (variant === "block") {
    ctx.moveTo(0, -shaft);
    ctx.lineTo(length - head, -shaft);
    ctx.lineTo(length - head, -halfWidth * 1.3);
    ctx.lineTo(length, 0);
    ctx.lineTo(length - head, halfWidth * 1.3);
    ctx.lineTo(length - head, shaft);
    ctx.lineTo(0, shaft);
  } else {
    const notch = Math.min(head, length) * 0.6;
    ctx.moveTo(0, -halfWidth);
    ctx.lineTo(length - head, -halfWidth);
    ctx.lineTo(length, 0);
    ctx.lineTo(length - head, halfWidth);
    ctx.lineTo(0, halfWidth);
    ctx.lineTo(notch, 0);
  }
  ctx.closePath();
  ctx.fill();
  ctx.restore();
}

/** Pixels of the drawn canvas under the current clip, changed by `change` and put back. */
function rework(
  ctx: Ctx,
  area: { x: number; y: number; w: number; h: number },
  shrink: number,
  change: (data: Uint8ClampedArray, w: number, h: number) => void,
) {
  const m = ctx.getTransform();
  const corners = [
    [area.x, area.y],
    [area.x + area.w, area.y],
    [area.x, area.y + area.h],
    [area.x + area.w, area.y + area.h],
  ].map(([x, y]) => ({ x: m.a * x + m.c * y + m.e, y: m.b * x + m.d * y + m.f }));
  const canvas = ctx.canvas;
  const left = Math.max(0, Math.floor(Math.min(...corners.map((p) => p.x))));
  const top = Math.max(0, Math.floor(Math.min(...corners.map((p) => p.y))));
  const right = Math.min(canvas.width, Math.ceil(Math.max(...corners.map((p) => p.x))));
  const bottom = Math.min(canvas.height, Math.ceil(Math.max(...corners.map((p) => p.y))));
  if (right <= left || bottom <= top) return;
  const small = scratchCanvas((right - left) / shrink, (bottom - top) / shrink);
  const sctx = context2d(small, true);
  sctx.drawImage(canvas, left, top, right - left, bottom - top, 0, 0, small.width, small.height);
  const pixels = sctx.getImageData(0, 0, small.width, small.height);
  change(pixels.data, small.width, small.height);
  sctx.putImageData(pixels, 0, 0);
  ctx.save();
  ctx.setTransform(1, 0, 0, 1, 0, 0);
  ctx.imageSmoothingEnabled = shrink > 1;
  ctx.drawImage(small, left, top, right - left, bottom - top);
  ctx.restore();
}

function drawBlur(ctx: Ctx, mark: MarkRecord, space: MarkSpace, s: number): void {
  const b = box(mark, space);
  const blur = isObject(mark.blur) ? mark.blur : {};
  const mode = textOr(blur.mode, "pixelate");
  const strength = num(blur.strength, 0.035);
  ctx.save();
  if (blur.shape === "ellipse") {
    ctx.beginPath();
    ctx.ellipse(b.x + b.w / 2, b.y + b.h / 2, b.w / 2, b.h / 2, 0, 0, Math.PI * 2);
  } else roundedRect(ctx, b.x, b.y, b.w, b.h, num(blur.cornerRadius, 0) * s);
  ctx.clip();
  if (mode === "solid" || !space.picture) {
    ctx.fillStyle = colourOr(blur.color, "#3f3f46");
    ctx.fillRect(b.x, b.y, b.w, b.h);
  } else {
    const m = ctx.getTransform();
    const device = Math.hypot(m.a, m.b);
    if (mode === "pixelate") {
      const block = Math.max(2, strength * s) * device;
      rework(ctx, b, 1, (data, w, h) => pixelate(data, w, h, block));
    } else {
      const plan = blurPlan(strength * s * device, b.w * b.h * device * device);
      rework(ctx, b, plan.shrink, (data, w, h) => boxBlur(data, w, h, plan.radius));
    }
  }
  ctx.restore();
}

function drawMagnify(ctx: Ctx, mark: MarkRecord, space: MarkSpace, s: number): void {
  const b = box(mark, space);
  const r = Math.min(b.w, b.h) / 2;
  const cx = b.x + b.w / 2;
  const cy = b.y + b.h / 2;
  const zoom = num(mark.zoom, 2);
  const circle = () => {
    ctx.beginPath();
    ctx.arc(cx, cy, r, 0, Math.PI * 2);
  };
  ctx.save();
  applyShadow(ctx, mark, s);
  ctx.fillStyle = "#000000";
  circle();
  ctx.fill();
  ctx.restore();
  ctx.save();
  circle();
  ctx.clip();
  if (space.picture && space.source) {
    const perPixel = space.source.width / space.W;
    const half = (r / zoom) * perPixel;
    const sx = space.source.x + cx * perPixel;
    const sy = space.source.y + cy * (space.source.height / space.H);
    ctx.drawImage(space.picture, sx - half, sy - half, 2 * half, 2 * half, cx - r, cy - r, 2 * r, 2 * r);
  }
  ctx.strokeStyle = "rgba(0, 0, 0, 0.15)";
  ctx.lineWidth = Math.max(1, 0.004 * s);
  ctx.beginPath();
  ctx.arc(cx, cy, r - Math.max(2, num(styleOf(mark).borderWidth, num(mark.thickness, 0.006)) * s), 0, Math.PI * 2);
  ctx.stroke();
  ctx.restore();
  ctx.strokeStyle = colourOr(styleOf(mark).borderColor, String(mark.color));
  ctx.lineWidth = Math.max(2, num(styleOf(mark).borderWidth, num(mark.thickness, 0.006)) * s);
  circle();
  ctx.stroke();
}

function drawStep(ctx: Ctx, mark: MarkRecord, space: MarkSpace, s: number): void {
  const b = box(mark, space);
  const hasBox = b.w > 0 && b.h > 0;
  const r = Math.max(10, hasBox ? Math.min(b.w, b.h) / 2 : 0.03 * s);
  const cx = hasBox ? b.x + b.w / 2 : b.x;
  const cy = hasBox ? b.y + b.h / 2 : b.y;
  applyShadow(ctx, mark, s);
  fillAndBorder(ctx, mark, s, () => {
    ctx.beginPath();
    ctx.arc(cx, cy, r, 0, Math.PI * 2);
  });
  ctx.shadowColor = "transparent";
  ctx.fillStyle = "#ffffff";
  ctx.font = `bold ${1.2 * r}px Inter, system-ui, sans-serif`;
  ctx.textAlign = "center";
  ctx.textBaseline = "middle";
  ctx.fillText(String(num(mark.index, 1)), cx, cy + r * 0.05);
}

function drawStroke(ctx: Ctx, mark: MarkRecord, space: MarkSpace, s: number, width: number, colour: string): void {
  const points = Array.isArray(mark.points) ? (mark.points as Point[]) : [];
  if (points.length === 0) return;
  ctx.strokeStyle = colour;
  ctx.lineWidth = width;
  ctx.lineCap = "round";
  ctx.lineJoin = "round";
  ctx.beginPath();
  ctx.moveTo(points[0].x * space.W, points[0].y * space.H);
  for (const p of points.slice(1)) ctx.lineTo(p.x * space.W, p.y * space.H);
  if (points.length === 1) ctx.lineTo(points[0].x * space.W + 0.01, points[0].y * space.H);
  ctx.stroke();
  void s;
}

/** Marks whose drawing reads the canvas drawn so far. */
export const READS_CANVAS = new Set(["blur", "magnify", "spotlight"]);

/** Draws one mark (not a text box) in the picture's space. */
export function drawMark(ctx: Ctx, mark: MarkRecord, space: MarkSpace): void {
  const s = Math.min(space.W, space.H);
  const style = styleOf(mark);
  const b = box(mark, space);
  ctx.save();
  if (mark.kind !== "arrow" && mark.kind !== "blur") ctx.globalAlpha *= num(style.opacity, 1);
  const turn = mark.kind === "arrow" ? num(mark.rotation, 0) : num(style.rotation, 0);
  if (turn !== 0) {
    ctx.translate(b.x + b.w / 2, b.y + b.h / 2);
    ctx.rotate((turn * Math.PI) / 180);
    ctx.translate(-(b.x + b.w / 2), -(b.y + b.h / 2));
  }
  switch (mark.kind) {
    case "arrow":
      drawArrow(ctx, mark, space, s);
      break;
    case "box":
      applyShadow(ctx, mark, s);
      fillAndBorder(ctx, mark, s, () => roundedRect(ctx, b.x, b.y, b.w, b.h, num(style.radius, 0) * s));
      break;
    case "ellipse":
      applyShadow(ctx, mark, s);
      fillAndBorder(ctx, mark, s, () => {
        ctx.beginPath();
        ctx.ellipse(b.x + b.w / 2, b.y + b.h / 2, b.w / 2, b.h / 2, 0, 0, Math.PI * 2);
      });
      break;
    case "highlight":
      applyShadow(ctx, mark, s);
      if (Array.isArray(mark.points) && mark.points.length > 0) {
        ctx.globalAlpha *= num(style.fillOpacity, 0.32);
        drawStroke(
          ctx,
          mark,
          space,
          s,
          Math.max(0.03, num(mark.thickness, 0.03)) * s,
          colourOr(style.fill, String(mark.color)),
        );
      } else fillAndBorder(ctx, mark, s, () => roundedRect(ctx, b.x, b.y, b.w, b.h, num(style.radius, 0) * s));
      break;
    case "spotlight": {
      const m = ctx.getTransform();
      ctx.save();
      ctx.setTransform(1, 0, 0, 1, 0, 0);
      ctx.beginPath();
      ctx.rect(0, 0, ctx.canvas.width, ctx.canvas.height);
      ctx.setTransform(m);
      ctx.ellipse(b.x + b.w / 2, b.y + b.h / 2, b.w / 2, b.h / 2, 0, 0, Math.PI * 2);
      ctx.fillStyle = "rgba(0, 0, 0, 0.55)";
      ctx.fill("evenodd");
      ctx.restore();
      break;
    }
    case "step":
      drawStep(ctx, mark, space, s);
      break;
    case "pen":
      applyShadow(ctx, mark, s);
      drawStroke(
        ctx,
        mark,
        space,
        s,
        num(style.borderWidth, num(mark.thickness, 0.006)) * s,
        colourOr(style.borderColor, String(mark.color)),
      );
      break;
    case "magnify":
      drawMagnify(ctx, mark, space, s);
      break;
    case "blur":
      drawBlur(ctx, mark, space, s);
      break;
    case "image": {
      const image = isObject(mark.image) ? space.images.get(String(mark.image.file)) : undefined;
      if (!image) break;
      const radius = num(style.radius, 0) * s;
      ctx.save();
      applyShadow(ctx, mark, s);
      roundedRect(ctx, b.x, b.y, b.w, b.h, radius);
      // The shadow is cast by the box the picture fills; without one nothing is drawn under it.
      if (ctx.shadowColor !== "transparent" && ctx.shadowColor !== "rgba(0, 0, 0, 0)") {
        ctx.fillStyle = "#000000";
        ctx.fill();
        ctx.shadowColor = "transparent";
      }
      ctx.clip();
      ctx.drawImage(image, b.x, b.y, b.w, b.h);
      ctx.restore();
      const width = num(style.borderWidth, 0) * s;
      if (width > 0) {
        ctx.strokeStyle = colourOr(style.borderColor, String(mark.color));
        ctx.lineWidth = width;
        roundedRect(ctx, b.x, b.y, b.w, b.h, radius);
        ctx.stroke();
      }
      break;
    }
  }
  ctx.restore();
}
