// What the editor's keys do to the document, as actions: S splits, Delete removes the selection with
// the gap closed, Ctrl+D duplicates, [ and ] step the clip's speed, I and O set the in and out points.
// The shell turns a key into one of these and dispatches the answer (or shows its message).
import type { Action } from "./actions";
import { clipAt, clipEnd, clipSpeed, findClip, MIN_CLIP_MS, type Ms, type VideoDocument } from "../../model/document";
import { stepSpeed } from "./clips";
import { soundMinimum } from "../../model/records";

export const SPLIT_SOUND_TITLE = "Split sound (S)";
export const SPLIT_CLIP_TITLE = "Split clip (S)";
export const MOVE_INTO_SOUND = "Move the playhead inside the sound to split it";
export const MOVE_INTO_CLIP = "Move the playhead into a clip to split it";
export const SPLIT_MESSAGE_MS = 2500;

export interface Command {
  action: Action | null;
  message?: string;
}

export const splitTitle = (doc: Pick<VideoDocument, "selectedAudioId">) =>
  doc.selectedAudioId !== null ? SPLIT_SOUND_TITLE : SPLIT_CLIP_TITLE;

/** S: the selected sound at the playhead, else the clip at the playhead (not at its very start). */
export function splitAtPlayhead(doc: VideoDocument, playhead: Ms): Command {
  if (doc.selectedAudioId !== null) {
    const sound = doc.audioClips.find((s) => s.id === doc.selectedAudioId);
    if (sound) {
      const min = soundMinimum(sound);
      const fits = playhead - sound.startMs >= min && sound.startMs + sound.durationMs - playhead >= min;
      return fits
        ? { action: { type: "SPLIT_AUDIO", id: sound.id, atMs: playhead } }
        : { action: null, message: MOVE_INTO_SOUND };
    }
  }
  const at = clipAt(doc.lanes, playhead);
  const fits = at && playhead - at.clip.startMs >= MIN_CLIP_MS && clipEnd(at.clip) - playhead >= MIN_CLIP_MS;
  if (!at || !fits) return { action: null, message: MOVE_INTO_CLIP };
  return { action: { type: "SPLIT_CLIP", clipId: at.clip.id, atMs: playhead } };
}

/**
 * Delete or Backspace: the watermark (when styling shows it), else the selected zoom, text, shade, mark,
 * sound or transition, else the selected clip with the gap closed.
 */
export function deleteSelection(doc: VideoDocument): Action | null {
  if (doc.selectedWatermark && doc.styleEnabled && doc.style.includeWatermark === true)
    return { type: "UPDATE_STYLE", changes: { includeWatermark: false } };
  if (doc.selectedZoomId !== null) return { type: "DELETE_ZOOM", id: doc.selectedZoomId };
  if (doc.selectedOverlayId !== null) return { type: "DELETE_OVERLAY", id: doc.selectedOverlayId };
  if (doc.selectedShadeId !== null) return { type: "DELETE_SHADE", id: doc.selectedShadeId };
  if (doc.selectedAnnotationId !== null) return { type: "DELETE_ANNOTATION", id: doc.selectedAnnotationId };
  if (doc.selectedAudioId !== null) return { type: "DELETE_AUDIO", id: doc.selectedAudioId };
  if (doc.selectedTransitionId !== null) return { type: "DELETE_TRANSITION", id: doc.selectedTransitionId };
  if (doc.selectedClipId !== null) return { type: "RIPPLE_DELETE_CLIP", clipId: doc.selectedClipId };
  return null;
}

/** Ctrl+D: a new zoom at the end of the selected zoom, or a new text at the end of the selected text. */
export function duplicateSelection(doc: VideoDocument): Action | null {
  const zoom = doc.zooms.find((z) => z.id === doc.selectedZoomId);
  if (zoom) return { type: "ADD_ZOOM", atMs: zoom.endMs };
  const text = doc.overlays.find((o) => o.id === doc.selectedOverlayId);
  if (text) return { type: "ADD_OVERLAY", atMs: text.endMs };
  return null;
}

/** [ and ]: the selected clip to the next lower or higher speed choice. */
export function stepClipSpeed(doc: VideoDocument, direction: -1 | 1): Action | null {
  const found = doc.selectedClipId !== null ? findClip(doc.lanes, doc.selectedClipId) : null;
  if (!found) return null;
  const speed = stepSpeed(clipSpeed(found.clip), direction);
  return speed === clipSpeed(found.clip) ? null : { type: "SET_CLIP_SPEED", clipIds: [found.clip.id], speed };
}

/** I and O: the in or out point at the playhead. */
export const markIn = (playhead: Ms): Action => ({ type: "SET_TRIM_START", ms: playhead });
export const markOut = (playhead: Ms): Action => ({ type: "SET_TRIM_END", ms: playhead });
