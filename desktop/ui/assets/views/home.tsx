// The home window: what to capture, from where, with which devices; start; and the newest captures.
// Its state and decisions live in `homeModel`, its drawing in `homeView`; this shell reads the core,
// listens for changes and carries out what the model decides.
import { useEffect, useReducer, useRef, useState } from "preact/hooks";

import { withKind, type CaptureKind, type CaptureMode, type CapturePrefs } from "../capture/capturePrefs";
import { pickedOutline } from "../capture/outline";
import { openAreaPicker, openWindowPicker } from "../capture/pickers";
import { notFound } from "../capture/recentActions";
import { recentItems, type RecentItem } from "../capture/recents";
import { PENDING_CAPTURE_KEY } from "../capture/shortcutCapture";
import { startCapture, type CaptureDeps } from "../capture/startCapture";
import { runUpkeep, type UpkeepParts } from "../capture/upkeep";
import type { CaptureTarget } from "../capture/targets";
import { useCapturePrefs } from "../capture/usePrefs";
import { useRecordingStatus } from "../capture/useRecordingStatus";
import { useSources } from "../capture/useSources";
import { HISTORY_KEY, RECORDINGS_KEY } from "../library/keys";
import { listRecordings } from "../library/recordings";
import { readHistory, setOpenScreenshots } from "../library/screenshots";
import { useDisposables } from "../runtime/disposables";
import { kv, type StorageChanges } from "../runtime/kv";
import { LogLevel, pageTag, writeLog } from "../runtime/log";
import { mediaUrl } from "../runtime/mediaDirectory";
import { prepareMediaStack } from "../runtime/mediaStack";
import { afterPaint } from "../runtime/mount";
import { ai, capture, media, windows } from "../runtime/os";
import { shellOp } from "../runtime/transport";
import { useTheme } from "../runtime/useTheme";
import { useMicrophone } from "./homeNotices";
import {
  AI_SEEN_KEY,
  LAUNCH_DEFAULT_KEY,
  homeKeyStep,
  homeReducer,
  homeView,
  initialHomeState,
  parseHomeQuery,
  pendingCapturePrefs,
  readPresence,
  startStep,
  tileKeyStep,
  withChosenTarget,
  withQueryMode,
} from "./homeModel";
import { renderHome, type HomeActions } from "./homeView";
import { keyPressOf } from "./keyPress";
import { TUTORIALS_URL } from "./settings/links";
import { openSettings } from "./settings/section";
import { openUrl } from "./settings/shell";
import type { ChooserKind } from "./sourceChooser";

export { AI_SEEN_KEY, LAUNCH_DEFAULT_KEY, aiHint, parseHomeQuery, primaryLabel } from "./homeModel";
export { TELEPROMPTER_TITLE } from "./homeView";

export interface HomeProps {
  search: string;
  /** How a capture hides, shows and closes this window (tests pass their own). */
  deps?: CaptureDeps;
  now?: () => number;
  /** How the library upkeep reads videos and pictures (tests pass their own). */
  upkeep?: UpkeepParts;
}

const ignore = () => undefined;

/** How long GStreamer's set-up waits for the first listing to be painted, in a window that paints none. */
const LISTING_PAINT_FALLBACK_MS = 100;

async function fileExists(file: string): Promise<boolean> {
  try {
    return (await media.stat(file)) != null;
  } catch {
    return false;
  }
}

export function Home({ search, deps, now = Date.now, upkeep }: HomeProps) {
  const query = useRef(parseHomeQuery(search)).current;
  const theme = useTheme();
  const { prefs, loaded, update } = useCapturePrefs((stored) => withQueryMode(query, stored));
  const sources = useSources(prefs.includeOwnWindows);
  const rec = useRecordingStatus();
  const [state, dispatch] = useReducer(homeReducer, query, initialHomeState);
  const tileRefs = useRef(new Map<CaptureMode, HTMLButtonElement>());
  const pendingDone = useRef(false);
  const listedLogged = useRef(false);
  const [, tick] = useState(0);

  const view = homeView(state, prefs, sources, rec);
  const mic = useMicrophone(prefs.microphone, sources, view.kind === "recording" && !view.recordingBusy);
  const closeHome = () => void windows.closeSelf().catch(ignore);
  const focusTile = (mode: CaptureMode) => requestAnimationFrame(() => tileRefs.current.get(mode)?.focus());

  // ---- recents ----
  const loadRecents = async () => {
    try {
      const [recordings, history] = await Promise.all([listRecordings(), readHistory()]);
      dispatch({ type: "recents", recents: recentItems(recordings, history) });
    } catch (error) {
      dispatch({ type: "recentsError", error: String(error) });
    }
  };

  useDisposables((bag) => {
    const refresh = () => {
      void loadRecents();
      void runUpkeep(upkeep).catch(ignore);
    };
    refresh();
    bag.listen(window, "focus", refresh);
    const onStore = (changes: StorageChanges, area: string) => {
      if (area === "local" && (RECORDINGS_KEY in changes || HISTORY_KEY in changes)) void loadRecents();
    };
    kv.onChanged.addListener(onStore);
    bag.add(() => kv.onChanged.removeListener(onStore));
    // The recents' relative times ("5 min ago") move on while home stays open.
    bag.every(30_000, () => tick((n) => n + 1));
  }, []);

  // ---- first run, assistants ----
  useDisposables((bag) => {
    void (async () => {
      try {
        const stored = await kv.local.get([LAUNCH_DEFAULT_KEY, AI_SEEN_KEY]);
        if (stored[LAUNCH_DEFAULT_KEY] !== true) {
          await shellOp("autostart:enable").catch(ignore);
          await kv.local.set({ [LAUNCH_DEFAULT_KEY]: true });
        }
        const seen = stored[AI_SEEN_KEY] === true;
        const refresh = async () => {
          const read = readPresence(await ai.presence().catch(() => null));
          const markSeen = read.names.length > 0 && !seen;
          if (markSeen) await kv.local.set({ [AI_SEEN_KEY]: true }).catch(ignore);
          if (bag.live) dispatch({ type: "presence", presence: { ...read, seen: seen || markSeen } });
        };
        await refresh();
        bag.later(ai.onChanged(() => void refresh()));
      } catch {
        // the badge keeps its first state
      }
    })();
  }, []);

  // ---- starting ----
  const openCamera = async () => {
    try {
      await windows.open("camera");
      closeHome();
    } catch (failure) {
      dispatch({ type: "failed", error: String((failure as { message?: unknown })?.message ?? failure) });
    }
  };

  const start = async (current: CapturePrefs = prefs) => {
    const step = startStep(view, current, sources);
    switch (step.step) {
      case "none":
        return;
      case "fail":
        return dispatch({ type: "failed", error: step.error });
      case "camera":
        return void openCamera();
      case "area":
        return void openAreaPicker(step.display, step.flow).catch((failure: unknown) =>
          dispatch({ type: "failed", error: String((failure as { message?: unknown })?.message ?? failure) }),
        );
      case "choose":
        return dispatch({ type: "chooser", chooser: step.chooser });
      case "capture":
        dispatch({ type: "busy" });
        dispatch({ type: "ended", outcome: await startCapture(step.intent, deps) });
    }
  };
  const startRef = useRef(start);
  startRef.current = start;

  // The first listing shown is the moment home is ready to capture from; the start-up benchmark and
  // anyone reading the log after a slow start look for this line.
  useEffect(() => {
    if (sources.status !== "ready" || listedLogged.current) return;
    listedLogged.current = true;
    writeLog(LogLevel.Info, `[${pageTag()}] capture targets listed: ${sources.targets.length}`);
  }, [sources.status]);

  // GStreamer's set-up waited for the first reading of the sources (see `mediaStack`); whatever it
  // found is painted first (the set-up holds this thread for half a second on a first start, and the
  // line above is sent before it); the assistant worker, which shares this web process and does not
  // set GStreamer up itself, may then use WebCodecs.
  useEffect(() => {
    if (sources.status !== "loading") afterPaint(prepareMediaStack, LISTING_PAINT_FALLBACK_MS);
  }, [sources.status]);

  // A shortcut pressed while no display was listed runs once, when the list first loads.
  useEffect(() => {
    if (!loaded || sources.status !== "ready" || pendingDone.current) return;
    pendingDone.current = true;
    void (async () => {
      const stored = await kv.local.get(PENDING_CAPTURE_KEY).catch((): Record<string, unknown> => ({}));
      const pending = stored[PENDING_CAPTURE_KEY] as { action?: unknown } | undefined;
      if (pending === undefined) return;
      await kv.local.remove(PENDING_CAPTURE_KEY).catch(ignore);
      const next = pendingCapturePrefs(pending, prefs);
      if (!next) return;
      update(() => next);
      await startRef.current(next);
    })();
  }, [loaded, sources.status]);

  const setKind = (next: CaptureKind, focus = false) => {
    if (next === view.kind) return;
    update((p) => withKind(p, next));
    dispatch({ type: "choiceChanged" });
    if (focus)
      requestAnimationFrame(() => document.querySelector<HTMLElement>(`[role=radio][data-kind=${next}]`)?.focus());
  };

  const selectMode = (next: CaptureMode) => {
    if (view.recordingBusy) return;
    update((p) => ({ ...p, mode: next }));
    dispatch({ type: "choiceChanged" });
    if (view.kind === "recording" && next === "camera") void openCamera();
  };

  const openChooser = (which: ChooserKind) => {
    if (which === "window") sources.reload();
    dispatch({ type: "chooser", chooser: which });
  };

  const choose = (target: CaptureTarget) => {
    update((p) => withChosenTarget(p, target));
    if (view.kind === "recording") void windows.open("outline", pickedOutline(target)).catch(ignore);
    dispatch({ type: "chooser", chooser: null });
    focusTile(target.kind === "display" ? "display" : "window");
  };

  // ---- keys ----
  useDisposables((bag) =>
    bag.listen(window, "keydown", (event: KeyboardEvent) => {
      const step = homeKeyStep(keyPressOf(event, state.chooser !== null));
      if (!step) return;
      event.preventDefault();
      if (step.step === "kind") setKind(step.kind);
      else if (step.step === "close") closeHome();
      else void startRef.current();
    }),
  );

  const tileKey = (event: KeyboardEvent, index: number) => {
    const step = tileKeyStep(event.key, view.tiles, index);
    if (!step) return;
    event.preventDefault();
    if (step.step === "choose") {
      selectMode(step.mode);
      openChooser(step.mode);
    } else if (step.to) tileRefs.current.get(step.to)?.focus();
  };

  const openRecent = async (item: RecentItem) => {
    if (item.kind === "recording") {
      await windows.open("studio", `id=${encodeURIComponent(item.id)}`).catch(ignore);
      return;
    }
    if (!item.file || !(await fileExists(item.file))) {
      dispatch({ type: "recentsError", error: notFound(item) });
      return;
    }
    await setOpenScreenshots([
      { id: item.id, url: "", label: item.label, dataUrl: mediaUrl(item.file), filename: item.label },
    ]);
    await windows.open("studio", "shots=1").catch(ignore);
  };

  const act: HomeActions = {
    setKind,
    selectMode,
    openChooser,
    choose,
    leaveChooser: () => {
      const back = state.chooser;
      dispatch({ type: "chooser", chooser: null });
      if (back) focusTile(back);
    },
    pointAtWindow: () => void openWindowPicker(view.kind, prefs.includeOwnWindows).catch(ignore),
    tileKey,
    tileRef: (mode, element) => {
      if (element) tileRefs.current.set(mode, element);
      else tileRefs.current.delete(mode);
    },
    changePrefs: update,
    start: () => void start(),
    stopRecording: () => void capture.requestStop().catch(ignore),
    openRecorder: () => void windows.open("recorder").then(closeHome, ignore),
    openSettings: (section) => void openSettings(section),
    openStudio: () => void windows.open("studio").catch(ignore),
    openRecent: (item) => void openRecent(item),
    recentsFailed: (error) => dispatch({ type: "recentsError", error }),
    minimize: () => void windows.minimizeSelf().catch(ignore),
    close: closeHome,
    openAbout: () => void windows.open("about").catch(ignore),
    openTutorials: () => void openUrl(TUTORIALS_URL).catch(ignore),
  };

  return renderHome({ view, state, prefs, sources, rec, mic, theme, now: now(), act });
}
