// The accent: the person's choice to follow the system's accent colour, and the text colour that reads
// on accent backgrounds. The colour itself is put into each page by the native core as `--accent`;
// every shade follows from it in the main style sheet.
import { kv, type StorageArea, type StorageChanges } from "./kv";
import { shellGlobals } from "./transport";

export const FOLLOW_ACCENT_KEY = "vestrolux_follow_system_accent";
export const DEFAULT_ACCENT: Rgb = [0, 122, 255];

export type Rgb = [number, number, number];

/** Anything but `false` means following. */
export function normaliseFollow(value: unknown): boolean {
  return value !== false;
}

export async function read(area: StorageArea = kv.local): Promise<boolean> {
  try {
    return normaliseFollow((await area.get(FOLLOW_ACCENT_KEY))[FOLLOW_ACCENT_KEY]);
  } catch {
    return true;
  }
}

/** Writes the choice; a failure reaches the caller, which reports it. */
export function set(on: boolean, area: StorageArea = kv.local): Promise<void> {
  return area.set({ [FOLLOW_ACCENT_KEY]: on });
}

export function watch(callback: (follow: boolean) => void): () => void {
  const listener = (changes: StorageChanges, area: string) => {
    if (area === "local" && FOLLOW_ACCENT_KEY in changes)
      callback(normaliseFollow(changes[FOLLOW_ACCENT_KEY]?.newValue));
  };
  kv.onChanged.addListener(listener);
  return () => kv.onChanged.removeListener(listener);
}

export const accent = { read, set, watch };

// ---- colour ----

/** Reads "#rgb", "#rrggbb", "rgb(r g b)" and "rgb(r, g, b)"; null for anything else. */
export function parseColour(text: string | null | undefined): Rgb | null {
  if (!text) return null;
  const value = text.trim().toLowerCase();
  const hex = /^#([0-9a-f]{3}|[0-9a-f]{6})$/.exec(value);
  if (hex) {
    const digits = hex[1].length === 3 ? [...hex[1]].map((d) => d + d).join("") : hex[1];
    return [0, 2, 4].map((at) => parseInt(digits.slice(at, at + 2), 16)) as Rgb;
  }
  const rgb = /^rgba?\(\s*([\d.]+)[\s,]+([\d.]+)[\s,]+([\d.]+)\s*(?:[,/]\s*[\d.]+%?\s*)?\)$/.exec(value);
  if (!rgb) return null;
  const channels = rgb.slice(1, 4).map(Number);
  if (channels.some((c) => !Number.isFinite(c) || c > 255)) return null;
  return channels.map(Math.round) as Rgb;
}

export function relativeLuminance([r, g, b]: Rgb): number {
  const linear = (c: number) => ((c / 255 + 0.055) / 1.055) ** 2.4;
  return 0.2126 * linear(r) + 0.7152 * linear(g) + 0.0722 * linear(b);
}

/** Text on accent backgrounds: white on dark accents, black from a luminance of 0.3 up. */
export function onAccentFor(shade600: Rgb): "#fff" | "#000" {
  return relativeLuminance(shade600) < 0.3 ? "#fff" : "#000";
}

// ---- following the colour the native core sets ----

interface AccentWindow {
  __vestroluxAccent?: CSSStyleSheet;
}

const ACCENT_RULE = /--accent:\s*([^;}]+)/;

function currentAccent(root: HTMLElement): Rgb {
  return (
    parseColour(getComputedStyle(root).getPropertyValue("--accent")) ??
    parseColour(shellGlobals()?.accent) ??
    DEFAULT_ACCENT
  );
}

function setOnAccent(root: HTMLElement, colour: Rgb): void {
  // The 600 shade is the accent itself.
  root.style.setProperty("--on-accent", onAccentFor(colour));
}

let following = false;

/**
 * Keeps `--on-accent` in step with `--accent`. The native script replaces the text of one constructed
 * sheet kept in `window.__vestroluxAccent`; wrapping its `replaceSync` tells this page of each change
 * without polling, and the script keeps adopting that one sheet.
 */
export function followAccent(win: Window = window, root: HTMLElement = document.documentElement): void {
  if (following) return;
  following = true;
  setOnAccent(root, currentAccent(root));
  if (typeof CSSStyleSheet === "undefined") return;
  const host = win as unknown as AccentWindow;
  let sheet = host.__vestroluxAccent;
  if (!sheet) {
    try {
      sheet = host.__vestroluxAccent = new CSSStyleSheet();
    } catch {
      return;
    }
  }
  const replace = sheet.replaceSync.bind(sheet);
  sheet.replaceSync = (text: string) => {
    replace(text);
    const colour = parseColour(ACCENT_RULE.exec(text)?.[1]);
    if (colour) setOnAccent(root, colour);
  };
}
