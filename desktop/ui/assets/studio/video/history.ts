// The undo history around the reducer. Drags and slider moves of one kind make one step until the
// gesture ends; selecting, loading and measuring never make a step; at most 50 steps each way are kept.
import { GESTURES, UNRECORDED, type Action, type ActionType } from "./actions";
import type { VideoDocument } from "../../model/document";
import { reduce, type ReduceNotes } from "./reducer";

export const HISTORY_LIMIT = 50;

export interface History {
  past: VideoDocument[];
  present: VideoDocument;
  future: VideoDocument[];
  /** The type of the last recorded change while a gesture may still be going on; null after its end. */
  lastAction: ActionType | null;
}

export const newHistory = (present: VideoDocument): History => ({ past: [], present, future: [], lastAction: null });

/**
 * A document taken back from the history keeps what the open recording says of itself: its length,
 * frame size, camera track, its source entry, and that event sounds were added once.
 */
export function restoreStep(taken: VideoDocument, present: VideoDocument): VideoDocument {
  const id = present.recordingId;
  const sources = { ...taken.sources };
  if (present.sources[id]) sources[id] = present.sources[id];
  return {
    ...taken,
    recordingId: id,
    durationMs: present.durationMs,
    frameWidth: present.frameWidth,
    frameHeight: present.frameHeight,
    hasWebcam: present.hasWebcam,
    sources,
    eventSoundsGenerated: taken.eventSoundsGenerated || present.eventSoundsGenerated,
  };
}

/** Applies an action and records the step it makes (if any). */
export function dispatch(history: History, action: Action, notes?: ReduceNotes): History {
  const next = reduce(history.present, action, notes);
  if (next === history.present) return history;
  if (UNRECORDED.has(action.type)) return { ...history, present: next };
  if (GESTURES.has(action.type) && history.lastAction === action.type && history.past.length > 0) {
    return { ...history, present: next, future: [] };
  }
  return {
    past: [...history.past, history.present].slice(-HISTORY_LIMIT),
    present: next,
    future: [],
    lastAction: action.type,
  };
}

export function undo(history: History): History {
  if (history.past.length === 0) return history;
  const taken = history.past[history.past.length - 1];
  return {
    past: history.past.slice(0, -1),
    present: restoreStep(taken, history.present),
    future: [history.present, ...history.future].slice(0, HISTORY_LIMIT),
    lastAction: null,
  };
}

export function redo(history: History): History {
  if (history.future.length === 0) return history;
  return {
    past: [...history.past, history.present].slice(-HISTORY_LIMIT),
    present: restoreStep(history.future[0], history.present),
    future: history.future.slice(1),
    lastAction: null,
  };
}

/** The next change starts a new step. */
export const endGesture = (history: History): History =>
  history.lastAction === null ? history : { ...history, lastAction: null };

/** Puts back the document from before the open gesture and forgets the gesture's step. */
export function cancelGesture(history: History): History {
  if (history.lastAction === null || !GESTURES.has(history.lastAction) || history.past.length === 0) return history;
  const taken = history.past[history.past.length - 1];
  return {
    past: history.past.slice(0, -1),
    present: restoreStep(taken, history.present),
    future: history.future,
    lastAction: null,
  };
}

/** Forgets every undo and redo step; the document stays as it is. */
export const clearHistory = (history: History): History =>
  history.past.length === 0 && history.future.length === 0 ? history : { ...history, past: [], future: [] };

/** Takes a saved history back: the newest 50 steps back and the first 50 forward. */
export const restoreHistory = (
  history: History,
  saved: { past: VideoDocument[]; future: VideoDocument[] },
): History => ({
  past: saved.past.slice(-HISTORY_LIMIT),
  present: history.present,
  future: saved.future.slice(0, HISTORY_LIMIT),
  lastAction: null,
});

export const canUndo = (history: History) => history.past.length > 0;
export const canRedo = (history: History) => history.future.length > 0;

// ---- the "Clear edit history" texts ----

export const CLEAR_HISTORY_TITLE = "Clear edit history?";
export const CLEAR_HISTORY_TEXT =
  "Undo and redo steps for this recording are forgotten. Your edits stay exactly as they are.";
export const NO_HISTORY_TEXT = "No edit history to clear";

export function clearHistoryButtonTitle(history: History): string {
  const steps = history.past.length + history.future.length;
  if (steps === 0) return NO_HISTORY_TEXT;
  return `Forget ${steps} undo/redo ${steps === 1 ? "step" : "steps"}. Your edits stay as they are.`;
}
