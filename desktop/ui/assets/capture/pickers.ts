// Opening the area pickers and the window pickers over every display.
import { capture, picker, region } from "../runtime/os";
import { loadCapturePrefs, type CaptureKind } from "./capturePrefs";
import { displayAt, displaysOf, primaryDisplay, type CaptureTarget } from "./targets";

export type AreaFlow = "record" | "shot" | "scroll" | "choose" | "all";

const asTargets = (answer: unknown): CaptureTarget[] => (Array.isArray(answer) ? (answer as CaptureTarget[]) : []);

async function listTargets(includeOwnWindows = false): Promise<CaptureTarget[]> {
  try {
    return asTargets(await capture.targets(includeOwnWindows));
  } catch {
    return [];
  }
}

const placeOf = (d: CaptureTarget) => ({
  id: d.id,
  x: d.frame.x,
  y: d.frame.y,
  width: d.frame.width,
  height: d.frame.height,
});

export async function openAreaPicker(display: CaptureTarget, flow: AreaFlow, blind = false): Promise<unknown> {
  const displays = displaysOf(await listTargets());
  if (!displays.some((d) => d.id === display.id)) displays.push(display);
  return region.open(displays.map(placeOf), flow, display.id, blind);
}

export async function openWindowPicker(kind: CaptureKind, includeOwnWindows?: boolean): Promise<unknown> {
  const targets = await listTargets();
  const displays = displaysOf(targets);
  if (displays.length === 0) return null;
  const pointer = (await picker.cursorLocation().catch(() => null)) as { x: number; y: number } | null;
  const focus = (pointer ? displayAt(targets, pointer.x, pointer.y) : null) ?? primaryDisplay(targets)!;
  const own = includeOwnWindows ?? (await loadCapturePrefs().catch(() => null))?.includeOwnWindows ?? false;
  return picker.open(displays.map(placeOf), kind, focus.id, own);
}
