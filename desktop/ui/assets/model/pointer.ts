// The pointer the editor draws from the recording's pointer telemetry: where it is at a time, how visible
// it is when idle hiding is on, and the click ripples around it.
import type { ClickIndicators, CursorAppearance, Ms } from "./document";

export interface PathPoint {
  t: Ms;
  x: number;
  y: number;
}

export interface TelemetryEvent {
  kind: string;
  t: number;
  x: number;
  y: number;
  /** The click was a pointer hint an assistant gave, not the person's own. */
  hint?: true;
}

/** The pointer path: move and click events with finite values, mapped to frame pixels, in time order. */
export function pointerPath(
  events: readonly TelemetryEvent[],
  toFrame: (e: TelemetryEvent) => { x: number; y: number },
): PathPoint[] {
  return events
    .filter((e) => (e.kind === "move" || e.kind === "click") && [e.t, e.x, e.y].every(Number.isFinite))
    .map((e) => ({ t: e.t, ...toFrame(e) }))
    .sort((a, b) => a.t - b.t);
}

/** The pointer travels to each point during at most this long before it. */
export const POINTER_GLIDE_MS = 100;
/** After the idle delay, the pointer fades out over this long. */
export const POINTER_IDLE_FADE_MS = 250;

/**
 * Looks up the pointer along a path. It remembers where the last look-up landed, so the calls a playing
 * video makes, each a little later than the one before, cost almost nothing.
 */
export class PointerTrack {
  private index = 0;

  constructor(readonly path: readonly PathPoint[]) {}

  /** Index of the last point at or before t (the path holds at least two points, t inside it). */
  private seek(t: Ms): number {
    const path = this.path;
    let i = Math.min(this.index, path.length - 1);
    if (path[i].t > t) {
      let lo = 0;
      let hi = i;
      while (lo < hi) {
        const mid = (lo + hi + 1) >> 1;
        if (path[mid].t <= t) lo = mid;
        else hi = mid - 1;
      }
      i = lo;
    } else {
      while (i + 1 < path.length && path[i + 1].t <= t) i++;
    }
    this.index = i;
    return i;
  }

  /** Where the pointer is at t; null without any point. */
  positionAt(t: Ms): { x: number; y: number } | null {
    const path = this.path;
    if (path.length === 0) return null;
    const first = path[0];
    const last = path[path.length - 1];
    if (path.length === 1 || t <= first.t) return { x: first.x, y: first.y };
    if (t >= last.t) return { x: last.x, y: last.y };
    const i = this.seek(t);
    const a = path[i];
    const b = path[i + 1];
    if (b.t <= a.t) return { x: a.x, y: a.y };
    const from = Math.max(a.t, b.t - POINTER_GLIDE_MS);
    if (t <= from) return { x: a.x, y: a.y };
    const u = (t - from) / (b.t - from);
    return { x: a.x + (b.x - a.x) * u, y: a.y + (b.y - a.y) * u };
  }

  /** How visible the pointer is at t with idle hiding on: fully while it moves, fading after the delay. */
  idleOpacityAt(t: Ms, idleDelayMs: Ms): number {
    const path = this.path;
    if (path.length === 0 || t < path[0].t) return 1;
    const i = t >= path[path.length - 1].t ? path.length - 1 : this.seek(t);
    const a = path[i];
    const b = path[i + 1];
    if (b !== undefined && (b.x !== a.x || b.y !== a.y) && b.t - t < POINTER_GLIDE_MS) return 1;
    return Math.min(1, Math.max(0, 1 - (t - a.t - idleDelayMs) / POINTER_IDLE_FADE_MS));
  }
}

export interface Ripple {
  x: number;
  y: number;
  radius: number;
  lineWidth: number;
  opacity: number;
}

/** The ripples around clicks at t in a w × h picture: rings that grow fast, then thin and fade. */
export function ripplesAt(
  clicks: readonly PathPoint[],
  t: Ms,
  style: Pick<ClickIndicators, "enabled" | "size" | "durationMs">,
  w: number,
  h: number,
): Ripple[] {
  if (!style.enabled) return [];
  const span = Math.max(1, style.durationMs);
  const side = Math.min(w, h) * style.size;
  const out: Ripple[] = [];
  for (const click of clicks) {
    const age = t - click.t;
    if (age < 0 || age > span) continue;
    const r = age / span;
    out.push({
      x: click.x,
      y: click.y,
      radius: Math.max(1, side * (1 - (1 - r) ** 3)),
      lineWidth: Math.max(1, side * 0.12 * (1 - 0.6 * r)),
      opacity: Math.min(1, Math.max(0, 1 - r)),
    });
  }
  return out;
}

export interface Viewport {
  t: number;
  innerWidth: number;
  innerHeight: number;
}

/**
 * A telemetry point in a W × H frame for a take of the whole recorded area: scaled from the viewport in
 * force at its time (the last at or before it, else the first); the frame centre without a usable one.
 * Clicks are kept inside the frame; the pointer path is not.
 */
export function framePoint(
  viewports: readonly Viewport[],
  e: { t: number; x: number; y: number },
  W: number,
  H: number,
  keepInside: boolean,
): { x: number; y: number } {
  let vp = viewports[0];
  for (const v of viewports) if (v.t <= e.t) vp = v;
  if (vp === undefined || !(vp.innerWidth > 0 && vp.innerHeight > 0)) return { x: W / 2, y: H / 2 };
  const x = (e.x * W) / vp.innerWidth;
  const y = (e.y * H) / vp.innerHeight;
  if (!keepInside) return { x, y };
  return { x: Math.min(W, Math.max(0, x)), y: Math.min(H, Math.max(0, y)) };
}

/** The colour's luminance (299 r + 587 g + 114 b) / 1000, or null when it is not a 3- or 6-digit hex colour. */
export function colourLuminance(colour: string): number | null {
  const m = /^#([0-9a-f]{3}|[0-9a-f]{6})$/i.exec(colour.trim());
  if (m === null) return null;
  const hex = m[1].length === 3 ? Array.from(m[1], (d) => d + d).join("") : m[1];
  const [r, g, b] = [0, 2, 4].map((i) => parseInt(hex.slice(i, i + 2), 16));
  return (299 * r + 587 * g + 114 * b) / 1000;
}

/** Light colours get a dark outline and shadow, dark ones a light one; an unreadable colour counts as light. */
export const isLightColour = (colour: string) => {
  const lum = colourLuminance(colour);
  return lum === null || lum > 140;
};

/** The drawn pointer's size in pixels: a fraction of the picture's shorter side, at least 4. */
export const pointerPixels = (w: number, h: number, size: number) => Math.max(4, Math.min(w, h) * size);

/** Over a picture that already holds the pointer, only the ring around it can be drawn. */
export const shownAppearance = (appearance: CursorAppearance, cursorEmbedded: boolean | undefined): CursorAppearance =>
  cursorEmbedded === false ? appearance : "highlight";
