// What the overlay pages hand to the capture flow, and what they decide before they do.
import { failureOutcome, type CaptureIntent, type CaptureOutcome } from "../capture/outcomes";
import type { TargetRef } from "../capture/targets";
import { capture, windows } from "../runtime/os";
import type { AreaFlow, Frame } from "./query";
import { REGION_TEXTS } from "./texts";

export type StartCapture = (intent: CaptureIntent) => Promise<CaptureOutcome>;

export interface DisplayTarget {
  id: number;
  title: string;
  frame: Frame;
}

/** The smallest area a capture takes, in logical pixels of its display. */
export const MIN_AREA = 8;

const overlap = (a: Frame, b: Frame) =>
  Math.max(0, Math.min(a.x + a.width, b.x + b.width) - Math.max(a.x, b.x)) *
  Math.max(0, Math.min(a.y + a.height, b.y + b.height) - Math.max(a.y, b.y));

/** The displays a global rectangle touches, in list order. */
export const displaysTouching = (displays: readonly DisplayTarget[], rect: Frame) =>
  displays.filter((d) => overlap(d.frame, rect) > 0);

/** The part of a global rectangle on one display, relative to its corner; null under 8 × 8. */
export function areaOnDisplay(display: DisplayTarget, rect: Frame): Frame | null {
  const left = Math.max(rect.x, display.frame.x);
  const top = Math.max(rect.y, display.frame.y);
  const right = Math.min(rect.x + rect.width, display.frame.x + display.frame.width);
  const bottom = Math.min(rect.y + rect.height, display.frame.y + display.frame.height);
  if (right - left < MIN_AREA || bottom - top < MIN_AREA) return null;
  return { x: left - display.frame.x, y: top - display.frame.y, width: right - left, height: bottom - top };
}

export type Confirmation = { intent: CaptureIntent } | { error: string };

/** What confirming a selection asks for: `selection` in the display's pixels, `flow` not `all`. */
export function confirmSelection(
  flow: Exclude<AreaFlow, "all">,
  selection: Frame,
  display: DisplayTarget,
  displays: readonly DisplayTarget[],
  includeOwnWindows: boolean,
): Confirmation {
  const global = { ...selection, x: selection.x + display.frame.x, y: selection.y + display.frame.y };
  const label = `${Math.round(selection.width)} × ${Math.round(selection.height)}`;
  const touched = displaysTouching(displays, global);
  if (flow === "shot" && touched.length > 1) {
    return {
      intent: { kind: "screenshot", mode: "area", target: { kind: "span", area: global, includeOwnWindows }, label },
    };
  }
  const on = touched[0] ?? display;
  const region = areaOnDisplay(on, global);
  if (!region) return { error: flow === "shot" ? REGION_TEXTS.tooSmallShot : REGION_TEXTS.tooSmallRecord };
  const target: TargetRef = { kind: "display", id: on.id, region, includeOwnWindows };
  if (flow === "scroll")
    return { intent: { kind: "screenshot", mode: "scrolling", target, label: "Scrolling capture", display: on.frame } };
  if (flow === "shot") return { intent: { kind: "screenshot", mode: "area", target, label } };
  return { intent: { kind: "recording", mode: "area", target, label } };
}

/** The banner for an outcome that leaves the picker open; null when the picker has nothing to say. */
export function outcomeBanner(outcome: CaptureOutcome, recording: boolean): string | null {
  switch (outcome.outcome) {
    case "done":
    case "recording":
    case "cancelled":
    case "scrolling":
      return null;
    case "busy":
      return REGION_TEXTS.busy;
    case "folder":
      return `Vestrolux cannot reach ${outcome.path}. Nothing was ${recording ? "recorded" : "captured"}.`;
    case "failed":
      return outcome.error || (recording ? REGION_TEXTS.notRecorded : REGION_TEXTS.notCaptured);
  }
}

/**
 * The screenshot branch of a capture: the picture is written under "shot-<ms>.png" and, unless the
 * caller closes its windows itself, the calling window closes. The pages' capture flow takes over every
 * other kind.
 */
export async function takeScreenshot(
  intent: CaptureIntent,
  closeSelf = true,
  now = Date.now(),
): Promise<CaptureOutcome> {
  const name = `shot-${now}.png`;
  const target = intent.target;
  if (intent.kind !== "screenshot" || !target || intent.mode === "scrolling") return { outcome: "failed", error: "" };
  try {
    if (target.kind === "span") await capture.screenshotSpan(target, name);
    else await capture.screenshot(target, name);
  } catch (failure) {
    return failureOutcome(failure);
  }
  if (closeSelf) await windows.closeSelf().catch(() => undefined);
  return { outcome: "done" };
}
