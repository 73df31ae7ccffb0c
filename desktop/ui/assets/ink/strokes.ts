// The drawing layer's own rules: where the recorded surface lies in the layer, how a shape grows
// under the pointer, what of it is sent when it is finished, and how long it stays on screen.

export type InkTool = "pen" | "ellipse" | "rect";
export type Point = [number, number];

export interface Pen {
  tool: InkTool;
  color: string;
  /** A fraction of the recorded surface's shorter side. */
  thickness: number;
}

export interface Surface {
  sx: number;
  sy: number;
  sw: number;
  sh: number;
}

export interface Stroke {
  id: string;
  pen: Pen;
  points: Point[];
  /** Page clock (ms) of the release; absent while drawing. */
  releasedAt?: number;
}

/** What `ink_stroke` carries. */
export interface SentStroke {
  tool: InkTool;
  points: Point[];
  color: string;
  thickness: number;
}

/** The native side takes at most this many points in one stroke. */
export const MAX_STROKE_POINTS = 4000;
export const SIMPLIFY_TOLERANCE = 0.5;
export const SHOWN_AFTER_RELEASE_MS = 3000;
export const FADE_MS = 300;
const MIN_SHAPE_SPAN = 2;

const finite = (text: string | null): number | null => {
  if (text === null || text.trim() === "") return null;
  const value = Number(text);
  return Number.isFinite(value) ? value : null;
};

/** The surface from `sx`, `sy`, `sw`, `sh`; the whole window when any is missing or the size is not positive. */
export function parseSurface(search: string, width: number, height: number): Surface {
  const query = new URLSearchParams(search);
  const [sx, sy, sw, sh] = ["sx", "sy", "sw", "sh"].map((key) => finite(query.get(key)));
  if (sx === null || sy === null || sw === null || sh === null || sw <= 0 || sh <= 0) {
    return { sx: 0, sy: 0, sw: width, sh: height };
  }
  return { sx, sy, sw, sh };
}

function distanceToSegment(p: Point, a: Point, b: Point): number {
  const dx = b[0] - a[0];
  const dy = b[1] - a[1];
  const length = Math.hypot(dx, dy);
  if (length === 0) return Math.hypot(p[0] - a[0], p[1] - a[1]);
  return Math.abs(dy * p[0] - dx * p[1] + b[0] * a[1] - b[1] * a[0]) / length;
}

/** Ramer–Douglas–Peucker, iterative so that a long stroke cannot exhaust the stack. */
export function simplify(points: readonly Point[], tolerance = SIMPLIFY_TOLERANCE): Point[] {
  if (points.length < 3) return points.slice();
  const keep = new Uint8Array(points.length);
  keep[0] = 1;
  keep[points.length - 1] = 1;
  const spans: [number, number][] = [[0, points.length - 1]];
  while (spans.length > 0) {
    const [first, last] = spans.pop()!;
    let farthest = -1;
    let distance = tolerance;
    for (let i = first + 1; i < last; i++) {
      const d = distanceToSegment(points[i], points[first], points[last]);
      if (d > distance) {
        distance = d;
        farthest = i;
      }
    }
    if (farthest < 0) continue;
    keep[farthest] = 1;
    spans.push([first, farthest], [farthest, last]);
  }
  return points.filter((_, i) => keep[i] === 1);
}

/**
 * The strokes to send for a finished shape: a pen simplified, the other tools as their two corners
 * (none when those are under 2 px apart). A pen longer than the native limit goes as consecutive
 * strokes, each starting at the previous one's last point, so nothing of it is lost.
 */
export function strokesToSend(stroke: Stroke): SentStroke[] {
  const { tool, color, thickness } = stroke.pen;
  if (stroke.points.length === 0) return [];
  const first = stroke.points[0];
  const last = stroke.points[stroke.points.length - 1];
  if (tool !== "pen") {
    if (Math.hypot(last[0] - first[0], last[1] - first[1]) < MIN_SHAPE_SPAN) return [];
    return [{ tool, points: [first, last], color, thickness }];
  }
  return splitPoints(simplify(stroke.points)).map((points) => ({ tool, points, color, thickness }));
}

/** Runs of at most `limit` points; each after the first begins with the point the one before ended on. */
export function splitPoints(points: readonly Point[], limit = MAX_STROKE_POINTS): Point[][] {
  if (points.length <= limit) return [points.slice()];
  const runs: Point[][] = [];
  for (let start = 0; start < points.length - 1; start += limit - 1) {
    runs.push(points.slice(start, start + limit));
  }
  return runs;
}

/** How visible a stroke is at `now`: 1 until the fade, then down to 0 at 3 s after the release. */
export function strokeOpacity(stroke: Stroke, now: number): number {
  if (stroke.releasedAt === undefined) return 1;
  const left = stroke.releasedAt + SHOWN_AFTER_RELEASE_MS - now;
  if (left <= 0) return 0;
  return Math.min(1, left / FADE_MS);
}

/** Strokes still shown at `now`. */
export function liveStrokes(strokes: readonly Stroke[], now: number): Stroke[] {
  return strokes.filter((s) => s.releasedAt === undefined || now < s.releasedAt + SHOWN_AFTER_RELEASE_MS);
}

/** A move adds every coalesced position; an ellipse or rectangle keeps only its first and latest. */
export function extend(stroke: Stroke, positions: readonly Point[]): Stroke {
  if (positions.length === 0) return stroke;
  if (stroke.pen.tool === "pen") return { ...stroke, points: [...stroke.points, ...positions] };
  return { ...stroke, points: [stroke.points[0], positions[positions.length - 1]] };
}

/** A stroke's shape in surface fractions, as the picture marks are placed. */
export interface PlacedMark {
  kind: "pen" | "ellipse" | "box";
  x: number;
  y: number;
  width: number;
  height: number;
  points: Point[];
}

export function placeMark(stroke: Stroke, surface: Surface): PlacedMark {
  const fractions: Point[] = stroke.points.map(([x, y]) => [
    (x - surface.sx) / surface.sw,
    (y - surface.sy) / surface.sh,
  ]);
  const xs = fractions.map((p) => p[0]);
  const ys = fractions.map((p) => p[1]);
  const kind = stroke.pen.tool === "rect" ? "box" : stroke.pen.tool;
  if (kind === "pen") {
    const x = Math.min(...xs);
    const y = Math.min(...ys);
    return { kind, x, y, width: Math.max(...xs) - x, height: Math.max(...ys) - y, points: fractions };
  }
  const [a, b] = [fractions[0], fractions[fractions.length - 1]];
  return { kind, x: a[0], y: a[1], width: b[0] - a[0], height: b[1] - a[1], points: [] };
}
