// What the home window draws from its view model; every press goes to one of home's actions.
import { Camera, Film, Image as ImageIcon, Minus, Settings, Sparkles, X } from "lucide-preact";
import { useState } from "preact/hooks";

import type { CaptureKind, CaptureMode, CapturePrefs } from "../capture/capturePrefs";
import { CHOOSE_FOLDER, folderText } from "../capture/outcomes";
import type { RecentItem } from "../capture/recents";
import type { CaptureTarget } from "../capture/targets";
import { formatElapsed, type StatusView } from "../capture/useRecordingStatus";
import type { Sources } from "../capture/useSources";
import { useDisposables } from "../runtime/disposables";
import { VERSION } from "../runtime/identity";
import { teleprompter } from "../runtime/os";
import type { ThemeControls } from "../runtime/useTheme";
import { startDragging } from "./drag";
import { DeviceRow } from "./deviceRow";
import {
  CameraShapeButton,
  LowInputNotice,
  MeterBars,
  MeterMessage,
  NotifyNotice,
  type Microphone,
} from "./homeNotices";
import { aiHint, type HomeState, type HomeView } from "./homeModel";
import { RecentTile } from "./recentTile";
import { Switch } from "./switch";
import { SourceChooser, type ChooserKind } from "./sourceChooser";
import { SystemKeysOffer } from "./systemKeys";
import { ThemeButton } from "./themeButton";

/** What a person can do on home; the shell carries each out. */
export interface HomeActions {
  setKind: (kind: CaptureKind, focus?: boolean) => void;
  selectMode: (mode: CaptureMode) => void;
  openChooser: (which: ChooserKind) => void;
  choose: (target: CaptureTarget) => void;
  leaveChooser: () => void;
  pointAtWindow: () => void;
  tileKey: (event: KeyboardEvent, index: number) => void;
  tileRef: (mode: CaptureMode, element: HTMLButtonElement | null) => void;
  changePrefs: (change: (prefs: CapturePrefs) => CapturePrefs) => void;
  start: () => void;
  stopRecording: () => void;
  openRecorder: () => void;
  openSettings: (section?: string) => void;
  openStudio: () => void;
  openRecent: (item: RecentItem) => void;
  recentsFailed: (text: string) => void;
  minimize: () => void;
  close: () => void;
  openAbout: () => void;
  openTutorials: () => void;
}

export interface HomeRender {
  view: HomeView;
  state: HomeState;
  prefs: CapturePrefs;
  sources: Pick<Sources, "targets" | "status">;
  rec: StatusView;
  mic: Microphone;
  theme: ThemeControls;
  now: number;
  act: HomeActions;
}

/** The list of displays or windows that takes the whole of home or the recorder while open. */
export function chooserScreen(
  kind: ChooserKind,
  sources: Pick<Sources, "targets" | "status">,
  act: Pick<HomeActions, "choose" | "leaveChooser"> & Partial<Pick<HomeActions, "pointAtWindow">>,
) {
  return (
    <div class="home">
      <SourceChooser
        kind={kind}
        targets={sources.targets}
        status={sources.status}
        onChoose={act.choose}
        onBack={act.leaveChooser}
        onPointAtWindow={act.pointAtWindow}
      />
    </div>
  );
}

export function renderHome(props: HomeRender) {
  const { state, act } = props;
  if (state.chooser) return chooserScreen(state.chooser, props.sources, act);
  return (
    <div class="home">
      {header(props)}
      <main class="home-body">
        {kindSwitch(props)}
        {captureSection(props)}
        {props.view.kind === "recording" && sourcesSection(props)}
        {startOrRecording(props)}
        {statusLines(props)}
        <NotifyNotice />
        {!props.view.recordingBusy && <SystemKeysOffer />}
        {recentsSection(props)}
      </main>
      <footer class="home-foot">
        <button
          type="button"
          class="link-button"
          title={`Version ${VERSION} — About Vestrolux`}
          onClick={act.openAbout}
        >
          v{VERSION}
        </button>
        <button
          type="button"
          class="link-button"
          title="Short tutorials on Vestrolux's YouTube channel"
          onClick={act.openTutorials}
        >
          How-To Videos
        </button>
      </footer>
    </div>
  );
}

function header({ state, theme, act }: HomeRender) {
  const { presence } = state;
  return (
    <header class="home-head select-none" onMouseDown={startDragging}>
      <span class="home-brand">Vestrolux</span>
      <span class="flex-1" />
      <button
        type="button"
        class={presence.enabled ? "ai-badge on" : "ai-badge"}
        title={aiHint(presence.enabled, presence.names, presence.seen)}
        onClick={() => act.openSettings("ai-assistants")}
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
        onClick={() => act.openSettings()}
      >
        <Settings size={15} aria-hidden="true" />
      </button>
      <button type="button" class="caption-button" aria-label="Minimize" onClick={act.minimize}>
        <Minus size={16} aria-hidden="true" />
      </button>
      <button type="button" class="caption-button close" aria-label="Close" onClick={act.close}>
        <X size={16} aria-hidden="true" />
      </button>
    </header>
  );
}

function kindSwitch({ view, act }: HomeRender) {
  return (
    <div class="kind-switch" role="radiogroup" aria-label="What to capture">
      {(["screenshot", "recording"] as const).map((k) => (
        <button
          key={k}
          type="button"
          role="radio"
          aria-checked={view.kind === k}
          tabIndex={view.kind === k ? 0 : -1}
          class={view.kind === k ? "kind on" : "kind"}
          title={k === "screenshot" ? "Screenshot (Ctrl+1)" : "Recording (Ctrl+2)"}
          onClick={() => act.setKind(k)}
          onKeyDown={(event) => {
            if (event.key === "ArrowLeft" || event.key === "ArrowRight") {
              event.preventDefault();
              act.setKind(view.kind === "screenshot" ? "recording" : "screenshot", true);
            }
          }}
          data-kind={k}
        >
          {k === "screenshot" ? <ImageIcon size={15} aria-hidden="true" /> : <Film size={15} aria-hidden="true" />}
          {k === "screenshot" ? "Screenshot" : "Recording"}
        </button>
      ))}
    </div>
  );
}

function captureSection({ view, act }: HomeRender) {
  return (
    <section class="home-section" aria-labelledby="capture-heading">
      <h2 id="capture-heading" class="section-title">
        Capture
      </h2>
      <div class="tiles">
        {view.tiles.map((tile, index) => (
          <button
            key={tile.mode}
            ref={(element) => act.tileRef(tile.mode, element)}
            type="button"
            data-tile={tile.mode}
            class={`tile${tile.selected ? " selected" : ""}${tile.wide ? " wide" : ""}`}
            aria-pressed={tile.selected}
            aria-label={tile.title}
            aria-description={tile.detail}
            title={tile.hint}
            disabled={tile.disabled}
            onClick={() => act.selectMode(tile.mode)}
            onDblClick={() => tile.hasChooser && act.openChooser(tile.mode as ChooserKind)}
            onKeyDown={(event) => act.tileKey(event, index)}
          >
            <span class="tile-title">{tile.title}</span>
            <span class="tile-detail truncate">{tile.detail}</span>
          </button>
        ))}
      </div>
      {view.kind === "recording" && !view.recordingBusy && (
        <button type="button" class="link-button" onClick={act.openRecorder}>
          Set up in Recorder…
        </button>
      )}
    </section>
  );
}

function sourcesSection({ view, prefs, mic, act }: HomeRender) {
  const locked = view.recordingBusy;
  return (
    <section class="home-section" aria-labelledby="sources-heading">
      <h2 id="sources-heading" class="section-title">
        Sources
      </h2>
      {locked && <p class="note">Recording — changes apply to your next recording.</p>}
      <DeviceRow
        label="Camera"
        icon={<Camera size={15} aria-hidden="true" />}
        devices={view.cameras}
        choice={prefs.camera}
        none="No camera found"
        locked={locked}
        alwaysOn={view.mode === "camera"}
        extra={<CameraShapeButton disabled={!(view.mode === "camera" || prefs.camera.on) || locked} />}
        onChange={(choice) => act.changePrefs((p) => ({ ...p, camera: choice }))}
      />
      <DeviceRow
        label="Microphone"
        devices={mic.microphones}
        choice={prefs.microphone}
        none="No microphone found"
        locked={locked}
        extra={mic.meter.state ? <MeterBars state={mic.meter.state} /> : undefined}
        onChange={(choice) => act.changePrefs((p) => ({ ...p, microphone: choice }))}
      />
      <LowInputNotice on={mic.metering} deviceId={mic.micId} />
      {mic.metering && <MeterMessage meter={mic.meter} />}
      <div class="device-row">
        <span class="device-label">System audio</span>
        {view.mode === "camera" ? (
          <span class="device-detail">Needs a screen recording</span>
        ) : (
          <>
            <span class="device-detail">Sound from apps</span>
            <Switch
              label="System audio"
              on={prefs.systemAudio.on}
              disabled={locked}
              onChange={(on) => act.changePrefs((p) => ({ ...p, systemAudio: { on, chosen: true } }))}
            />
          </>
        )}
      </div>
      <TeleprompterRow locked={locked} />
    </section>
  );
}

function startOrRecording({ view, rec, act }: HomeRender) {
  if (view.recordingBusy) {
    return (
      <div class="recording-box" role="group" aria-label="Recording">
        <span class="rec-dot" aria-hidden="true" />
        <span class="panel-time">{formatElapsed(rec.elapsedMs)}</span>
        <span class="flex-1">{rec.saving ? "Saving…" : "Recording"}</span>
        <button type="button" class="button" disabled={rec.saving} onClick={act.stopRecording}>
          Stop Recording
        </button>
      </div>
    );
  }
  return (
    <button type="button" class="button primary start" disabled={!view.ready || view.busy} onClick={act.start}>
      {view.busy ? "Capturing…" : view.primary}
      {!view.busy && view.ready && (
        <kbd class="hint" aria-hidden="true">
          ↩
        </kbd>
      )}
    </button>
  );
}

function statusLines({ state, act }: HomeRender) {
  const { action } = state;
  if (action.state === "failed") {
    return (
      <p class="status-line error" role="alert">
        {action.error}
      </p>
    );
  }
  if (action.state !== "folder") return null;
  return (
    <div class="status-line folder" role="alert">
      {/* A paragraph of its own: text directly inside an alert box reaches no assistive technology. */}
      <p class="status-text">{folderText(action.path)}</p>
      <button type="button" class="link-button" onClick={() => act.openSettings("advanced")}>
        {CHOOSE_FOLDER}
      </button>
    </div>
  );
}

function recentsSection({ state, now, act }: HomeRender) {
  return (
    <section class="home-section" aria-labelledby="recents-heading">
      <div class="section-row">
        <h2 id="recents-heading" class="section-title">
          Recents
        </h2>
        <button type="button" class="link-button" onClick={act.openStudio}>
          Show all
        </button>
      </div>
      {state.recentsError && (
        <p class="status-line error" role="alert">
          {state.recentsError}
        </p>
      )}
      {state.recents.length === 0 ? (
        <p class="note">Your screenshots and recordings will show up here.</p>
      ) : (
        <ul class="recents">
          {state.recents.map((item) => (
            <RecentTile key={item.id} item={item} now={now} onOpen={act.openRecent} onError={act.recentsFailed} />
          ))}
        </ul>
      )}
    </section>
  );
}

export const TELEPROMPTER_TITLE =
  "Show your script in a window near the camera. It scrolls with the take and is never recorded.";

/**
 * The teleprompter's switch follows whether its window is open, whoever opened or closed it; a switch
 * the core could not carry out flips back.
 */
function TeleprompterRow({ locked }: { locked: boolean }) {
  const [on, setOn] = useState(false);
  useDisposables((bag) => {
    void teleprompter.isOpen().then(
      (open) => bag.live && setOn(open === true),
      () => undefined,
    );
    bag.later(teleprompter.onOpen((open) => bag.live && setOn(open === true)));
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
