// What the editor's shells add to the pure cores: opening a recording (its file, library record, stored
// edits and history), the history as one reducer for the page, saving through the edits database,
// what S and Delete act on, and the media address of each source.
import { editsStore } from "../../library/edits";
import { projectChangeKey } from "../../library/keys";
import { listRecordings, type RecordingRecord } from "../../library/recordings";
import { kv } from "../../runtime/kv";
import { inDesktopApp, media, nativeEdits } from "../../runtime/os";
import {
  cancelGesture,
  clipAt,
  COLOR_SOURCE_ID,
  dispatch,
  endGesture,
  loadHistory,
  loadStored,
  newDocument,
  newHistory,
  ProjectSaver,
  reduce,
  restoreHistory,
  splitSound,
  undo,
  redo,
  type Action,
  type History,
  type Ms,
  type ReduceNotes,
  type VideoDocument,
} from "./index";
import { sweepLeftoverSounds } from "./leftoverSounds";

export type EditorHistory = History;

export const SPLIT_SOUND_HINT = "Move the playhead inside the sound to split it";
export const SPLIT_CLIP_HINT = "Move the playhead into a clip to split it";

const isObject = (value: unknown): value is Record<string, unknown> =>
  typeof value === "object" && value !== null && !Array.isArray(value);

/** What opening a recording found. */
export interface Opened {
  recordingId: string;
  /** `<id>.mp4`, else `<id>.webm`. */
  videoName: string;
  /** The stored record ({ edits, history }), or undefined when the recording was never edited. */
  stored: unknown;
  record: RecordingRecord | null;
  hasWebcam: boolean;
}

export type HistoryCommand =
  | { kind: "action"; action: Action; notes?: ReduceNotes }
  | { kind: "undo" }
  | { kind: "redo" }
  | { kind: "endGesture" }
  | { kind: "cancelGesture" }
  | { kind: "opened"; opened: Opened }
  | { kind: "metadata"; durationMs: Ms; width: number; height: number };

export const initialHistory = (recordingId: string): History => newHistory(newDocument(recordingId));

/** The document and history right after opening, before the video's length is known. */
export function openedHistory(opened: Opened): History {
  const id = opened.recordingId;
  let history = initialHistory(id);
  const stored = isObject(opened.stored) ? opened.stored : null;
  if (stored) {
    const loaded = loadStored(stored.edits, id);
    // A recording whose pointer is not part of the picture shows the drawn one, unless it was styled.
    const storedCursor = isObject(stored.edits) && stored.edits.cursor !== undefined;
    const embedded = opened.record?.capture?.cursorEmbedded;
    const state =
      !storedCursor && embedded === false
        ? { ...loaded, cursor: { ...loaded.cursor, enabled: true, appearance: "mac" as const } }
        : loaded;
    history = dispatch(history, { type: "LOAD", state });
    history = restoreHistory(history, loadHistory(stored.history, id));
  }
  if (opened.hasWebcam) history = dispatch(history, { type: "SET_HAS_WEBCAM", hasWebcam: true });
  return history;
}

/** The page's one reducer over the history. */
export function historyReducer(history: History, command: HistoryCommand): History {
  switch (command.kind) {
    case "action":
      return dispatch(history, command.action, command.notes);
    case "undo":
      return undo(history);
    case "redo":
      return redo(history);
    case "endGesture":
      return endGesture(history);
    case "cancelGesture":
      return cancelGesture(history);
    case "opened":
      return openedHistory(command.opened);
    case "metadata":
      return dispatch(history, {
        type: "SET_DURATION",
        durationMs: command.durationMs,
        frameWidth: command.width,
        frameHeight: command.height,
      });
  }
}

/** A document for a recording of that length and size, with its clip: what opening an unedited one gives. */
export const openedDocument = (recordingId: string, durationMs: Ms, width: number, height: number) =>
  reduce(newDocument(recordingId), { type: "SET_DURATION", durationMs, frameWidth: width, frameHeight: height });

async function exists(name: string): Promise<boolean> {
  return (await media.stat(name)) !== null;
}

/**
 * Opens a recording: its file, the library's record, the stored edits; then leftover sound files are
 * swept. Null when the file is missing; a failure of any read raises.
 */
export async function openRecording(recordingId: string): Promise<Opened | null> {
  const [videoName, records, found] = await Promise.all([
    (async () => {
      if (await exists(`${recordingId}.mp4`)) return `${recordingId}.mp4`;
      if (await exists(`${recordingId}.webm`)) return `${recordingId}.webm`;
      return null;
    })(),
    listRecordings(),
    editsStore.get("recording", [recordingId]),
  ]);
  if (videoName === null) return null;
  const hasWebcam = (await exists(`${recordingId}.cam.mp4`).catch(() => false)) === true;
  const stored = found.get(recordingId);
  const opened: Opened = {
    recordingId,
    videoName,
    stored,
    record: records.find((r) => r.id === recordingId) ?? null,
    hasWebcam,
  };
  if (isObject(stored)) {
    const history = isObject(stored.history) ? stored.history : {};
    const steps: unknown[] = [stored.edits];
    if (Array.isArray(history.past)) steps.push(...(history.past as unknown[]));
    if (Array.isArray(history.future)) steps.push(...(history.future as unknown[]));
    // A sweep that fails leaves files for the next opening; the editor opens all the same.
    await sweepLeftoverSounds(recordingId, steps, { list: media.list, remove: media.delete }).catch(() => undefined);
  }
  return opened;
}

/** The media address of a source: the recording's file, an imported video's copy; null for colour. */
export function recordingSourceUrl(
  recordingId: string,
  videoName: string,
  sourceId: string,
  urlOf: (name: string) => string,
): string | null {
  if (sourceId === COLOR_SOURCE_ID) return null;
  if (sourceId === recordingId) return urlOf(videoName);
  return urlOf(`${recordingId}.video-${sourceId}`);
}

/** Saves a recording's project through the edits database, 400 ms after the last change. */
export class RecordingSaver {
  private readonly saver: ProjectSaver;

  constructor(onError: (failure: unknown) => void = () => undefined) {
    this.saver = new ProjectSaver(
      {
        read: async (id) => (await editsStore.get("recording", [id])).get(id),
        write: async (id, text) => {
          if (inDesktopApp()) await nativeEdits.put("recording", id, new TextEncoder().encode(text));
          else await editsStore.put("recording", id, JSON.parse(text));
        },
        readCounter: async (id) => {
          const value = (await kv.local.get(projectChangeKey(id)))[projectChangeKey(id)];
          return typeof value === "number" && Number.isFinite(value) ? value : 0;
        },
        writeCounter: async (id, value) => {
          await kv.local.set({ [projectChangeKey(id)]: value });
        },
      },
      { onError },
    );
  }

  changed(history: History): void {
    this.saver.changed(history.present, history);
  }

  flush(): Promise<void> {
    return this.saver.flush();
  }
}

export type SplitTarget = { kind: "action"; action: Action } | { kind: "message"; text: string };

/**
 * What S splits: the selected sound at the playhead (when both halves would be long enough), else
 * the clip under the playhead (not at its very start) with the sounds it cuts.
 */
export function splitTarget(doc: VideoDocument, t: Ms): SplitTarget {
  if (doc.selectedAudioId !== null) {
    const sound = doc.audioClips.find((a) => a.id === doc.selectedAudioId);
    if (sound && splitSound(sound, t) !== null)
      return { kind: "action", action: { type: "SPLIT_AUDIO", id: sound.id, atMs: t } };
    return { kind: "message", text: SPLIT_SOUND_HINT };
  }
  const at = clipAt(doc.lanes, t);
  if (at && t > at.clip.startMs) return { kind: "action", action: { type: "SPLIT_CLIP", clipId: at.clip.id, atMs: t } };
  return { kind: "message", text: SPLIT_CLIP_HINT };
}

/**
 * What Delete removes, first found: the watermark (when styling shows it), the selected zoom, text,
 * shade, mark, sound, transition, else the selected clip with the gap closed.
 */
export function selectionRemoval(doc: VideoDocument): Action | null {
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
