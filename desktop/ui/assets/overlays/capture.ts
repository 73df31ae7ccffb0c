// What the overlay pages decide before they hand a capture to the flow, and what they show after.
import type { CapturePrefs, Region } from "../capture/capturePrefs";
import type { CaptureIntent, CaptureOutcome } from "../capture/outcomes";
import { areaTarget, displaysTouching, type CaptureTarget } from "../capture/targets";
import type { AreaFlow, Frame } from "./query";
import { REGION_TEXTS } from "./texts";

export type StartCapture = (intent: CaptureIntent) => Promise<CaptureOutcome>;

/** An area remembered in the preferences: a region relative to its display's corner. */
export interface RememberedArea {
  displayId: number;
  region: Region;
}

export type Confirmation = { intent: CaptureIntent; remembered: RememberedArea } | { error: string };

const moved = (rect: Frame, onto: CaptureTarget): Frame => ({
  ...rect,
  x: rect.x - onto.frame.x,
  y: rect.y - onto.frame.y,
});

/** A selection in a display's pixels as a global rectangle. */
export const toGlobal = (selection: Frame, display: CaptureTarget): Frame => ({
  ...selection,
  x: selection.x + display.frame.x,
  y: selection.y + display.frame.y,
});

/**
 * What confirming a selection asks for: `selection` in the display's pixels, `flow` not `all`. A
 * screenshot over several displays is one span; anything else lands on the display it touches most.
 */
export function confirmSelection(
  flow: Exclude<AreaFlow, "all">,
  selection: Frame,
  display: CaptureTarget,
  displays: readonly CaptureTarget[],
  includeOwnWindows: boolean,
): Confirmation {
  const global = toGlobal(selection, display);
  const touched = displaysTouching(displays, global);
  if (flow === "shot" && touched.length > 1) {
    const label = `${Math.round(global.width)} × ${Math.round(global.height)}`;
    return {
      intent: { kind: "screenshot", mode: "area", target: { kind: "span", area: global, includeOwnWindows }, label },
      remembered: { displayId: touched[0].id, region: moved(global, touched[0]) },
    };
  }
  const on = touched[0] ?? display;
  const area = areaTarget(moved(global, on), on, includeOwnWindows);
  if (!area) return { error: flow === "shot" ? REGION_TEXTS.tooSmallShot : REGION_TEXTS.tooSmallRecord };
  const remembered = { displayId: on.id, region: area.region };
  if (flow === "scroll") {
    return {
      intent: {
        kind: "screenshot",
        mode: "scrolling",
        target: area.target,
        label: "Scrolling capture",
        display: on.frame,
      },
      remembered,
    };
  }
  const kind = flow === "shot" ? "screenshot" : "recording";
  return { intent: { kind, mode: "area", target: area.target, label: area.label }, remembered };
}

/** The preferences after a confirmed area: the area remembered, and the mode the flow stands for. */
export function prefsAfterConfirm(prefs: CapturePrefs, flow: AreaFlow, remembered: RememberedArea): CapturePrefs {
  if (flow === "all") return { ...prefs, area: remembered };
  return { ...prefs, area: remembered, mode: flow === "scroll" ? "scrolling" : "area" };
}

/**
 * Where the picker starts: the remembered area on this display's pixels, unless it was opened blind
 * (flow `all` always starts from it) or the area's display is gone. It may lie off this display.
 */
export function initialSelection(
  prefs: CapturePrefs,
  display: CaptureTarget,
  displays: readonly CaptureTarget[],
  blind: boolean,
  flow: AreaFlow,
): Frame | null {
  if (blind && flow !== "all") return null;
  const area = prefs.area;
  const home = area ? displays.find((d) => d.id === area.displayId) : undefined;
  if (!area || !home) return null;
  return moved(toGlobal(area.region, home), display);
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
