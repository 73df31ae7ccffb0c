// Small pictures inside the timeline's clips. Each source is sampled at evenly spaced times (at most 60
// pictures, at least half a second apart), taken coarse to fine so a whole clip shows something early;
// a clip is tiled with pictures, each tile showing the sample nearest the source time under its middle,
// or the nearest one made so far.
import { clipSpeed, type Clip, type Ms } from "../../model/document";

export const THUMB_MAX_SAMPLES = 60;
export const THUMB_MIN_STEP_MS = 500;
/** Pixel height pictures are drawn at (the lane shows them at its own height). */
export const THUMB_HEIGHT_PX = 72;
export const THUMB_MIN_TILE_PX = 24;
/** How long a sample seek may take before the frame there is taken all the same. */
export const THUMB_SEEK_LIMIT_MS = 1500;

export interface Sampling {
  stepMs: Ms;
  count: number;
}

/** The sample times of a source of that length: `count` pictures `stepMs` apart from 0. */
export function sampling(sourceDurationMs: Ms): Sampling {
  if (!(sourceDurationMs > 0)) return { stepMs: THUMB_MIN_STEP_MS, count: 0 };
  const stepMs = Math.max(THUMB_MIN_STEP_MS, sourceDurationMs / THUMB_MAX_SAMPLES);
  return { stepMs, count: Math.min(THUMB_MAX_SAMPLES, Math.floor(sourceDurationMs / stepMs) + 1) };
}

/** The sample nearest a source time. */
export const sampleIndex = (s: Sampling, sourceMs: Ms) =>
  Math.min(s.count - 1, Math.max(0, Math.round(sourceMs / s.stepMs)));

/**
 * The order samples are made in: the first and the last, then the middle, then the middles of the
 * halves, and so on, so that every part of a source soon has a picture near it. Each index once.
 */
export function fillOrder(count: number): number[] {
  if (count <= 0) return [];
  const order: number[] = [0];
  const seen = new Set(order);
  const add = (i: number) => {
    if (!seen.has(i)) {
      seen.add(i);
      order.push(i);
    }
  };
  add(count - 1);
  let spans: [number, number][] = [[0, count - 1]];
  while (spans.length > 0) {
    const next: [number, number][] = [];
    for (const [a, b] of spans) {
      if (b - a < 2) continue;
      const mid = Math.floor((a + b) / 2);
      add(mid);
      next.push([a, mid], [mid, b]);
    }
    spans = next;
  }
  return order;
}

/** The made sample nearest a wanted one (the earlier of two equally near), or null when none is made. */
export function nearestMade(wanted: number, made: ReadonlyArray<unknown>): number | null {
  for (let d = 0; d < made.length; d++) {
    if (made[wanted - d] != null) return wanted - d;
    if (made[wanted + d] != null) return wanted + d;
  }
  return null;
}

/** The width of one tile: the lane's picture height at the source's shape, never narrower than 24. */
export function tileWidth(heightPx: number, sourceWidth: number, sourceHeight: number): number {
  const aspect = sourceWidth > 0 && sourceHeight > 0 ? sourceWidth / sourceHeight : 16 / 9;
  return Math.max(THUMB_MIN_TILE_PX, Math.round(heightPx * aspect));
}

export interface Tile {
  /** Pixels from the clip's left edge. */
  leftPx: number;
  /** Source time under the tile's middle (the clip's end when the tile runs past it). */
  sourceMs: Ms;
}

/** The tiles of a clip drawn `pxPerMs` wide: one every `tilePx` from its left edge until its right. */
export function clipTiles(
  clip: Pick<Clip, "startMs" | "offsetMs" | "durationMs" | "speed">,
  pxPerMs: number,
  tilePx: number,
): Tile[] {
  if (!(pxPerMs > 0) || !(tilePx > 0)) return [];
  const widthPx = clip.durationMs * pxPerMs;
  const tiles: Tile[] = [];
  const speed = clipSpeed(clip);
  for (let leftPx = 0; leftPx < widthPx && tiles.length < 400; leftPx += tilePx) {
    const middleMs = Math.min(clip.durationMs, (leftPx + tilePx / 2) / pxPerMs);
    tiles.push({ leftPx, sourceMs: clip.offsetMs + middleMs * speed });
  }
  return tiles;
}
