// What the editor draws over the frame for the person only: the dashed box round each selected mark
// or backdrop shape, and the selected card's outline with its corner handles. It is drawn on the
// editor's canvas after the renderer has finished, so it never reaches a saved or copied file.
// Also the text measurer the hit tests use, so a text box is hit where its plate is drawn.
import { apply, type CanvasLayout, type Affine } from "../../picture/layout";
import { shapeSquare } from "../../picture/shapes";
import type { Ctx } from "../../picture/surface";
import type { Shape } from "../document/picture";
import { layoutText, type Measure } from "../../picture/text";
import { itemBounds, type PictureSpace, type Point } from "./pointer";
import type { Annotation } from "./state";

export const SELECTION_COLOUR = "#6366f1";
/** In screen pixels: how far outside the mark, the line and its dashes. */
const OUTSIDE = 3;
const LINE = 1.5;
const DASHES = [5, 4];

/** A text box's plate size in picture pixels, measured with `measure`. */
export const textSizer =
  (measure: Measure) =>
  (box: Annotation): { width: number; height: number } => {
    const size = typeof box.fontSize === "number" ? box.fontSize : 32;
    const laid = layoutText(box, size, 1, measure);
    return { width: laid.plateWidth, height: laid.plateHeight };
  };

/** Measures with a canvas of its own, made once. */
export function canvasMeasure(): Measure {
  let ctx: CanvasRenderingContext2D | null = null;
  return (text, font) => {
    ctx ??= document.createElement("canvas").getContext("2d");
    if (!ctx) return text.length * 0.6 * (Number(/(\d+(?:\.\d+)?)px/.exec(font)?.[1]) || 16);
    ctx.font = font;
    return ctx.measureText(text).width;
  };
}

const turnOf = (item: Annotation): number => {
  if (item.kind === "arrow") return typeof item.rotation === "number" ? item.rotation : 0;
  if (item.type === "text") return typeof item.rotation === "number" ? item.rotation : 0;
  const style = item.style as { rotation?: unknown } | undefined;
  return typeof style?.rotation === "number" ? style.rotation : 0;
};

/**
 * Dashed boxes round the selected items, under the card's placement and tilt like the marks; `scale`
 * is device pixels per layout unit and `ratio` device pixels per screen pixel.
 */
export function drawSelection(
  ctx: Ctx,
  items: readonly Annotation[],
  layout: CanvasLayout,
  map: Affine,
  space: PictureSpace,
  scale: number,
  ratio: number,
): void {
  if (items.length === 0) return;
  const perUnit = scale * Math.hypot(map[0], map[1]) || 1;
  const px = ratio / perUnit;
  ctx.save();
  ctx.scale(scale, scale);
  ctx.transform(...map);
  ctx.translate(layout.contentX, layout.contentY);
  ctx.strokeStyle = SELECTION_COLOUR;
  ctx.lineWidth = LINE * px;
  ctx.setLineDash(DASHES.map((d) => d * px));
  for (const item of items) {
    const b = itemBounds(item, space);
    const x = b.x * layout.contentWidth - OUTSIDE * px;
    const y = b.y * layout.contentHeight - OUTSIDE * px;
    const w = b.width * layout.contentWidth + 2 * OUTSIDE * px;
    const h = b.height * layout.contentHeight + 2 * OUTSIDE * px;
    ctx.save();
    const turn = turnOf(item);
    if (turn !== 0) {
      ctx.translate(x + w / 2, y + h / 2);
      ctx.rotate((turn * Math.PI) / 180);
      ctx.translate(-(x + w / 2), -(y + h / 2));
    }
    ctx.strokeRect(x, y, w, h);
    ctx.restore();
  }
  ctx.restore();
}

/** In screen pixels: the side of a card corner handle. */
export const HANDLE_SIDE = 9;

/** The card's four corners on the canvas (layout units) as drawn: top left, top right, bottom right, bottom left. */
export function cardCorners(layout: CanvasLayout, map: Affine): [Point, Point, Point, Point] {
  const { cardX, cardY, cardWidth, cardHeight } = layout;
  return [
    apply(map, cardX, cardY),
    apply(map, cardX + cardWidth, cardY),
    apply(map, cardX + cardWidth, cardY + cardHeight),
    apply(map, cardX, cardY + cardHeight),
  ];
}

/** Dashed boxes round the selected backdrop shapes, each turned with its shape. */
export function drawShapeSelection(
  ctx: Ctx,
  shapes: readonly Shape[],
  layout: CanvasLayout,
  scale: number,
  ratio: number,
): void {
  if (shapes.length === 0) return;
  const px = ratio / scale;
  ctx.save();
  ctx.scale(scale, scale);
  ctx.strokeStyle = SELECTION_COLOUR;
  ctx.lineWidth = LINE * px;
  ctx.setLineDash(DASHES.map((d) => d * px));
  for (const shape of shapes) {
    const square = shapeSquare(shape, layout.canvasWidth, layout.canvasHeight);
    const half = square.r + OUTSIDE * px;
    ctx.save();
    ctx.translate(square.x, square.y);
    ctx.rotate((square.turn * Math.PI) / 180);
    ctx.strokeRect(-half, -half, 2 * half, 2 * half);
    ctx.restore();
  }
  ctx.restore();
}

/** The selected card: a dashed line along its drawn edges and a square handle on each corner. */
export function drawCardSelection(ctx: Ctx, corners: readonly Point[], scale: number, ratio: number): void {
  const px = ratio / scale;
  ctx.save();
  ctx.scale(scale, scale);
  ctx.strokeStyle = SELECTION_COLOUR;
  ctx.lineWidth = LINE * px;
  ctx.setLineDash(DASHES.map((d) => d * px));
  ctx.beginPath();
  corners.forEach((c, i) => (i === 0 ? ctx.moveTo(c.x, c.y) : ctx.lineTo(c.x, c.y)));
  ctx.closePath();
  ctx.stroke();
  ctx.setLineDash([]);
  ctx.fillStyle = "#ffffff";
  const side = HANDLE_SIDE * px;
  for (const c of corners) {
    ctx.fillRect(c.x - side / 2, c.y - side / 2, side, side);
    ctx.strokeRect(c.x - side / 2, c.y - side / 2, side, side);
  }
  ctx.restore();
}

/** Everything selected in the active frame, drawn over the rendered canvas. */
export function drawOverlay(
  ctx: Ctx,
  chosen: { marks: readonly Annotation[]; shapes: readonly Shape[]; card: boolean },
  layout: CanvasLayout,
  map: Affine,
  space: PictureSpace,
  scale: number,
  ratio: number,
): void {
  drawShapeSelection(ctx, chosen.shapes, layout, scale, ratio);
  drawSelection(ctx, chosen.marks, layout, map, space, scale, ratio);
  if (chosen.card && !layout.bare) drawCardSelection(ctx, cardCorners(layout, map), scale, ratio);
}
