// The editor's keys on the page: each press read as a command, decided by `keyOutcome` over the
// editor's present state, and carried out through the editor's own calls. Keys typed into a field, and
// presses another handler already took, are left alone.
import { useEffect } from "preact/hooks";

import type { Ms, VideoDocument } from "../../model/document";
import type { Action } from "./actions";
import { keyOutcome, type EditorView, type KeyOutcome } from "./keyOutcome";
import { typing, videoCommandOf } from "./videoKeys";

/** What the editor does for a key's outcome. */
export interface EditorCalls {
  seek: (t: Ms) => void;
  /** One edit, one undo step. */
  edit: (action: Action) => void;
  /** A change of selection or positioning, no undo step of its own. */
  select: (action: Action) => void;
  history: (way: "undo" | "redo") => void;
  togglePlay: () => void;
  split: () => void;
  changeSpeed: (direction: -1 | 1) => void;
  removeSelection: () => void;
  openSettings: () => void;
  /** The shortcuts window, theatre mode and the held tool, changed together. */
  view: (change: Partial<EditorView>) => void;
  toggleTheatre: () => void;
}

/** Carries one outcome out. */
export function carryOut(outcome: KeyOutcome, calls: EditorCalls): void {
  if ("seek" in outcome) return calls.seek(outcome.seek);
  if ("edit" in outcome) return calls.edit(outcome.edit);
  if ("history" in outcome) return calls.history(outcome.history);
  if ("call" in outcome) {
    switch (outcome.call) {
      case "togglePlay":
        return calls.togglePlay();
      case "split":
        return calls.split();
      case "slower":
        return calls.changeSpeed(-1);
      case "faster":
        return calls.changeSpeed(1);
      case "delete":
        return calls.removeSelection();
      case "settings":
        return calls.openSettings();
    }
  }
  if ("view" in outcome) {
    if (outcome.select) calls.select(outcome.select);
    if (outcome.view === "toggleTheatre") return calls.toggleTheatre();
    return calls.view(outcome.view);
  }
  if ("select" in outcome) return calls.select(outcome.select);
}

/** The editor's keys while `enabled`, read against the document and playhead as they are at the press. */
export function useEditorKeys(
  enabled: boolean,
  now: () => { doc: VideoDocument; playhead: Ms },
  view: EditorView,
  calls: EditorCalls,
): void {
  useEffect(() => {
    if (!enabled) return;
    const onKey = (event: KeyboardEvent) => {
      if (event.defaultPrevented || typing(event.target)) return;
      const command = videoCommandOf(event);
      if (!command) return;
      const { doc, playhead } = now();
      const outcome = keyOutcome(command, doc, playhead, view);
      if (!outcome) return;
      event.preventDefault();
      carryOut(outcome, calls);
    };
    window.addEventListener("keydown", onKey);
    return () => window.removeEventListener("keydown", onKey);
  }, [enabled, view.shortcutsOpen, view.theatre, view.tool]);
}
