// The pointer on the picture: what a press lands on (hit tests in fractions of the picture, after the
// view has undone the tilt and the placement), and what a drag does to the marks — drawing a new one
// with the tool held, moving the selection, or resizing a mark by a corner. Pure functions of the
// editor state, so the page only turns pointer events into points.
import { normaliseAnnotations } from "../../model/marks";
import { IDENTITY, type Placement } from "../../picture/layout";
import { shapeSquare } from "../../picture/shapes";
import type { Shape } from "../document/picture";
import {
  activeKey,
  activeParts,
  addAnnotation,
  defaultItem,
  preview,
  removeItems,
  select,
  selectCard,
  setLook,
  setPlacement,
  settle,
  updateAnnotation,
  updateShape,
  type Annotation,
  type EditorState,
  type Tool,
} from "./state";

export interface Point {
  x: number;
  y: number;
}
/** A box in fractions of the picture, width and height not negative. */
export interface Bounds {
  x: number;
  y: number;
  width: number;
  height: number;
}
export type Corner = "nw" | "ne" | "sw" | "se";
export type Handle = Corner | "body";
export interface Hit {
  id: string;
  handle: Handle;
}

/** The picture a frame shows, in its pixels, and how big a text box is drawn (picture pixels). */
export interface PictureSpace {
  width: number;
  height: number;
  textSize?: (box: Annotation) => { width: number; height: number };
  /** Whether a point lies on the picture's subject; absent when no subject was found. */
  onSubject?: (at: Point) => boolean;
}

/** How near a corner a press takes that corner's handle, and how far outside a mark still hits it. */
export const CORNER_REACH = 0.022;
export const BODY_REACH = 0.011;
/** Pen points closer than this to the last one are skipped. */
export const PEN_STEP = 0.002;
/** A drawn mark smaller than this on both sides is a click, not a drawing, and is dropped. */
export const SMALLEST_DRAWING = 0.004;

const num = (value: unknown, fallback: number) =>
  typeof value === "number" && Number.isFinite(value) ? value : fallback;
const pointsOf = (item: Annotation): Point[] | null =>
  Array.isArray(item.points) && item.points.length > 0 ? (item.points as Point[]) : null;
const isStroke = (item: Annotation) => (item.kind === "pen" || item.kind === "highlight") && pointsOf(item) !== null;

function boundsOfPoints(points: readonly Point[]): Bounds {
  const xs = points.map((p) => p.x);
  const ys = points.map((p) => p.y);
  const x = Math.min(...xs);
  const y = Math.min(...ys);
  return { x, y, width: Math.max(...xs) - x, height: Math.max(...ys) - y };
}

/** Where a mark, text box or step sits on the picture, in fractions. */
export function itemBounds(item: Annotation, space: PictureSpace): Bounds {
  if (item.type === "text") {
    const size = space.textSize?.(item) ?? { width: num(item.fontSize, 32) * 4, height: num(item.fontSize, 32) * 1.35 };
    const width = size.width / space.width;
    const height = size.height / space.height;
    return { x: num(item.x, 0.5) - width / 2, y: num(item.y, 0.5) - height / 2, width, height };
  }
  const points = pointsOf(item);
  if (points && isStroke(item)) return boundsOfPoints(points);
  const x = num(item.x, 0.3);
  const y = num(item.y, 0.3);
  const w = num(item.width, 0.2);
  const h = num(item.height, 0.2);
  if (item.kind === "step" && (w === 0 || h === 0)) {
    // A step without a box is a disc round its point: 3 % of the shorter side, at least 10 px.
    const r = Math.max(10, 0.03 * Math.min(space.width, space.height));
    return {
      x: x - r / space.width,
      y: y - r / space.height,
      width: (2 * r) / space.width,
      height: (2 * r) / space.height,
    };
  }
  return { x: Math.min(x, x + w), y: Math.min(y, y + h), width: Math.abs(w), height: Math.abs(h) };
}

const CORNERS: Record<Corner, (b: Bounds) => Point> = {
  nw: (b) => ({ x: b.x, y: b.y }),
  ne: (b) => ({ x: b.x + b.width, y: b.y }),
  sw: (b) => ({ x: b.x, y: b.y + b.height }),
  se: (b) => ({ x: b.x + b.width, y: b.y + b.height }),
};
const OPPOSITE: Record<Corner, Corner> = { nw: "se", ne: "sw", sw: "ne", se: "nw" };

const LAYER_ORDER: Record<string, number> = { behind: 0, behind_subject: 1, above: 2 };
const layerRank = (item: Annotation) =>
  LAYER_ORDER[typeof item.placement === "string" ? item.placement : "above"] ?? LAYER_ORDER.above;

/** The marks as they lie, topmost first: by layer (above, behind the subject, behind), then list order. */
function topmostFirst(items: readonly Annotation[]): Annotation[] {
  return items
    .map((item, at) => ({ item, at, rank: layerRank(item) }))
    .sort((a, b) => b.rank - a.rank || b.at - a.at)
    .map((entry) => entry.item);
}

/**
 * The mark under `at`: a corner handle within reach of a corner (not for pen and highlight strokes),
 * else the body with a little room outside the bounds. The mark on top wins: a later layer over an
 * earlier one, a later mark of a layer over an earlier one. A mark tucked behind the subject is hidden
 * where the subject covers it, so a press there passes through it.
 */
export function hitTest(items: readonly Annotation[], at: Point, space: PictureSpace): Hit | null {
  const hidden = space.onSubject?.(at) === true;
  for (const item of topmostFirst(items)) {
    if (hidden && item.placement === "behind_subject") continue;
    const b = itemBounds(item, space);
    if (!isStroke(item)) {
      for (const corner of Object.keys(CORNERS) as Corner[]) {
        const c = CORNERS[corner](b);
        if (Math.hypot(c.x - at.x, c.y - at.y) <= CORNER_REACH) return { id: item.id, handle: corner };
      }
    }
    if (
      at.x >= b.x - BODY_REACH &&
      at.x <= b.x + b.width + BODY_REACH &&
      at.y >= b.y - BODY_REACH &&
      at.y <= b.y + b.height + BODY_REACH
    )
      return { id: item.id, handle: "body" };
  }
  return null;
}

/**
 * The backdrop shape under `at` (canvas units of a canvas `size`): shapes placed above first, then by
 * falling z order; a point hits when, turned back by the shape's rotation about its centre, it lies in
 * the shape's square. `layer` keeps to the shapes above or the shapes behind.
 */
export function shapeAt(
  shapes: readonly Shape[],
  at: Point,
  size: { width: number; height: number },
  layer?: "above" | "behind",
): string | null {
  const rank = (s: Shape) => (s.placement === "above" ? 1 : 0);
  const z = (s: Shape) => num(s.zIndex, 0);
  const order = shapes
    .filter((s) => layer === undefined || (layer === "above") === (s.placement === "above"))
    .sort((a, b) => rank(b) - rank(a) || z(b) - z(a));
  for (const shape of order) {
    const square = shapeSquare(shape, size.width, size.height);
    const turn = (-square.turn * Math.PI) / 180;
    const dx = at.x - square.x;
    const dy = at.y - square.y;
    const x = dx * Math.cos(turn) - dy * Math.sin(turn);
    const y = dx * Math.sin(turn) + dy * Math.cos(turn);
    if (square.r > 0 && Math.abs(x) <= square.r && Math.abs(y) <= square.r) return shape.id;
  }
  return null;
}

/** The tools a drag draws with; the others place their mark with a press. */
const PRESS_TOOLS = new Set<Tool>(["text", "step"]);

/** A new mark of the tool at the press point: zero size, or a press-placed text or step there. */
export function startItem(
  tool: Tool,
  id: string,
  at: Point,
  annotations: readonly Annotation[],
  shorterSide: number,
  chosen: { markColor?: string; markWeight?: number } = {},
): Annotation | null {
  const made = defaultItem(tool, id, annotations, shorterSide, chosen);
  if (!made) return null;
  if (PRESS_TOOLS.has(tool)) Object.assign(made, { x: at.x, y: at.y });
  else Object.assign(made, { x: at.x, y: at.y, width: 0, height: 0 });
  if (tool === "pen" || tool === "highlight") made.points = [{ x: at.x, y: at.y }];
  // Normalised as a loaded mark is, so it carries its colour, style and (arrows) variant and bend.
  return (normaliseAnnotations([made])[0] as Annotation | undefined) ?? null;
}

/** The mark being drawn, extended to `at` from its press point. */
export function extendItem(item: Annotation, start: Point, at: Point, space: PictureSpace): Annotation {
  if (item.type === "text" || item.kind === "step") return item;
  const points = pointsOf(item);
  if (points && (item.kind === "pen" || item.kind === "highlight")) {
    const last = points[points.length - 1];
    if (Math.hypot(at.x - last.x, at.y - last.y) < PEN_STEP) return item;
    const next = [...points, { x: at.x, y: at.y }];
    const b = boundsOfPoints(next);
    return { ...item, points: next, ...b };
  }
  let width = at.x - start.x;
  let height = at.y - start.y;
  if (item.kind === "magnify") {
    // Round on the picture: the same side in pixels, taken from the longer pull.
    const side = Math.max(Math.abs(width) * space.width, Math.abs(height) * space.height);
    width = (Math.sign(width) || 1) * (side / space.width);
    height = (Math.sign(height) || 1) * (side / space.height);
  }
  if (item.kind === "arrow") return { ...item, x: start.x, y: start.y, width, height };
  return {
    ...item,
    x: Math.min(start.x, start.x + width),
    y: Math.min(start.y, start.y + height),
    width: Math.abs(width),
    height: Math.abs(height),
  };
}

/** Whether a drawn mark is too small to keep (a click with a drawing tool). */
export function tooSmall(item: Annotation): boolean {
  if (item.type === "text" || item.kind === "step") return false;
  const points = pointsOf(item);
  if (points && (item.kind === "pen" || item.kind === "highlight")) return points.length < 2;
  return Math.abs(num(item.width, 0)) < SMALLEST_DRAWING && Math.abs(num(item.height, 0)) < SMALLEST_DRAWING;
}

/** Moved by (dx, dy); strokes stay inside the picture. */
export function moveItem(item: Annotation, dx: number, dy: number): Annotation {
  const points = pointsOf(item);
  if (points && isStroke(item)) {
    const b = boundsOfPoints(points);
    const mx = Math.min(Math.max(dx, -b.x), 1 - (b.x + b.width));
    const my = Math.min(Math.max(dy, -b.y), 1 - (b.y + b.height));
    const moved = points.map((p) => ({ x: p.x + mx, y: p.y + my }));
    return { ...item, points: moved, ...boundsOfPoints(moved) };
  }
  return { ...item, x: num(item.x, 0.3) + dx, y: num(item.y, 0.3) + dy };
}

const FONT_MIN = 6;
const FONT_MAX = 2000;

/**
 * Resized by dragging `corner` to `at`, the opposite corner staying where it was. A magnifier stays
 * round; an arrow keeps which end is its head; a text box scales its font (and its paddings, width and
 * outline) by the ratio of the distances from its centre.
 */
export function resizeItem(
  original: Annotation,
  corner: Corner,
  at: Point,
  space: PictureSpace,
  from: Point = CORNERS[corner](itemBounds(original, space)),
): Annotation {
  if (original.type === "text") {
    const cx = num(original.x, 0.5);
    const cy = num(original.y, 0.5);
    const was = Math.hypot((from.x - cx) * space.width, (from.y - cy) * space.height);
    const now = Math.hypot((at.x - cx) * space.width, (at.y - cy) * space.height);
    if (was <= 0) return original;
    const size = num(original.fontSize, 32);
    const ratio = Math.min(FONT_MAX, Math.max(FONT_MIN, size * (now / was))) / size;
    const scaled: Annotation = { ...original, fontSize: size * ratio };
    for (const field of ["paddingX", "paddingY", "customWidth", "strokeWidth"])
      if (typeof original[field] === "number") scaled[field] = original[field] * ratio;
    return scaled;
  }
  const b = itemBounds(original, space);
  const fixed = CORNERS[OPPOSITE[corner]](b);
  let width = at.x - fixed.x;
  let height = at.y - fixed.y;
  if (original.kind === "magnify") {
    const side = Math.max(Math.abs(width) * space.width, Math.abs(height) * space.height);
    width = (Math.sign(width) || 1) * (side / space.width);
    height = (Math.sign(height) || 1) * (side / space.height);
  }
  const next: Bounds = {
    x: Math.min(fixed.x, fixed.x + width),
    y: Math.min(fixed.y, fixed.y + height),
    width: Math.abs(width),
    height: Math.abs(height),
  };
  if (original.kind === "arrow") {
    // The tail stays at the same corner of the bounds as before, so the head keeps its side.
    const w = num(original.width, 0.2);
    const h = num(original.height, 0.2);
    const tailRight = w < 0;
    const tailBottom = h < 0;
    return {
      ...original,
      x: tailRight ? next.x + next.width : next.x,
      y: tailBottom ? next.y + next.height : next.y,
      width: tailRight ? -next.width : next.width,
      height: tailBottom ? -next.height : next.height,
    };
  }
  if (isStroke(original)) return original;
  return { ...original, ...next };
}

// ---- the drag itself ----

export type Drag =
  | { kind: "draw"; key: string; id: string; start: Point }
  | { kind: "move"; key: string; start: Point; originals: Annotation[] }
  | { kind: "resize"; key: string; start: Point; original: Annotation; corner: Corner }
  /** The card moved: `start` is where the press was on the canvas (layout units). */
  | { kind: "card"; key: string; start: Point; original: Placement; canvas: { width: number; height: number } }
  /** The watermark dragged to a place of its own: `from` its centre when the press was (layout units). */
  | { kind: "watermark"; start: Point; from: Point; canvas: { width: number; height: number } }
  /** A corner of the card dragged: the card scales about the opposite corner. */
  | { kind: "cardScale"; key: string; original: Placement; card: CardGeometry; corner: Point; opposite: Point }
  /** A backdrop shape moved: `start` is the press on the canvas (layout units), `from` the shape's centre (fractions). */
  | { kind: "shape"; key: string; id: string; start: Point; from: Point; canvas: { width: number; height: number } };

/** The card on the canvas (layout units): its centre unplaced and as placed, and its four drawn corners. */
export interface CardGeometry {
  centre: Point;
  placedCentre: Point;
  /** Top left, top right, bottom right, bottom left, after the placement and the tilt. */
  corners: [Point, Point, Point, Point];
  canvas: { width: number; height: number };
  /** How near a corner a press takes hold of it. */
  reach: number;
}

export const SCALE_MIN = 0.1;
export const SCALE_MAX = 8;

/**
 * The card's placement while a corner is dragged to `at`: the new scale is the projection of the
 * pointer on the diagonal from the opposite corner (within 0.1..8), and the opposite corner stays put.
 */
export function scaledPlacement(original: Placement, card: CardGeometry, corner: Point, opposite: Point, at: Point) {
  const dx = corner.x - opposite.x;
  const dy = corner.y - opposite.y;
  const length2 = dx * dx + dy * dy;
  if (length2 === 0) return original;
  const along = ((at.x - opposite.x) * dx + (at.y - opposite.y) * dy) / length2;
  const scale = Math.min(SCALE_MAX, Math.max(SCALE_MIN, original.scale * along));
  const k = scale / original.scale;
  const cx = opposite.x - k * (opposite.x - card.placedCentre.x);
  const cy = opposite.y - k * (opposite.y - card.placedCentre.y);
  return {
    offsetX: (cx - card.centre.x) / card.canvas.width,
    offsetY: (cy - card.centre.y) / card.canvas.height,
    scale,
  };
}

/** Where a press is on the canvas (layout units), for the shapes, the watermark and the card. */
export interface CanvasPress {
  at: Point;
  size: { width: number; height: number };
  /** The card's corners, to scale it by one. */
  card?: CardGeometry;
  /** Where the watermark is drawn (its centre and size), to drag it. */
  watermark?: { x: number; y: number; width: number; height: number } | null;
  /** Whether the card may be moved and scaled (the backdrop is on); true when absent. */
  movable?: boolean;
}

export const TILT_NOTE = "Tilt is on — set it to 0° in Layout while placing marks.";

export interface PressOptions {
  space: PictureSpace;
  newId: () => string;
  /** Placing marks is refused while the card is tilted. */
  tilted: boolean;
  /** Shift held: add to or take from the selection instead of choosing one. */
  extend?: boolean;
  /** The press on the canvas; the card is moved only when it says so. */
  card?: CanvasPress;
}

/**
 * A press at `at` (fractions of the picture): with a drawing tool held, a new mark starts there; else
 * the mark under it is selected and a move or resize starts. Answers the new state, the drag begun
 * (null for none) and a note for the person, if any.
 */
export function pointerDown(
  state: EditorState,
  at: Point,
  options: PressOptions,
): { state: EditorState; drag: Drag | null; note: string | null } {
  const key = activeKey(state);
  const parts = activeParts(state);
  if (!key || !parts) return { state, drag: null, note: null };
  const tool = state.tool;
  if (tool && tool !== "select") {
    if (options.tilted) return { state, drag: null, note: TILT_NOTE };
    const shorter = Math.min(options.space.width, options.space.height);
    const item = startItem(tool, options.newId(), at, parts.annotations, shorter, state);
    if (!item) return { state, drag: null, note: null };
    const next = preview(state, (s) => select([item.id])(addAnnotation(key, item)(s)));
    return { state: next, drag: { kind: "draw", key, id: item.id, start: at }, note: null };
  }
  // The watermark lies over everything: a press on it takes hold of it.
  const press = options.card;
  const mark = press?.watermark;
  if (
    mark &&
    press &&
    Math.abs(press.at.x - mark.x) <= mark.width / 2 &&
    Math.abs(press.at.y - mark.y) <= mark.height / 2
  ) {
    const drag: Drag = { kind: "watermark", start: press.at, from: { x: mark.x, y: mark.y }, canvas: press.size };
    return { state: select([])(state), drag, note: null };
  }
  const movable = press !== undefined && press.movable !== false;
  const geometry = movable ? press.card : undefined;
  const original = parts.transform ?? IDENTITY;
  /** A press near a corner of the card: it scales about the opposite corner, and the card is selected. */
  const cornerPress = () => {
    if (!press || !geometry) return null;
    const near = geometry.corners.findIndex((c) => Math.hypot(c.x - press.at.x, c.y - press.at.y) <= geometry.reach);
    if (near < 0) return null;
    const corner = geometry.corners[near];
    const opposite = geometry.corners[(near + 2) % 4];
    const drag: Drag = { kind: "cardScale", key, original, card: geometry, corner, opposite };
    return { state: selectCard(state), drag, note: null };
  };
  // Shapes are drawn on the backdrop only: with it off there is none to take hold of.
  const shapesShown = state.look.backdropEnabled !== false;
  const shapePress = (id: string | null) => {
    const shape = id === null ? undefined : parts.shapes.find((s) => s.id === id);
    if (!press || !shape || !shapesShown) return null;
    const from = { x: num(shape.x, 0.5), y: num(shape.y, 0.5) };
    const drag: Drag = { kind: "shape", key, id: shape.id, start: press.at, from, canvas: press.size };
    return { state: select([shape.id])(state), drag, note: null };
  };
  // The selected card's handles are drawn over everything else.
  if (state.cardSelected === true && !options.extend) {
    const scaling = cornerPress();
    if (scaling) return scaling;
  }
  const hit = hitTest(parts.annotations, at, options.space);
  const hitItem = hit ? parts.annotations.find((a) => a.id === hit.id) : undefined;
  // Shapes placed above lie over every mark but those above the screenshot.
  if (press && !options.extend && (!hitItem || layerRank(hitItem) < LAYER_ORDER.above)) {
    const above = shapePress(shapeAt(parts.shapes, press.at, press.size, "above"));
    if (above) return above;
  }
  if (!hit || !hitItem) {
    if (options.extend) return { state, drag: null, note: null };
    const scaling = cornerPress();
    if (scaling) return scaling;
    // A press on the picture away from every mark takes hold of the card, to move it.
    const onPicture = at.x >= 0 && at.x <= 1 && at.y >= 0 && at.y <= 1;
    if (movable && press && onPicture) {
      const drag: Drag = { kind: "card", key, start: press.at, original, canvas: press.size };
      return { state: selectCard(state), drag, note: null };
    }
    // Elsewhere the backdrop shows, and the shapes behind the screenshot on it.
    const behind =
      press && (!onPicture || !movable) ? shapePress(shapeAt(parts.shapes, press.at, press.size, "behind")) : null;
    return behind ?? { state: select([])(state), drag: null, note: null };
  }
  if (options.extend) {
    const marks = state.selection.filter((id) => parts.annotations.some((a) => a.id === id));
    const chosen = marks.includes(hit.id) ? marks.filter((id) => id !== hit.id) : [...marks, hit.id];
    return { state: select(chosen)(state), drag: null, note: null };
  }
  const item = hitItem;
  if (hit.handle !== "body") {
    const next = select([hit.id])(state);
    return { state: next, drag: { kind: "resize", key, start: at, original: item, corner: hit.handle }, note: null };
  }
  // A press on a mark already selected moves the whole selection with it.
  const ids = state.selection.includes(hit.id) ? state.selection : [hit.id];
  const next = select(ids)(state);
  const originals = parts.annotations.filter((a) => ids.includes(a.id));
  return { state: next, drag: { kind: "move", key, start: at, originals }, note: null };
}

/** The pointer moved to `at` during a drag: the change shows at once and becomes one undo step at the end. */
export function pointerMove(
  state: EditorState,
  drag: Drag,
  at: Point,
  space: PictureSpace,
  canvasAt?: Point,
): EditorState {
  if (drag.kind === "watermark") {
    if (!canvasAt) return state;
    const share = (v: number) => Math.min(1, Math.max(0, v));
    const watermarkX = share((drag.from.x + canvasAt.x - drag.start.x) / drag.canvas.width);
    const watermarkY = share((drag.from.y + canvasAt.y - drag.start.y) / drag.canvas.height);
    return preview(state, setLook({ watermarkX, watermarkY }));
  }
  const parts = state.parts[drag.key];
  if (!parts) return state;
  switch (drag.kind) {
    case "draw": {
      const item = parts.annotations.find((a) => a.id === drag.id);
      if (!item) return state;
      const extended = extendItem(item, drag.start, at, space);
      return extended === item ? state : preview(state, updateAnnotation(drag.key, drag.id, extended));
    }
    case "move": {
      const dx = at.x - drag.start.x;
      const dy = at.y - drag.start.y;
      return preview(state, (s) =>
        drag.originals.reduce((acc, o) => updateAnnotation(drag.key, o.id, moveItem(o, dx, dy))(acc), s),
      );
    }
    case "card": {
      if (!canvasAt) return state;
      const { original, canvas } = drag;
      const offsetX = original.offsetX + (canvasAt.x - drag.start.x) / canvas.width;
      const offsetY = original.offsetY + (canvasAt.y - drag.start.y) / canvas.height;
      return preview(state, setPlacement(drag.key, { ...original, offsetX, offsetY }));
    }
    case "shape": {
      if (!canvasAt) return state;
      const share = (v: number) => Math.min(1, Math.max(0, v));
      const x = share(drag.from.x + (canvasAt.x - drag.start.x) / drag.canvas.width);
      const y = share(drag.from.y + (canvasAt.y - drag.start.y) / drag.canvas.height);
      return preview(state, updateShape(drag.key, drag.id, { x, y }));
    }
    case "cardScale": {
      if (!canvasAt) return state;
      const placed = scaledPlacement(drag.original, drag.card, drag.corner, drag.opposite, canvasAt);
      return preview(state, setPlacement(drag.key, placed));
    }
    case "resize": {
      const from = CORNERS[drag.corner](itemBounds(drag.original, space));
      const target = { x: from.x + at.x - drag.start.x, y: from.y + at.y - drag.start.y };
      const resized = resizeItem(drag.original, drag.corner, target, space, from);
      return preview(state, updateAnnotation(drag.key, drag.original.id, resized));
    }
  }
}

/** The drag ended: a drawing too small to be meant is dropped; the rest is one undo step. */
export function pointerUp(state: EditorState, drag: Drag | null): EditorState {
  if (drag?.kind === "draw") {
    const item = state.parts[drag.key]?.annotations.find((a) => a.id === drag.id);
    if (item && tooSmall(item)) return settle(removeItems(drag.key, [drag.id])(state));
  }
  return settle(state);
}

// ---- the keyboard's steps ----

/**
 * Made wider or taller by a step (fractions; negative makes it smaller), keeping its top left corner
 * (an arrow its tail). A text box grows its font instead; a magnifier stays round.
 */
export function growItem(item: Annotation, dw: number, dh: number, space: PictureSpace): Annotation {
  if (item.type === "text") {
    const size = num(item.fontSize, 32);
    const step = (dw * space.width || dh * space.height) / 2;
    return { ...item, fontSize: Math.min(FONT_MAX, Math.max(FONT_MIN, size + step)) };
  }
  if (isStroke(item) || item.kind === "step") return item;
  if (item.kind === "arrow") {
    const w = num(item.width, 0.2);
    const h = num(item.height, 0.2);
    return { ...item, width: w + (Math.sign(w) || 1) * dw, height: h + (Math.sign(h) || 1) * dh };
  }
  const w = Math.max(0, num(item.width, 0.2) + dw);
  const h = Math.max(0, num(item.height, 0.2) + dh);
  if (item.kind === "magnify") {
    const side = dw !== 0 ? w * space.width : h * space.height;
    return { ...item, width: side / space.width, height: side / space.height };
  }
  return { ...item, width: w, height: h };
}
