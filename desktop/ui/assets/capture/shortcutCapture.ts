// A global shortcut's capture, run by the hidden worker window through the one capture routine.
import { kv } from "../runtime/kv";
import { capture, windows } from "../runtime/os";
import { loadCapturePrefs } from "./capturePrefs";
import type { CaptureOutcome } from "./outcomes";
import { openAreaPicker, openWindowPicker } from "./pickers";
import { defaultDeps, startCapture, type CaptureDeps } from "./startCapture";
import { displayById, displaysOf, type CaptureTarget } from "./targets";

export const PENDING_CAPTURE_KEY = "vestrolux_pending_capture";
export const SHORTCUT_ACTIONS = ["screen", "area", "window", "all", "record"] as const;
export type ShortcutAction = (typeof SHORTCUT_ACTIONS)[number];

export const isShortcutAction = (value: unknown): value is ShortcutAction =>
  SHORTCUT_ACTIONS.includes(value as ShortcutAction);

export type ShortcutResult = CaptureOutcome | { outcome: "handed-over" } | { outcome: "ignored" };

const HOME_MODE: Record<ShortcutAction, string> = {
  screen: "display",
  record: "display",
  area: "area",
  all: "area",
  window: "window",
};

async function closeWorker(deps: CaptureDeps): Promise<void> {
  await deps.closeSelf().catch(() => undefined);
}

export async function runShortcutCapture(action: unknown, deps: CaptureDeps = defaultDeps()): Promise<ShortcutResult> {
  if (!isShortcutAction(action)) return { outcome: "ignored" };
  let targets: CaptureTarget[];
  try {
    const answer = await capture.targets(false);
    targets = Array.isArray(answer) ? (answer as CaptureTarget[]) : [];
  } catch {
    targets = [];
  }
  const prefs = await loadCapturePrefs();
  let pointerDisplay: number | null = null;
  try {
    const answer = await capture.pointerDisplay();
    pointerDisplay = typeof answer === "number" ? answer : null;
  } catch {
    pointerDisplay = null;
  }
  const display =
    displaysOf(targets).find((d) => d.id === pointerDisplay) ?? displayById(targets, prefs.displayId ?? null);

  if (!display) {
    if (action === "screen" || action === "record") await kv.local.set({ [PENDING_CAPTURE_KEY]: { action } });
    await windows.open("home", `mode=${HOME_MODE[action]}`);
    await closeWorker(deps);
    return { outcome: "handed-over" };
  }
  if (action === "area" || action === "all") {
    await openAreaPicker(display, action === "area" ? "shot" : "all", true);
    await closeWorker(deps);
    return { outcome: "handed-over" };
  }
  if (action === "window") {
    await openWindowPicker("screenshot");
    await closeWorker(deps);
    return { outcome: "handed-over" };
  }
  const outcome = await startCapture(
    {
      kind: action === "record" ? "recording" : "screenshot",
      mode: "display",
      target: { kind: "display", id: display.id, includeOwnWindows: prefs.includeOwnWindows },
      label: display.title,
    },
    deps,
  );
  if (outcome.outcome === "recording" || outcome.outcome === "cancelled") {
    await closeWorker(deps);
  } else if (outcome.outcome !== "done") {
    const folder = outcome.outcome === "folder" ? `&folderMissing=${encodeURIComponent(outcome.path)}` : "";
    await windows.open("home", `mode=display${folder}`).catch(() => undefined);
    await closeWorker(deps);
  }
  return outcome;
}
