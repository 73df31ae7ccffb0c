// The light or dark look of the main windows: the person's preference lives in the settings store, with
// a mirror in the web view's own storage so that a page paints in the right theme before the store
// answers.
import { kv, type StorageArea } from "./kv";

export type ThemePreference = "system" | "light" | "dark";
export type ResolvedTheme = "light" | "dark";
export type PopupTheme = "follow" | "light" | "dark";

export const THEME_KEY = "vestrolux_theme";
export const POPUP_THEME_KEY = "vestrolux_popup_theme";
export const LEGACY_DARK_KEY = "backdrop_studio_dark_mode";
export const THEME_MIRROR_KEY = "vestrolux_theme_mirror";
export const POPUP_THEME_MIRROR_KEY = "vestrolux_popup_theme_mirror";

export const THEME_LABELS: Record<ThemePreference, string> = { system: "System", light: "Light", dark: "Dark" };
const CYCLE: Record<ThemePreference, ThemePreference> = { system: "light", light: "dark", dark: "system" };

export function isThemePreference(value: unknown): value is ThemePreference {
  return value === "system" || value === "light" || value === "dark";
}

export function isPopupTheme(value: unknown): value is PopupTheme {
  return value === "follow" || value === "light" || value === "dark";
}

export function nextPreference(preference: ThemePreference): ThemePreference {
  return CYCLE[preference];
}

export function resolveTheme(preference: ThemePreference, systemPrefersLight: boolean): ResolvedTheme {
  if (preference === "system") return systemPrefersLight ? "light" : "dark";
  return preference;
}

export function applyTheme(resolved: ResolvedTheme, root: HTMLElement = document.documentElement): void {
  root.classList.toggle("dark", resolved === "dark");
  root.dataset.theme = resolved;
  root.style.colorScheme = resolved;
}

const LIGHT_QUERY = "(prefers-color-scheme: light)";

export function systemPrefersLight(): boolean {
  return typeof matchMedia === "function" && matchMedia(LIGHT_QUERY).matches;
}

/** Calls back whenever the system switches between light and dark; answers the stop operation. */
export function watchSystemTheme(callback: () => void): () => void {
  if (typeof matchMedia !== "function") return () => undefined;
  const query = matchMedia(LIGHT_QUERY);
  query.addEventListener("change", callback);
  return () => query.removeEventListener("change", callback);
}

function readLocal(key: string): string | null {
  try {
    return localStorage.getItem(key);
  } catch {
    return null;
  }
}

function writeLocal(key: string, value: string): void {
  try {
    localStorage.setItem(key, value);
  } catch {
    // the mirror only speeds up the first paint
  }
}

export function readThemeMirror(): ThemePreference {
  const value = readLocal(THEME_MIRROR_KEY);
  return isThemePreference(value) ? value : "system";
}

export function writeThemeMirror(preference: ThemePreference): void {
  writeLocal(THEME_MIRROR_KEY, preference);
}

/**
 * The stored preference: a valid `vestrolux_theme` wins; else the older dark-mode flag, which is then
 * saved in the new form; else "system". Null when the store cannot be read (keep the mirror's value).
 */
export async function loadThemePreference(area: StorageArea = kv.local): Promise<ThemePreference | null> {
  let stored: Record<string, unknown>;
  try {
    stored = await area.get([THEME_KEY, LEGACY_DARK_KEY]);
  } catch {
    return null;
  }
  const theme = stored[THEME_KEY];
  if (isThemePreference(theme)) return theme;
  const legacy = stored[LEGACY_DARK_KEY];
  if (typeof legacy === "boolean") {
    const migrated: ThemePreference = legacy ? "dark" : "light";
    await saveThemePreference(migrated, area);
    return migrated;
  }
  return "system";
}

/** Writes the mirror and the store; failures of either are ignored so the window still changes. */
export async function saveThemePreference(preference: ThemePreference, area: StorageArea = kv.local): Promise<void> {
  writeThemeMirror(preference);
  try {
    await area.set({ [THEME_KEY]: preference });
  } catch {
    // the current window already shows the choice
  }
}

export function readPopupThemeMirror(): PopupTheme {
  const value = readLocal(POPUP_THEME_MIRROR_KEY);
  return isPopupTheme(value) ? value : "follow";
}

export async function readPopupTheme(area: StorageArea = kv.local): Promise<PopupTheme> {
  try {
    const value = (await area.get(POPUP_THEME_KEY))[POPUP_THEME_KEY];
    return isPopupTheme(value) ? value : "follow";
  } catch {
    return readPopupThemeMirror();
  }
}

export async function setPopupTheme(value: PopupTheme, area: StorageArea = kv.local): Promise<void> {
  writeLocal(POPUP_THEME_MIRROR_KEY, value);
  try {
    await area.set({ [POPUP_THEME_KEY]: value });
  } catch {
    // ignored: the mirror holds the choice for this machine's pages
  }
}
