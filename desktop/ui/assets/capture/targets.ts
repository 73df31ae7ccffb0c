// Capture targets as `capture_targets` lists them, and the choices made over them: which display,
// which remembered window, which drawn area, and what a source is called.
import type { CaptureMode, CapturePrefs, Region, WindowMemo } from "./capturePrefs";

export interface Frame {
  x: number;
  y: number;
  width: number;
  height: number;
}

export interface CaptureTarget {
  kind: "display" | "window";
  id: number;
  title: string;
  appName?: string | null;
  frame: Frame;
  scale: number;
  pid?: number | null;
  onScreen?: boolean;
}

/** What a capture is taken of. */
export interface TargetRef {
  kind: "display" | "window" | "camera";
  id: number;
  region?: Region;
  includeOwnWindows?: boolean;
}

export interface SpanTarget {
  kind: "span";
  area: Frame;
  includeOwnWindows: boolean;
}

export type SourceState =
  { status: "ready"; target: TargetRef; label: string; source: CaptureTarget } | { status: "choose" };

const MIN_TOUCH = 8;
const MIN_AREA = 24;

export const displaysOf = (targets: readonly CaptureTarget[]) => targets.filter((t) => t.kind === "display");
export const windowsOf = (targets: readonly CaptureTarget[]) => targets.filter((t) => t.kind === "window");

/** The memo of a window chosen now. */
export const windowMemo = (target: CaptureTarget): WindowMemo => ({
  appName: target.appName ?? "",
  title: target.title,
  id: target.id,
});

export function primaryDisplay(targets: readonly CaptureTarget[]): CaptureTarget | null {
  const displays = displaysOf(targets);
  return displays.find((d) => d.frame.x === 0 && d.frame.y === 0) ?? displays[0] ?? null;
}

export function displayById(targets: readonly CaptureTarget[], id: number | undefined | null): CaptureTarget | null {
  return displaysOf(targets).find((d) => d.id === id) ?? primaryDisplay(targets);
}

function holds(frame: Frame, x: number, y: number): boolean {
  return x >= frame.x && y >= frame.y && x < frame.x + frame.width && y < frame.y + frame.height;
}

export function displayAt(targets: readonly CaptureTarget[], x: number, y: number): CaptureTarget | null {
  return displaysOf(targets).find((d) => holds(d.frame, x, y)) ?? null;
}

function overlap(a: Frame, b: Frame): { width: number; height: number } {
  return {
    width: Math.min(a.x + a.width, b.x + b.width) - Math.max(a.x, b.x),
    height: Math.min(a.y + a.height, b.y + b.height) - Math.max(a.y, b.y),
  };
}

/** Displays that share at least 8 × 8 pixels with the rectangle, largest overlap first. */
export function displaysTouching(targets: readonly CaptureTarget[], rect: Frame): CaptureTarget[] {
  return displaysOf(targets)
    .map((display) => ({ display, size: overlap(display.frame, rect) }))
    .filter(({ size }) => size.width >= MIN_TOUCH && size.height >= MIN_TOUCH)
    .sort((a, b) => b.size.width * b.size.height - a.size.width * a.size.height)
    .map(({ display }) => display);
}

export type WindowMatch = { found: CaptureTarget } | { none: true } | { ask: true };

/**
 * The remembered window found again by exact application name and title; among several such, the one
 * chosen in this run, while it still bears them.
 */
export function findWindow(memo: WindowMemo | undefined, targets: readonly CaptureTarget[]): WindowMatch {
  if (!memo) return { ask: true };
  const same = windowsOf(targets).filter((w) => (w.appName ?? "") === memo.appName && w.title === memo.title);
  const chosen = same.find((w) => w.id === memo.id);
  if (chosen) return { found: chosen };
  if (same.length === 1) return { found: same[0] };
  if (same.length === 0) return { none: true };
  return { ask: true };
}

const nearestEven = (value: number) => Math.round(value / 2) * 2;

/** A drawn area on a display: snapped to even pixels, kept inside the display, refused under 24 × 24. */
export function areaTarget(
  region: Region,
  display: CaptureTarget,
  includeOwnWindows: boolean,
): { target: TargetRef; label: string; region: Region } | null {
  if (display.kind !== "display") return null;
  const { width: maxWidth, height: maxHeight } = display.frame;
  const x = Math.min(Math.max(nearestEven(region.x), 0), maxWidth);
  const y = Math.min(Math.max(nearestEven(region.y), 0), maxHeight);
  const width = Math.min(Math.max(nearestEven(region.width), 2), maxWidth - x);
  const height = Math.min(Math.max(nearestEven(region.height), 2), maxHeight - y);
  if (width < MIN_AREA || height < MIN_AREA) return null;
  const snapped = { x, y, width, height };
  return {
    target: { kind: "display", id: display.id, region: snapped, includeOwnWindows },
    label: `${Math.round(width)} × ${Math.round(height)}`,
    region: snapped,
  };
}

export function targetLabel(target: CaptureTarget): string {
  if (target.kind === "display") return target.title;
  const app = target.appName ?? "";
  if (target.title === "") return app;
  if (app !== "" && app !== target.title) return `${app} — ${target.title}`;
  return target.title;
}

export function resolveSource(mode: CaptureMode, prefs: CapturePrefs, targets: readonly CaptureTarget[]): SourceState {
  const includeOwnWindows = prefs.includeOwnWindows;
  if (mode === "area") {
    const display = displayById(targets, prefs.displayId);
    if (!display || !prefs.area || prefs.area.displayId !== display.id) return { status: "choose" };
    const area = areaTarget(prefs.area.region, display, includeOwnWindows);
    if (!area) return { status: "choose" };
    return { status: "ready", target: area.target, label: area.label, source: display };
  }
  if (mode === "display") {
    const display = displayById(targets, prefs.displayId);
    if (!display) return { status: "choose" };
    return {
      status: "ready",
      target: { kind: "display", id: display.id, includeOwnWindows },
      label: display.title,
      source: display,
    };
  }
  const match = findWindow(prefs.window, targets);
  if (!("found" in match)) return { status: "choose" };
  return {
    status: "ready",
    target: { kind: "window", id: match.found.id, includeOwnWindows },
    label: match.found.title,
    source: match.found,
  };
}
