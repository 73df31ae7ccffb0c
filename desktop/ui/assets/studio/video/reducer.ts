// The one reducer of the video edit document. Every action answers a new document, or the very same
// one when it changes nothing (an unknown id, a value already set). After every action the in and out
// points follow a change of the timeline's end (the trim rule).
import { readLook } from "../document/look";
import { MARK_KINDS, normaliseMark, normaliseMarks, VIDEO_MARK_MS, type Mark } from "../../model/marks";
import { clamp, finite, hexColour, isObject } from "../document/values";
import type { Action, ActionOf } from "./actions";
import {
  clipEnd,
  COLOR_SOURCE_ID,
  COLOR_SOURCE,
  defaultLane,
  findClip,
  MIN_CLIP_MS,
  NO_SELECTION,
  STAGE_DEFAULTS,
  recordingClipId,
  sourceLength,
  timelineEnd,
  trackLocked,
  type Clip,
  type Lane,
  type Ms,
  type Overlay,
  type Shade,
  type Source,
  type Sound,
  type Stage,
  type VideoDocument,
  type Zoom,
} from "../../model/document";
import { makeId } from "./ids";
import {
  newLane,
  overlaps,
  placeClip,
  rippleDelete,
  setClipSpeed,
  splitClip,
  splitSound,
  trimClip,
  withoutClip,
} from "./clips";
import {
  barsAreZero,
  BLACK_FILL,
  keepZoomCentreInside,
  MIN_SHADE_MS,
  NEW_SHADE,
  normaliseClip,
  normaliseOverlay,
  normaliseShades,
  normaliseSound,
  normaliseStage,
  normaliseZoom,
  placeWebcam,
  readBars,
  readCaptions,
  readClickIndicators,
  readInputSounds,
  readPointer,
  readSound,
  readZooms,
  shadeValues,
  sortByStart,
  voiceLevel,
} from "../../model/records";
import { resizeSound, syncSound } from "./sounds";

export const NEW_ZOOM_MS = 2000;
export const NEW_OVERLAY_MS = 3000;
export const NEW_COLOR_CLIP_MS = 3000;
export const NEW_SHADE_MS = 5000;
export const MIN_TRIM_MS = 200;
export const MIN_ZOOM_EDIT_MS = 400;
export const MIN_OVERLAY_EDIT_MS = 300;
export const MIN_MARK_EDIT_MS = 300;

/** Notes an action leaves for the editor to show (the speed refusal); cleared by the next action. */
export interface ReduceNotes {
  refused?: string;
}

type Doc = VideoDocument;

const select = (doc: Doc, fields: Partial<Doc>): Doc => ({ ...doc, ...NO_SELECTION, ...fields });

const replaceById = <T extends { id: string }>(list: readonly T[], id: string, item: T): T[] =>
  list.map((x) => (x.id === id ? item : x));

/** A span [start, end) shifted by a delta and kept inside 0..limit with its length. */
function shiftSpan(startMs: Ms, endMs: Ms, deltaMs: Ms, limit: Ms) {
  const length = endMs - startMs;
  const start = clamp(startMs + deltaMs, 0, Math.max(0, limit - length));
  return { startMs: start, endMs: start + length };
}

// ---- the trim rule ----

/** The in and out points after the timeline's end moved from `before` to the document's end. */
export function applyTrimRule(doc: Doc, before: Ms): Doc {
  const after = timelineEnd(doc);
  if (after === before || after <= 0) return doc;
  const trimEndMs = doc.trimEndMs >= before ? after : Math.min(doc.trimEndMs, after);
  const trimStartMs = Math.min(doc.trimStartMs, Math.max(0, trimEndMs - MIN_TRIM_MS));
  if (trimEndMs === doc.trimEndMs && trimStartMs === doc.trimStartMs) return doc;
  return { ...doc, trimStartMs, trimEndMs };
}

// ---- unchanged results come back as the same object ----

function sameValue(a: unknown, b: unknown): boolean {
  if (a === b) return true;
  if (typeof a !== "object" || typeof b !== "object" || a === null || b === null) return false;
  if (Array.isArray(a) !== Array.isArray(b)) return false;
  if (Array.isArray(a)) {
    const other = b as unknown[];
    return a.length === other.length && a.every((item, at) => sameValue(item, other[at]));
  }
  const ka = Object.keys(a).filter((k) => (a as Record<string, unknown>)[k] !== undefined);
  const kb = Object.keys(b).filter((k) => (b as Record<string, unknown>)[k] !== undefined);
  if (ka.length !== kb.length) return false;
  return ka.every((k) => sameValue((a as Record<string, unknown>)[k], (b as Record<string, unknown>)[k]));
}

/** The old document when the new one holds the same values, so callers can compare by reference. */
function keepSame(before: Doc, after: Doc): Doc {
  if (before === after) return before;
  const keys = new Set([...Object.keys(before), ...Object.keys(after)]) as Set<keyof Doc>;
  for (const key of keys) {
    if (!sameValue(before[key], after[key])) return after;
  }
  return before;
}

/** Reduces a document by one action, then applies the trim rule. */
export function reduce(doc: Doc, action: Action, notes?: ReduceNotes): Doc {
  // Batches come from the assistant: a step that is not an action changes nothing.
  if (!isObject(action)) return doc;
  if (action.type === "AGENT_STEPS") {
    let current = doc;
    for (const step of Array.isArray(action.steps) ? action.steps : []) current = reduce(current, step, notes);
    return current;
  }
  const before = timelineEnd(doc);
  const changed = apply(doc, action, notes);
  if (changed === doc) return doc;
  // A loaded document brings its own in and out points: measured against the empty document it
  // replaces, the rule would move a stored out point to the end on every opening.
  if (action.type === "LOAD") return keepSame(doc, changed);
  return keepSame(doc, applyTrimRule(changed, before));
}

// ---- the actions ----

function apply(doc: Doc, action: Action, notes?: ReduceNotes): Doc {
  switch (action.type) {
    case "LOAD":
      if (!isObject(action.state) || !Array.isArray(action.state.lanes)) return doc;
      return { ...action.state, hasWebcam: action.state.hasWebcam || doc.hasWebcam };
    case "SET_DURATION":
      return setDuration(doc, action);
    case "SET_TRIM_START": {
      if (!finite(action.ms)) return doc;
      return { ...doc, trimStartMs: clamp(action.ms, 0, Math.max(0, doc.trimEndMs - MIN_TRIM_MS)) };
    }
    case "SET_TRIM_END": {
      if (!finite(action.ms)) return doc;
      const end = timelineEnd(doc);
      return { ...doc, trimEndMs: Math.min(Math.max(action.ms, doc.trimStartMs + MIN_TRIM_MS), end) };
    }
    case "RESET_TRIM":
      return { ...doc, trimStartMs: 0, trimEndMs: timelineEnd(doc) };
    case "SET_ZOOMS":
      return {
        ...doc,
        zooms: readZooms(action.zooms),
        ...(typeof action.generated === "boolean" ? { zoomsGenerated: action.generated } : {}),
      };
    case "TOGGLE_ZOOM":
      return { ...doc, zoomEnabled: action.enabled === true };
    case "ADD_ZOOM":
      return addZoom(doc, action);
    case "UPDATE_ZOOM":
    case "MOVE_ZOOM":
    case "RESIZE_ZOOM":
    case "SET_ZOOM_EASING":
      return editZoom(doc, action);
    case "DELETE_ZOOM": {
      if (!doc.zooms.some((z) => z.id === action.id)) return doc;
      return {
        ...doc,
        zooms: doc.zooms.filter((z) => z.id !== action.id),
        selectedZoomId: doc.selectedZoomId === action.id ? null : doc.selectedZoomId,
        editingZoomId: doc.editingZoomId === action.id ? null : doc.editingZoomId,
      };
    }
    case "SELECT_ZOOM": {
      if (action.id === null) return { ...doc, selectedZoomId: null, editingZoomId: null };
      if (!doc.zooms.some((z) => z.id === action.id)) return doc;
      return select(doc, {
        selectedZoomId: action.id,
        editingZoomId: doc.editingZoomId === action.id ? action.id : null,
      });
    }
    case "EDIT_ZOOM_AREA": {
      if (action.id === null) return { ...doc, editingZoomId: null };
      if (!doc.zooms.some((z) => z.id === action.id)) return doc;
      return select(doc, { selectedZoomId: action.id, editingZoomId: action.id });
    }
    case "ADD_OVERLAY":
    case "ADD_IMAGE_OVERLAY":
      return addOverlay(doc, action);
    case "UPDATE_OVERLAY":
    case "MOVE_OVERLAY":
    case "RESIZE_OVERLAY":
      return editOverlay(doc, action);
    case "DELETE_OVERLAY": {
      if (!doc.overlays.some((o) => o.id === action.id)) return doc;
      return {
        ...doc,
        overlays: doc.overlays.filter((o) => o.id !== action.id),
        selectedOverlayId: doc.selectedOverlayId === action.id ? null : doc.selectedOverlayId,
      };
    }
    case "SELECT_OVERLAY":
      if (action.id === null) return { ...doc, selectedOverlayId: null };
      if (!doc.overlays.some((o) => o.id === action.id)) return doc;
      return select(doc, { selectedOverlayId: action.id });
    case "ADD_ANNOTATIONS":
    case "ADD_ANNOTATION":
    case "UPDATE_ANNOTATION":
    case "MOVE_ANNOTATION":
    case "RESIZE_ANNOTATION":
    case "DELETE_ANNOTATION":
    case "SELECT_ANNOTATION":
    case "DUPLICATE_ANNOTATION":
    case "ARRANGE_ANNOTATION":
      return editMarks(doc, action);
    case "SELECT_WATERMARK":
      return action.selected ? select(doc, { selectedWatermark: true }) : { ...doc, selectedWatermark: false };
    case "ADD_EVENT_AUDIO":
    case "ADD_AUDIO":
    case "VOICE_OVER_KEEP":
    case "UPDATE_AUDIO":
    case "SET_SOUND_SYNC":
    case "MOVE_AUDIO":
    case "RESIZE_AUDIO":
    case "DELETE_AUDIO":
    case "SELECT_AUDIO":
    case "SPLIT_AUDIO":
      return editSounds(doc, action);
    case "SET_RECORDING_VOLUME":
      return finite(action.volume) ? { ...doc, recordingVolume: clamp(action.volume, 0, 3) } : doc;
    case "SET_INPUT_SOUNDS":
      return { ...doc, inputSounds: readInputSounds(action.changes, doc.inputSounds) };
    case "SET_INPUT_SOUND_VOLUME":
      return finite(action.volume)
        ? { ...doc, inputSounds: { ...doc.inputSounds, volume: clamp(action.volume, 0, 1) } }
        : doc;
    case "SET_RECORDING_MUTED":
      return { ...doc, recordingMuted: action.muted === true };
    case "SET_CAPTIONS":
      return { ...doc, captions: readCaptions(action.changes, readCaptions(doc.captions)) };
    case "SET_CAPTION_COLOR": {
      const color = hexColour(action.color);
      if (!color || (action.key !== "highlightColor" && action.key !== "textColor")) return doc;
      return { ...doc, captions: { ...readCaptions(doc.captions), [action.key]: color } };
    }
    case "SET_VOICE_LEVEL":
      return { ...doc, voiceLevel: voiceLevel(action.gain) };
    case "SET_STAGE":
      return setStage(doc, action.changes);
    case "TOGGLE_TRACK_LOCK": {
      const known =
        ["zoom", "text", "shade", "marks", "audio"].includes(action.trackId) ||
        doc.lanes.some((l) => l.id === action.trackId);
      if (!known) return doc;
      return { ...doc, lockedTracks: { ...doc.lockedTracks, [action.trackId]: !trackLocked(doc, action.trackId) } };
    }
    case "UPDATE_STYLE": {
      if (!isObject(action.changes)) return doc;
      const style = readLook(action.changes, doc.style);
      const unselect = style.includeWatermark === false && doc.selectedWatermark;
      return { ...doc, style, ...(unselect ? { selectedWatermark: false } : {}) };
    }
    case "TOGGLE_STYLE":
      return { ...doc, styleEnabled: action.enabled === true };
    case "ADD_LANE":
      return { ...doc, lanes: [...doc.lanes, newLane(doc.lanes.length, action.id ?? makeId("lane"))] };
    case "MOVE_LANE":
    case "REORDER_LANE":
    case "REMOVE_LANE":
      return editLanes(doc, action);
    case "UPDATE_CURSOR":
      return { ...doc, cursor: readPointer(action.changes, doc.cursor) };
    case "UPDATE_CLICK_INDICATORS":
      return { ...doc, clickIndicators: readClickIndicators(action.changes, doc.clickIndicators) };
    case "ADD_SOURCE": {
      const source = readSource(action.source);
      return source ? { ...doc, sources: { ...doc.sources, [source.id]: source } } : doc;
    }
    case "ADD_CLIP":
    case "ADD_COLOR_CLIP":
    case "UPDATE_CLIP":
    case "MOVE_CLIP":
    case "COMMIT_CLIP_MOVE":
    case "MOVE_CLIP_TO_LANE":
    case "REMOVE_CLIP":
      return editClips(doc, action);
    case "TRIM_CLIP":
      return trimClip(doc, action.clipId, action.edge, action.ms);
    case "SPLIT_CLIP":
      return splitClip(doc, action.clipId, action.atMs, action.newId);
    case "SET_CLIP_SPEED": {
      const result = setClipSpeed(doc, Array.isArray(action.clipIds) ? action.clipIds : [], action.speed);
      if (notes && result.refused) notes.refused = result.refused;
      return result.doc;
    }
    case "SET_PROJECT_SPEED":
      return finite(action.speed) ? { ...doc, speed: clamp(action.speed, 0.25, 4) } : doc;
    case "RIPPLE_DELETE_CLIP":
      return rippleDelete(doc, action.clipId);
    case "SELECT_CLIP":
      if (action.clipId === null) return { ...doc, selectedClipId: null, selectedTransitionId: null };
      if (!findClip(doc.lanes, action.clipId)) return doc;
      return select(doc, { selectedClipId: action.clipId });
    case "SELECT_TRANSITION":
    case "DELETE_TRANSITION":
    case "RESIZE_TRANSITION":
      return editTransitions(doc, action);
    case "SET_LETTERBOX": {
      const bars = readBars(action.bars);
      const wasZero = barsAreZero(doc.letterbox);
      return {
        ...doc,
        letterbox: bars,
        letterboxMeasured: doc.letterboxMeasured || !barsAreZero(bars),
        ...(wasZero && typeof action.defaultEnabled === "boolean" ? { letterboxEnabled: action.defaultEnabled } : {}),
      };
    }
    case "TOGGLE_LETTERBOX":
      return { ...doc, letterboxEnabled: action.enabled === true };
    case "SET_HAS_WEBCAM":
      return { ...doc, hasWebcam: action.hasWebcam === true };
    case "SET_WEBCAM_MOVES":
      return { ...doc, webcamMoves: action.enabled !== false };
    case "UPDATE_WEBCAM":
      if (!isObject(action.changes)) return doc;
      return { ...doc, webcam: placeWebcam(doc.webcam, action.changes, doc.frameWidth, doc.frameHeight) };
    case "SET_WEBCAM_SYNC":
      return finite(action.ms) ? { ...doc, webcamSyncMs: clamp(Math.round(action.ms), -2000, 2000) } : doc;
    case "ADD_SHADE":
    case "MOVE_SHADE":
    case "RESIZE_SHADE":
    case "UPDATE_SHADE":
    case "DELETE_SHADE":
    case "SET_SHADES":
    case "SELECT_SHADE":
      return editShades(doc, action);
    case "CLEAR_SELECTION":
      return { ...doc, ...NO_SELECTION };
    default:
      return doc;
  }
}

// ---- length and the recording's clip ----

function setDuration(doc: Doc, action: ActionOf<"SET_DURATION">): Doc {
  const length = Math.max(0, finite(action.durationMs) ? action.durationMs : 0);
  const width = finite(action.frameWidth) ? action.frameWidth : 0;
  const height = finite(action.frameHeight) ? action.frameHeight : 0;
  const id = doc.recordingId;
  // A source written while the length was still unknown (0) does not count as known: the clip of the
  // whole recording is still to be made once the real length arrives.
  const known = doc.sources[id]?.durationMs > 0 ? doc.sources[id] : undefined;
  const oldLength = known ? known.durationMs : doc.durationMs;
  const source: Source = { id, kind: "recording", name: "Recording", durationMs: length, width, height };
  let lanes: Lane[] = doc.lanes.length > 0 ? doc.lanes : [defaultLane()];
  const holding = lanes.findIndex((l) => l.clips.some((c) => c.sourceId === id));
  const base = lanes.findIndex((l) => l.id === "lane-base");
  const laneIndex = holding >= 0 ? holding : base >= 0 ? base : 0;
  const lane = lanes[laneIndex];
  const whole = lane.clips.find(
    (c) => c.sourceId === id && c.startMs === 0 && c.offsetMs === 0 && Math.abs(c.durationMs - oldLength) <= 1,
  );
  if (whole && length > 0 && whole.durationMs !== Math.max(MIN_CLIP_MS, length)) {
    const stretched = normaliseClip({ ...whole, durationMs: Math.max(MIN_CLIP_MS, length) });
    lanes = lanes.map((l, at) => (at === laneIndex ? { ...l, clips: replaceById(l.clips, whole.id, stretched) } : l));
  } else if (holding < 0 && !known && length > 0) {
    const clip = normaliseClip({
      id: recordingClipId(id),
      sourceId: id,
      startMs: 0,
      offsetMs: 0,
      durationMs: length,
      muted: false,
      fadeInMs: 0,
      fadeOutMs: 0,
      transitionIn: "fade",
      transitionOut: "fade",
    });
    lanes = lanes.map((l, at) => (at === laneIndex ? { ...l, clips: [clip, ...l.clips] } : l));
  }
  return {
    ...doc,
    durationMs: length,
    frameWidth: width,
    frameHeight: height,
    sources: { ...doc.sources, [id]: source },
    lanes,
    trimEndMs: doc.trimEndMs === 0 ? length : doc.trimEndMs,
  };
}

function readSource(value: unknown): Source | null {
  if (!isObject(value) || typeof value.id !== "string" || value.id === "") return null;
  const kind = value.kind === "recording" || value.kind === "import" || value.kind === "color" ? value.kind : null;
  if (!kind) return null;
  return {
    id: value.id,
    kind,
    name: typeof value.name === "string" ? value.name : kind === "color" ? "Colour" : "Video",
    durationMs: finite(value.durationMs) ? Math.max(0, value.durationMs) : 0,
    width: finite(value.width) ? value.width : 0,
    height: finite(value.height) ? value.height : 0,
  };
}

// ---- zooms ----

function addZoom(doc: Doc, action: ActionOf<"ADD_ZOOM">): Doc {
  if (!finite(action.atMs)) return doc;
  const end = timelineEnd(doc);
  const startMs = clamp(action.atMs, 0, Math.max(0, end - NEW_ZOOM_MS));
  const endMs = startMs + NEW_ZOOM_MS;
  const id = action.id ?? makeId("zoom");
  const zoom = normaliseZoom({
    id,
    startMs,
    holdMs: Math.min(endMs, startMs + doc.zoomFeel.inMs),
    releaseMs: Math.max(startMs + doc.zoomFeel.inMs, endMs - doc.zoomFeel.outMs),
    endMs,
    scale: doc.zoomFeel.scale,
    cx: 0.5,
    cy: 0.5,
  });
  return select({ ...doc, zooms: sortByStart([...doc.zooms, zoom]) }, { selectedZoomId: id, editingZoomId: id });
}

function editZoom(doc: Doc, action: ActionOf<"UPDATE_ZOOM" | "MOVE_ZOOM" | "RESIZE_ZOOM" | "SET_ZOOM_EASING">): Doc {
  const zoom = doc.zooms.find((z) => z.id === action.id);
  if (!zoom) return doc;
  const end = timelineEnd(doc);
  let next: Zoom;
  switch (action.type) {
    case "UPDATE_ZOOM": {
      if (!isObject(action.changes)) return doc;
      const merged = { ...zoom };
      for (const key of ["startMs", "holdMs", "releaseMs", "endMs", "scale", "cx", "cy"] as const) {
        const value = action.changes[key];
        if (finite(value)) merged[key] = value;
      }
      next = keepZoomCentreInside(normaliseZoom(merged));
      break;
    }
    case "MOVE_ZOOM": {
      if (!finite(action.deltaMs)) return doc;
      const length = zoom.endMs - zoom.startMs;
      const startMs = clamp(zoom.startMs + action.deltaMs, 0, Math.max(0, end - length));
      const d = startMs - zoom.startMs;
      next = { ...zoom, startMs, holdMs: zoom.holdMs + d, releaseMs: zoom.releaseMs + d, endMs: zoom.endMs + d };
      break;
    }
    case "RESIZE_ZOOM": {
      if (!finite(action.ms)) return doc;
      const a = zoom.holdMs - zoom.startMs;
      const b = zoom.endMs - zoom.releaseMs;
      if (action.edge === "start") {
        const startMs = clamp(action.ms, 0, Math.max(0, zoom.endMs - MIN_ZOOM_EDIT_MS));
        const holdMs = Math.min(startMs + a, zoom.endMs - b);
        next = { ...zoom, startMs, holdMs, releaseMs: Math.max(holdMs, zoom.releaseMs) };
      } else {
        const endMs = Math.min(
          Math.max(action.ms, zoom.startMs + MIN_ZOOM_EDIT_MS),
          Math.max(end, zoom.startMs + MIN_ZOOM_EDIT_MS),
        );
        const releaseMs = Math.max(endMs - b, zoom.holdMs);
        next = { ...zoom, endMs, releaseMs, holdMs: Math.min(zoom.holdMs, releaseMs) };
      }
      next = normaliseZoom(next);
      break;
    }
    case "SET_ZOOM_EASING": {
      if (!finite(action.ms)) return doc;
      const L = zoom.endMs - zoom.startMs;
      let { holdMs, releaseMs } = zoom;
      if (action.edge === "in") {
        const other = zoom.endMs - zoom.releaseMs;
        holdMs = zoom.startMs + clamp(action.ms, 0, Math.max(0, L - other));
      } else {
        const other = zoom.holdMs - zoom.startMs;
        releaseMs = zoom.endMs - clamp(action.ms, 0, Math.max(0, L - other));
      }
      next = normaliseZoom({ ...zoom, holdMs, releaseMs: Math.max(holdMs, releaseMs) });
      break;
    }
  }
  return { ...doc, zooms: sortByStart(replaceById(doc.zooms, zoom.id, next)) };
}

// ---- texts and pictures ----

function addOverlay(doc: Doc, action: ActionOf<"ADD_OVERLAY" | "ADD_IMAGE_OVERLAY">): Doc {
  if (!finite(action.atMs)) return doc;
  const end = timelineEnd(doc);
  const startMs = clamp(action.atMs, 0, Math.max(0, end));
  const endMs = end > 0 ? Math.min(startMs + NEW_OVERLAY_MS, end) : startMs + NEW_OVERLAY_MS;
  const id = action.id ?? makeId("text");
  const base: Overlay = {
    id,
    text: "Your text",
    startMs,
    endMs,
    x: 0.5,
    y: 0.15,
    fontSize: 42,
    color: "#ffffff",
    background: "rgba(24,24,27,0.72)",
    screenFixed: true,
  };
  const overlay =
    action.type === "ADD_IMAGE_OVERLAY"
      ? { ...base, text: action.name, x: 0.5, y: 0.5, background: "transparent", image: action.image }
      : base;
  return select({ ...doc, overlays: [...doc.overlays, normaliseOverlay(overlay)] }, { selectedOverlayId: id });
}

function editOverlay(doc: Doc, action: ActionOf<"UPDATE_OVERLAY" | "MOVE_OVERLAY" | "RESIZE_OVERLAY">): Doc {
  const overlay = doc.overlays.find((o) => o.id === action.id);
  if (!overlay) return doc;
  const end = timelineEnd(doc);
  let next: Overlay;
  if (action.type === "UPDATE_OVERLAY") {
    if (!isObject(action.changes)) return doc;
    next = normaliseOverlay({ ...overlay, ...action.changes, id: overlay.id });
  } else if (action.type === "MOVE_OVERLAY") {
    if (!finite(action.deltaMs)) return doc;
    next = { ...overlay, ...shiftSpan(overlay.startMs, overlay.endMs, action.deltaMs, end) };
  } else {
    if (!finite(action.ms)) return doc;
    next =
      action.edge === "start"
        ? { ...overlay, startMs: clamp(action.ms, 0, Math.max(0, overlay.endMs - MIN_OVERLAY_EDIT_MS)) }
        : {
            ...overlay,
            endMs: Math.min(
              Math.max(action.ms, overlay.startMs + MIN_OVERLAY_EDIT_MS),
              Math.max(end, overlay.startMs + MIN_OVERLAY_EDIT_MS),
            ),
          };
  }
  return { ...doc, overlays: replaceById(doc.overlays, overlay.id, next) };
}

// ---- marks ----

const markSpan = (mark: Mark) => ({ startMs: mark.startMs as number, endMs: mark.endMs as number });

function editMarks(
  doc: Doc,
  action: ActionOf<
    | "ADD_ANNOTATIONS"
    | "ADD_ANNOTATION"
    | "UPDATE_ANNOTATION"
    | "MOVE_ANNOTATION"
    | "RESIZE_ANNOTATION"
    | "DELETE_ANNOTATION"
    | "SELECT_ANNOTATION"
    | "DUPLICATE_ANNOTATION"
    | "ARRANGE_ANNOTATION"
  >,
): Doc {
  const end = timelineEnd(doc);
  if (action.type === "ADD_ANNOTATIONS") {
    const kept = action.replace ? doc.annotations.filter((m) => !m.id.startsWith("live-")) : doc.annotations;
    const annotations = [...kept, ...normaliseMarks(action.annotations, true)];
    const still = annotations.some((m) => m.id === doc.selectedAnnotationId);
    return {
      ...doc,
      annotations,
      marksGenerated: true,
      selectedAnnotationId: still ? doc.selectedAnnotationId : null,
    };
  }
  if (action.type === "ADD_ANNOTATION") {
    if (!(MARK_KINDS as readonly string[]).includes(action.kind) || !finite(action.atMs)) return doc;
    const startMs = clamp(action.atMs, 0, Math.max(0, end));
    const endMs = end > 0 ? Math.min(startMs + VIDEO_MARK_MS, Math.max(end, startMs + 1)) : startMs + VIDEO_MARK_MS;
    const id = action.id ?? makeId("mark");
    const rect = action.rect ?? { x: 0.3, y: 0.3, width: 0.4, height: 0.25 };
    const raw: Record<string, unknown> = { id, kind: action.kind, startMs, endMs, ...rect };
    if (action.color !== undefined) raw.color = action.color;
    if (action.style !== undefined) raw.style = action.style;
    if (action.motion !== undefined) raw.motion = action.motion;
    if (action.kind === "magnify") raw.zoom = 2;
    if (action.kind === "arrow") raw.variant = action.variant ?? "line";
    if (action.kind === "step") {
      const numbers = doc.annotations.filter((m) => m.kind === "step").map((m) => Number(m.index) || 0);
      raw.index = Math.max(0, ...numbers) + 1;
    }
    if (Array.isArray(action.points) && action.points.length > 1) raw.points = action.points;
    const mark = normaliseMark(raw, true);
    if (!mark) return doc;
    return select({ ...doc, annotations: [...doc.annotations, mark] }, { selectedAnnotationId: id });
  }
  if (action.type === "SELECT_ANNOTATION" && action.id === null) return { ...doc, selectedAnnotationId: null };
  const mark = doc.annotations.find((m) => m.id === action.id);
  if (!mark) return doc;
  switch (action.type) {
    case "UPDATE_ANNOTATION": {
      if (!isObject(action.changes)) return doc;
      const next = normaliseMark({ ...mark, ...action.changes, id: mark.id }, true);
      return next ? { ...doc, annotations: replaceById(doc.annotations, mark.id, next) } : doc;
    }
    case "MOVE_ANNOTATION": {
      if (!finite(action.deltaMs)) return doc;
      const { startMs, endMs } = markSpan(mark);
      const next = { ...mark, ...shiftSpan(startMs, endMs, action.deltaMs, end) };
      return { ...doc, annotations: replaceById(doc.annotations, mark.id, next) };
    }
    case "RESIZE_ANNOTATION": {
      if (!finite(action.ms)) return doc;
      const { startMs, endMs } = markSpan(mark);
      const ms = clamp(action.ms, 0, Math.max(0, end));
      const next =
        action.edge === "start"
          ? { ...mark, startMs: clamp(ms, 0, Math.max(0, endMs - MIN_MARK_EDIT_MS)) }
          : { ...mark, endMs: Math.max(ms, startMs + MIN_MARK_EDIT_MS) };
      return { ...doc, annotations: replaceById(doc.annotations, mark.id, next) };
    }
    case "DELETE_ANNOTATION":
      return {
        ...doc,
        annotations: doc.annotations.filter((m) => m.id !== mark.id),
        selectedAnnotationId: doc.selectedAnnotationId === mark.id ? null : doc.selectedAnnotationId,
      };
    case "SELECT_ANNOTATION":
      return select(doc, { selectedAnnotationId: mark.id });
    case "DUPLICATE_ANNOTATION": {
      const id = action.newId ?? makeId("mark");
      const width = finite(mark.width) ? mark.width : 0;
      const height = finite(mark.height) ? mark.height : 0;
      const copy: Mark = {
        ...structuredClone(mark),
        id,
        x: clamp((mark.x as number) + 0.03, 0, Math.max(0, 1 - width)),
        y: clamp((mark.y as number) + 0.03, 0, Math.max(0, 1 - height)),
      };
      return select({ ...doc, annotations: [...doc.annotations, copy] }, { selectedAnnotationId: id });
    }
    case "ARRANGE_ANNOTATION": {
      const rest = doc.annotations.filter((m) => m.id !== mark.id);
      return { ...doc, annotations: action.to === "back" ? [mark, ...rest] : [...rest, mark] };
    }
    default:
      return doc;
  }
}

// ---- sounds ----

function editSounds(
  doc: Doc,
  action: ActionOf<
    | "ADD_EVENT_AUDIO"
    | "ADD_AUDIO"
    | "VOICE_OVER_KEEP"
    | "UPDATE_AUDIO"
    | "SET_SOUND_SYNC"
    | "MOVE_AUDIO"
    | "RESIZE_AUDIO"
    | "DELETE_AUDIO"
    | "SELECT_AUDIO"
    | "SPLIT_AUDIO"
  >,
): Doc {
  switch (action.type) {
    case "ADD_EVENT_AUDIO": {
      if (doc.eventSoundsGenerated) return doc;
      const clips = Array.isArray(action.clips) ? action.clips.flatMap((c) => readSound(c) ?? []) : [];
      return {
        ...doc,
        audioClips: [...doc.audioClips, ...clips],
        eventSoundsGenerated: true,
        legacyEventSounds: false,
        inputSounds: { ...doc.inputSounds, click: false, key: false, scroll: false, zoom: false },
      };
    }
    case "ADD_AUDIO": {
      const sound = readSound(action.clip);
      if (!sound) return doc;
      return select({ ...doc, audioClips: [...doc.audioClips, sound] }, { selectedAudioId: sound.id });
    }
    case "VOICE_OVER_KEEP": {
      const sound = readSound(action.clip);
      if (!sound) return doc;
      const replaced = action.replacesId ? doc.audioClips.find((s) => s.id === action.replacesId) : undefined;
      const audioClips = replaced
        ? replaceById(doc.audioClips, replaced.id, { ...sound, name: replaced.name })
        : [...doc.audioClips, sound];
      return select({ ...doc, audioClips }, { selectedAudioId: sound.id });
    }
    case "SELECT_AUDIO":
      if (action.id === null) return { ...doc, selectedAudioId: null };
      if (!doc.audioClips.some((s) => s.id === action.id)) return doc;
      return select(doc, { selectedAudioId: action.id });
    default:
      break;
  }
  const sound = doc.audioClips.find((s) => s.id === action.id);
  if (!sound) return doc;
  const end = timelineEnd(doc);
  const put = (next: Sound) =>
    next === sound ? doc : { ...doc, audioClips: replaceById(doc.audioClips, sound.id, next) };
  switch (action.type) {
    case "UPDATE_AUDIO":
      if (!isObject(action.changes)) return doc;
      return put(normaliseSound({ ...sound, ...action.changes, id: sound.id }));
    case "SET_SOUND_SYNC":
      return put(syncSound(sound, action.ms));
    case "MOVE_AUDIO": {
      if (!finite(action.deltaMs)) return doc;
      const startMs = clamp(sound.startMs + action.deltaMs, 0, Math.max(0, end - sound.durationMs));
      return put({ ...sound, startMs });
    }
    case "RESIZE_AUDIO":
      if (!finite(action.ms) || (action.edge !== "start" && action.edge !== "end")) return doc;
      return put(resizeSound(sound, action.edge, action.ms));
    case "DELETE_AUDIO":
      return {
        ...doc,
        audioClips: doc.audioClips.filter((s) => s.id !== sound.id),
        selectedAudioId: doc.selectedAudioId === sound.id ? null : doc.selectedAudioId,
      };
    case "SPLIT_AUDIO": {
      if (!finite(action.atMs)) return doc;
      const halves = splitSound(sound, action.atMs, action.newId ?? makeId("audio"));
      if (!halves) return doc;
      const audioClips = doc.audioClips.flatMap((s) => (s.id === sound.id ? halves : [s]));
      return select({ ...doc, audioClips }, { selectedAudioId: halves[1].id });
    }
    default:
      return doc;
  }
}

// ---- stage ----

const layoutKey = (stage: Record<string, unknown>) => {
  const split = isObject(stage.split) ? stage.split : {};
  return JSON.stringify([stage.mode, stage.cameraPlacement, split.orientation, split.cameraFirst, split.cameraShare]);
};

/** The project stage after a change, with the clip stages and the styling it implies. */
function setStage(doc: Doc, changes: Record<string, unknown>): Doc {
  if (!isObject(changes)) return doc;
  const current = { ...STAGE_DEFAULTS, ...(doc.stage ?? {}) } as Record<string, unknown>;
  const merged: Record<string, unknown> = { ...current, ...changes };
  for (const field of ["split", "screenFocus", "cameraFocus"]) {
    merged[field] = {
      ...(isObject(current[field]) ? current[field] : {}),
      ...(isObject(changes[field]) ? changes[field] : {}),
    };
  }
  const stage: Stage | undefined = normaliseStage(merged);
  let lanes = doc.lanes;
  if (stage && layoutKey(stage) !== layoutKey(normaliseStage(current) ?? {})) {
    lanes = doc.lanes.map((lane) => {
      let touched = false;
      const clips = lane.clips.map((clip) => {
        const own = clip.stage;
        if (!own || "mode" in own || "cameraPlacement" in own || "split" in own) return clip;
        if (!("screenBox" in own) && !("cameraBox" in own)) return clip;
        touched = true;
        const rest = { ...own };
        delete rest.screenBox;
        delete rest.cameraBox;
        return normaliseClip({ ...clip, stage: rest });
      });
      return touched ? { ...lane, clips } : lane;
    });
  }
  const toGrid = stage?.mode === "grid" && current.mode !== "grid" && !doc.styleEnabled;
  return { ...doc, stage, lanes, ...(toGrid ? { styleEnabled: true } : {}) };
}

// ---- lanes ----

function editLanes(doc: Doc, action: ActionOf<"MOVE_LANE" | "REORDER_LANE" | "REMOVE_LANE">): Doc {
  const at = doc.lanes.findIndex((l) => l.id === action.laneId);
  if (at < 0) return doc;
  if (action.type === "REMOVE_LANE") {
    if (doc.lanes.length <= 1) return doc;
    const lane = doc.lanes[at];
    const selected = lane.clips.some((c) => c.id === doc.selectedClipId);
    return {
      ...doc,
      lanes: doc.lanes.filter((l) => l.id !== lane.id),
      ...(selected ? { selectedClipId: null, selectedTransitionId: null } : {}),
    };
  }
  const target =
    action.type === "MOVE_LANE"
      ? at + (action.direction === "up" ? 1 : -1)
      : finite(action.targetIndex)
        ? clamp(Math.round(action.targetIndex), 0, doc.lanes.length - 1)
        : at;
  if (target === at || target < 0 || target >= doc.lanes.length) return doc;
  const lanes = doc.lanes.filter((_, i) => i !== at);
  lanes.splice(target, 0, doc.lanes[at]);
  return { ...doc, lanes };
}

// ---- clips ----

function editClips(
  doc: Doc,
  action: ActionOf<
    | "ADD_CLIP"
    | "ADD_COLOR_CLIP"
    | "UPDATE_CLIP"
    | "MOVE_CLIP"
    | "COMMIT_CLIP_MOVE"
    | "MOVE_CLIP_TO_LANE"
    | "REMOVE_CLIP"
  >,
): Doc {
  if (action.type === "ADD_CLIP" || action.type === "ADD_COLOR_CLIP") {
    const laneIndex = doc.lanes.findIndex((l) => l.id === action.laneId);
    if (laneIndex < 0 || !finite(action.atMs)) return doc;
    const colour = action.type === "ADD_COLOR_CLIP";
    const sourceId = colour ? COLOR_SOURCE_ID : action.sourceId;
    if (!colour && !doc.sources[sourceId]) return doc;
    const id = action.id ?? makeId("clip");
    const clip = normaliseClip({
      id,
      sourceId,
      startMs: Math.max(0, action.atMs),
      offsetMs: 0,
      durationMs: colour ? NEW_COLOR_CLIP_MS : Math.max(MIN_CLIP_MS, sourceLength(doc, sourceId)),
      muted: false,
      fadeInMs: 0,
      fadeOutMs: 0,
      transitionIn: "fade",
      transitionOut: "fade",
      ...(colour ? { fill: { ...BLACK_FILL } } : {}),
    });
    const placed = placeClip(doc.lanes, laneIndex, clip);
    const sources = colour ? { ...doc.sources, [COLOR_SOURCE_ID]: { ...COLOR_SOURCE } } : doc.sources;
    return select({ ...doc, lanes: placed.lanes, sources }, { selectedClipId: id });
  }
  const found = findClip(doc.lanes, action.clipId);
  if (!found) return doc;
  const { clip, laneIndex } = found;
  const put = (next: Clip) => ({
    ...doc,
    lanes: doc.lanes.map((l, at) => (at === laneIndex ? { ...l, clips: replaceById(l.clips, clip.id, next) } : l)),
  });
  switch (action.type) {
    case "UPDATE_CLIP":
      if (!isObject(action.changes)) return doc;
      return put(normaliseClip({ ...clip, ...action.changes, id: clip.id, sourceId: clip.sourceId }));
    case "MOVE_CLIP": {
      if (!finite(action.deltaMs)) return doc;
      const moved = put({ ...clip, startMs: Math.max(0, clip.startMs + action.deltaMs) });
      return {
        ...moved,
        lanes: moved.lanes.map((l, at) => (at === laneIndex ? { ...l, clips: sortByStart(l.clips) } : l)),
      };
    }
    case "COMMIT_CLIP_MOVE": {
      const clash = doc.lanes[laneIndex].clips.some((c) => c.id !== clip.id && overlaps(c, clip));
      if (!clash) return doc;
      return { ...doc, lanes: placeClip(withoutClip(doc.lanes, clip.id), laneIndex, clip).lanes };
    }
    case "MOVE_CLIP_TO_LANE": {
      const to = doc.lanes.findIndex((l) => l.id === action.laneId);
      if (to < 0) return doc;
      if (to === laneIndex) return select(doc, { selectedClipId: clip.id });
      return select(
        { ...doc, lanes: placeClip(withoutClip(doc.lanes, clip.id), to, clip).lanes },
        { selectedClipId: clip.id },
      );
    }
    case "REMOVE_CLIP":
      return {
        ...doc,
        lanes: withoutClip(doc.lanes, clip.id),
        selectedClipId: doc.selectedClipId === clip.id ? null : doc.selectedClipId,
        selectedTransitionId: doc.selectedTransitionId?.startsWith(`${clip.id}:`) ? null : doc.selectedTransitionId,
      };
    default:
      return doc;
  }
}

/** "<clip id>:in" or "<clip id>:out" read into its parts. */
export function readTransitionId(id: unknown): { clipId: string; edge: "in" | "out" } | null {
  if (typeof id !== "string") return null;
  const m = /^(.*):(in|out)$/.exec(id);
  return m ? { clipId: m[1], edge: m[2] as "in" | "out" } : null;
}

function editTransitions(
  doc: Doc,
  action: ActionOf<"SELECT_TRANSITION" | "DELETE_TRANSITION" | "RESIZE_TRANSITION">,
): Doc {
  if (action.type === "SELECT_TRANSITION" && action.id === null) return { ...doc, selectedTransitionId: null };
  const read = readTransitionId(action.id);
  const found = read ? findClip(doc.lanes, read.clipId) : null;
  if (!read || !found) return doc;
  const { clip, laneIndex } = found;
  if (action.type === "SELECT_TRANSITION")
    return select(doc, { selectedClipId: clip.id, selectedTransitionId: action.id });
  const fade = read.edge === "in" ? "fadeInMs" : "fadeOutMs";
  const kind = read.edge === "in" ? "transitionIn" : "transitionOut";
  let next: Clip;
  if (action.type === "DELETE_TRANSITION") {
    next = { ...clip, [fade]: 0, [kind]: "fade" };
  } else {
    if (!finite(action.durationMs)) return doc;
    next = { ...clip, [fade]: clamp(Math.round(action.durationMs), 100, Math.max(100, clip.durationMs)) };
  }
  const lanes = doc.lanes.map((l, at) => (at === laneIndex ? { ...l, clips: replaceById(l.clips, clip.id, next) } : l));
  const unselect = action.type === "DELETE_TRANSITION" && doc.selectedTransitionId === action.id;
  return { ...doc, lanes, ...(unselect ? { selectedTransitionId: null } : {}) };
}

// ---- shades ----

function shadeGap(shades: readonly Shade[], t: Ms, end: Ms, except?: string) {
  const others = shades.filter((s) => s.id !== except);
  const prev = others.filter((s) => s.endMs <= t).reduce((m, s) => Math.max(m, s.endMs), 0);
  const next = others.filter((s) => s.startMs > t).reduce((m, s) => Math.min(m, s.startMs), end);
  return { prev, next };
}

function editShades(
  doc: Doc,
  action: ActionOf<
    "ADD_SHADE" | "MOVE_SHADE" | "RESIZE_SHADE" | "UPDATE_SHADE" | "DELETE_SHADE" | "SET_SHADES" | "SELECT_SHADE"
  >,
): Doc {
  const end = timelineEnd(doc);
  if (action.type === "SET_SHADES") return { ...doc, shades: normaliseShades(action.shades) };
  if (action.type === "ADD_SHADE") {
    if (!finite(action.atMs)) return doc;
    const t = Math.max(0, Math.round(action.atMs));
    if (doc.shades.some((s) => s.startMs <= t && t < s.endMs)) return doc;
    const { prev, next } = shadeGap(doc.shades, t, end);
    if (next - prev < MIN_SHADE_MS) return doc;
    const endMs = Math.min(t + NEW_SHADE_MS, next);
    const startMs = endMs - t >= MIN_SHADE_MS ? t : Math.max(prev, endMs - MIN_SHADE_MS);
    const id = action.id ?? makeId("shade");
    const shade: Shade = { id, startMs, endMs, ...shadeValues(isObject(action.shade) ? action.shade : {}, NEW_SHADE) };
    return select({ ...doc, shades: sortByStart([...doc.shades, shade]) }, { selectedShadeId: id });
  }
  if (action.type === "SELECT_SHADE" && action.id === null) return { ...doc, selectedShadeId: null };
  const shade = doc.shades.find((s) => s.id === action.id);
  if (!shade) return doc;
  const put = (next: Shade) => ({ ...doc, shades: sortByStart(replaceById(doc.shades, shade.id, next)) });
  const { prev, next } = shadeGap(doc.shades, shade.startMs, end, shade.id);
  switch (action.type) {
    case "MOVE_SHADE": {
      if (!finite(action.deltaMs)) return doc;
      const length = shade.endMs - shade.startMs;
      const startMs = clamp(shade.startMs + Math.round(action.deltaMs), prev, Math.max(prev, next - length));
      return put({ ...shade, startMs, endMs: startMs + length });
    }
    case "RESIZE_SHADE": {
      if (!finite(action.ms)) return doc;
      const ms = Math.round(action.ms);
      return action.edge === "start"
        ? put({ ...shade, startMs: clamp(ms, prev, Math.max(prev, shade.endMs - MIN_SHADE_MS)) })
        : put({
            ...shade,
            endMs: clamp(ms, shade.startMs + MIN_SHADE_MS, Math.max(shade.startMs + MIN_SHADE_MS, next)),
          });
    }
    case "UPDATE_SHADE":
      if (!isObject(action.changes)) return doc;
      return put({ ...shade, ...shadeValues({ ...shade, ...action.changes }, shade) });
    case "DELETE_SHADE":
      return {
        ...doc,
        shades: doc.shades.filter((s) => s.id !== shade.id),
        selectedShadeId: doc.selectedShadeId === shade.id ? null : doc.selectedShadeId,
      };
    case "SELECT_SHADE":
      return select(doc, { selectedShadeId: shade.id });
    default:
      return doc;
  }
}

/** The clip a transition id names and the edge, for the timeline's transition rows. */
export const transitionClip = (doc: Doc, id: string) => {
  const read = readTransitionId(id);
  const found = read ? findClip(doc.lanes, read.clipId) : null;
  return found && read ? { clip: found.clip, edge: read.edge, end: clipEnd(found.clip) } : null;
};
