// Ctrl+N (home), Ctrl+, (settings) and Ctrl+W (close) in the main windows.
import { windows } from "./os";
import type { Platform } from "./platform";

export type WindowKeyAction = "home" | "settings" | "close";

export const MAIN_WINDOW_LABELS = [
  "home",
  "settings",
  "studio",
  "recorder",
  "permissions",
  "camera",
  "update",
  "about",
];

// Systems whose windows use Ctrl for these keys; the Mac uses its own menu keys instead.
const CTRL_SYSTEMS: Platform[] = ["windows", "linux"];

export function windowKeysApply(platform: Platform, label: string): boolean {
  return CTRL_SYSTEMS.includes(platform) && MAIN_WINDOW_LABELS.includes(label);
}

type KeyLike = Pick<KeyboardEvent, "key" | "code" | "ctrlKey" | "shiftKey" | "altKey" | "metaKey">;

const BY_POSITION: Record<string, string> = { KeyN: "n", KeyW: "w", Comma: "," };
const ACTIONS: Record<string, WindowKeyAction> = { n: "home", ",": "settings", w: "close" };

/** The key as the table knows it: its text when that is one ASCII character, else its position. */
function keyName(event: KeyLike): string | undefined {
  if (event.key.length === 1 && event.key.charCodeAt(0) < 128) return event.key.toLowerCase();
  return BY_POSITION[event.code];
}

export function windowKeyAction(event: KeyLike): WindowKeyAction | null {
  if (!event.ctrlKey || event.shiftKey || event.altKey || event.metaKey) return null;
  const name = keyName(event);
  return (name !== undefined && ACTIONS[name]) || null;
}

function perform(action: WindowKeyAction): Promise<unknown> {
  if (action === "home") return windows.open("home");
  if (action === "settings") return windows.open("settings");
  return windows.closeSelf();
}

export function onWindowKey(event: KeyboardEvent): void {
  if (event.defaultPrevented) return;
  const action = windowKeyAction(event);
  if (!action) return;
  event.preventDefault();
  if (event.repeat) return;
  perform(action).catch((error) => console.error(`Window key ${action} failed:`, error));
}

let installed = false;

export function installWindowKeys(platform: Platform, label: string, target: Window = window): void {
  if (installed || !windowKeysApply(platform, label)) return;
  installed = true;
  target.addEventListener("keydown", onWindowKey);
}
