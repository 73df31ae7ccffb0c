// The area picker's selection layer as plain data: the selection and the drag that changes it, the
// ratio, the recording set-up, the banner, and what a key asks for. The component around it listens
// to the pointer, the keys and the other displays' pickers and carries out what this decides.
import type { CapturePrefs } from "../capture/capturePrefs";
import type { DeviceLists } from "../capture/devices";
import type { CaptureTarget } from "../capture/targets";
import { initialSelection } from "./capture";
import { ratioIdOf, ratioOf, refitToRatio, type RatioId } from "./captureBar";
import type { AreaFlow, Frame, RegionQuery } from "./query";
import {
  drawnSelection,
  holds,
  movedSelection,
  nudgedSelection,
  resizedSelection,
  sizeLabel,
  type Handle,
  type Size,
} from "./selection";

export type Point = { x: number; y: number };

export type Drag =
  | { kind: "draw"; from: Point }
  | { kind: "move"; from: Point; start: Frame }
  | { kind: "resize"; handle: Handle; from: Point; start: Frame };

export type ConfirmFlow = "shot" | "record" | "scroll" | "choose";

export interface LayerState {
  /** The display's size in logical pixels: the selection's coordinates. */
  bounds: Size;
  /** Flow `all`: the capture bar, ratios and the recording set-up. */
  all: boolean;
  /** More than one display: a drag past the edge says what happens there. */
  manyDisplays: boolean;
  prefs: CapturePrefs;
  selection: Frame | null;
  /** The selection came from another display's picker, so it is not shared back. */
  fromOther: boolean;
  ratioId: RatioId;
  drag: Drag | null;
  pastEdge: boolean;
  capturing: boolean;
  banner: string | null;
  setupOpen: boolean;
  devices: DeviceLists | null;
}

export function initialLayer(
  query: RegionQuery,
  display: CaptureTarget,
  displays: readonly CaptureTarget[],
  prefs: CapturePrefs,
): LayerState {
  const all = query.flow === "all";
  return {
    bounds: { width: display.frame.width, height: display.frame.height },
    all,
    manyDisplays: displays.length > 1,
    prefs,
    selection: initialSelection(prefs, display, displays, query.blind, query.flow),
    fromOther: false,
    ratioId: all ? ratioIdOf(prefs.areaRatio) : "free",
    drag: null,
    pastEdge: false,
    capturing: false,
    banner: null,
    setupOpen: false,
    devices: null,
  };
}

export type LayerEvent =
  /** A press on the screen, on a handle or not, at a point in the display's pixels. */
  | { type: "press"; at: Point; handle?: Handle }
  | { type: "drag"; at: Point }
  | { type: "release" }
  | { type: "select"; selection: Frame | null }
  /** Another display's picker shared its selection, in global pixels; `origin` is this display's corner. */
  | { type: "shared"; area: Frame | null; origin: Point }
  | { type: "ratio"; ratioId: RatioId }
  | { type: "prefs"; change: (prefs: CapturePrefs) => CapturePrefs }
  | { type: "capturing" }
  /** A capture ended with the picker still open: its banner, and the selection usable again. */
  | { type: "stayed"; banner: string | null }
  | { type: "banner"; banner: string }
  | { type: "setup"; open: boolean }
  | { type: "devices"; devices: DeviceLists };

/** The ratio the selection keeps while drawn or resized: only flow `all` has one. */
export const layerRatio = (state: Pick<LayerState, "all" | "ratioId">): number | undefined =>
  state.all ? (ratioOf(state.ratioId) ?? undefined) : undefined;

const selected = (state: LayerState, selection: Frame | null): LayerState => ({
  ...state,
  selection,
  fromOther: false,
});

function press(state: LayerState, at: Point, handle: Handle | undefined): LayerState {
  const { selection } = state;
  if (selection && handle) return { ...state, drag: { kind: "resize", handle, from: at, start: selection } };
  if (selection && holds(selection, at.x, at.y))
    return { ...state, drag: { kind: "move", from: at, start: selection } };
  return { ...selected(state, null), drag: { kind: "draw", from: at } };
}

function dragTo(state: LayerState, at: Point): LayerState {
  const { drag, bounds } = state;
  if (!drag) return state;
  const past = at.x < 0 || at.y < 0 || at.x > bounds.width || at.y > bounds.height;
  const dx = at.x - drag.from.x;
  const dy = at.y - drag.from.y;
  const ratio = layerRatio(state);
  const selection =
    drag.kind === "draw"
      ? drawnSelection(drag.from, at, bounds, ratio)
      : drag.kind === "move"
        ? movedSelection(drag.start, dx, dy, bounds)
        : resizedSelection(drag.start, drag.handle, dx, dy, bounds, ratio);
  return { ...selected(state, selection), pastEdge: past && state.manyDisplays };
}

export function layerReducer(state: LayerState, event: LayerEvent): LayerState {
  switch (event.type) {
    case "press":
      return state.capturing ? state : press(state, event.at, event.handle);
    case "drag":
      return dragTo(state, event.at);
    case "release":
      return { ...state, drag: null, pastEdge: false };
    case "select":
      return selected(state, event.selection);
    case "shared": {
      const { area, origin } = event;
      const selection = area ? { ...area, x: area.x - origin.x, y: area.y - origin.y } : null;
      return { ...state, selection, fromOther: true };
    }
    case "ratio": {
      const value = ratioOf(event.ratioId);
      const next = { ...state, ratioId: event.ratioId };
      return value && state.selection ? selected(next, refitToRatio(state.selection, value, state.bounds)) : next;
    }
    case "prefs":
      return { ...state, prefs: event.change(state.prefs) };
    case "capturing":
      return { ...state, capturing: true, banner: null };
    case "stayed":
      return { ...state, capturing: false, banner: event.banner };
    case "banner":
      return { ...state, banner: event.banner };
    case "setup":
      return { ...state, setupOpen: event.open };
    case "devices":
      return { ...state, devices: event.devices };
  }
}

/** The preferences with the chosen ratio remembered ("free" remembers none). */
export function withRatio(prefs: CapturePrefs, ratioId: RatioId): CapturePrefs {
  const next = { ...prefs };
  if (ratioId === "free") delete next.areaRatio;
  else next.areaRatio = ratioId;
  return next;
}

/** What Enter confirms: the page's own flow, or in flow `all` a recording while its set-up is open. */
export function enterFlow(flow: AreaFlow, setupOpen: boolean): ConfirmFlow {
  if (flow !== "all") return flow;
  return setupOpen ? "record" : "shot";
}

export type LayerKeyStep =
  { step: "closeSetup" } | { step: "closeAll" } | { step: "confirm" } | { step: "select"; selection: Frame } | null;

/**
 * Esc closes the recording set-up, else every picker (even while capturing); Enter confirms and the
 * arrows nudge, unless a capture runs or a size field has the key.
 */
export function layerKeyStep(
  state: Pick<LayerState, "setupOpen" | "capturing" | "selection" | "bounds">,
  key: string,
  shift: boolean,
  inField: boolean,
): LayerKeyStep {
  if (key === "Escape") return { step: state.setupOpen ? "closeSetup" : "closeAll" };
  if (state.capturing || inField) return null;
  if (key === "Enter") return { step: "confirm" };
  const nudged = state.selection ? nudgedSelection(state.selection, key, shift, state.bounds) : null;
  return nudged ? { step: "select", selection: nudged } : null;
}

/** Whether the whole selection lies on this display: only then its handles and size show. */
export const wholeInside = (selection: Frame | null, bounds: Size): selection is Frame =>
  selection !== null &&
  selection.x >= 0 &&
  selection.y >= 0 &&
  selection.x + selection.width <= bounds.width &&
  selection.y + selection.height <= bounds.height;

/** The size label while the selection is wholly here; drawing hides the "too small" note. */
export const layerSizeLabel = (state: Pick<LayerState, "selection" | "bounds" | "drag">) =>
  wholeInside(state.selection, state.bounds) ? sizeLabel(state.selection, state.drag?.kind === "draw") : null;
