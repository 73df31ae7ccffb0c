// Timeline maths: cut points and moving the playhead, snapping while dragging, the ruler's steps and
// labels, how the visible length grows while dragging past the right edge, and the kept timeline height.
import type { Action, Edge } from "./actions";
import { allClips, clipEnd, findClip, timelineEnd, type Ms, type VideoDocument } from "../../model/document";

export const CUT_NEAR_MS = 50;
export const SNAP_PX = 8;
export const RULER_LABEL_PX = 110;
export const MINOR_TICKS = 4;
export const RULER_STEPS = [
  100, 200, 500, 1000, 2000, 5000, 10_000, 15_000, 30_000, 60_000, 120_000, 300_000, 600_000, 900_000, 1_800_000,
  3_600_000,
] as const;
export const TIMELINE_HEIGHT = { min: 120, max: 620, fallback: 260, keyStep: 24 } as const;
export const timelineHeightKey = (recordingId: string) => `vestrolux_timeline_height_${recordingId}`;
/** How far the timeline zooms in: from the whole view to 64 times it, a step and a half at a time. */
export const TIMELINE_ZOOM = { min: 1, max: 64, step: 1.5 } as const;
export const ZOOM_IN_TIMELINE = "Timeline zoom in";
export const ZOOM_OUT_TIMELINE = "Timeline zoom out";

/** The zoom one step in (1) or out (-1), kept inside its range. */
export function stepTimelineZoom(zoom: number, direction: 1 | -1): number {
  const next = direction > 0 ? zoom * TIMELINE_ZOOM.step : zoom / TIMELINE_ZOOM.step;
  return Math.min(TIMELINE_ZOOM.max, Math.max(TIMELINE_ZOOM.min, next));
}

/**
 * Where the timeline scrolls so the playhead stays where it was on screen after a zoom; at the
 * start when it would scroll before it.
 */
export const scrollKeepingPlayhead = (scrollLeft: number, playheadPx: number, before: number, after: number) =>
  Math.max(0, scrollLeft + playheadPx * (after / before - 1));

export const EDGE_GROW = { zonePx: 16, fullPx: 120, perSecond: 1.5, maxDtMs: 50 } as const;

/** 0, the timeline end and every clip's start and end, without duplicates, ascending. */
export function cutPoints(doc: Pick<VideoDocument, "lanes" | "durationMs">): Ms[] {
  const points = new Set<Ms>([0, timelineEnd(doc)]);
  for (const { clip } of allClips(doc.lanes)) {
    points.add(clip.startMs);
    points.add(clipEnd(clip));
  }
  return [...points].sort((a, b) => a - b);
}

export function previousCut(doc: Pick<VideoDocument, "lanes" | "durationMs">, playhead: Ms): Ms {
  const before = cutPoints(doc).filter((p) => p < playhead - CUT_NEAR_MS);
  return before.length > 0 ? before[before.length - 1] : 0;
}

export function nextCut(doc: Pick<VideoDocument, "lanes" | "durationMs">, playhead: Ms): Ms {
  return cutPoints(doc).find((p) => p > playhead + CUT_NEAR_MS) ?? timelineEnd(doc);
}

export type PlayheadKey = "ArrowLeft" | "ArrowRight" | "ArrowUp" | "ArrowDown" | "Home" | "End";

/**
 * The playhead after a navigation key: arrows 1 s (5 s with Shift, to the previous or next cut with
 * Ctrl); Home or Ctrl+Up to 0, End or Ctrl+Down to the end. Null for keys that do not move it.
 */
export function movePlayhead(
  doc: Pick<VideoDocument, "lanes" | "durationMs">,
  playhead: Ms,
  key: string,
  mods: { shift?: boolean; ctrl?: boolean } = {},
): Ms | null {
  const end = timelineEnd(doc);
  const keep = (t: Ms) => Math.min(end, Math.max(0, t));
  const step = mods.shift ? 5000 : 1000;
  switch (key) {
    case "ArrowLeft":
      return keep(mods.ctrl ? previousCut(doc, playhead) : playhead - step);
    case "ArrowRight":
      return keep(mods.ctrl ? nextCut(doc, playhead) : playhead + step);
    case "Home":
      return 0;
    case "End":
      return end;
    case "ArrowUp":
      return mods.ctrl ? 0 : null;
    case "ArrowDown":
      return mods.ctrl ? end : null;
    default:
      return null;
  }
}

// ---- snapping ----

export interface SnapItem {
  id: string;
  startMs: Ms;
  endMs: Ms;
}

/** Every time a dragged edge may snap to, leaving out the items being dragged. */
export function snapTargets(
  doc: Pick<
    VideoDocument,
    | "lanes"
    | "durationMs"
    | "trimStartMs"
    | "trimEndMs"
    | "overlays"
    | "annotations"
    | "zooms"
    | "shades"
    | "audioClips"
  >,
  playhead: Ms,
  draggedIds: ReadonlySet<string> = new Set(),
): Ms[] {
  const targets: Ms[] = [playhead, 0, timelineEnd(doc), doc.trimStartMs, doc.trimEndMs];
  const add = (id: string, start: Ms, end: Ms) => {
    if (!draggedIds.has(id)) targets.push(start, end);
  };
  for (const { clip } of allClips(doc.lanes)) add(clip.id, clip.startMs, clipEnd(clip));
  for (const o of doc.overlays) add(o.id, o.startMs, o.endMs);
  for (const m of doc.annotations) add(m.id, m.startMs as number, m.endMs as number);
  for (const z of doc.zooms) add(z.id, z.startMs, z.endMs);
  for (const s of doc.shades) add(s.id, s.startMs, s.endMs);
  for (const a of doc.audioClips) add(a.id, a.startMs, a.startMs + a.durationMs);
  return targets;
}

export interface Snap {
  /** How far to shift the drag (0 when nothing is near). */
  deltaMs: Ms;
  /** The time the guide line shows, or null when nothing snapped. */
  guideMs: Ms | null;
}

/**
 * Snaps the dragged times (start, end or both) to the nearest target within 8 pixels. Off while Alt is
 * held or before the drag has moved 8 pixels. The first target found wins a tie.
 */
export function snap(
  dragged: readonly Ms[],
  targets: readonly Ms[],
  pxPerMs: number,
  state: { alt: boolean; movedPx: number },
): Snap {
  if (state.alt || Math.abs(state.movedPx) < SNAP_PX || !(pxPerMs > 0)) return { deltaMs: 0, guideMs: null };
  const reach = SNAP_PX / pxPerMs;
  let best: { distance: number; deltaMs: Ms; guideMs: Ms } | null = null;
  for (const time of dragged) {
    for (const target of targets) {
      const distance = Math.abs(target - time);
      if (distance <= reach && (best === null || distance < best.distance)) {
        best = { distance, deltaMs: target - time, guideMs: target };
      }
    }
  }
  return best ? { deltaMs: best.deltaMs, guideMs: best.guideMs } : { deltaMs: 0, guideMs: null };
}

// ---- dragging items along the timeline ----

/** What can be dragged along the timeline: clips, and the items of the five rows under the lanes. */
export type DragKind = "clip" | "zoom" | "text" | "mark" | "shade" | "sound";
export type DragMode = "move" | Edge;

type Spanned = Pick<VideoDocument, "lanes" | "zooms" | "overlays" | "annotations" | "shades" | "audioClips">;

/** Where an item is on the timeline now, or null when it is gone. */
export function itemSpan(doc: Spanned, kind: DragKind, id: string): { startMs: Ms; endMs: Ms } | null {
  const span = (item: { startMs: Ms; endMs: Ms } | undefined) =>
    item ? { startMs: item.startMs, endMs: item.endMs } : null;
  switch (kind) {
    case "clip": {
      const found = findClip(doc.lanes, id);
      return found ? { startMs: found.clip.startMs, endMs: clipEnd(found.clip) } : null;
    }
    case "zoom":
      return span(doc.zooms.find((z) => z.id === id));
    case "text":
      return span(doc.overlays.find((o) => o.id === id));
    case "shade":
      return span(doc.shades.find((s) => s.id === id));
    case "mark": {
      const mark = doc.annotations.find((m) => m.id === id);
      return mark ? { startMs: Number(mark.startMs) || 0, endMs: Number(mark.endMs) || 0 } : null;
    }
    case "sound": {
      const sound = doc.audioClips.find((a) => a.id === id);
      return sound ? { startMs: sound.startMs, endMs: sound.startMs + sound.durationMs } : null;
    }
  }
}

/** The action that selects an item. */
export function selectItem(kind: DragKind, id: string): Action {
  switch (kind) {
    case "clip":
      return { type: "SELECT_CLIP", clipId: id };
    case "zoom":
      return { type: "SELECT_ZOOM", id };
    case "text":
      return { type: "SELECT_OVERLAY", id };
    case "mark":
      return { type: "SELECT_ANNOTATION", id };
    case "shade":
      return { type: "SELECT_SHADE", id };
    case "sound":
      return { type: "SELECT_AUDIO", id };
  }
}

/**
 * What letting go of a drag adds: a clip moved onto another lane goes to it, a clip moved anywhere else
 * has its move committed (what it overlapped is settled then); edges and other items need nothing more.
 * `laneUnder` is the lane under the pointer as it was let go, null over anything else.
 */
export function releaseActions(
  doc: Pick<VideoDocument, "lanes">,
  drag: { kind: DragKind; id: string; mode: DragMode; moved: boolean },
  laneUnder: string | null,
): Action[] {
  if (!drag.moved || drag.kind !== "clip" || drag.mode !== "move") return [];
  const from = findClip(doc.lanes, drag.id);
  if (from && laneUnder !== null && doc.lanes[from.laneIndex].id !== laneUnder)
    return [{ type: "MOVE_CLIP_TO_LANE", clipId: drag.id, laneId: laneUnder }];
  return [{ type: "COMMIT_CLIP_MOVE", clipId: drag.id }];
}

/**
 * The action of one step of a drag: a move asks for the item's start to be at `ms`, an edge drag for
 * that edge to be at `ms`. A move is sent as the distance from where the item is now, not from the last
 * step, so an item held back at 0 or at the timeline's end follows the pointer again as soon as the
 * pointer comes back. Null when there is nothing to do.
 */
export function dragStep(doc: Spanned, kind: DragKind, id: string, mode: DragMode, ms: Ms): Action | null {
  if (!Number.isFinite(ms)) return null;
  if (mode !== "move") {
    switch (kind) {
      case "clip":
        return { type: "TRIM_CLIP", clipId: id, edge: mode, ms };
      case "zoom":
        return { type: "RESIZE_ZOOM", id, edge: mode, ms };
      case "text":
        return { type: "RESIZE_OVERLAY", id, edge: mode, ms };
      case "mark":
        return { type: "RESIZE_ANNOTATION", id, edge: mode, ms };
      case "shade":
        return { type: "RESIZE_SHADE", id, edge: mode, ms };
      case "sound":
        return { type: "RESIZE_AUDIO", id, edge: mode, ms };
    }
  }
  const span = itemSpan(doc, kind, id);
  if (!span) return null;
  const deltaMs = ms - span.startMs;
  if (deltaMs === 0) return null;
  switch (kind) {
    case "clip":
      return { type: "MOVE_CLIP", clipId: id, deltaMs };
    case "zoom":
      return { type: "MOVE_ZOOM", id, deltaMs };
    case "text":
      return { type: "MOVE_OVERLAY", id, deltaMs };
    case "mark":
      return { type: "MOVE_ANNOTATION", id, deltaMs };
    case "shade":
      return { type: "MOVE_SHADE", id, deltaMs };
    case "sound":
      return { type: "MOVE_AUDIO", id, deltaMs };
  }
}

/**
 * The times a drag puts under the pointer: the start (and end) moved by the pointer's distance, shifted
 * onto the nearest snapping target unless Alt is held. `edgeMs` is the time the guide line follows.
 */
export function dragTimes(
  drag: { mode: DragMode; startMs: Ms; endMs: Ms },
  movedPx: number,
  pxPerMs: number,
  targets: readonly Ms[],
  alt: boolean,
): { deltaMs: Ms; guide: { ms: Ms; snapped: boolean } } {
  let deltaMs = pxPerMs > 0 ? movedPx / pxPerMs : 0;
  const times =
    drag.mode === "move"
      ? [drag.startMs + deltaMs, drag.endMs + deltaMs]
      : [(drag.mode === "start" ? drag.startMs : drag.endMs) + deltaMs];
  const snapped = snap(times, targets, pxPerMs, { alt, movedPx });
  deltaMs += snapped.deltaMs;
  const edgeMs = (drag.mode === "end" ? drag.endMs : drag.startMs) + deltaMs;
  return {
    deltaMs,
    guide: snapped.guideMs === null ? { ms: edgeMs, snapped: false } : { ms: snapped.guideMs, snapped: true },
  };
}

// ---- ruler ----

/** The smallest step that gives at most floor(width / 110) labels over the visible length. */
export function rulerStep(visibleMs: Ms, widthPx: number): Ms {
  const labels = Math.max(1, Math.floor(widthPx / RULER_LABEL_PX));
  return RULER_STEPS.find((step) => visibleMs / step <= labels) ?? RULER_STEPS[RULER_STEPS.length - 1];
}

/**
 * m:ss, h:mm:ss from an hour, shown at the project speed, with tenths when the step is under a second
 * as shown: at speed 4 a 2 s step reads half a second apart, and whole seconds would label two
 * neighbouring ticks alike.
 */
export function rulerLabel(ms: Ms, stepMs: Ms, projectSpeed = 1): string {
  const speed = projectSpeed > 0 ? projectSpeed : 1;
  const shown = Math.max(0, ms / speed);
  const tenths = stepMs / speed < 1000;
  const totalTenths = Math.round(shown / 100);
  const whole = tenths ? Math.floor(totalTenths / 10) : Math.round(shown / 1000);
  const h = Math.floor(whole / 3600);
  const m = Math.floor((whole % 3600) / 60);
  const s = whole % 60;
  const seconds = `${String(s).padStart(2, "0")}${tenths ? `.${totalTenths % 10}` : ""}`;
  return h > 0 ? `${h}:${String(m).padStart(2, "0")}:${seconds}` : `${m}:${seconds}`;
}

export interface Tick {
  ms: Ms;
  major: boolean;
  label?: string;
}

/** Major ticks with labels and four minor ticks between each, over 0..visible length. */
export function rulerTicks(visibleMs: Ms, widthPx: number, projectSpeed = 1): Tick[] {
  const step = rulerStep(visibleMs, widthPx);
  const minor = step / (MINOR_TICKS + 1);
  const ticks: Tick[] = [];
  for (let i = 0; i * minor <= visibleMs + 1e-6; i++) {
    const ms = i * minor;
    const major = i % (MINOR_TICKS + 1) === 0;
    ticks.push(major ? { ms, major, label: rulerLabel(ms, step, projectSpeed) } : { ms, major });
  }
  return ticks;
}

// ---- growing while dragging past the right edge ----

/**
 * The factor the visible length grows by in one frame while a drag is past the right edge: overshoot
 * (pixels past the point 16 pixels before the border) up to 120 pixels gives up to 1.5 times a second.
 */
export function edgeGrowth(overshootPx: number, dtMs: number): number {
  if (!(overshootPx > 0) || !(dtMs > 0)) return 1;
  const dt = Math.min(EDGE_GROW.maxDtMs, dtMs);
  return Math.exp(Math.log(EDGE_GROW.perSecond) * Math.min(1, overshootPx / EDGE_GROW.fullPx) * (dt / 1000));
}

/** The pixels a pointer is past the growing zone at the timeline's right border (0 when not past). */
export const edgeOvershoot = (pointerX: number, rightBorderX: number) =>
  Math.max(0, pointerX - (rightBorderX - EDGE_GROW.zonePx));

// ---- timeline height ----

export function timelineHeight(stored: unknown): number {
  return typeof stored === "number" && Number.isFinite(stored)
    ? Math.min(TIMELINE_HEIGHT.max, Math.max(TIMELINE_HEIGHT.min, stored))
    : TIMELINE_HEIGHT.fallback;
}

/** Up and Down on the resize handle: 24 pixels a press, kept in range. */
export const stepTimelineHeight = (height: number, key: "ArrowUp" | "ArrowDown") =>
  timelineHeight(height + (key === "ArrowUp" ? TIMELINE_HEIGHT.keyStep : -TIMELINE_HEIGHT.keyStep));
