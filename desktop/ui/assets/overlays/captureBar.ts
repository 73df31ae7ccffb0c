// The capture bar of the all-in-one area picker: presets, typed sizes, which picker shows it and what
// its buttons allow. Sizes are in the logical pixels of the picker's display.
import { AREA_RATIOS, type AreaRatio } from "../capture/capturePrefs";
import { displaysTouching, type CaptureTarget } from "../capture/targets";
import type { Frame } from "./query";
import type { Size } from "./selection";

export type RatioId = AreaRatio | "free";

export const RATIO_PRESETS: ReadonlyArray<{ id: RatioId; label: string; ratio: number | null }> = [
  { id: "free", label: "Free", ratio: null },
  { id: "16:9", label: "16:9", ratio: 16 / 9 },
  { id: "4:3", label: "4:3", ratio: 4 / 3 },
  { id: "1:1", label: "1:1", ratio: 1 },
  { id: "9:16", label: "9:16", ratio: 9 / 16 },
];

export const SIZE_PRESETS: ReadonlyArray<{ label: string; width: number; height: number }> = [
  { label: "1280 × 720", width: 1280, height: 720 },
  { label: "1920 × 1080", width: 1920, height: 1080 },
  { label: "1080 × 1080", width: 1080, height: 1080 },
];

/** Displays narrower than this leave the width and height fields out of the bar. */
export const FIELDS_MIN_WIDTH = 1180;
/** How far the bar keeps inside its window while it is dragged. */
export const BAR_MARGIN = 8;
const MAX_DIGITS = 5;

export const ratioOf = (id: RatioId): number | null => RATIO_PRESETS.find((p) => p.id === id)?.ratio ?? null;
export const ratioIdOf = (stored: AreaRatio | undefined): RatioId =>
  stored && AREA_RATIOS.includes(stored) ? stored : "free";

const INVERSE: Partial<Record<RatioId, RatioId>> = { "16:9": "9:16", "9:16": "16:9", "1:1": "1:1" };

/** The ratio after "Swap width and height": the inverse preset when there is one, else Free. */
export const swappedRatio = (id: RatioId): RatioId => (id === "free" ? "free" : (INVERSE[id] ?? "free"));

/** What a size field keeps of typed text: digits only, at most five. */
export const sizeDigits = (text: string) => text.replace(/\D/g, "").slice(0, MAX_DIGITS);

const clamp = (value: number, low: number, high: number) => Math.min(Math.max(value, low), high);

/** A rectangle of the given size scaled down to fit the display, then placed inside it near (x, y). */
function placedInside(x: number, y: number, width: number, height: number, bounds: Size): Frame {
  const fit = Math.min(1, bounds.width / width, bounds.height / height);
  const w = Math.round(width * fit);
  const h = Math.round(height * fit);
  return {
    x: clamp(Math.round(x), 0, bounds.width - w),
    y: clamp(Math.round(y), 0, bounds.height - h),
    width: w,
    height: h,
  };
}

/** A size preset: that size at the selection's place, or centred without one, fitted inside the display. */
export function sizePresetSelection(selection: Frame | null, size: Size, bounds: Size): Frame {
  const x = selection ? selection.x : (bounds.width - size.width) / 2;
  const y = selection ? selection.y : (bounds.height - size.height) / 2;
  return placedInside(x, y, size.width, size.height, bounds);
}

/** The selection refitted to a ratio, keeping its left, top and width as far as the display allows. */
export function refitToRatio(selection: Frame, ratio: number, bounds: Size): Frame {
  return placedInside(selection.x, selection.y, selection.width, selection.width / ratio, bounds);
}

/**
 * A typed width or height applied to the selection: positive numbers only (anything else changes
 * nothing); with a ratio the other side follows. The selection keeps its corner and stays inside.
 */
export function typedSize(
  selection: Frame | null,
  side: "width" | "height",
  text: string,
  ratio: number | null,
  bounds: Size,
): Frame | null {
  const value = Number(sizeDigits(text));
  if (!Number.isFinite(value) || value <= 0 || sizeDigits(text) === "") return null;
  const base = selection ?? { x: 0, y: 0, width: value, height: value };
  let width = side === "width" ? value : base.width;
  let height = side === "height" ? value : base.height;
  if (ratio) {
    if (side === "width") height = width / ratio;
    else width = height * ratio;
  }
  if (!selection) return sizePresetSelection(null, { width, height }, bounds);
  return placedInside(selection.x, selection.y, width, height, bounds);
}

/** The selection with width and height exchanged, kept inside the display. */
export const swappedSelection = (selection: Frame, bounds: Size): Frame =>
  placedInside(selection.x, selection.y, selection.height, selection.width, bounds);

/**
 * Whether this picker shows the capture bar: the display holding most of the (global) selection, or
 * the one holding its top-left corner; with no selection, the picker opened with focus.
 */
export function hostsBar(
  display: CaptureTarget,
  displays: readonly CaptureTarget[],
  global: Frame | null,
  focus: boolean,
): boolean {
  if (!global) return focus;
  const most = displaysTouching(displays, global)[0];
  if (most) return most.id === display.id;
  const f = display.frame;
  return global.x >= f.x && global.y >= f.y && global.x < f.x + f.width && global.y < f.y + f.height;
}

export const BAR_TEXTS = {
  grip: "Drag to move",
  noSelection: "Drag to select an area",
  spans: "A recording takes one display.",
  scrollSpans: "A scrolling capture takes one display.",
  recording: "A recording is already running.",
  fullscreen: "Fullscreen",
  fullscreenTitle: "Capture the whole display",
  window: "Window",
  windowTitle: "Choose a window to capture",
  scrolling: "Scrolling",
  scrollingTitle: "Capture the area while it scrolls",
  record: "Record",
  recordTitle: "Set up a recording of the area",
  swap: "Swap width and height",
  cancel: "Cancel",
  screenshot: "Screenshot",
  width: "Width",
  height: "Height",
};

export interface BarState {
  status: { text: string; warn: boolean } | null;
  scrolling: { enabled: boolean; title: string };
  record: { enabled: boolean; title: string };
}

/** What the bar says and allows for a selection (global pixels, usable or not) and the recording state. */
export function barState(usableSelection: boolean, spans: boolean, recording: boolean): BarState {
  let status: BarState["status"] = null;
  if (!usableSelection) status = { text: BAR_TEXTS.noSelection, warn: false };
  else if (spans) status = { text: BAR_TEXTS.spans, warn: true };
  else if (recording) status = { text: BAR_TEXTS.recording, warn: true };
  const recordBlock = spans
    ? BAR_TEXTS.spans
    : recording
      ? BAR_TEXTS.recording
      : !usableSelection
        ? BAR_TEXTS.noSelection
        : null;
  return {
    status,
    scrolling: {
      enabled: usableSelection && !spans,
      title: spans ? BAR_TEXTS.scrollSpans : BAR_TEXTS.scrollingTitle,
    },
    record: { enabled: recordBlock === null, title: recordBlock ?? BAR_TEXTS.recordTitle },
  };
}

/** The bar's offset from its resting place after a drag, kept 8 pixels inside the window. */
export function keptInside(offset: { x: number; y: number }, rest: Frame, window: Size): { x: number; y: number } {
  return {
    x: clamp(offset.x, BAR_MARGIN - rest.x, window.width - BAR_MARGIN - rest.x - rest.width),
    y: clamp(offset.y, BAR_MARGIN - rest.y, window.height - BAR_MARGIN - rest.y - rest.height),
  };
}

/** The taskbar's height at the display's bottom, from the page's screen information; 0..a quarter. */
export function bottomInset(screen: { height: number; availHeight: number; availTop?: number }): number {
  const inset = screen.height - ((screen.availTop ?? 0) + screen.availHeight);
  return clamp(Number.isFinite(inset) ? inset : 0, 0, screen.height / 4);
}
