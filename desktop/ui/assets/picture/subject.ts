// The subject's outline: the cut-out's silhouette in the outline colour, stamped round it in every
// direction at the outline's radius and again at half of it (so thin parts stay filled), with the
// cut-out drawn on top. Made at the cut-out's size, so it is placed and cropped as the picture is, and
// kept per cut-out by colour and radius.
import type { Picture } from "./backdrop";
import { context2d, scratchCanvas, type Scratch } from "./surface";
import { colourOr, finite, isObject } from "./values";

export interface OutlineLook {
  on: boolean;
  color: string;
  width: number;
}

/** The outline a document asks for, or null when it is off or unreadable. */
export function outlineOf(value: unknown): OutlineLook | null {
  if (!isObject(value) || value.on !== true) return null;
  const color = colourOr(value.color, "#ffffff");
  const width = finite(value.width) ? Math.min(60, Math.max(1, value.width)) : 8;
  return { on: true, color, width };
}

/** The stamping radius in the cut-out's pixels: the width in canvas pixels, at most 60. */
export const outlineRadius = (width: number, picturePerCanvas: number) => Math.min(60, width) * picturePerCanvas;

/** How many directions the silhouette is stamped in: enough that the edge shows no scallops. */
export const outlineDirections = (radius: number) => Math.min(96, Math.max(12, Math.ceil(Math.PI * radius)));

/**
 * Where each stamp goes: at the radius and at half of it, in evenly turned directions, each on whole
 * pixels (a stamp between pixels is resampled, and its colour comes out a shade off).
 */
export function stampOffsets(radius: number): { x: number; y: number }[] {
  const n = outlineDirections(radius);
  const offsets: { x: number; y: number }[] = [];
  for (const r of [radius, radius / 2])
    for (let i = 0; i < n; i++) {
      const turn = (2 * Math.PI * i) / n;
      offsets.push({ x: Math.round(r * Math.cos(turn)) || 0, y: Math.round(r * Math.sin(turn)) || 0 });
    }
  return offsets;
}

const made = new WeakMap<object, Map<string, Scratch>>();
/** Outlines kept per cut-out; the oldest goes past this. */
const KEPT_PER_CUTOUT = 4;

/** The cut-out with its outline, at the cut-out's size; made once per colour and radius. */
export function outlinedSubject(cutOut: Picture, outline: OutlineLook, picturePerCanvas: number): Picture {
  const radius = outlineRadius(outline.width, picturePerCanvas);
  const key = `${outline.color}|${radius}`;
  let kept = made.get(cutOut);
  const found = kept?.get(key);
  if (found) return found;
  const { width, height } = cutOut;
  const canvas = scratchCanvas(width, height);
  const ctx = context2d(canvas);
  // The stamps' shapes first, then the colour over all of them at once: stamping coloured copies one
  // over another rounds a full pixel's colour a shade off where their soft edges meet.
  for (const { x, y } of stampOffsets(radius)) ctx.drawImage(cutOut, x, y);
  ctx.globalCompositeOperation = "source-in";
  ctx.fillStyle = outline.color;
  ctx.fillRect(0, 0, width, height);
  ctx.globalCompositeOperation = "source-over";
  ctx.drawImage(cutOut, 0, 0);
  if (!kept) made.set(cutOut, (kept = new Map<string, Scratch>()));
  if (kept.size >= KEPT_PER_CUTOUT) kept.delete(kept.keys().next().value as string);
  kept.set(key, canvas);
  return canvas;
}
