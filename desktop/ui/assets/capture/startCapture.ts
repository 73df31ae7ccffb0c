// The one routine every capture goes through, whichever page starts it: screenshots are taken and
// kept here, recordings are handed to the native recorder, scrolling captures get their windows.
import { recordingSurface, screenshotMode, track } from "../runtime/analytics";
import { kv } from "../runtime/kv";
import { mediaUrl } from "../runtime/mediaDirectory";
import { capture, errorText, isNativeError, media, scrollCapture, windows } from "../runtime/os";
import { copyPictureFile } from "../save/save";
import { shellOp } from "../runtime/transport";
import { defaultCaptureName } from "../library/names";
import { appendScreenshots, setOpenScreenshots } from "../library/screenshots";
import { pictureThumbnail, writeThumbnail } from "../library/thumbnails";
import { loadCapturePrefs, type CapturePrefs } from "./capturePrefs";
import { microphoneForRecording, readDeviceLists } from "./devices";
import { outlineQuery } from "./outline";
import { failureOutcome, type CaptureIntent, type CaptureOutcome } from "./outcomes";
import { startRecordingSession, type RecordingRequest, type SessionStart } from "./session";
import { targetLabel, type CaptureTarget, type Frame, type SpanTarget, type TargetRef } from "./targets";

export const PENDING_OUTCOME_KEY = "vestrolux_tray_pending_outcome";
export const HIDE_SETTLE_MS = 120;
export const OUTLINE_RETRY_MS = 300;
export const SCROLL_MAX_HEIGHT = 32767;

/** A step of a screenshot, for a caller that must learn what was written and kept. */
export type CaptureStep =
  | { step: "written"; file: string; width?: number; height?: number }
  | { step: "failed"; failure: unknown }
  | { step: "kept"; id: string; label: string };

/** How the calling page shows, hides and closes itself, and the clock; pages that close differently pass their own. */
export interface CaptureDeps {
  hideSelf(): Promise<unknown>;
  showSelf(): Promise<unknown>;
  closeSelf(): Promise<unknown>;
  now(): number;
  sleep(ms: number): Promise<void>;
  thumbnail(url: string): Promise<string | null>;
  /** The capture preferences to use; the stored ones when absent. */
  loadPrefs?(): Promise<CapturePrefs>;
  observe?(step: CaptureStep): void;
}

export const defaultDeps = (): CaptureDeps => ({
  hideSelf: () => shellOp("window:hide"),
  showSelf: () => shellOp("window:show"),
  closeSelf: () => windows.closeSelf(),
  now: () => Date.now(),
  sleep: (ms) => new Promise((resolve) => setTimeout(resolve, ms)),
  thumbnail: pictureThumbnail,
});

export interface ScreenshotPayload {
  kind: "screenshot";
  id: string;
  label: string;
  thumbnail: string | null;
  file: string;
  copied: boolean;
}

export interface RecordingPayload {
  kind: "recording";
  id: string;
  label: string;
  mediaName: string;
  durationMs: number;
  hasCamera: boolean;
}

export type PendingOutcome = ScreenshotPayload | RecordingPayload;

/** Hands what was kept to the outcome popup and opens it with a fresh query, so its page loads again. */
export async function showOutcomePopup(payload: PendingOutcome, now: number): Promise<void> {
  await kv.session.set({ [PENDING_OUTCOME_KEY]: payload });
  await windows.open("tray", `t=${now}`);
}

// ---- screenshots ----

interface Shot {
  id: string;
  file: string;
  capturedAt: number;
  mode: string;
  label?: string;
}

/**
 * Keeps a written picture: thumbnail, record, open set, popup, and closes the calling window. Until the
 * record is appended a failure deletes the file and is thrown; from then on the screenshot is kept, so
 * a later failure is only logged.
 */
async function keepShot(shot: Shot, deps: CaptureDeps): Promise<CaptureOutcome> {
  const label = shot.label ?? defaultCaptureName(shot.capturedAt);
  let thumbnail: string | null;
  try {
    const url = mediaUrl(shot.file);
    const picture = await deps.thumbnail(url);
    thumbnail = picture === null ? null : await writeThumbnail(shot.id, picture);
    const record = {
      id: shot.id,
      url: "",
      label,
      filename: label,
      file: shot.file,
      capturedAt: shot.capturedAt,
      ...(thumbnail ? { thumbnail } : {}),
    };
    await appendScreenshots([record]);
    deps.observe?.({ step: "kept", id: shot.id, label });
    await setOpenScreenshots([{ id: shot.id, url: "", label, dataUrl: url, filename: label }]);
  } catch (failure) {
    await media.delete([shot.file]).catch(() => undefined);
    throw failure;
  }
  try {
    track("screenshot_captured", { mode: screenshotMode(shot.mode) });
    let copied = false;
    const prefs = await (deps.loadPrefs ?? loadCapturePrefs)().catch(() => null);
    if (prefs?.copyAfterCapture ?? true) {
      try {
        await copyPictureFile(shot.file, `${label}.png`);
        copied = true;
      } catch (error) {
        console.warn("screenshot: copy after capture failed", error);
      }
    }
    const payload = { kind: "screenshot", id: shot.id, label, thumbnail, file: shot.file, copied } as const;
    await showOutcomePopup(payload, deps.now());
  } catch (error) {
    console.warn("screenshot: kept, but the outcome popup could not be shown:", errorText(error));
  }
  try {
    await deps.closeSelf();
  } catch (error) {
    console.warn("screenshot: kept, but the window could not close:", errorText(error));
  }
  return { outcome: "done" };
}

async function takeScreenshot(intent: CaptureIntent, deps: CaptureDeps): Promise<CaptureOutcome> {
  const capturedAt = deps.now();
  const id = `shot-${capturedAt}`;
  const name = `${id}.png`;
  await deps.hideSelf().catch(() => undefined);
  await deps.sleep(HIDE_SETTLE_MS);
  try {
    const target = intent.target!;
    const answer = (
      target.kind === "span"
        ? await capture.screenshotSpan({ area: target.area, includeOwnWindows: target.includeOwnWindows }, name)
        : await capture.screenshot(target, name)
    ) as { name?: unknown; width?: unknown; height?: unknown } | null;
    const file = typeof answer?.name === "string" && answer.name !== "" ? answer.name : name;
    // The command answers the picture's size, so a caller need not decode the file to learn it.
    const { width, height } = answer ?? {};
    const sized = typeof width === "number" && typeof height === "number" ? { width, height } : {};
    deps.observe?.({ step: "written", file, ...sized });
    return await keepShot({ id, file, capturedAt, mode: intent.mode }, deps);
  } catch (failure) {
    deps.observe?.({ step: "failed", failure });
    await deps.showSelf().catch(() => undefined);
    return failureOutcome(failure);
  }
}

// ---- recordings ----

function sessionOutcome(started: SessionStart): CaptureOutcome {
  switch (started.status) {
    case "started":
      return { outcome: "recording", id: started.id };
    case "folder":
      return { outcome: "folder", path: started.path };
    case "permission":
      return { outcome: "failed", error: started.reason };
    case "failed":
      return { outcome: "failed", error: started.error };
    case "busy":
      return { outcome: "busy" };
    case "cancelled":
      return { outcome: "cancelled" };
  }
}

async function showRecordingOutline(target: TargetRef, deps: CaptureDeps): Promise<void> {
  const ask = async () =>
    (await capture.info(target.kind, target.id, target.includeOwnWindows ?? false)) as CaptureTarget | null;
  let info = await ask().catch(() => null);
  if (!info) {
    await deps.sleep(OUTLINE_RETRY_MS);
    info = await ask().catch(() => null);
  }
  if (!info) return;
  const found: CaptureTarget = { ...info, kind: target.kind === "window" ? "window" : "display", scale: 1 };
  const query = outlineQuery({
    kind: found.kind,
    id: target.id,
    state: "recording",
    label: targetLabel(found),
    frame: info.frame,
  });
  await windows.open("outline", query).catch(() => undefined);
}

async function startRecordingWithTarget(
  intent: CaptureIntent,
  target: TargetRef,
  deps: CaptureDeps,
): Promise<CaptureOutcome> {
  const prefs = await (deps.loadPrefs ?? loadCapturePrefs)();
  let microphones = null;
  if (prefs.microphone.on) {
    try {
      microphones = readDeviceLists(await capture.devices()).microphones;
    } catch {
      microphones = null;
    }
  }
  const request: RecordingRequest = {
    id: `rec-${deps.now()}`,
    target: { ...target, includeOwnWindows: prefs.includeOwnWindows },
    ...microphoneForRecording(prefs.microphone, microphones),
    systemAudio: prefs.systemAudio.on,
  };
  if (request.microphone === false) delete request.microphoneId;
  if (prefs.recordingResolution === "standard") request.standard = true;
  if (prefs.keyboardTiming) request.keyboardTiming = true;
  if (prefs.camera.on) request.fps = 30;
  const started = await startRecordingSession(request);
  if (started.status !== "started") return sessionOutcome(started);
  if (!target.region && target.kind !== "camera") {
    await showRecordingOutline(request.target, deps).catch(() => undefined);
  }
  track("recording_started", {
    surface: recordingSurface(intent.mode),
    camera: prefs.camera.on,
    microphone: request.microphone,
  });
  return { outcome: "recording", id: started.id };
}

async function startCameraRecording(deps: CaptureDeps): Promise<CaptureOutcome> {
  const started = await startRecordingSession({
    id: `rec-${deps.now()}`,
    target: { kind: "camera", id: 0 },
    microphone: false,
    systemAudio: false,
    telemetry: false,
  });
  if (started.status === "started") track("recording_started", { surface: "camera", camera: true });
  return sessionOutcome(started);
}

// ---- scrolling captures ----

export interface Placed {
  x: number;
  y: number;
  w: number;
  h: number;
}

const BAR = { width: 520, height: 38 };
const PREVIEW_WIDTH = 162;

/** The scrolling bar's and the preview's rectangles for an area, in the display's logical pixels. */
export function placeScrollChrome(area: Frame, display: Frame): { bar: Placed; preview: Placed } {
  const displayBottom = display.y + display.height;
  const displayRight = display.x + display.width;
  const areaBottom = area.y + area.height;
  const areaRight = area.x + area.width;

  let barY: number;
  if (areaBottom + 10 + BAR.height <= displayBottom - 8) barY = areaBottom + 10;
  else if (area.y - 10 - BAR.height >= display.y + 30) barY = area.y - 10 - BAR.height;
  else barY = areaBottom - 16 - BAR.height;
  const centred = area.x + area.width / 2 - BAR.width / 2;
  const barX = Math.min(Math.max(centred, display.x + 8), displayRight - 8 - BAR.width);

  let previewX: number;
  if (areaRight + 10 + PREVIEW_WIDTH <= displayRight - 8) previewX = areaRight + 10;
  else if (area.x - 10 - PREVIEW_WIDTH >= display.x + 8) previewX = area.x - 10 - PREVIEW_WIDTH;
  else previewX = areaRight - 8 - PREVIEW_WIDTH;
  const previewY = display.y + 38;
  const previewH = Math.max(60, Math.round(Math.min(areaBottom, displayBottom - 8) - previewY));

  return {
    bar: { x: Math.round(barX), y: Math.round(barY), w: BAR.width, h: BAR.height },
    preview: { x: Math.round(previewX), y: previewY, w: PREVIEW_WIDTH, h: previewH },
  };
}

async function startScrolling(intent: CaptureIntent, target: TargetRef): Promise<CaptureOutcome> {
  const region = target.region;
  if (!region || !intent.display) return { outcome: "failed", error: "Choose the area to scroll first." };
  try {
    await scrollCapture.start(target, SCROLL_MAX_HEIGHT);
  } catch (failure) {
    return failureOutcome(failure);
  }
  const display = intent.display;
  const area = { x: display.x + region.x, y: display.y + region.y, width: region.width, height: region.height };
  const label = intent.label ?? "";
  const { bar, preview } = placeScrollChrome(area, display);
  try {
    const outline = outlineQuery({ kind: "display", id: target.id, state: "scrolling", label, frame: area });
    await windows.open("outline", outline);
    const barQuery = new URLSearchParams({
      x: String(bar.x),
      y: String(bar.y),
      w: String(bar.w),
      h: String(bar.h),
      label,
      ax: String(area.x),
      ay: String(area.y),
      aw: String(area.width),
      ah: String(area.height),
    });
    await windows.open("scroll", barQuery.toString());
  } catch (failure) {
    await scrollCapture.cancel().catch(() => undefined);
    return failureOutcome(failure);
  }
  const previewQuery = new URLSearchParams({
    x: String(preview.x),
    y: String(preview.y),
    w: String(preview.w),
    h: String(preview.h),
  });
  await windows.open("scrollPreview", previewQuery.toString()).catch(() => undefined);
  return { outcome: "scrolling" };
}

/** The scrolling bar's query: its rectangle, label and, when complete, the captured area. */
export function parseScrollChromeQuery(search: string): { bar: Placed; label: string; area: Frame | null } {
  const query = new URLSearchParams(search);
  const number = (key: string) => Number(query.get(key) ?? Number.NaN);
  const area = { x: number("ax"), y: number("ay"), width: number("aw"), height: number("ah") };
  const usable = [area.x, area.y, area.width, area.height].every(Number.isFinite) && area.width > 0 && area.height > 0;
  return {
    bar: { x: number("x"), y: number("y"), w: number("w"), h: number("h") },
    label: query.get("label") ?? "",
    area: usable ? area : null,
  };
}

/** Ends a running scrolling capture and keeps its picture. */
export async function finishScrollingCapture(
  label: string | undefined,
  deps: CaptureDeps = defaultDeps(),
): Promise<CaptureOutcome> {
  const capturedAt = deps.now();
  const id = `shot-${capturedAt}`;
  try {
    const answer = (await scrollCapture.finish(`${id}.png`)) as { name?: unknown } | null;
    if (typeof answer?.name !== "string" || answer.name === "") {
      return { outcome: "failed", error: "Nothing was captured." };
    }
    return await keepShot(
      { id, file: answer.name, capturedAt, mode: "scrolling", label: label || "Scrolling capture" },
      deps,
    );
  } catch (failure) {
    return failureOutcome(failure);
  }
}

// ---- the routine ----

export async function startCapture(intent: CaptureIntent, deps: CaptureDeps = defaultDeps()): Promise<CaptureOutcome> {
  try {
    if (intent.kind === "recording") {
      const target = intent.target;
      if (!target) return await startCameraRecording(deps);
      if (target.kind === "span") return { outcome: "failed", error: "A recording cannot span displays." };
      return await startRecordingWithTarget(intent, target, deps);
    }
    if (intent.display) {
      const target = intent.target;
      if (!target || target.kind === "span") return { outcome: "failed", error: "Choose the area to scroll first." };
      return await startScrolling(intent, target);
    }
    if (!intent.target) return { outcome: "failed", error: "No display was found." };
    return await takeScreenshot(intent, deps);
  } catch (failure) {
    return isNativeError(failure) ? failureOutcome(failure) : { outcome: "failed", error: errorText(failure) };
  }
}

export type { SpanTarget };
