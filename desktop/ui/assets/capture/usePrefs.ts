// The capture preferences as view state: defaults first, then the stored record, then every change from
// any window; a change made here shows at once and is saved.
import { useCallback, useEffect, useRef, useState } from "preact/hooks";

import {
  defaultCapturePrefs,
  loadCapturePrefs,
  onCapturePrefsChanged,
  saveCapturePrefs,
  withChosenWindow,
  type CapturePrefs,
} from "./capturePrefs";

export function useCapturePrefs(adjust?: (loaded: CapturePrefs) => CapturePrefs) {
  const [prefs, setPrefs] = useState<CapturePrefs>(defaultCapturePrefs);
  const [loaded, setLoaded] = useState(false);
  const current = useRef(prefs);
  current.current = prefs;

  useEffect(() => {
    let live = true;
    void loadCapturePrefs()
      .catch(() => defaultCapturePrefs())
      .then((stored) => {
        if (!live) return;
        const next = adjust ? adjust(stored) : stored;
        setPrefs(next);
        setLoaded(true);
        if (next !== stored) void saveCapturePrefs(next).catch(() => undefined);
      });
    // Saving a change comes back here as the stored record, which leaves out the chosen window's id.
    const stop = onCapturePrefsChanged((next) => live && setPrefs(withChosenWindow(next, current.current)));
    return () => {
      live = false;
      stop();
    };
  }, []);

  const update = useCallback((change: (prefs: CapturePrefs) => CapturePrefs) => {
    const next = change(current.current);
    current.current = next;
    setPrefs(next);
    void saveCapturePrefs(next).catch((error: unknown) => console.warn("capture preferences not saved:", error));
  }, []);

  return { prefs, loaded, update };
}
