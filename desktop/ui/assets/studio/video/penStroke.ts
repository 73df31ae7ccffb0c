// Drawing a pen mark on the stage: the pointer's path read as fractions of the screen picture, the way
// marks hold their points, and the one action that adds the stroke when the press is let go.
import type { Ms, Rect } from "../../model/document";
import type { Action } from "./actions";

export interface StrokePoint {
  x: number;
  y: number;
}

/** Points closer than this (a fraction of the picture) to the last one add nothing to the line. */
export const PEN_MIN_STEP = 0.002;

/** The mark kind's own words, shown on the stage while the pen is held. */
export const PEN_HINT = "Draw freehand, for what is not a box";
export const PEN_TOOL_NOTE = "Press a tool's letter to pick it up; Esc puts it down.";
export const PEN_LAYER_LABEL = "Pen";

const clamp01 = (v: number) => Math.min(1, Math.max(0, v));

/** Where a point of the stage (CSS pixels) falls on the picture placed at `place`; kept inside it. */
export function strokePoint(place: Rect, x: number, y: number): StrokePoint {
  return {
    x: place.width > 0 ? clamp01((x - place.x) / place.width) : 0,
    y: place.height > 0 ? clamp01((y - place.y) / place.height) : 0,
  };
}

/** The stroke with one more point, unless that point is too near the last to matter. */
export function extendStroke(points: readonly StrokePoint[], next: StrokePoint): readonly StrokePoint[] {
  const last = points[points.length - 1];
  if (last !== undefined && Math.hypot(next.x - last.x, next.y - last.y) < PEN_MIN_STEP) return points;
  return [...points, next];
}

/**
 * The action that adds the drawn stroke as a pen mark at the playhead: its box is the box of the
 * points, the points kept as drawn. Null for a press that drew no line (a click, a single point).
 */
export function penMarkAt(points: readonly StrokePoint[], atMs: Ms): Action | null {
  if (points.length < 2) return null;
  const xs = points.map((p) => p.x);
  const ys = points.map((p) => p.y);
  const x = Math.min(...xs);
  const y = Math.min(...ys);
  return {
    type: "ADD_ANNOTATION",
    kind: "pen",
    atMs,
    rect: { x, y, width: Math.max(...xs) - x, height: Math.max(...ys) - y },
    points: points.map((p) => ({ x: p.x, y: p.y })),
  };
}
