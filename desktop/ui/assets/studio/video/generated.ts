// What the editor makes once from a recording's pointer side file, when the recording's length and
// frame are known: zooms on its clicks, the marks drawn live while recording, and the event sounds.
// Each is made once per recording (the document remembers it), so opening the editor again adds none.
import type { Action } from "./actions";
import {
  allClips,
  contentRect,
  effectiveStage,
  type InputSounds,
  type Ms,
  type Rect,
  type VideoDocument,
  type Zoom,
} from "../../model/document";
import { eventSounds } from "./mix";
import { framePoint, type Viewport } from "../../model/pointer";
import { readZooms } from "../../model/records";
import { cropPixels } from "../../model/stageLayout";
import { NO_CLICKS_FOR_ZOOMS_TEXT, telemetryClicks, type LiveStroke, type Telemetry } from "../../model/telemetry";
import { zoomsFromClicks, zoomsOntoTimeline } from "./zoom";

/** A live mark stays this long after its stroke ended. */
export const LIVE_MARK_HOLD_MS = 3000;
/** …and fades out over this. */
export const LIVE_MARK_FADE_MS = 300;

type Doc = VideoDocument;

const ready = (doc: Pick<Doc, "durationMs" | "frameWidth" | "frameHeight">) =>
  doc.durationMs > 0 && doc.frameWidth > 0 && doc.frameHeight > 0;

/** The part of the frame the editor's positions are measured in: black bars cut, then the stage's screen crop. */
function usedPicture(doc: Doc): Rect {
  return cropPixels(effectiveStage(doc, 0).screenCrop, contentRect(doc));
}

/** The zooms the recording's clicks give, placed on the timeline through the recording's clips. */
export function zoomsFromRecording(doc: Doc, telemetry: Telemetry): Zoom[] {
  if (!ready(doc)) return [];
  const { frameWidth: W, frameHeight: H } = doc;
  const clicks = telemetryClicks(telemetry).map((e) => ({ t: e.t, ...framePoint(telemetry.viewports, e, W, H, true) }));
  const made = zoomsFromClicks(clicks, W, H, doc.durationMs);
  const recordingClips = allClips(doc.lanes)
    .map(({ clip }) => clip)
    .filter((clip) => clip.sourceId === doc.recordingId);
  return readZooms(zoomsOntoTimeline(made, recordingClips, { width: W, height: H }, usedPicture(doc)));
}

/**
 * The strokes drawn live while recording, as marks: points from the recorded area's logical size (the
 * first viewport) to the frame, then measured inside the used picture; `pen` keeps its points, `ellipse`
 * and `rect` become an ellipse and a box over the points' box.
 */
export function liveMarks(
  strokes: readonly LiveStroke[],
  viewports: readonly Viewport[],
  doc: Pick<Doc, "frameWidth" | "frameHeight" | "durationMs"> & Parameters<typeof usedPicture>[0],
): Record<string, unknown>[] {
  const { frameWidth: W, frameHeight: H, durationMs: length } = doc;
  const area = viewports[0];
  const sx = area !== undefined && area.innerWidth > 0 ? W / area.innerWidth : 1;
  const sy = area !== undefined && area.innerHeight > 0 ? H / area.innerHeight : 1;
  const used = usedPicture(doc);
  const marks: Record<string, unknown>[] = [];
  strokes.forEach((stroke, index) => {
    if (stroke.points.length === 0) return;
    const points = stroke.points.map(([x, y]) => ({
      x: (x * sx - used.x) / used.width,
      y: (y * sy - used.y) / used.height,
    }));
    const xs = points.map((p) => p.x);
    const ys = points.map((p) => p.y);
    const left = Math.min(...xs);
    const top = Math.min(...ys);
    const startMs: Ms = Math.min(Math.max(0, stroke.startMs), length);
    const endMs: Ms = Math.max(startMs + 1, Math.min(length, Math.max(stroke.endMs, startMs) + LIVE_MARK_HOLD_MS));
    marks.push({
      id: `live-${Math.round(stroke.startMs)}-${index}`,
      kind: stroke.tool === "rect" ? "box" : stroke.tool,
      startMs,
      endMs,
      x: left,
      y: top,
      width: Math.max(...xs) - left,
      height: Math.max(...ys) - top,
      color: stroke.color,
      thickness: stroke.thickness,
      ...(stroke.tool === "pen" ? { points } : {}),
      motion: { out: "fade", outMs: LIVE_MARK_FADE_MS },
    });
  });
  return marks;
}

/**
 * The actions that make what has not been made yet for this recording: zooms (when at least one
 * results), live marks (when any were drawn) and event sounds (placed after the new zooms, so their
 * whooshes follow them). Nothing until the length and the frame are known.
 */
export function openingActions(doc: Doc, telemetry: Telemetry, switches: InputSounds): Action[] {
  if (!ready(doc)) return [];
  const actions: Action[] = [];
  let zooms = doc.zooms;
  if (!doc.zoomsGenerated) {
    const made = zoomsFromRecording(doc, telemetry);
    if (made.length > 0) {
      actions.push({ type: "SET_ZOOMS", zooms: made, generated: true });
      zooms = made;
    }
  }
  if (!doc.marksGenerated && telemetry.marks.length > 0) {
    const annotations = liveMarks(telemetry.marks, telemetry.viewports, doc);
    if (annotations.length > 0) actions.push({ type: "ADD_ANNOTATIONS", annotations });
  }
  if (!doc.eventSoundsGenerated) {
    const sounds = eventSounds({ ...doc, zooms }, telemetry.events, switches);
    if (sounds.length > 0) actions.push({ type: "ADD_EVENT_AUDIO", clips: sounds });
  }
  return actions;
}

/** The switches for a recording's event sounds: its older stored ones, else the capture preferences'. */
export const eventSwitches = (doc: Pick<Doc, "legacyEventSounds" | "inputSounds">, automatic: InputSounds) =>
  doc.legacyEventSounds ? doc.inputSounds : automatic;

export const REGENERATE_ZOOMS = "Regenerate zooms from clicks?";
export const REGENERATE_ZOOMS_NOTE = "The zooms you have positioned or retimed by hand will be replaced.";

/**
 * "Regenerate zooms from clicks?" confirmed: the zooms the clicks give now, replacing every zoom; with no
 * clicks (or no zoom resulting), the zoom panel's sentence instead and the zooms stay.
 */
export function regeneratedZooms(doc: Doc, telemetry: Telemetry): { action: Action } | { message: string } {
  const made = telemetryClicks(telemetry).length > 0 ? zoomsFromRecording(doc, telemetry) : [];
  if (made.length === 0) return { message: NO_CLICKS_FOR_ZOOMS_TEXT };
  return { action: { type: "SET_ZOOMS", zooms: made, generated: true } };
}
