// What a key press means in the picture editor, decided apart from the page so it can be tested as a
// table: tool letters without modifiers, Esc, Enter with a tool held, undo and redo, duplicate, delete
// and F2 for editing a text.
import { TOOLS, type Tool } from "./state";

export type EditorCommand =
  | { do: "tool"; tool: Tool }
  | { do: "putDown" }
  | { do: "place" }
  | { do: "undo" }
  | { do: "redo" }
  | { do: "duplicate" }
  | { do: "delete" }
  | { do: "editText" };

export interface KeyPress {
  key: string;
  ctrlKey: boolean;
  shiftKey: boolean;
  altKey: boolean;
  metaKey: boolean;
  repeat: boolean;
}

const LETTERS = new Map<string, Tool>(TOOLS.map((t) => [t.key, t.tool]));

/** The command of a key press, or null when the editor leaves it to the page. */
export function commandOf(press: KeyPress, toolHeld: boolean): EditorCommand | null {
  const key = press.key.length === 1 ? press.key.toUpperCase() : press.key;
  if (press.ctrlKey && !press.altKey && !press.metaKey) {
    if (key === "Z") return press.shiftKey ? { do: "redo" } : { do: "undo" };
    if (key === "Y" && !press.shiftKey) return { do: "redo" };
    if (key === "D" && !press.shiftKey) return { do: "duplicate" };
    return null;
  }
  if (press.ctrlKey || press.altKey || press.metaKey) return null;
  if (key === "Escape") return { do: "putDown" };
  if (key === "Enter") return toolHeld ? { do: "place" } : null;
  if (key === "Delete" || key === "Backspace") return { do: "delete" };
  if (key === "F2") return { do: "editText" };
  if (press.shiftKey || press.repeat) return null;
  const tool = LETTERS.get(key);
  return tool ? { do: "tool", tool } : null;
}
