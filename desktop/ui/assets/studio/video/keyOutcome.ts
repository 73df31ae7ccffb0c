// What an editor key does in the editor's present state, decided apart from the page: a move of the
// playhead, edits to dispatch as one undo step, a change of selection or positioning (no step of its
// own), a step through the history, an editor call (play, split, clip speed, removal, settings), or a
// change of what the editor shows (the shortcuts window, theatre mode, the held mark tool). The page only
// carries the outcome out.
import type { Action } from "./actions";
import { duplicateSelection, markIn, markOut } from "./commands";
import { nextCut, previousCut } from "./timeline";
import type { HeldTool } from "./markTools";
import { escapeStep, type VideoCommand } from "./videoKeys";
import { NO_SELECTION, timelineEnd, type Ms, type VideoDocument } from "../../model/document";

export interface EditorView {
  shortcutsOpen: boolean;
  theatre: boolean;
  /** The mark tool held, null when none is (the select tool). */
  tool: HeldTool | null;
}

export type KeyOutcome =
  | { seek: Ms }
  | { edit: Action }
  | { select: Action }
  | { history: "undo" | "redo" }
  | { call: "togglePlay" | "split" | "slower" | "faster" | "delete" | "settings" }
  | { view: Partial<EditorView> | "toggleTheatre"; select?: Action }
  | { nothing: true };

const NOTHING: KeyOutcome = { nothing: true };

/** Null when the key is not the editor's now (the shortcuts window takes all but Esc and ?). */
export function keyOutcome(
  command: VideoCommand,
  doc: VideoDocument,
  playhead: Ms,
  view: EditorView,
): KeyOutcome | null {
  if (view.shortcutsOpen && command.do !== "escape" && command.do !== "shortcuts") return null;
  switch (command.do) {
    case "playPause":
      return { call: "togglePlay" };
    case "step":
      return { seek: playhead + command.ms };
    case "previousCut":
      return { seek: previousCut(doc, playhead) };
    case "nextCut":
      return { seek: nextCut(doc, playhead) };
    case "start":
      return { seek: 0 };
    case "end":
      return { seek: timelineEnd(doc) };
    case "split":
      return { call: "split" };
    case "inPoint":
      return { edit: markIn(playhead) };
    case "outPoint":
      return { edit: markOut(playhead) };
    case "slower":
      return { call: "slower" };
    case "faster":
      return { call: "faster" };
    case "delete":
      return { call: "delete" };
    case "undo":
    case "redo":
      return { history: command.do };
    case "shortcuts":
      return { view: { shortcutsOpen: true } };
    case "duplicate": {
      const action = duplicateSelection(doc);
      return action ? { edit: action } : NOTHING;
    }
    case "theatre":
      return { view: "toggleTheatre" };
    case "settings":
      return { call: "settings" };
    case "tool":
      // The select tool holds none: it puts the held one down.
      if (command.tool === "select") return { view: { tool: null } };
      // A mark tool and a zoom's area both take the stage's presses: picking a tool ends positioning.
      return {
        view: { tool: command.tool },
        ...(doc.editingZoomId !== null ? { select: { type: "EDIT_ZOOM_AREA", id: null } as const } : {}),
      };
    case "escape": {
      const step = escapeStep({
        shortcutsOpen: view.shortcutsOpen,
        theatre: view.theatre,
        toolHeld: view.tool !== null,
        positioning: doc.editingZoomId !== null,
        selected: Object.entries(NO_SELECTION).some(([key, none]) => doc[key as keyof VideoDocument] !== none),
      });
      switch (step) {
        case "closeShortcuts":
          return { view: { shortcutsOpen: false } };
        case "putToolDown":
          return { view: { tool: null } };
        case "endPositioning":
          // The zoom stays selected.
          return { select: { type: "EDIT_ZOOM_AREA", id: null } };
        case "clearSelection":
          return { select: { type: "CLEAR_SELECTION" } };
        case "leaveTheatre":
          return { view: { theatre: false } };
      }
    }
  }
}
