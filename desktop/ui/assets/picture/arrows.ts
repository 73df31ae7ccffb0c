// Arrow geometry: the weight and head of an arrow of a given length, and its path per style, as plain
// points so the drawing and the tests read the same numbers.
import { hashSeed, seededRandom } from "./surface";

export interface Point {
  x: number;
  y: number;
}

/** Line weight, head length and head half-width of an arrow `length` long on a picture whose shorter side is `s`. */
export function arrowWeights(
  thickness: number,
  s: number,
  length: number,
): { weight: number; head: number; halfWidth: number } {
  const base = thickness * s;
  const weight = base > 0 ? Math.max(1.5, base * Math.min(1, (length * 0.45) / (base * 5.5))) : 1.5;
  const head = Math.min(5.5 * weight, 0.45 * length);
  return { weight, head, halfWidth: 0.42 * head };
}

/** The point a bend of `bend` × length lifts off the middle of the line, to the line's left. */
export function bendPoint(from: Point, to: Point, bend: number): Point {
  const dx = to.x - from.x;
  const dy = to.y - from.y;
  return { x: (from.x + to.x) / 2 + dy * bend, y: (from.y + to.y) / 2 - dx * bend };
}

/** A quadratic curve through the bend point, as `segments` straight pieces. */
export function curvePoints(from: Point, to: Point, bend: number, segments = 20): Point[] {
  const through = bendPoint(from, to, bend);
  const control = { x: 2 * through.x - (from.x + to.x) / 2, y: 2 * through.y - (from.y + to.y) / 2 };
  return Array.from({ length: segments + 1 }, (_, i) => {
    const t = i / segments;
    const u = 1 - t;
    return {
      x: u * u * from.x + 2 * u * t * control.x + t * t * to.x,
      y: u * u * from.y + 2 * u * t * control.y + t * t * to.y,
    };
  });
}

/** A hand-drawn line: 14 pieces along the curve, each inner point moved by a generator seeded by the mark. */
export function jitteredPoints(from: Point, to: Point, bend: number, seed: string, amount: number): Point[] {
  const random = seededRandom(hashSeed(seed));
  return curvePoints(from, to, bend, 14).map((p, i, all) =>
    i === 0 || i === all.length - 1 ? p : { x: p.x + (random() - 0.5) * amount, y: p.y + (random() - 0.5) * amount },
  );
}

/** A right-angled path along the longer axis first. */
export function elbowPoints(from: Point, to: Point): Point[] {
  const horizontalFirst = Math.abs(to.x - from.x) >= Math.abs(to.y - from.y);
  const corner = horizontalFirst ? { x: to.x, y: from.y } : { x: from.x, y: to.y };
  return [from, corner, to];
}

/** The path's points for a style (before the line is cut back for its head). */
export function arrowPath(
  variant: string,
  from: Point,
  to: Point,
  bend: number,
  seed: string,
  weight: number,
): Point[] {
  if (variant === "elbow" || variant === "bent") return elbowPoints(from, to);
  if (variant === "hand" || variant === "sketch")
    return jitteredPoints(from, to, bend, `${seed}:${variant}`, weight * 1.6);
  if (bend !== 0) return curvePoints(from, to, bend);
  return [from, to];
}
