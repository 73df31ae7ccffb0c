// How a key list reads to a person: the symbols the native side gives turned into key names, modifiers
// first in Win, Ctrl, Shift, Alt order.

const MODIFIER_NAMES: Record<string, string> = { "⌘": "Win", "⌃": "Ctrl", "⇧": "Shift", "⌥": "Alt" };
const MODIFIER_ORDER = ["Win", "Ctrl", "Shift", "Alt"];
const KEY_NAMES: Record<string, string> = {
  "←": "Left",
  "→": "Right",
  "↑": "Up",
  "↓": "Down",
  "⌫": "Backspace",
  "⌦": "Delete",
  "↩": "Enter",
  "⎋": "Esc",
  "⇥": "Tab",
  "↖": "Home",
  "↘": "End",
  "⇞": "PgUp",
  "⇟": "PgDn",
  PrintScreen: "Print Screen",
};

/** The key list with the names a person reads: modifiers first, in Win, Ctrl, Shift, Alt order. */
export function keyNames(keys: readonly string[]): string[] {
  const modifiers = keys
    .filter((key) => key in MODIFIER_NAMES)
    .map((key) => MODIFIER_NAMES[key])
    .sort((a, b) => MODIFIER_ORDER.indexOf(a) - MODIFIER_ORDER.indexOf(b));
  const rest = keys
    .filter((key) => !(key in MODIFIER_NAMES))
    .map((key) => KEY_NAMES[key] ?? (key.startsWith("Keypad ") ? `Num ${key.slice(7)}` : key));
  return [...modifiers, ...rest];
}

export const keysText = (keys: readonly string[]) => keyNames(keys).join("+");
