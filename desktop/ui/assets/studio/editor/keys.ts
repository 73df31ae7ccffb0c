// What a key press means in the picture editor, decided apart from the page so it can be tested as a
// table: tool letters without modifiers, Esc, Enter with a tool held, undo and redo, duplicate, select
// all, delete, F2 for editing a text, Ctrl+] and Ctrl+[ for the layer order, the arrow keys (nudge,
// Alt: resize), the frame keys (Ctrl+arrows) and the letters that step the mark colour and weight.
import { NEXT_COLOUR, NEXT_WEIGHT, TOOLS, type Tool } from "./state";

export type EditorCommand =
  | { do: "tool"; tool: Tool }
  | { do: "putDown" }
  | { do: "place" }
  | { do: "undo" }
  | { do: "redo" }
  | { do: "duplicate" }
  | { do: "delete" }
  | { do: "editText" }
  | { do: "selectAll" }
  | { do: "nextColour" }
  | { do: "nextWeight" }
  /** Brings the selection forward (1) or sends it backward (−1). */
  | { do: "order"; by: 1 | -1 }
  /** Moves the selection by screen pixels. */
  | { do: "nudge"; dx: number; dy: number }
  /** Resizes the selection by screen pixels. */
  | { do: "grow"; dx: number; dy: number }
  /** Makes another frame active: by places, or the first or last. */
  | { do: "frame"; by: number }
  | { do: "frameEnd"; last: boolean }
  /** Moves the active frame one place. */
  | { do: "moveFrame"; by: number };

export interface KeyPress {
  key: string;
  ctrlKey: boolean;
  shiftKey: boolean;
  altKey: boolean;
  metaKey: boolean;
  repeat: boolean;
}

const LETTERS = new Map<string, Tool>(TOOLS.map((t) => [t.key, t.tool]));

const ARROWS: Record<string, [number, number]> = {
  ArrowLeft: [-1, 0],
  ArrowRight: [1, 0],
  ArrowUp: [0, -1],
  ArrowDown: [0, 1],
};
/** Screen pixels an arrow key moves or resizes by, and with Shift. */
export const NUDGE_STEP = 1;
export const NUDGE_STEP_SHIFT = 10;

/** The command of a key press, or null when the editor leaves it to the page. */
export function commandOf(press: KeyPress, toolHeld: boolean): EditorCommand | null {
  const key = press.key.length === 1 ? press.key.toUpperCase() : press.key;
  const arrow = ARROWS[key] as [number, number] | undefined;
  if (arrow && !press.metaKey) {
    const [dx, dy] = arrow;
    if (press.ctrlKey) {
      // Frame keys: none of them acts with Shift held.
      if (press.shiftKey) return null;
      if (press.altKey) return dx === 0 ? null : { do: "moveFrame", by: dx };
      return dx === 0 ? { do: "frameEnd", last: dy > 0 } : { do: "frame", by: dx };
    }
    const step = press.shiftKey ? NUDGE_STEP_SHIFT : NUDGE_STEP;
    return { do: press.altKey ? "grow" : "nudge", dx: dx * step, dy: dy * step };
  }
  if (press.ctrlKey && !press.altKey && !press.metaKey) {
    if (key === "Z") return press.shiftKey ? { do: "redo" } : { do: "undo" };
    if (key === "Y" && !press.shiftKey) return { do: "redo" };
    if (key === "D" && !press.shiftKey) return { do: "duplicate" };
    if (key === "A" && !press.shiftKey) return { do: "selectAll" };
    if (key === "]" && !press.shiftKey) return { do: "order", by: 1 };
    if (key === "[" && !press.shiftKey) return { do: "order", by: -1 };
    return null;
  }
  if (press.ctrlKey || press.altKey || press.metaKey) return null;
  if (key === "Escape") return { do: "putDown" };
  if (key === "Enter") return toolHeld ? { do: "place" } : null;
  if (key === "Delete" || key === "Backspace") return { do: "delete" };
  if (key === "F2") return { do: "editText" };
  if (press.shiftKey || press.repeat) return null;
  if (key === NEXT_COLOUR.key) return { do: "nextColour" };
  if (key === NEXT_WEIGHT.key) return { do: "nextWeight" };
  const tool = LETTERS.get(key);
  return tool ? { do: "tool", tool } : null;
}
