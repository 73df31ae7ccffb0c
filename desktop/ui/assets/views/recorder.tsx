// The recorder: a still of what will be recorded, its source and size, the devices, and Record.
import { useEffect, useRef, useState } from "preact/hooks";

import { LEGACY_RECORDING_OPTIONS_KEY, type CapturePrefs, type DeviceChoice } from "../capture/capturePrefs";
import type { CaptureDevice } from "../capture/devices";
import { CHOOSE_FOLDER, folderText } from "../capture/outcomes";
import { openAreaPicker } from "../capture/pickers";
import { pictureDataUrl } from "../capture/pictureUrl";
import { startCapture, type CaptureDeps } from "../capture/startCapture";
import {
  displayAt,
  displayById,
  resolveSource,
  targetLabel,
  windowMemo,
  type CaptureTarget,
  type SourceState,
} from "../capture/targets";
import { useCapturePrefs } from "../capture/usePrefs";
import { formatElapsed, useRecordingStatus } from "../capture/useRecordingStatus";
import { useSources } from "../capture/useSources";
import { kv } from "../runtime/kv";
import { capture, errorText, windows } from "../runtime/os";
import { useTheme } from "../runtime/useTheme";
import { SETTINGS_SECTION_KEY } from "./home";
import { DeviceMenu } from "./deviceRow";
import { CameraShapeButton, LowInputNotice, MeterBars, MeterMessage, useMicrophone } from "./homeNotices";
import { ThemeButton } from "./themeButton";
import { SourceChooser, type ChooserKind } from "./sourceChooser";

export type Surface = "display" | "window" | "area";

export const surfaceOf = (prefs: CapturePrefs): Surface =>
  prefs.mode === "window" ? "window" : prefs.mode === "area" ? "area" : "display";

const SURFACE_WORD: Record<Surface, string> = { display: "Display", window: "Window", area: "Area" };
const SURFACE_TITLE: Record<Surface, string> = {
  display: "The whole of a display you choose.",
  window: "One application window you choose.",
  area: "A rectangle you draw on a display. Nothing outside it is recorded.",
};

/** The recorded size in pixels: region or frame, times the scale of the display holding it; even, at least 2. */
export function pixelSize(
  source: SourceState,
  targets: readonly CaptureTarget[],
): { width: number; height: number } | null {
  if (source.status !== "ready") return null;
  const found = source.source;
  let scale = found.scale;
  if (found.kind === "window") {
    const centre = displayAt(targets, found.frame.x + found.frame.width / 2, found.frame.y + found.frame.height / 2);
    scale = centre?.scale ?? found.scale;
  }
  const size = source.target.region ?? found.frame;
  const even = (value: number) => Math.max(2, Math.round(value * scale) & ~1);
  return { width: even(size.width), height: even(size.height) };
}

type Still = { status: "idle" | "loading" | "ready" | "failed"; url: string | null; error: string | null };
const NO_STILL: Still = { status: "idle", url: null, error: null };
type Start =
  { state: "idle" } | { state: "busy" } | { state: "failed"; error: string } | { state: "folder"; path: string };

export function Recorder({ deps }: { deps?: CaptureDeps }) {
  const theme = useTheme();
  const { prefs, update } = useCapturePrefs();
  const sources = useSources(prefs.includeOwnWindows);
  const rec = useRecordingStatus();
  const [still, setStill] = useState<Still>(NO_STILL);
  const [start, setStart] = useState<Start>({ state: "idle" });
  const [folder, setFolder] = useState<string | null>(null);
  const [chooser, setChooser] = useState<ChooserKind | null>(null);
  const [focusTick, setFocusTick] = useState(0);

  const surface = surfaceOf(prefs);
  const source = resolveSource(surface, prefs, sources.targets);
  const areaDisplay = displayById(sources.targets, prefs.displayId);
  const size = pixelSize(source, sources.targets);
  const sizeText = size ? `${size.width}×${size.height}` : "—";
  const recording = rec.recording || rec.saving;
  const target = source.status === "ready" ? source.target : null;
  const targetKey = target ? `${target.kind}:${target.id}:${JSON.stringify(target.region ?? null)}` : "";
  const mic = useMicrophone(prefs.microphone, sources, !recording);
  const cameras = sources.devices?.cameras ?? null;
  const microphones = mic.microphones;

  useEffect(() => {
    void kv.local.remove(LEGACY_RECORDING_OPTIONS_KEY).catch(() => undefined);
    const onFocus = () => setFocusTick((n) => n + 1);
    window.addEventListener("focus", onFocus);
    return () => {
      window.removeEventListener("focus", onFocus);
    };
  }, []);

  useEffect(() => {
    if (recording) return;
    // A surface with nothing chosen has no picture: the display's still would pass for the source.
    if (!target) return setStill(NO_STILL);
    let live = true;
    setStill((s) => ({ ...s, status: "loading", error: null }));
    const ask = { kind: target.kind, id: target.id, ...(target.region ? { region: target.region } : {}) };
    capture
      .preview(ask)
      .then((bytes) => {
        if (!live) return;
        if (!(bytes instanceof ArrayBuffer) || bytes.byteLength === 0) throw new Error("No picture came back.");
        setStill({ status: "ready", url: pictureDataUrl(bytes, "image/jpeg"), error: null });
      })
      .catch((failure: unknown) => live && setStill((s) => ({ ...s, status: "failed", error: errorText(failure) })));
    return () => {
      live = false;
    };
  }, [targetKey, focusTick, recording]);

  const openChooser = () => {
    if (surface === "window") sources.reload();
    setChooser(surface === "window" ? "window" : "display");
  };

  const drawArea = async () => {
    const display = prefs.area ? displayById(sources.targets, prefs.area.displayId) : areaDisplay;
    if (!display) return setStart({ state: "failed", error: "No display was found." });
    await openAreaPicker(display, "choose").catch((failure: unknown) =>
      setStart({ state: "failed", error: errorText(failure) }),
    );
  };

  const record = async () => {
    if (recording || start.state === "busy") return;
    if (source.status !== "ready") {
      if (surface === "area") return void drawArea();
      return openChooser();
    }
    setStart({ state: "busy" });
    const outcome = await startCapture(
      { kind: "recording", mode: surface, target: source.target, label: source.label },
      deps,
    );
    if (outcome.outcome === "recording") {
      setFolder(null);
      try {
        await windows.handOff();
      } catch {
        setStart({ state: "idle" });
      }
      return;
    }
    if (outcome.outcome === "folder") {
      setFolder(outcome.path);
      setStart({ state: "idle" });
    } else if (outcome.outcome === "failed") setStart({ state: "failed", error: outcome.error });
    else setStart({ state: "idle" });
  };
  const recordRef = useRef(record);
  recordRef.current = record;

  useEffect(() => {
    const onKey = (event: KeyboardEvent) => {
      if (event.ctrlKey || event.altKey || event.metaKey) return;
      if (event.key === "Escape" && !chooser) {
        event.preventDefault();
        void windows.closeSelf().catch(() => undefined);
      }
      if (event.key === "Enter" && !chooser) {
        const focused = document.activeElement;
        if (!focused || focused === document.body) {
          event.preventDefault();
          void recordRef.current();
        }
      }
    };
    window.addEventListener("keydown", onKey);
    return () => window.removeEventListener("keydown", onKey);
  });

  const setSurface = (next: Surface) => {
    update((p) => ({ ...p, mode: next }));
    if (start.state === "failed") setStart({ state: "idle" });
  };

  const choose = (chosen: CaptureTarget) => {
    if (chosen.kind === "display") {
      update((p) => ({ ...p, displayId: chosen.id, mode: surface === "area" ? "area" : "display" }));
    } else {
      update((p) => ({ ...p, mode: "window", window: windowMemo(chosen) }));
    }
    if (surface !== "area") {
      const q = new URLSearchParams({
        kind: chosen.kind,
        id: String(chosen.id),
        state: "picked",
        label: targetLabel(chosen),
        x: String(chosen.frame.x),
        y: String(chosen.frame.y),
        w: String(chosen.frame.width),
        h: String(chosen.frame.height),
      });
      void windows.open("outline", q.toString()).catch(() => undefined);
    }
    setChooser(null);
  };

  if (chooser) {
    return (
      <div class="home">
        <SourceChooser
          kind={chooser}
          targets={sources.targets}
          status={sources.status}
          onChoose={choose}
          onBack={() => setChooser(null)}
        />
      </div>
    );
  }

  const sourceName =
    surface === "area"
      ? (areaDisplay?.title ?? "No display chosen")
      : source.status === "ready"
        ? targetLabel(source.source)
        : surface === "window"
          ? "No window chosen"
          : "No display chosen";
  const ratio = size ? size.width / size.height : 16 / 9;

  let stage: { line: string; button?: { text: string; run: () => void } } | null = null;
  if (!still.url && still.status !== "loading") {
    if (sources.unsupported) stage = { line: sources.unsupported };
    else if (surface === "window" && source.status !== "ready")
      stage = { line: "Choose the window to record.", button: { text: "Choose a window", run: openChooser } };
    else if (surface === "area" && source.status !== "ready")
      stage = { line: "Select the area to record.", button: { text: "Select area", run: () => void drawArea() } };
    else if (still.status === "failed" && still.error) stage = { line: still.error };
    else if (source.status !== "ready") stage = { line: "No display was found." };
  }

  return (
    <div class="recorder">
      <header class="recorder-head">
        <h1 class="recorder-title">Recorder</h1>
        <ThemeButton theme={theme} />
      </header>
      <div class="recorder-stage" style={{ aspectRatio: `${ratio}`, width: `min(100%, ${0.56 * ratio * 100}vh)` }}>
        {still.url && <img src={still.url} alt="Still" draggable={false} />}
        {still.url && (
          <span class="stage-badge" aria-hidden="true">
            Still
          </span>
        )}
        {!still.url && still.status === "loading" && <p class="stage-line">Taking a picture…</p>}
        {stage && (
          <div class="stage-empty">
            <p class="stage-line">{stage.line}</p>
            {stage.button && (
              <button type="button" class="button" onClick={stage.button.run}>
                {stage.button.text}
              </button>
            )}
          </div>
        )}
      </div>
      <div class="source-bar">
        <span class="source-word">Recording</span>
        <button
          type="button"
          class="button small"
          aria-label={surface === "area" ? "Choose which display to draw the area on" : undefined}
          disabled={recording}
          onClick={openChooser}
        >
          {sourceName}
        </button>
        {surface !== "area" && (
          <button type="button" class="link-button" disabled={recording} onClick={openChooser}>
            Change
          </button>
        )}
        {surface === "area" && (
          <button type="button" class="link-button" disabled={recording} onClick={() => void drawArea()}>
            {source.status === "ready" ? "Draw again" : "Select area"}
          </button>
        )}
        <span class="flex-1" />
        <span class="source-size" role="group" aria-label={`${SURFACE_WORD[surface]} / ${sizeText}`}>
          {SURFACE_WORD[surface]} / {sizeText}
        </span>
      </div>
      <div class="recorder-controls">
        {recording ? (
          <button
            type="button"
            class="button record"
            disabled={rec.saving}
            onClick={() => void capture.requestStop().catch(() => undefined)}
          >
            Stop
          </button>
        ) : (
          <button
            type="button"
            class="button primary record"
            disabled={start.state === "busy"}
            onClick={() => void record()}
          >
            Record
          </button>
        )}
        <DeviceToggle
          device="microphone"
          devices={microphones}
          choice={prefs.microphone}
          locked={recording}
          after={mic.metering && mic.meter.state ? <MeterBars state={mic.meter.state} /> : null}
          onChange={(microphone) => update((p) => ({ ...p, microphone }))}
        />
        <DeviceToggle
          device="camera"
          devices={cameras}
          choice={prefs.camera}
          locked={recording}
          before={<CameraShapeButton disabled={recording || !prefs.camera.on || cameras?.length === 0} />}
          onChange={(camera) => update((p) => ({ ...p, camera }))}
        />
        <Toggle
          label="System audio"
          on={prefs.systemAudio.on}
          disabled={recording}
          onChange={(on) => update((p) => ({ ...p, systemAudio: { on, chosen: true } }))}
        />
        <div class="surface-switch" role="radiogroup" aria-label="What to record">
          {(["display", "window", "area"] as const).map((s) => (
            <button
              key={s}
              type="button"
              role="radio"
              aria-checked={surface === s}
              class={surface === s ? "kind on" : "kind"}
              title={SURFACE_TITLE[s]}
              disabled={recording}
              onClick={() => setSurface(s)}
            >
              {SURFACE_WORD[s]}
            </button>
          ))}
        </div>
      </div>
      {recording && (
        <div class="recording-box">
          <span class="rec-dot" aria-hidden="true" />
          <span class="panel-time">{formatElapsed(rec.elapsedMs)}</span>
          <span>Recording</span>
        </div>
      )}
      {start.state === "failed" && (
        <p class="status-line error" role="alert">
          {start.error}
        </p>
      )}
      {folder !== null && (
        <div class="status-line folder" role="alert">
          <span>{folderText(folder, "Nothing was recorded.")}</span>
          <button type="button" class="link-button" onClick={() => void openSettingsAt("advanced")}>
            {CHOOSE_FOLDER}
          </button>
        </div>
      )}
      <LowInputNotice on={mic.metering} deviceId={mic.micId} />
      {mic.metering && <MeterMessage meter={mic.meter} />}
    </div>
  );
}

async function openSettingsAt(section: string): Promise<void> {
  await kv.local.set({ [SETTINGS_SECTION_KEY]: section }).catch(() => undefined);
  await windows.open("settings", `section=${section}`).catch(() => undefined);
}

const DEVICE_WORDS = {
  microphone: { toggle: "Mic", menu: "Choose mic", missing: "No microphone found", empty: "No mic is connected." },
  camera: { toggle: "Cam", menu: "Choose cam", missing: "No camera found", empty: "No cam is connected." },
} as const;

/** A device's toggle and menu; with no device connected the toggle cannot be turned and says why. */
function DeviceToggle(props: {
  device: keyof typeof DEVICE_WORDS;
  devices: CaptureDevice[] | null;
  choice: DeviceChoice;
  locked: boolean;
  before?: preact.ComponentChild;
  after?: preact.ComponentChild;
  onChange: (choice: DeviceChoice) => void;
}) {
  const words = DEVICE_WORDS[props.device];
  const none = props.devices?.length === 0;
  return (
    <span class="device-control">
      {props.before}
      <Toggle
        label={words.toggle}
        on={props.choice.on}
        disabled={props.locked || none}
        title={none ? words.missing : undefined}
        onChange={(on) => props.onChange({ ...props.choice, on })}
      />
      <DeviceMenu
        name={words.menu}
        devices={props.devices}
        choice={props.choice}
        none={words.empty}
        disabled={props.locked}
        onChange={props.onChange}
      />
      {props.after}
    </span>
  );
}

function Toggle(props: {
  label: string;
  on: boolean;
  disabled?: boolean;
  title?: string;
  onChange: (on: boolean) => void;
}) {
  return (
    <button
      type="button"
      role="switch"
      aria-checked={props.on}
      class={props.on ? "toggle on" : "toggle"}
      disabled={props.disabled}
      title={props.title}
      onClick={() => props.onChange(!props.on)}
    >
      {props.label}
    </button>
  );
}
