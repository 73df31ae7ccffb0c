// Zooms placed on the recording's clicks, and the view a set of zooms gives at a time: the scale and the
// point of the picture it centres on, and the part of the picture that fills the frame.
import { clipEnd, clipSpeed, type Clip, type Ms, type Rect, type Zoom } from "../../model/document";

/** A click in frame pixels, at recording time. */
export interface ClickPoint {
  t: Ms;
  x: number;
  y: number;
}

/** Clicks further apart than this in time start a new group. */
export const CLICK_GROUP_GAP_MS = 1200;
/** Clicks further apart than this (a fraction of the frame) start a new group; zooms this close merge. */
export const CLICK_GROUP_DISTANCE = 0.14;
export const CLICK_ZOOM_MIN_SCALE = 1.6;
export const CLICK_ZOOM_MAX_SCALE = 2.2;

const clamp = (v: number, lo: number, hi: number) => Math.min(hi, Math.max(lo, v));

/** Keeps a zoom's centre far enough from the edges that the zoomed area stays inside the picture. */
export function clampZoomCentre(c: number, scale: number): number {
  const half = 1 / (2 * Math.max(1, scale));
  return clamp(c, half, 1 - half);
}

/** Groups the clicks, one zoom per group, then merges zooms that overlap in time and place. */
export function zoomsFromClicks(clicks: readonly ClickPoint[], width: number, height: number, lengthMs?: Ms): Zoom[] {
  if (!(width > 0 && height > 0)) return [];
  const sorted = clicks
    .filter((c) => Number.isFinite(c.t) && Number.isFinite(c.x) && Number.isFinite(c.y))
    .slice()
    .sort((a, b) => a.t - b.t);
  const groups: ClickPoint[][] = [];
  for (const click of sorted) {
    const group = groups[groups.length - 1];
    const last = group?.[group.length - 1];
    const near =
      last !== undefined &&
      click.t - last.t <= CLICK_GROUP_GAP_MS &&
      Math.hypot((click.x - last.x) / width, (click.y - last.y) / height) <= CLICK_GROUP_DISTANCE;
    if (near) group.push(click);
    else groups.push([click]);
  }
  const zooms = groups.map((group) => zoomForGroup(group, width, height, lengthMs));
  return mergeZooms(zooms);
}

function zoomForGroup(group: readonly ClickPoint[], width: number, height: number, lengthMs?: Ms): Zoom {
  const xs = group.map((c) => c.x);
  const ys = group.map((c) => c.y);
  const mx = xs.reduce((a, b) => a + b, 0) / group.length;
  const my = ys.reduce((a, b) => a + b, 0) / group.length;
  const sx = (Math.max(...xs) - Math.min(...xs)) / width;
  const sy = (Math.max(...ys) - Math.min(...ys)) / height;
  const scale = clamp(CLICK_ZOOM_MAX_SCALE - 1.2 * Math.max(sx, sy), CLICK_ZOOM_MIN_SCALE, CLICK_ZOOM_MAX_SCALE);
  const first = group[0].t;
  const last = group[group.length - 1].t;
  const startMs = Math.max(0, first - 1000);
  const holdMs = startMs + 750;
  const releaseMs = Math.max(holdMs, last + 2000);
  const open = releaseMs + 850;
  const endMs = lengthMs !== undefined && Number.isFinite(lengthMs) ? Math.min(lengthMs, open) : open;
  return {
    id: `zoom-${Math.round(first)}`,
    startMs,
    holdMs,
    releaseMs,
    endMs,
    scale,
    cx: clampZoomCentre(mx / width, scale),
    cy: clampZoomCentre(my / height, scale),
  };
}

/** Zooms in start order: close overlapping ones become one, others hand over where the next begins. */
export function mergeZooms(zooms: readonly Zoom[]): Zoom[] {
  const out: Zoom[] = [];
  for (const zoom of zooms.slice().sort((a, b) => a.startMs - b.startMs)) {
    const prev = out[out.length - 1];
    if (prev === undefined || zoom.startMs >= prev.endMs) {
      out.push({ ...zoom });
      continue;
    }
    if (Math.hypot(zoom.cx - prev.cx, zoom.cy - prev.cy) <= CLICK_GROUP_DISTANCE) {
      prev.releaseMs = Math.max(prev.releaseMs, zoom.releaseMs);
      prev.endMs = Math.max(prev.endMs, zoom.endMs);
      prev.cx = zoom.cx;
      prev.cy = zoom.cy;
      continue;
    }
    prev.endMs = Math.max(prev.holdMs, zoom.startMs);
    prev.releaseMs = clamp(prev.releaseMs, prev.holdMs, prev.endMs);
    out.push({ ...zoom });
  }
  return out;
}

/** How far a zoom is in at t, 0..1: a quintic ease-out in, the smootherstep out. */
export function zoomProgress(zoom: Zoom, t: Ms): number {
  if (t < zoom.startMs || t > zoom.endMs) return 0;
  if (t < zoom.holdMs) {
    const u = (t - zoom.startMs) / (zoom.holdMs - zoom.startMs);
    return 1 - (1 - u) ** 5;
  }
  if (t <= zoom.releaseMs) return 1;
  if (zoom.endMs <= zoom.releaseMs) return 0;
  const u = (t - zoom.releaseMs) / (zoom.endMs - zoom.releaseMs);
  return 1 - (6 * u ** 5 - 15 * u ** 4 + 10 * u ** 3);
}

export interface ZoomView {
  scale: number;
  originX: number;
  originY: number;
}

export const UNZOOMED: ZoomView = { scale: 1, originX: 0.5, originY: 0.5 };

/** The view at t: the active zoom furthest in wins (the earlier on a tie); none gives the whole picture. */
export function zoomViewAt(active: readonly Zoom[], t: Ms): ZoomView {
  let best: Zoom | null = null;
  let bestP = 0;
  for (const zoom of active) {
    const p = zoomProgress(zoom, t);
    if (p > bestP) {
      best = zoom;
      bestP = p;
    }
  }
  if (best === null) return { ...UNZOOMED };
  return {
    scale: 1 + (best.scale - 1) * bestP,
    originX: 0.5 + (best.cx - 0.5) * bestP,
    originY: 0.5 + (best.cy - 0.5) * bestP,
  };
}

/** The part of a w × h picture that a view shows, kept inside the picture. */
export function zoomSourceRect(view: ZoomView, w: number, h: number) {
  const scale = Math.max(1, view.scale);
  const width = w / scale;
  const height = h / scale;
  return {
    x: clamp(view.originX * w - width / 2, 0, w - width),
    y: clamp(view.originY * h - height / 2, 0, h - height),
    width,
    height,
  };
}

/** The same view as a transform: scale, then a translation in percent of the picture in each axis. */
export function zoomTransform(view: ZoomView) {
  return {
    scale: view.scale,
    translateXPercent: (1 / (2 * view.scale) - view.originX) * 100,
    translateYPercent: (1 / (2 * view.scale) - view.originY) * 100,
  };
}

/**
 * Zooms made in recording time and frame pixels, moved onto the editor's timeline: the centre measured
 * inside the picture without its black bars, the times through the first clip of the recording (in start
 * order) whose source part holds the zoom's hold time, clamped into that clip. Zooms left empty, and zooms
 * starting before the previous kept one ends, are dropped.
 */
export function zoomsOntoTimeline(
  zooms: readonly Zoom[],
  recordingClips: readonly Clip[],
  frame: { width: number; height: number },
  content: Rect,
): Zoom[] {
  const clips = recordingClips.slice().sort((a, b) => a.startMs - b.startMs);
  const out: Zoom[] = [];
  for (const zoom of zooms) {
    const clip = clips.find((c) => c.offsetMs <= zoom.holdMs && zoom.holdMs < c.offsetMs + c.durationMs * clipSpeed(c));
    if (clip === undefined) continue;
    const speed = clipSpeed(clip);
    const place = (t: Ms) =>
      Math.min(clipEnd(clip), Math.max(clip.startMs, clip.startMs + (t - clip.offsetMs) / speed));
    const moved: Zoom = {
      ...zoom,
      startMs: place(zoom.startMs),
      holdMs: place(zoom.holdMs),
      releaseMs: place(zoom.releaseMs),
      endMs: place(zoom.endMs),
      cx: clampZoomCentre((zoom.cx * frame.width - content.x) / content.width, zoom.scale),
      cy: clampZoomCentre((zoom.cy * frame.height - content.y) / content.height, zoom.scale),
    };
    if (moved.endMs <= moved.startMs) continue;
    const prev = out[out.length - 1];
    if (prev !== undefined && moved.startMs < prev.endMs) continue;
    out.push(moved);
  }
  return out;
}

/**
 * The zoomed area of a zoom drawn over the place its picture fills: the place's half sizes divided by
 * the scale, centred on the zoom's centre kept inside (the middle when the area covers the whole place).
 */
export function zoomAreaRect(zoom: Pick<Zoom, "cx" | "cy" | "scale">, place: Rect): Rect {
  const scale = Math.max(1, zoom.scale);
  const width = place.width / scale;
  const height = place.height / scale;
  return {
    x: place.x + clampZoomCentre(zoom.cx, scale) * place.width - width / 2,
    y: place.y + clampZoomCentre(zoom.cy, scale) * place.height - height / 2,
    width,
    height,
  };
}

/**
 * The centre of a zoom whose area was dragged by (dx, dy), in the place's units, from where it was
 * drawn at the press; kept inside, so dragging past an edge leaves the area against it.
 */
export function draggedZoomCentre(
  from: Pick<Zoom, "cx" | "cy" | "scale">,
  dx: number,
  dy: number,
  place: Pick<Rect, "width" | "height">,
): { cx: number; cy: number } {
  const scale = Math.max(1, from.scale);
  const cx = clampZoomCentre(from.cx, scale);
  const cy = clampZoomCentre(from.cy, scale);
  if (!(place.width > 0 && place.height > 0)) return { cx, cy };
  return {
    cx: clampZoomCentre(cx + dx / place.width, scale),
    cy: clampZoomCentre(cy + dy / place.height, scale),
  };
}

/** A zoom block's title on the timeline: the scale to one decimal ("Zoom 2.2×"), short enough to read. */
export const zoomBlockTitle = (scale: number) => `Zoom ${Math.round(scale * 10) / 10}×`;
