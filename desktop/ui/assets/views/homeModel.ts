// The home window's state and decisions as plain data: what the page holds, how each event changes
// it, what the tiles and the start button show, and what Start, a key or a pending shortcut asks for.
// The component around it only reads the core and carries the answers out.
import { modeAllowed, withKind, type CaptureKind, type CaptureMode, type CapturePrefs } from "../capture/capturePrefs";
import { chooseDevice, type CaptureDevice } from "../capture/devices";
import type { CaptureIntent, CaptureOutcome } from "../capture/outcomes";
import type { AreaFlow } from "../capture/pickers";
import type { RecentItem } from "../capture/recents";
import {
  displayById,
  findWindow,
  resolveSource,
  targetLabel,
  windowMemo,
  type CaptureTarget,
} from "../capture/targets";
import type { Sources } from "../capture/useSources";
import type { KeyPress } from "./keyPress";
import type { ChooserKind } from "./sourceChooser";

export const LAUNCH_DEFAULT_KEY = "vestrolux_launch_at_login_default_applied";
export const AI_SEEN_KEY = "vestrolux_ai_seen";

export type Action =
  { state: "idle" } | { state: "busy" } | { state: "failed"; error: string } | { state: "folder"; path: string };

export interface Presence {
  enabled: boolean;
  names: string[];
  seen: boolean;
}

export interface HomeState {
  action: Action;
  chooser: ChooserKind | null;
  recents: RecentItem[];
  recentsError: string | null;
  presence: Presence;
}

export type HomeEvent =
  | { type: "busy" }
  | { type: "failed"; error: string }
  | { type: "ended"; outcome: CaptureOutcome }
  /** The kind or mode changed: a failure shown for the old choice goes. */
  | { type: "choiceChanged" }
  | { type: "chooser"; chooser: ChooserKind | null }
  | { type: "recents"; recents: RecentItem[] }
  | { type: "recentsError"; error: string | null }
  | { type: "presence"; presence: Presence };

export interface HomeQuery {
  mode: string | null;
  folderMissing: string | null;
}

export function parseHomeQuery(search: string): HomeQuery {
  const query = new URLSearchParams(search);
  return { mode: query.get("mode"), folderMissing: query.get("folderMissing") };
}

export function initialHomeState(query: HomeQuery): HomeState {
  return {
    action: query.folderMissing !== null ? { state: "folder", path: query.folderMissing } : { state: "idle" },
    chooser: null,
    recents: [],
    recentsError: null,
    presence: { enabled: false, names: [], seen: false },
  };
}

/** The mode a `?mode=` asks for, where the stored kind allows it. */
export const withQueryMode = (query: HomeQuery, stored: CapturePrefs): CapturePrefs =>
  query.mode && modeAllowed(stored.kind, query.mode) ? { ...stored, mode: query.mode } : stored;

function afterOutcome(action: Action, outcome: CaptureOutcome): Action {
  if (outcome.outcome === "folder") return { state: "folder", path: outcome.path };
  if (outcome.outcome === "failed") return { state: "failed", error: outcome.error };
  // Done closes home; what stays is the busy state it closes with.
  if (outcome.outcome === "done") return action;
  return { state: "idle" };
}

export function homeReducer(state: HomeState, event: HomeEvent): HomeState {
  switch (event.type) {
    case "busy":
      return { ...state, action: { state: "busy" } };
    case "failed":
      return { ...state, action: { state: "failed", error: event.error } };
    case "ended":
      return { ...state, action: afterOutcome(state.action, event.outcome) };
    case "choiceChanged":
      return state.action.state === "failed" ? { ...state, action: { state: "idle" } } : state;
    case "chooser":
      return { ...state, chooser: event.chooser };
    case "recents":
      return { ...state, recents: event.recents };
    case "recentsError":
      return { ...state, recentsError: event.error };
    case "presence":
      return { ...state, presence: event.presence };
  }
}

export const TILE_TITLES: Record<CaptureMode, string> = {
  display: "Display",
  window: "Window",
  area: "Area",
  scrolling: "Scrolling",
  camera: "Camera only",
};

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

/** The assistants' state from the core's presence answer (older cores call the list `clients`). */
export function readPresence(value: unknown): { enabled: boolean; names: string[] } {
  const v = (typeof value === "object" && value !== null ? value : {}) as Record<string, unknown>;
  const list = Array.isArray(v.connected) ? v.connected : Array.isArray(v.clients) ? v.clients : [];
  const names = list
    .map((c: unknown) => (typeof c === "string" ? c : (c as { name?: unknown })?.name))
    .filter((n): n is string => typeof n === "string");
  return { enabled: v.enabled === true, names };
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

function tileHint(mode: CaptureMode, prefs: CapturePrefs, targets: CaptureTarget[]): string | undefined {
  if (mode === "display") return "Change display (Space)";
  if (mode !== "window") return undefined;
  return "found" in findWindow(prefs.window, targets) ? "Change window (Space)" : "Choose a window (Space)";
}

export interface Tile {
  mode: CaptureMode;
  title: string;
  detail: string;
  /** The tooltip: why the tile is off, or what Space does on it. */
  hint: string | undefined;
  selected: boolean;
  /** The last of an odd number of tiles takes the whole row. */
  wide: boolean;
  disabled: boolean;
  hasChooser: boolean;
}

/** What home shows, read from its state, the preferences, the sources and the recording. */
export interface HomeView {
  kind: CaptureKind;
  mode: CaptureMode;
  modes: CaptureMode[];
  tiles: Tile[];
  cameras: CaptureDevice[] | null;
  recordingBusy: boolean;
  /** Nothing can start: a recording runs, or camera mode has no camera it may use. */
  blocked: boolean;
  busy: boolean;
  ready: boolean;
  primary: string;
}

export type HomeSources = Pick<Sources, "devices" | "targets" | "permissions" | "unsupported">;

export function homeView(
  state: HomeState,
  prefs: CapturePrefs,
  sources: HomeSources,
  rec: { recording: boolean; saving: boolean },
): HomeView {
  const { kind, mode } = prefs;
  const modes: CaptureMode[] =
    kind === "screenshot" ? ["display", "window", "area", "scrolling"] : ["display", "window", "area", "camera"];
  const cameras = sources.devices?.cameras ?? null;
  const camera = chooseDevice(prefs.camera, cameras, "No camera");
  const cameraName = cameras === null ? "Camera" : cameras.length === 0 ? "No camera" : camera.label || "Camera";
  const recordingBusy = rec.recording || rec.saving;
  const cameraMode = kind === "recording" && mode === "camera";
  const cameraBlocked = cameraMode && sources.permissions !== null && sources.permissions.camera !== "granted";
  const blocked = recordingBusy || cameraBlocked || (cameraMode && cameras?.length === 0);
  const busy = state.action.state === "busy";
  const tiles = modes.map((m, index): Tile => {
    const noCamera = m === "camera" && cameras?.length === 0;
    return {
      mode: m,
      title: TILE_TITLES[m],
      detail: tileDetail(m, prefs, sources.targets, cameraName),
      hint: noCamera ? "No camera found" : tileHint(m, prefs, sources.targets),
      selected: mode === m,
      wide: index === modes.length - 1 && modes.length % 2 === 1,
      disabled: noCamera || recordingBusy,
      hasChooser: m === "display" || m === "window",
    };
  });
  return {
    kind,
    mode,
    modes,
    tiles,
    cameras,
    recordingBusy,
    blocked,
    busy,
    ready: !blocked && !busy,
    primary: primaryLabel(kind, mode),
  };
}

export type StartStep =
  | { step: "none" }
  | { step: "fail"; error: string }
  | { step: "camera" }
  | { step: "area"; display: CaptureTarget; flow: AreaFlow }
  | { step: "choose"; chooser: ChooserKind }
  | { step: "capture"; intent: CaptureIntent };

/** What Start does with these preferences: nothing, a failure, the camera, the area pickers, a list, a capture. */
export function startStep(
  view: Pick<HomeView, "busy" | "blocked">,
  prefs: CapturePrefs,
  sources: HomeSources,
): StartStep {
  if (view.busy || view.blocked) return { step: "none" };
  if (sources.unsupported) return { step: "fail", error: sources.unsupported };
  const { kind, mode } = prefs;
  if (kind === "recording" && mode === "camera") return { step: "camera" };
  if (mode === "area" || mode === "scrolling") {
    const display = displayById(sources.targets, prefs.displayId);
    if (!display) return { step: "fail", error: "No display was found." };
    return { step: "area", display, flow: mode === "scrolling" ? "scroll" : kind === "screenshot" ? "shot" : "record" };
  }
  const source = resolveSource(mode, prefs, sources.targets);
  if (source.status === "choose") return { step: "choose", chooser: mode === "window" ? "window" : "display" };
  return { step: "capture", intent: { kind, mode, target: source.target, label: source.label } };
}

/** The preferences after a target is chosen from the list: that display or window, in its mode. */
export function withChosenTarget(prefs: CapturePrefs, target: CaptureTarget): CapturePrefs {
  if (target.kind === "display") return { ...prefs, mode: "display", displayId: target.id };
  return { ...prefs, mode: "window", window: windowMemo(target) };
}

/** A shortcut pressed before any display was listed: the preferences it starts with, or null. */
export function pendingCapturePrefs(
  pending: { action?: unknown } | undefined,
  prefs: CapturePrefs,
): CapturePrefs | null {
  if (pending?.action !== "screen" && pending?.action !== "record") return null;
  return { ...withKind(prefs, pending.action === "record" ? "recording" : "screenshot"), mode: "display" };
}

export type HomeKeyStep = { step: "kind"; kind: CaptureKind } | { step: "close" } | { step: "start" } | null;

/** Ctrl+1 and Ctrl+2 choose the kind; Esc closes home; Enter starts from nothing or a tile. */
export function homeKeyStep(press: KeyPress): HomeKeyStep {
  if (press.dialog) return null;
  const ctrlOnly = press.ctrl && !press.alt && !press.shift && !press.meta;
  if (ctrlOnly && (press.key === "1" || press.key === "2"))
    return { step: "kind", kind: press.key === "1" ? "screenshot" : "recording" };
  if (press.ctrl || press.alt || press.meta || press.chooser) return null;
  if (press.key === "Escape") return { step: "close" };
  if (press.key === "Enter" && !press.taken && press.focus !== "other") return { step: "start" };
  return null;
}

const TILE_MOVES: Record<string, number> = { ArrowLeft: -1, ArrowRight: 1, ArrowUp: -2, ArrowDown: 2 };

export type TileKeyStep = { step: "choose"; mode: ChooserKind } | { step: "move"; to: CaptureMode | null } | null;

/**
 * Keys on a tile: Space opens the list of a display or window tile; arrows move through the grid of
 * two columns, past tiles that are off, and stay put at its ends (the key is still home's).
 */
export function tileKeyStep(
  key: string,
  tiles: readonly Pick<Tile, "mode" | "disabled">[],
  index: number,
): TileKeyStep {
  const here = tiles[index].mode;
  if (key === " " && (here === "display" || here === "window")) return { step: "choose", mode: here };
  const step = TILE_MOVES[key];
  if (step === undefined) return null;
  for (let at = index + step; at >= 0 && at < tiles.length; at += step) {
    if (!tiles[at].disabled) return { step: "move", to: tiles[at].mode };
  }
  return { step: "move", to: null };
}
