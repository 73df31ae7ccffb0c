// Native popup menus: the edit menu of every drawn page and the pages' own context menus.
import { shellOp } from "./transport";

export type PredefinedItem = "cut" | "copy" | "paste" | "select_all";

/** What the shell's popup operation takes. */
export type MenuWireItem =
  | { kind: "separator" }
  | { kind: "predefined"; item: PredefinedItem }
  | { kind: "item"; id: string; label: string; enabled: boolean };

export interface MenuItem {
  label: string;
  enabled?: boolean;
  action: () => void;
}
export type MenuEntry = MenuItem | "separator";

const TEXT_INPUT_TYPES = new Set(["", "text", "search", "url", "email", "tel", "password", "number"]);

function editableField(target: Element | null): HTMLElement | null {
  for (let node = target; node; node = node.parentElement) {
    if (node instanceof HTMLTextAreaElement) return node;
    if (node instanceof HTMLInputElement) {
      const type = (node.getAttribute("type") ?? "").toLowerCase();
      return TEXT_INPUT_TYPES.has(type) ? node : null;
    }
    if (node instanceof HTMLElement && node.isContentEditable) return node;
  }
  return null;
}

function isLocked(field: HTMLElement): boolean {
  if (field instanceof HTMLInputElement || field instanceof HTMLTextAreaElement)
    return field.readOnly || field.disabled;
  return false;
}

const predefined = (item: PredefinedItem): MenuWireItem => ({ kind: "predefined", item });
const SEPARATOR: MenuWireItem = { kind: "separator" };

/** The edit menu for a right click on `target` with `selection` selected; null for no menu. */
export function editMenuFor(target: Element | null, selection: string): MenuWireItem[] | null {
  const field = editableField(target);
  if (field && isLocked(field)) return [predefined("copy"), SEPARATOR, predefined("select_all")];
  if (field) return [predefined("cut"), predefined("copy"), predefined("paste"), SEPARATOR, predefined("select_all")];
  if (selection.trim() !== "") return [predefined("copy")];
  return null;
}

/** Drops leading, repeated and trailing separators. */
export function tidyEntries(entries: MenuEntry[]): MenuEntry[] {
  const tidy: MenuEntry[] = [];
  for (const entry of entries) {
    if (entry === "separator" && (tidy.length === 0 || tidy[tidy.length - 1] === "separator")) continue;
    tidy.push(entry);
  }
  while (tidy[tidy.length - 1] === "separator") tidy.pop();
  return tidy;
}

/** Shows a native menu; the shell closes any popup menu that is still open. Answers the chosen id. */
export function popupMenu(items: MenuWireItem[]): Promise<string | null> {
  return shellOp<string | null>("menu:popup", { items });
}

/** Shows a page's own context menu and runs the chosen item's action. */
export async function showContextMenu(entries: MenuEntry[]): Promise<void> {
  const tidy = tidyEntries(entries);
  if (tidy.length === 0) return;
  const actions = new Map<string, () => void>();
  const items = tidy.map((entry, index): MenuWireItem => {
    if (entry === "separator") return SEPARATOR;
    const id = String(index);
    actions.set(id, entry.action);
    return { kind: "item", id, label: entry.label, enabled: entry.enabled ?? true };
  });
  try {
    const chosen = await popupMenu(items);
    if (chosen !== null) actions.get(chosen)?.();
  } catch (error) {
    console.error("Context menu failed:", error);
  }
}

export function onContextMenu(event: MouseEvent): void {
  if (event.defaultPrevented) return;
  event.preventDefault();
  const items = editMenuFor(event.target as Element | null, window.getSelection()?.toString() ?? "");
  if (!items) return;
  popupMenu(items).catch((error) => console.error("Edit menu failed:", error));
}
