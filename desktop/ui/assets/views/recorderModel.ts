// The recorder's state and decisions as plain data: its still, its start, the folder notice and the
// source list; what the stage, the source bar and Record show; what Record and the keys ask for.
import type { CapturePrefs } from "../capture/capturePrefs";
import type { CaptureIntent, CaptureOutcome } from "../capture/outcomes";
import {
  displayAt,
  displayById,
  resolveSource,
  targetLabel,
  windowMemo,
  type CaptureTarget,
  type SourceState,
  type TargetRef,
} from "../capture/targets";
import type { Sources } from "../capture/useSources";
import type { KeyPress } from "./keyPress";
import type { ChooserKind } from "./sourceChooser";

export type Surface = "display" | "window" | "area";

export const surfaceOf = (prefs: CapturePrefs): Surface =>
  prefs.mode === "window" ? "window" : prefs.mode === "area" ? "area" : "display";

export const SURFACE_WORD: Record<Surface, string> = { display: "Display", window: "Window", area: "Area" };
export const SURFACE_TITLE: Record<Surface, string> = {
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

export type Still = { status: "idle" | "loading" | "ready" | "failed"; url: string | null; error: string | null };
export const NO_STILL: Still = { status: "idle", url: null, error: null };
export type Start =
  { state: "idle" } | { state: "busy" } | { state: "failed"; error: string } | { state: "folder"; path: string };

export interface RecorderState {
  still: Still;
  start: Start;
  /** The captures folder that could not be reached, shown until a recording starts. */
  folder: string | null;
  chooser: ChooserKind | null;
  /** Counts the times the window gained focus: each takes a fresh still. */
  focusTick: number;
}

export const INITIAL_RECORDER: RecorderState = {
  still: NO_STILL,
  start: { state: "idle" },
  folder: null,
  chooser: null,
  focusTick: 0,
};

export type RecorderEvent =
  | { type: "stillCleared" }
  | { type: "stillLoading" }
  | { type: "stillReady"; url: string }
  | { type: "stillFailed"; error: string }
  | { type: "focused" }
  | { type: "busy" }
  | { type: "failed"; error: string }
  | { type: "ended"; outcome: CaptureOutcome }
  /** The recording started but the window could not hand over to it: Record may be pressed again. */
  | { type: "handOffFailed" }
  | { type: "surfaceChanged" }
  | { type: "chooser"; chooser: ChooserKind | null };

function afterOutcome(state: RecorderState, outcome: CaptureOutcome): RecorderState {
  switch (outcome.outcome) {
    case "recording":
      // The window hands over to the recording and stays busy until it has.
      return { ...state, folder: null };
    case "folder":
      return { ...state, folder: outcome.path, start: { state: "idle" } };
    case "failed":
      return { ...state, start: { state: "failed", error: outcome.error } };
    default:
      return { ...state, start: { state: "idle" } };
  }
}

export function recorderReducer(state: RecorderState, event: RecorderEvent): RecorderState {
  switch (event.type) {
    case "stillCleared":
      return { ...state, still: NO_STILL };
    case "stillLoading":
      return { ...state, still: { ...state.still, status: "loading", error: null } };
    case "stillReady":
      return { ...state, still: { status: "ready", url: event.url, error: null } };
    case "stillFailed":
      return { ...state, still: { ...state.still, status: "failed", error: event.error } };
    case "focused":
      return { ...state, focusTick: state.focusTick + 1 };
    case "busy":
      return { ...state, start: { state: "busy" } };
    case "failed":
      return { ...state, start: { state: "failed", error: event.error } };
    case "ended":
      return afterOutcome(state, event.outcome);
    case "handOffFailed":
      return { ...state, start: { state: "idle" } };
    case "surfaceChanged":
      return state.start.state === "failed" ? { ...state, start: { state: "idle" } } : state;
    case "chooser":
      return { ...state, chooser: event.chooser };
  }
}

/** A line on the stage where there is no still, with the button that gets one. */
export interface StageLine {
  line: string;
  button?: { text: string; does: "choose" | "draw" };
}

export interface RecorderView {
  surface: Surface;
  source: SourceState;
  /** The display an area is drawn on. */
  areaDisplay: CaptureTarget | null;
  /** What the still shows; null while nothing is chosen, so no other picture passes for the source. */
  target: TargetRef | null;
  /** Changes exactly when the still must be taken again. */
  targetKey: string;
  recording: boolean;
  sourceName: string;
  sizeText: string;
  /** The stage's width over height: the recorded size's, 16:9 without one. */
  ratio: number;
  stage: StageLine | null;
}

export type RecorderSources = Pick<Sources, "targets" | "unsupported">;

function sourceName(surface: Surface, source: SourceState, areaDisplay: CaptureTarget | null): string {
  if (surface === "area") return areaDisplay?.title ?? "No display chosen";
  if (source.status === "ready") return targetLabel(source.source);
  return surface === "window" ? "No window chosen" : "No display chosen";
}

function stageLine(state: RecorderState, surface: Surface, source: SourceState, sources: RecorderSources) {
  const { still } = state;
  if (still.url || still.status === "loading") return null;
  if (sources.unsupported) return { line: sources.unsupported };
  if (surface === "window" && source.status !== "ready")
    return { line: "Choose the window to record.", button: { text: "Choose a window", does: "choose" } } as const;
  if (surface === "area" && source.status !== "ready")
    return { line: "Select the area to record.", button: { text: "Select area", does: "draw" } } as const;
  if (still.status === "failed" && still.error) return { line: still.error };
  if (source.status !== "ready") return { line: "No display was found." };
  return null;
}

export function recorderView(
  state: RecorderState,
  prefs: CapturePrefs,
  sources: RecorderSources,
  rec: { recording: boolean; saving: boolean },
): RecorderView {
  const surface = surfaceOf(prefs);
  const source = resolveSource(surface, prefs, sources.targets);
  const areaDisplay = displayById(sources.targets, prefs.displayId);
  const size = pixelSize(source, sources.targets);
  const target = source.status === "ready" ? source.target : null;
  return {
    surface,
    source,
    areaDisplay,
    target,
    targetKey: target ? `${target.kind}:${target.id}:${JSON.stringify(target.region ?? null)}` : "",
    recording: rec.recording || rec.saving,
    sourceName: sourceName(surface, source, areaDisplay),
    sizeText: size ? `${size.width}×${size.height}` : "—",
    ratio: size ? size.width / size.height : 16 / 9,
    stage: stageLine(state, surface, source, sources),
  };
}

export type RecordStep =
  { step: "none" } | { step: "draw" } | { step: "choose" } | { step: "record"; intent: CaptureIntent };

/** What Record does: nothing while busy, get a source where none is chosen, else record it. */
export function recordStep(view: RecorderView, state: RecorderState): RecordStep {
  if (view.recording || state.start.state === "busy") return { step: "none" };
  if (view.source.status !== "ready") return { step: view.surface === "area" ? "draw" : "choose" };
  const { target, label } = view.source;
  return { step: "record", intent: { kind: "recording", mode: view.surface, target, label } };
}

/** The list a surface chooses from: windows for the window surface, else displays. */
export const chooserOf = (surface: Surface): ChooserKind => (surface === "window" ? "window" : "display");

/** The display an area is drawn on: the remembered area's, else the chosen display. */
export function drawDisplay(prefs: CapturePrefs, sources: RecorderSources, view: RecorderView): CaptureTarget | null {
  return prefs.area ? displayById(sources.targets, prefs.area.displayId) : view.areaDisplay;
}

/** The preferences after a target is chosen: a display keeps the area surface, where it is on. */
export function withChosenSource(prefs: CapturePrefs, surface: Surface, chosen: CaptureTarget): CapturePrefs {
  if (chosen.kind === "display")
    return { ...prefs, displayId: chosen.id, mode: surface === "area" ? "area" : "display" };
  return { ...prefs, mode: "window", window: windowMemo(chosen) };
}

export type RecorderKeyStep = { step: "close" } | { step: "record" } | null;

/** Esc closes the recorder, Enter with nothing focused records; the source list keeps its keys. */
export function recorderKeyStep(press: Pick<KeyPress, "key" | "ctrl" | "alt" | "meta" | "chooser" | "focus">) {
  if (press.ctrl || press.alt || press.meta || press.chooser) return null;
  if (press.key === "Escape") return { step: "close" } as const;
  if (press.key === "Enter" && press.focus === "nothing") return { step: "record" } as const;
  return null;
}
