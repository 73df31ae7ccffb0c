// The home window: what to capture, from where, with which devices; start; and the newest captures.
import { Camera, Film, Image as ImageIcon, Minus, Settings, Sparkles, X } from "lucide-preact";
import { useEffect, useRef, useState } from "preact/hooks";

import { modeAllowed, withKind, type CaptureKind, type CaptureMode, type CapturePrefs } from "../capture/capturePrefs";
import { chooseDevice } from "../capture/devices";
import { CHOOSE_FOLDER, folderText, type CaptureOutcome } from "../capture/outcomes";
import { openAreaPicker, openWindowPicker } from "../capture/pickers";
import { notFound } from "../capture/recentActions";
import { recentItems, type RecentItem } from "../capture/recents";
import { PENDING_CAPTURE_KEY } from "../capture/shortcutCapture";
import { startCapture, type CaptureDeps } from "../capture/startCapture";
import { runUpkeep, type UpkeepParts } from "../capture/upkeep";
import {
  displayById,
  findWindow,
  resolveSource,
  targetLabel,
  windowMemo,
  type CaptureTarget,
} from "../capture/targets";
import { useCapturePrefs } from "../capture/usePrefs";
import { formatElapsed, useRecordingStatus } from "../capture/useRecordingStatus";
import { useSources } from "../capture/useSources";
import { HISTORY_KEY, RECORDINGS_KEY } from "../library/keys";
import { listRecordings } from "../library/recordings";
import { readHistory, setOpenScreenshots } from "../library/screenshots";
import { VERSION } from "../runtime/identity";
import { kv, type StorageChanges } from "../runtime/kv";
import { LogLevel, pageTag, writeLog } from "../runtime/log";
import { mediaUrl } from "../runtime/mediaDirectory";
import { ai, capture, media, teleprompter, windows } from "../runtime/os";
import { shellOp } from "../runtime/transport";
import { useTheme } from "../runtime/useTheme";
import { startDragging } from "./drag";
import { DeviceRow } from "./deviceRow";
import { CameraShapeButton, LowInputNotice, MeterBars, MeterMessage, NotifyNotice, useMicrophone } from "./homeNotices";
import { RecentTile } from "./recentTile";
import { Switch } from "./switch";
import { TUTORIALS_URL } from "./settings/links";
import { openUrl } from "./settings/shell";
import { SourceChooser, type ChooserKind } from "./sourceChooser";
import { SystemKeysOffer } from "./systemKeys";
import { ThemeButton } from "./themeButton";

export const LAUNCH_DEFAULT_KEY = "vestrolux_launch_at_login_default_applied";
export const AI_SEEN_KEY = "vestrolux_ai_seen";
export const SETTINGS_SECTION_KEY = "vestrolux_settings_section";

type Action =
  { state: "idle" } | { state: "busy" } | { state: "failed"; error: string } | { state: "folder"; path: string };

const TILE_TITLES: Record<CaptureMode, string> = {
  display: "Display",
  window: "Window",
  area: "Area",
  scrolling: "Scrolling",
  camera: "Camera only",
};

export interface HomeQuery {
  mode: string | null;
  folderMissing: string | null;
}

export function parseHomeQuery(search: string): HomeQuery {
  const query = new URLSearchParams(search);
  return { mode: query.get("mode"), folderMissing: query.get("folderMissing") };
}

export function primaryLabel(kind: CaptureKind, mode: CaptureMode): string {
  if (kind === "recording") return "Start Recording";
  return mode === "scrolling" ? "Start Scrolling Capture" : "Take Screenshot";
}

export function aiHint(enabled: boolean, names: string[], seen: boolean): string {
  if (enabled && names.length === 0) return "On. No assistant is connected yet. Open Settings to connect one.";
  if (enabled) return `Connected: ${names.join(", ")}`;
  if (seen) return "Off. Open Settings to connect an assistant.";
  return "New: let Claude and other AI assistants use Vestrolux. Open Settings to set it up.";
}

function tileDetail(mode: CaptureMode, prefs: CapturePrefs, targets: CaptureTarget[], cameraName: string): string {
  switch (mode) {
    case "display":
      return displayById(targets, prefs.displayId)?.title || "Main display";
    case "window":
      return prefs.window
        ? targetLabel({
            kind: "window",
            id: 0,
            title: prefs.window.title,
            appName: prefs.window.appName,
            frame: { x: 0, y: 0, width: 0, height: 0 },
            scale: 1,
          })
        : "Choose…";
    case "area":
      return "Drag to select";
    case "scrolling":
      return "Drag, then scroll";
    case "camera":
      return cameraName;
  }
}

function readPresence(value: unknown): { enabled: boolean; names: string[] } {
  const v = (typeof value === "object" && value !== null ? value : {}) as Record<string, unknown>;
  const list = Array.isArray(v.connected) ? v.connected : Array.isArray(v.clients) ? v.clients : [];
  const names = list
    .map((c: unknown) => (typeof c === "string" ? c : (c as { name?: unknown })?.name))
    .filter((n): n is string => typeof n === "string");
  return { enabled: v.enabled === true, names };
}

export interface HomeProps {
  search: string;
  /** How a capture hides, shows and closes this window (tests pass their own). */
  deps?: CaptureDeps;
  now?: () => number;
  /** How the library upkeep reads videos and pictures (tests pass their own). */
  upkeep?: UpkeepParts;
}

export function Home({ search, deps, now = Date.now, upkeep }: HomeProps) {
  const query = useRef(parseHomeQuery(search)).current;
  const theme = useTheme();
  const { prefs, loaded, update } = useCapturePrefs((stored) =>
    query.mode && modeAllowed(stored.kind, query.mode) ? { ...stored, mode: query.mode } : stored,
  );
  const sources = useSources(prefs.includeOwnWindows);
  const rec = useRecordingStatus();
  const [action, setAction] = useState<Action>(() =>
    query.folderMissing !== null ? { state: "folder", path: query.folderMissing } : { state: "idle" },
  );
  const [chooser, setChooser] = useState<ChooserKind | null>(null);
  const [recents, setRecents] = useState<RecentItem[]>([]);
  const [recentsError, setRecentsError] = useState<string | null>(null);
  const [presence, setPresence] = useState<{ enabled: boolean; names: string[]; seen: boolean }>({
    enabled: false,
    names: [],
    seen: false,
  });
  const tileRefs = useRef(new Map<CaptureMode, HTMLButtonElement>());
  const pendingDone = useRef(false);
  const [, tick] = useState(0);

  const kind = prefs.kind;
  const mode = prefs.mode;
  const modes: CaptureMode[] =
    kind === "screenshot" ? ["display", "window", "area", "scrolling"] : ["display", "window", "area", "camera"];
  const cameras = sources.devices?.cameras ?? null;
  const camera = chooseDevice(prefs.camera, cameras, "No camera");
  const cameraName = cameras === null ? "Camera" : cameras.length === 0 ? "No camera" : camera.label || "Camera";
  const recordingBusy = rec.recording || rec.saving;
  const cameraBlocked =
    kind === "recording" &&
    mode === "camera" &&
    sources.permissions !== null &&
    sources.permissions.camera !== "granted";
  const blocked =
    recordingBusy || cameraBlocked || (kind === "recording" && mode === "camera" && cameras?.length === 0);
  const busy = action.state === "busy";
  const { microphones, micId, metering, meter } = useMicrophone(
    prefs.microphone,
    sources,
    kind === "recording" && !recordingBusy,
  );
  const ready = !blocked && (action.state === "idle" || action.state === "failed" || action.state === "folder");

  // ---- recents ----
  const loadRecents = async () => {
    try {
      const [recordings, history] = await Promise.all([listRecordings(), readHistory()]);
      setRecents(recentItems(recordings, history));
    } catch (error) {
      setRecentsError(String(error));
    }
  };

  useEffect(() => {
    const refresh = () => {
      void loadRecents();
      void runUpkeep(upkeep).catch(() => undefined);
    };
    refresh();
    const onFocus = () => refresh();
    const onStore = (changes: StorageChanges, area: string) => {
      if (area === "local" && (RECORDINGS_KEY in changes || HISTORY_KEY in changes)) void loadRecents();
    };
    window.addEventListener("focus", onFocus);
    kv.onChanged.addListener(onStore);
    const timer = setInterval(() => tick((n) => n + 1), 30_000);
    return () => {
      window.removeEventListener("focus", onFocus);
      kv.onChanged.removeListener(onStore);
      clearInterval(timer);
    };
  }, []);

  // ---- first run, assistants ----
  useEffect(() => {
    void (async () => {
      try {
        const stored = await kv.local.get([LAUNCH_DEFAULT_KEY, AI_SEEN_KEY]);
        if (stored[LAUNCH_DEFAULT_KEY] !== true) {
          await shellOp("autostart:enable").catch(() => undefined);
          await kv.local.set({ [LAUNCH_DEFAULT_KEY]: true });
        }
        const seen = stored[AI_SEEN_KEY] === true;
        const refresh = async () => {
          const read = readPresence(await ai.presence().catch(() => null));
          const markSeen = read.names.length > 0 && !seen;
          if (markSeen) await kv.local.set({ [AI_SEEN_KEY]: true }).catch(() => undefined);
          setPresence({ ...read, seen: seen || markSeen });
        };
        await refresh();
        await ai.onChanged(() => void refresh());
      } catch {
        // the badge keeps its first state
      }
    })();
  }, []);

  // ---- starting ----
  const finish = (outcome: CaptureOutcome) => {
    if (outcome.outcome === "folder") setAction({ state: "folder", path: outcome.path });
    else if (outcome.outcome === "failed") setAction({ state: "failed", error: outcome.error });
    else if (outcome.outcome !== "done") setAction({ state: "idle" });
  };

  const closeHome = () => void windows.closeSelf().catch(() => undefined);

  const openCamera = async () => {
    try {
      await windows.open("camera");
      closeHome();
    } catch (failure) {
      setAction({ state: "failed", error: String((failure as { message?: unknown })?.message ?? failure) });
    }
  };

  const start = async (current: CapturePrefs = prefs) => {
    if (busy || blocked) return;
    if (sources.unsupported) return setAction({ state: "failed", error: sources.unsupported });
    const { kind: k, mode: m } = current;
    if (k === "recording" && m === "camera") return void openCamera();
    if (m === "area" || m === "scrolling") {
      const display = displayById(sources.targets, current.displayId);
      if (!display) return setAction({ state: "failed", error: "No display was found." });
      const flow = m === "scrolling" ? "scroll" : k === "screenshot" ? "shot" : "record";
      try {
        await openAreaPicker(display, flow);
      } catch (failure) {
        setAction({ state: "failed", error: String((failure as { message?: unknown })?.message ?? failure) });
      }
      return;
    }
    const source = resolveSource(m, current, sources.targets);
    if (source.status === "choose") return setChooser(m === "window" ? "window" : "display");
    setAction({ state: "busy" });
    const outcome = await startCapture({ kind: k, mode: m, target: source.target, label: source.label }, deps);
    finish(outcome);
  };
  const startRef = useRef(start);
  startRef.current = start;

  // The first listing shown is the moment home is ready to capture from; the start-up benchmark and
  // anyone reading the log after a slow start look for this line.
  const listedLogged = useRef(false);
  useEffect(() => {
    if (sources.status !== "ready" || listedLogged.current) return;
    listedLogged.current = true;
    writeLog(LogLevel.Info, `[${pageTag()}] capture targets listed: ${sources.targets.length}`);
  }, [sources.status]);

  // A shortcut pressed while no display was listed runs once, when the list first loads.
  useEffect(() => {
    if (!loaded || sources.status !== "ready" || pendingDone.current) return;
    pendingDone.current = true;
    void (async () => {
      const pending = (await kv.local.get(PENDING_CAPTURE_KEY).catch((): Record<string, unknown> => ({})))[
        PENDING_CAPTURE_KEY
      ] as { action?: unknown } | undefined;
      if (pending === undefined) return;
      await kv.local.remove(PENDING_CAPTURE_KEY).catch(() => undefined);
      if (pending?.action !== "screen" && pending?.action !== "record") return;
      const next = {
        ...withKind(prefs, pending.action === "record" ? "recording" : "screenshot"),
        mode: "display" as const,
      };
      update(() => next);
      await startRef.current(next);
    })();
  }, [loaded, sources.status]);

  const setKind = (next: CaptureKind) => {
    if (next === kind) return;
    update((p) => withKind(p, next));
    if (action.state === "failed") setAction({ state: "idle" });
  };

  const selectMode = (next: CaptureMode) => {
    if (recordingBusy) return;
    update((p) => ({ ...p, mode: next }));
    if (action.state === "failed") setAction({ state: "idle" });
    if (kind === "recording" && next === "camera") void openCamera();
  };

  const choose = (target: CaptureTarget) => {
    if (target.kind === "display") update((p) => ({ ...p, mode: "display", displayId: target.id }));
    else update((p) => ({ ...p, mode: "window", window: windowMemo(target) }));
    if (kind === "recording") {
      const q = new URLSearchParams({
        kind: target.kind,
        id: String(target.id),
        state: "picked",
        label: targetLabel(target),
        x: String(target.frame.x),
        y: String(target.frame.y),
        w: String(target.frame.width),
        h: String(target.frame.height),
      });
      void windows.open("outline", q.toString()).catch(() => undefined);
    }
    const back = target.kind === "display" ? "display" : "window";
    setChooser(null);
    requestAnimationFrame(() => tileRefs.current.get(back)?.focus());
  };

  const openChooser = (which: ChooserKind) => {
    if (which === "window") sources.reload();
    setChooser(which);
  };

  // ---- keys ----
  useEffect(() => {
    const onKey = (event: KeyboardEvent) => {
      if (document.querySelector("dialog[open]")) return;
      if (
        event.ctrlKey &&
        !event.altKey &&
        !event.shiftKey &&
        !event.metaKey &&
        (event.key === "1" || event.key === "2")
      ) {
        event.preventDefault();
        setKind(event.key === "1" ? "screenshot" : "recording");
        return;
      }
      if (event.ctrlKey || event.altKey || event.metaKey) return;
      if (event.key === "Escape" && !chooser) {
        event.preventDefault();
        closeHome();
        return;
      }
      if (event.key === "Enter" && !chooser && !event.defaultPrevented) {
        const focused = document.activeElement;
        const onNothing = !focused || focused === document.body;
        const onTile = focused instanceof HTMLElement && focused.dataset.tile !== undefined;
        if (onNothing || onTile) {
          event.preventDefault();
          void startRef.current();
        }
      }
    };
    window.addEventListener("keydown", onKey);
    return () => window.removeEventListener("keydown", onKey);
  });

  const onTileKey = (event: KeyboardEvent, index: number, tile: CaptureMode) => {
    if (event.key === " " && (tile === "display" || tile === "window")) {
      event.preventDefault();
      selectMode(tile);
      openChooser(tile);
      return;
    }
    const moves: Record<string, number> = { ArrowLeft: -1, ArrowRight: 1, ArrowUp: -2, ArrowDown: 2 };
    const step = moves[event.key];
    if (step === undefined) return;
    event.preventDefault();
    for (let at = index + step; at >= 0 && at < modes.length; at += step) {
      const element = tileRefs.current.get(modes[at]);
      if (element && !element.disabled) {
        element.focus();
        return;
      }
    }
  };

  const openRecent = async (item: RecentItem) => {
    if (item.kind === "recording") {
      await windows.open("studio", `id=${encodeURIComponent(item.id)}`).catch(() => undefined);
      return;
    }
    if (!item.file || !(await fileExists(item.file))) {
      setRecentsError(notFound(item));
      return;
    }
    await setOpenScreenshots([
      { id: item.id, url: "", label: item.label, dataUrl: mediaUrl(item.file), filename: item.label },
    ]);
    await windows.open("studio", "shots=1").catch(() => undefined);
  };

  const openSettings = async (section?: string) => {
    if (section) await kv.local.set({ [SETTINGS_SECTION_KEY]: section }).catch(() => undefined);
    await windows.open("settings", section ? `section=${section}` : "").catch(() => undefined);
  };

  if (chooser) {
    return (
      <div class="home">
        <SourceChooser
          kind={chooser}
          targets={sources.targets}
          status={sources.status}
          onChoose={choose}
          onBack={() => {
            const back = chooser;
            setChooser(null);
            requestAnimationFrame(() => tileRefs.current.get(back)?.focus());
          }}
          onPointAtWindow={() => void openWindowPicker(kind, prefs.includeOwnWindows).catch(() => undefined)}
        />
      </div>
    );
  }

  return (
    <div class="home">
      <header class="home-head select-none" onMouseDown={startDragging}>
        <span class="home-brand">Vestrolux</span>
        <span class="flex-1" />
        <button
          type="button"
          class={presence.enabled ? "ai-badge on" : "ai-badge"}
          title={aiHint(presence.enabled, presence.names, presence.seen)}
          onClick={() => void openSettings("ai-assistants")}
        >
          <Sparkles size={13} aria-hidden="true" />
          AI Assistants
        </button>
        <ThemeButton theme={theme} />
        <button
          type="button"
          class="icon-button"
          aria-label="Settings"
          title="Settings (Ctrl+,)"
          onClick={() => void openSettings()}
        >
          <Settings size={15} aria-hidden="true" />
        </button>
        <button
          type="button"
          class="caption-button"
          aria-label="Minimize"
          onClick={() => void windows.minimizeSelf().catch(() => undefined)}
        >
          <Minus size={16} aria-hidden="true" />
        </button>
        <button type="button" class="caption-button close" aria-label="Close" onClick={closeHome}>
          <X size={16} aria-hidden="true" />
        </button>
      </header>

      <main class="home-body">
        <div class="kind-switch" role="radiogroup" aria-label="What to capture">
          {(["screenshot", "recording"] as const).map((k) => (
            <button
              key={k}
              type="button"
              role="radio"
              aria-checked={kind === k}
              tabIndex={kind === k ? 0 : -1}
              class={kind === k ? "kind on" : "kind"}
              title={k === "screenshot" ? "Screenshot (Ctrl+1)" : "Recording (Ctrl+2)"}
              onClick={() => setKind(k)}
              onKeyDown={(event) => {
                if (event.key === "ArrowLeft" || event.key === "ArrowRight") {
                  event.preventDefault();
                  const next = kind === "screenshot" ? "recording" : "screenshot";
                  setKind(next);
                  requestAnimationFrame(() =>
                    document.querySelector<HTMLElement>(`[role=radio][data-kind=${next}]`)?.focus(),
                  );
                }
              }}
              data-kind={k}
            >
              {k === "screenshot" ? <ImageIcon size={15} aria-hidden="true" /> : <Film size={15} aria-hidden="true" />}
              {k === "screenshot" ? "Screenshot" : "Recording"}
            </button>
          ))}
        </div>

        <section class="home-section" aria-labelledby="capture-heading">
          <h2 id="capture-heading" class="section-title">
            Capture
          </h2>
          <div class="tiles">
            {modes.map((m, index) => {
              const hasChooser = m === "display" || m === "window";
              const noCamera = m === "camera" && cameras?.length === 0;
              const detail = tileDetail(m, prefs, sources.targets, cameraName);
              const hint =
                m === "display"
                  ? "Change display (Space)"
                  : m === "window"
                    ? "found" in findWindow(prefs.window, sources.targets)
                      ? "Change window (Space)"
                      : "Choose a window (Space)"
                    : undefined;
              return (
                <button
                  key={m}
                  ref={(element) => {
                    if (element) tileRefs.current.set(m, element);
                    else tileRefs.current.delete(m);
                  }}
                  type="button"
                  data-tile={m}
                  class={`tile${mode === m ? " selected" : ""}${index === modes.length - 1 && modes.length % 2 === 1 ? " wide" : ""}`}
                  aria-pressed={mode === m}
                  aria-label={TILE_TITLES[m]}
                  aria-description={detail}
                  title={noCamera ? "No camera found" : hint}
                  disabled={noCamera || recordingBusy}
                  onClick={() => selectMode(m)}
                  onDblClick={() => hasChooser && openChooser(m)}
                  onKeyDown={(event) => onTileKey(event, index, m)}
                >
                  <span class="tile-title">{TILE_TITLES[m]}</span>
                  <span class="tile-detail truncate">{detail}</span>
                </button>
              );
            })}
          </div>
          {kind === "recording" && !recordingBusy && (
            <button
              type="button"
              class="link-button"
              onClick={() => void windows.open("recorder").then(closeHome, () => undefined)}
            >
              Set up in Recorder…
            </button>
          )}
        </section>

        {kind === "recording" && (
          <section class="home-section" aria-labelledby="sources-heading">
            <h2 id="sources-heading" class="section-title">
              Sources
            </h2>
            {recordingBusy && <p class="note">Recording — changes apply to your next recording.</p>}
            <DeviceRow
              label="Camera"
              icon={<Camera size={15} aria-hidden="true" />}
              devices={cameras}
              choice={prefs.camera}
              none="No camera found"
              locked={recordingBusy}
              alwaysOn={mode === "camera"}
              extra={<CameraShapeButton disabled={!(mode === "camera" || prefs.camera.on) || recordingBusy} />}
              onChange={(choice) => update((p) => ({ ...p, camera: choice }))}
            />
            <DeviceRow
              label="Microphone"
              devices={microphones}
              choice={prefs.microphone}
              none="No microphone found"
              locked={recordingBusy}
              extra={meter.state ? <MeterBars state={meter.state} /> : undefined}
              onChange={(choice) => update((p) => ({ ...p, microphone: choice }))}
            />
            <LowInputNotice on={metering} deviceId={micId} />
            {metering && <MeterMessage meter={meter} />}
            <div class="device-row">
              <span class="device-label">System audio</span>
              {mode === "camera" ? (
                <span class="device-detail">Needs a screen recording</span>
              ) : (
                <>
                  <span class="device-detail">Sound from apps</span>
                  <Switch
                    label="System audio"
                    on={prefs.systemAudio.on}
                    disabled={recordingBusy}
                    onChange={(on) => update((p) => ({ ...p, systemAudio: { on, chosen: true } }))}
                  />
                </>
              )}
            </div>
            <TeleprompterRow locked={recordingBusy} />
          </section>
        )}

        {recordingBusy ? (
          <div class="recording-box" role="group" aria-label="Recording">
            <span class="rec-dot" aria-hidden="true" />
            <span class="panel-time">{formatElapsed(rec.elapsedMs)}</span>
            <span class="flex-1">{rec.saving ? "Saving…" : "Recording"}</span>
            <button
              type="button"
              class="button"
              disabled={rec.saving}
              onClick={() => void capture.requestStop().catch(() => undefined)}
            >
              Stop Recording
            </button>
          </div>
        ) : (
          <button type="button" class="button primary start" disabled={!ready || busy} onClick={() => void start()}>
            {busy ? "Capturing…" : primaryLabel(kind, mode)}
            {!busy && ready && (
              <kbd class="hint" aria-hidden="true">
                ↩
              </kbd>
            )}
          </button>
        )}

        {action.state === "failed" && (
          <p class="status-line error" role="alert">
            {action.error}
          </p>
        )}
        {action.state === "folder" && (
          <div class="status-line folder" role="alert">
            {/* A paragraph of its own: text directly inside an alert box reaches no assistive technology. */}
            <p class="status-text">{folderText(action.path)}</p>
            <button type="button" class="link-button" onClick={() => void openSettings("advanced")}>
              {CHOOSE_FOLDER}
            </button>
          </div>
        )}

        <NotifyNotice />
        {!recordingBusy && <SystemKeysOffer />}

        <section class="home-section" aria-labelledby="recents-heading">
          <div class="section-row">
            <h2 id="recents-heading" class="section-title">
              Recents
            </h2>
            <button
              type="button"
              class="link-button"
              onClick={() => void windows.open("studio").catch(() => undefined)}
            >
              Show all
            </button>
          </div>
          {recentsError && (
            <p class="status-line error" role="alert">
              {recentsError}
            </p>
          )}
          {recents.length === 0 ? (
            <p class="note">Your screenshots and recordings will show up here.</p>
          ) : (
            <ul class="recents">
              {recents.map((item) => (
                <RecentTile
                  key={item.id}
                  item={item}
                  now={now()}
                  onOpen={(opened) => void openRecent(opened)}
                  onError={setRecentsError}
                />
              ))}
            </ul>
          )}
        </section>
      </main>

      <footer class="home-foot">
        <button
          type="button"
          class="link-button"
          title={`Version ${VERSION} — About Vestrolux`}
          onClick={() => void windows.open("about").catch(() => undefined)}
        >
          v{VERSION}
        </button>
        <button
          type="button"
          class="link-button"
          title="Short tutorials on Vestrolux's YouTube channel"
          onClick={() => void openUrl(TUTORIALS_URL).catch(() => undefined)}
        >
          How-To Videos
        </button>
      </footer>
    </div>
  );
}

async function fileExists(file: string): Promise<boolean> {
  try {
    return (await media.stat(file)) != null;
  } catch {
    return false;
  }
}

export const TELEPROMPTER_TITLE =
  "Show your script in a window near the camera. It scrolls with the take and is never recorded.";

/**
 * The teleprompter's switch follows whether its window is open, whoever opened or closed it; a switch
 * the core could not carry out flips back.
 */
function TeleprompterRow({ locked }: { locked: boolean }) {
  const [on, setOn] = useState(false);
  useEffect(() => {
    let live = true;
    void teleprompter.isOpen().then(
      (open) => live && setOn(open === true),
      () => undefined,
    );
    const unlisten = teleprompter.onOpen((open) => live && setOn(open === true));
    return () => {
      live = false;
      void unlisten.then((off) => off()).catch(() => undefined);
    };
  }, []);
  const turn = async (next: boolean) => {
    setOn(next);
    try {
      await (next ? teleprompter.open() : teleprompter.close());
    } catch {
      setOn(!next);
    }
  };
  return (
    <div class="device-row">
      <span class="device-label">Teleprompter</span>
      <span class="device-detail">Your script, never recorded</span>
      <Switch
        label="Teleprompter"
        title={TELEPROMPTER_TITLE}
        on={on}
        disabled={locked}
        onChange={(next) => void turn(next)}
      />
    </div>
  );
}
