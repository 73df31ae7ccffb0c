// The theme of a page as a view hook: starts from the mirror, settles on the stored preference,
// follows the system while "system" is chosen, and follows changes made in any window.
import { useCallback, useEffect, useRef, useState } from "preact/hooks";

import { kv, type StorageChanges } from "./kv";
import {
  THEME_KEY,
  applyTheme,
  isThemePreference,
  loadThemePreference,
  nextPreference,
  readThemeMirror,
  resolveTheme,
  saveThemePreference,
  systemPrefersLight,
  watchSystemTheme,
  writeThemeMirror,
  type ResolvedTheme,
  type ThemePreference,
} from "./theme";

export interface ThemeControls {
  preference: ThemePreference;
  resolved: ResolvedTheme;
  cycle(): void;
  set(preference: ThemePreference): void;
}

export function useTheme(): ThemeControls {
  const [preference, setPreference] = useState<ThemePreference>(() => {
    const mirrored = readThemeMirror();
    applyTheme(resolveTheme(mirrored, systemPrefersLight()));
    return mirrored;
  });
  const [prefersLight, setPrefersLight] = useState(systemPrefersLight);
  const current = useRef(preference);
  current.current = preference;
  const resolved = resolveTheme(preference, prefersLight);

  useEffect(() => applyTheme(resolved), [resolved]);

  useEffect(() => {
    let live = true;
    void loadThemePreference().then((stored) => {
      if (!live || stored === null) return;
      writeThemeMirror(stored);
      setPreference(stored);
    });
    const listener = (changes: StorageChanges, area: string) => {
      if (area !== "local" || !(THEME_KEY in changes)) return;
      const value = changes[THEME_KEY]?.newValue;
      if (!isThemePreference(value)) return;
      writeThemeMirror(value);
      setPreference(value);
    };
    kv.onChanged.addListener(listener);
    return () => {
      live = false;
      kv.onChanged.removeListener(listener);
    };
  }, []);

  useEffect(() => {
    if (preference !== "system") return;
    setPrefersLight(systemPrefersLight());
    return watchSystemTheme(() => setPrefersLight(systemPrefersLight()));
  }, [preference]);

  const set = useCallback((next: ThemePreference) => {
    current.current = next;
    setPreference(next);
    void saveThemePreference(next);
  }, []);

  const cycle = useCallback(() => set(nextPreference(current.current)), [set]);

  return { preference, resolved, cycle, set };
}
