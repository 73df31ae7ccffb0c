// What the editor's shells add to the pure cores: opening a recording (its file, library record, stored
// edits and history), the history as one reducer for the page, saving through the edits database,
// what S and Delete act on, and the media address of each source.
import { editsStore } from "../../library/edits";
import { listRecordings, type RecordingRecord } from "../../library/recordings";
import { media } from "../../runtime/os";
import {
  cancelGesture,
  clearHistory,
  dispatch,
  endGesture,
  newHistory,
  openProject,
  ProjectSaver,
  recordingSaveDeps,
  reduce,
  undo,
  redo,
  type Action,
  type History,
  type ReduceNotes,
} from "./index";
import { COLOR_SOURCE_ID, newDocument, type Ms } from "../../model/document";
import { sweepLeftoverSounds } from "./leftoverSounds";
import { tellProjectChanged } from "./projectChange";

export type EditorHistory = History;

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
  | { kind: "clearHistory" }
  | { kind: "opened"; opened: Opened }
  | { kind: "metadata"; durationMs: Ms; width: number; height: number };

export const initialHistory = (recordingId: string): History => newHistory(newDocument(recordingId));

/** The document and history right after opening, before the video's length is known. */
export function openedHistory(opened: Opened): History {
  const history = openProject(opened.stored, opened.recordingId, {
    cursorEmbedded: opened.record?.capture?.cursorEmbedded === false ? false : undefined,
  });
  return opened.hasWebcam ? dispatch(history, { type: "SET_HAS_WEBCAM", hasWebcam: true }) : history;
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
    case "clearHistory":
      return clearHistory(history);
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
    this.saver = new ProjectSaver(recordingSaveDeps(tellProjectChanged), { onError });
  }

  changed(history: History): void {
    this.saver.changed(history.present, history);
  }

  flush(): Promise<void> {
    return this.saver.flush();
  }
}
