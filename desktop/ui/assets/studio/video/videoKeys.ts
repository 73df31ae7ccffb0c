// What a key press means in the video editor, decided apart from the page so that it can be read as a
// table. Keys typed into a field never reach here (the editor checks the target first).
import { toolOfLetter, VIDEO_TOOLS, type VideoTool } from "./markTools";

export type VideoCommand =
  | { do: "playPause" }
  | { do: "step"; ms: number }
  | { do: "previousCut" }
  | { do: "nextCut" }
  | { do: "start" }
  | { do: "end" }
  | { do: "split" }
  | { do: "inPoint" }
  | { do: "outPoint" }
  | { do: "slower" }
  | { do: "faster" }
  | { do: "delete" }
  | { do: "undo" }
  | { do: "redo" }
  | { do: "shortcuts" }
  | { do: "duplicate" }
  | { do: "theatre" }
  | { do: "settings" }
  | { do: "tool"; tool: VideoTool }
  | { do: "escape" };

export interface KeyPress {
  key: string;
  ctrlKey: boolean;
  shiftKey: boolean;
  altKey: boolean;
  metaKey: boolean;
  /** A held key's repeats: a tool's letter acts once. */
  repeat?: boolean;
}

export const STEP_MS = 1000;
export const BIG_STEP_MS = 5000;

/** The command of a key press, or null when the editor leaves it to the page. */
export function videoCommandOf(press: KeyPress): VideoCommand | null {
  if (press.metaKey) return null;
  const key = press.key.length === 1 ? press.key.toUpperCase() : press.key;
  if (press.ctrlKey && !press.altKey) {
    if (key === "Z") return press.shiftKey ? { do: "redo" } : { do: "undo" };
    if (key === "Y" && !press.shiftKey) return { do: "redo" };
    if (press.shiftKey) return null;
    if (key === "D") return { do: "duplicate" };
    if (key === "K") return { do: "settings" };
    if (key === "ArrowLeft") return { do: "previousCut" };
    if (key === "ArrowRight") return { do: "nextCut" };
    if (key === "ArrowUp") return { do: "start" };
    if (key === "ArrowDown") return { do: "end" };
    return null;
  }
  if (press.ctrlKey || press.altKey) return null;
  if (key === "ArrowLeft") return { do: "step", ms: press.shiftKey ? -BIG_STEP_MS : -STEP_MS };
  if (key === "ArrowRight") return { do: "step", ms: press.shiftKey ? BIG_STEP_MS : STEP_MS };
  if (key === "?" || (key === "/" && press.shiftKey)) return { do: "shortcuts" };
  if (press.shiftKey) return null;
  switch (key) {
    case " ":
      return { do: "playPause" };
    case "Home":
      return { do: "start" };
    case "End":
      return { do: "end" };
    case "S":
      return { do: "split" };
    case "I":
      return { do: "inPoint" };
    case "O":
      return { do: "outPoint" };
    case "F":
      return { do: "theatre" };
    case "[":
      return { do: "slower" };
    case "]":
      return { do: "faster" };
    case "Delete":
    case "Backspace":
      return { do: "delete" };
    case "Escape":
      return { do: "escape" };
    default: {
      // A mark's letter picks up its tool once, however long it is held; Esc puts it down.
      const tool = key.length === 1 ? toolOfLetter(key) : undefined;
      return tool === undefined || press.repeat ? null : { do: "tool", tool };
    }
  }
}

/** What Esc does in the editor's present state, the first that applies. */
export type EscapeStep = "closeShortcuts" | "putToolDown" | "endPositioning" | "clearSelection" | "leaveTheatre";

export function escapeStep(state: {
  shortcutsOpen: boolean;
  /** A mark tool is held. */
  toolHeld: boolean;
  /** A zoom's area is being positioned on the stage. */
  positioning: boolean;
  /** Anything is selected (the watermark, an item, a clip). */
  selected: boolean;
  theatre: boolean;
}): EscapeStep {
  if (state.shortcutsOpen) return "closeShortcuts";
  if (state.toolHeld) return "putToolDown";
  // Positioning ends first; the zoom stays selected.
  if (state.positioning) return "endPositioning";
  // Theatre mode is left only once nothing is selected any more.
  if (state.selected || !state.theatre) return "clearSelection";
  return "leaveTheatre";
}

/** The shortcuts window's rows: keys, then what they do. */
export const SHORTCUTS: readonly (readonly [string, string])[] = [
  ["Space", "Play or pause"],
  ["Left / Right", "Move the playhead 1 s"],
  ["Shift+Left / Shift+Right", "Move the playhead 5 s"],
  ["Ctrl+Left / Ctrl+Right", "Previous or next cut"],
  ["Home / End (Ctrl+Up / Ctrl+Down)", "Start or end"],
  ["S", "Split"],
  ["I / O", "Set the in or out point at the playhead"],
  ["[ / ]", "Slower or faster clip"],
  ["Delete / Backspace", "Remove the selection and close the gap"],
  ["Ctrl+D", "Duplicate the selected zoom or text"],
  ["F", "Theatre mode: the stage fills the window"],
  ...VIDEO_TOOLS.map(
    ({ key, tool, name }) =>
      [
        key,
        tool === "select"
          ? "Select: put the held mark tool down"
          : `${name}: ${tool === "step" ? "press" : "drag"} on the picture to place one (Esc puts it down)`,
      ] as const,
  ),
  ["Ctrl+K", "Settings"],
  ["Ctrl+Z", "Undo"],
  ["Ctrl+Shift+Z / Ctrl+Y", "Redo"],
  [
    "Alt while dragging",
    "Ignore snapping. The window manager may take Alt+drag to move the window: press Alt after the button went down, it works the same",
  ],
  ["? (Shift+/)", "These shortcuts"],
  ["Esc", "Close this window, else put the mark tool down, else clear the selection, else leave theatre mode"],
];

/** Whether a key went to a field the person types in. */
export function typing(target: EventTarget | null): boolean {
  if (!(target instanceof HTMLElement)) return false;
  if (target.isContentEditable) return true;
  const tag = target.tagName;
  if (tag === "TEXTAREA" || tag === "SELECT") return true;
  if (tag !== "INPUT") return false;
  const type = (target as HTMLInputElement).type;
  return !["button", "checkbox", "radio", "range", "color", "submit", "reset"].includes(type);
}
