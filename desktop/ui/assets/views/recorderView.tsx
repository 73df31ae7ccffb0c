// What the recorder draws from its view model; every press goes to one of the recorder's actions.
import type { CapturePrefs, DeviceChoice } from "../capture/capturePrefs";
import type { CaptureDevice } from "../capture/devices";
import { CHOOSE_FOLDER, folderText } from "../capture/outcomes";
import type { CaptureTarget } from "../capture/targets";
import { formatElapsed, type StatusView } from "../capture/useRecordingStatus";
import type { Sources } from "../capture/useSources";
import type { ThemeControls } from "../runtime/useTheme";
import { DeviceMenu } from "./deviceRow";
import { chooserScreen } from "./homeView";
import { CameraShapeButton, LowInputNotice, MeterBars, MeterMessage, type Microphone } from "./homeNotices";
import { SURFACE_TITLE, SURFACE_WORD, type RecorderState, type RecorderView, type Surface } from "./recorderModel";
import { ThemeButton } from "./themeButton";

/** What a person can do in the recorder; the shell carries each out. */
export interface RecorderActions {
  record: () => void;
  stopRecording: () => void;
  openChooser: () => void;
  choose: (target: CaptureTarget) => void;
  leaveChooser: () => void;
  drawArea: () => void;
  setSurface: (surface: Surface) => void;
  changePrefs: (change: (prefs: CapturePrefs) => CapturePrefs) => void;
  openSettings: (section: string) => void;
}

export interface RecorderRender {
  view: RecorderView;
  state: RecorderState;
  prefs: CapturePrefs;
  sources: Pick<Sources, "targets" | "status" | "devices">;
  rec: StatusView;
  mic: Microphone;
  theme: ThemeControls;
  act: RecorderActions;
}

export function renderRecorder(props: RecorderRender) {
  const { view, state, act } = props;
  if (state.chooser) return chooserScreen(state.chooser, props.sources, act);
  const { start, folder } = state;
  const { mic } = props;
  return (
    <div class="recorder">
      <header class="recorder-head">
        <h1 class="recorder-title">Recorder</h1>
        <ThemeButton theme={props.theme} />
      </header>
      {stage(props)}
      {sourceBar(props)}
      {controls(props)}
      {view.recording && (
        <div class="recording-box">
          <span class="rec-dot" aria-hidden="true" />
          <span class="panel-time">{formatElapsed(props.rec.elapsedMs)}</span>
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
          <button type="button" class="link-button" onClick={() => act.openSettings("advanced")}>
            {CHOOSE_FOLDER}
          </button>
        </div>
      )}
      <LowInputNotice on={mic.metering} deviceId={mic.micId} />
      {mic.metering && <MeterMessage meter={mic.meter} />}
    </div>
  );
}

function stage({ view, state, act }: RecorderRender) {
  const { still } = state;
  const line = view.stage;
  return (
    <div
      class="recorder-stage"
      style={{ aspectRatio: `${view.ratio}`, width: `min(100%, ${0.56 * view.ratio * 100}vh)` }}
    >
      {still.url && <img src={still.url} alt="Still" draggable={false} />}
      {still.url && (
        <span class="stage-badge" aria-hidden="true">
          Still
        </span>
      )}
      {!still.url && still.status === "loading" && <p class="stage-line">Taking a picture…</p>}
      {line && (
        <div class="stage-empty">
          <p class="stage-line">{line.line}</p>
          {line.button && (
            <button type="button" class="button" onClick={line.button.does === "draw" ? act.drawArea : act.openChooser}>
              {line.button.text}
            </button>
          )}
        </div>
      )}
    </div>
  );
}

function sourceBar({ view, act }: RecorderRender) {
  const { surface, recording } = view;
  return (
    <div class="source-bar">
      <span class="source-word">Recording</span>
      <button
        type="button"
        class="button small"
        aria-label={surface === "area" ? "Choose which display to draw the area on" : undefined}
        disabled={recording}
        onClick={act.openChooser}
      >
        {view.sourceName}
      </button>
      {surface !== "area" && (
        <button type="button" class="link-button" disabled={recording} onClick={act.openChooser}>
          Change
        </button>
      )}
      {surface === "area" && (
        <button type="button" class="link-button" disabled={recording} onClick={act.drawArea}>
          {view.source.status === "ready" ? "Draw again" : "Select area"}
        </button>
      )}
      <span class="flex-1" />
      <span class="source-size" role="group" aria-label={`${SURFACE_WORD[surface]} / ${view.sizeText}`}>
        {SURFACE_WORD[surface]} / {view.sizeText}
      </span>
    </div>
  );
}

function controls({ view, state, prefs, sources, rec, mic, act }: RecorderRender) {
  const { recording, surface } = view;
  const cameras = sources.devices?.cameras ?? null;
  return (
    <div class="recorder-controls">
      {recording ? (
        <button type="button" class="button record" disabled={rec.saving} onClick={act.stopRecording}>
          Stop
        </button>
      ) : (
        <button
          type="button"
          class="button primary record"
          disabled={state.start.state === "busy"}
          onClick={act.record}
        >
          Record
        </button>
      )}
      <DeviceToggle
        device="microphone"
        devices={mic.microphones}
        choice={prefs.microphone}
        locked={recording}
        after={mic.metering && mic.meter.state ? <MeterBars state={mic.meter.state} /> : null}
        onChange={(microphone) => act.changePrefs((p) => ({ ...p, microphone }))}
      />
      <DeviceToggle
        device="camera"
        devices={cameras}
        choice={prefs.camera}
        locked={recording}
        before={<CameraShapeButton disabled={recording || !prefs.camera.on || cameras?.length === 0} />}
        onChange={(camera) => act.changePrefs((p) => ({ ...p, camera }))}
      />
      <Toggle
        label="System audio"
        on={prefs.systemAudio.on}
        disabled={recording}
        onChange={(on) => act.changePrefs((p) => ({ ...p, systemAudio: { on, chosen: true } }))}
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
            onClick={() => act.setSurface(s)}
          >
            {SURFACE_WORD[s]}
          </button>
        ))}
      </div>
    </div>
  );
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
