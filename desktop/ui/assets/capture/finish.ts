// Turning a stopped recording into a library record, then showing it in the outcome popup.
import { durationBucket, track } from "../runtime/analytics";
import { mediaUrl } from "../runtime/mediaDirectory";
import { defaultCaptureName } from "../library/names";
import { patchRecording, putRecording, type RecordingRecord } from "../library/recordings";
import { videoThumbnail, writeThumbnail } from "../library/thumbnails";
import type { StopResult } from "./session";
import { showOutcomePopup } from "./startCapture";

export type CameraAnswer =
  { ok: true; offsetMs: number; width?: number; height?: number } | { ok: false; error: string };

export interface FinishOptions {
  camera: CameraAnswer | null;
  label?: string;
  /** Camera-window takes are camera recordings. */
  source?: "screen" | "camera";
  now?: () => number;
  /** Draws the video frame; the real one plays the file in a muted video element. */
  frame?: (url: string) => Promise<string | null>;
}

export function buildRecordingRecord(stop: StopResult, options: FinishOptions, now: number): RecordingRecord {
  const durationMs = Math.max(0, stop.durationMs);
  const createdAt = now - durationMs;
  const geometry = stop.geometry;
  const camera = options.camera;
  const region = geometry.region ?? undefined;
  const record: RecordingRecord = {
    id: stop.id,
    createdAt,
    durationMs,
    bytes: stop.bytes,
    width: geometry.frameWidth,
    height: geometry.frameHeight,
    source: options.source ?? (geometry.surface === "camera" ? "camera" : "screen"),
    hasAudio: stop.hasAudio,
    hasWebcam: camera?.ok === true,
  };
  if (camera?.ok && camera.offsetMs > 0) record.webcamOffsetMs = camera.offsetMs;
  if (camera?.ok && camera.width !== undefined) record.webcamWidth = camera.width;
  if (camera?.ok && camera.height !== undefined) record.webcamHeight = camera.height;
  if (camera && !camera.ok) record.webcamError = camera.error;
  const given = options.label?.trim();
  record.label = given ? given : defaultCaptureName(createdAt);
  const capture: Record<string, unknown> = { surface: geometry.surface === "window" ? "window" : "monitor" };
  if (geometry.cursorEmbedded != null) capture.cursorEmbedded = geometry.cursorEmbedded;
  capture.frameWidth = geometry.frameWidth;
  capture.frameHeight = geometry.frameHeight;
  if (region) {
    capture.region = region;
    capture.regionSpace = { width: geometry.frameWidth, height: geometry.frameHeight };
  }
  record.capture = capture;
  record.croppedToRegion = region !== undefined;
  record.interrupted = stop.interrupted || (durationMs === 0 && stop.bytes > 0);
  return record;
}

export function surfaceOf(record: RecordingRecord, geometrySurface: string): string {
  if (record.source === "camera") return "camera";
  if (geometrySurface === "window") return "window";
  if (record.croppedToRegion) return "area";
  return "screen";
}

export type FinishResult =
  { status: "saved"; shown: boolean; record: RecordingRecord } | { status: "failed"; error: string };

export async function finishRecording(stop: StopResult, options: FinishOptions): Promise<FinishResult> {
  const now = (options.now ?? Date.now)();
  const record = buildRecordingRecord(stop, options, now);
  try {
    await putRecording(record);
  } catch (error) {
    return { status: "failed", error: String(error) };
  }
  const surface = surfaceOf(record, stop.geometry.surface);
  if (record.interrupted) track("recording_failed", { surface, reason: "interrupted" });
  else track("recording_completed", { surface, duration: durationBucket(record.durationMs) });

  let shown = true;
  try {
    await showOutcomePopup(
      {
        kind: "recording",
        id: record.id,
        label: record.label!,
        mediaName: stop.name,
        durationMs: record.durationMs,
        hasCamera: record.hasWebcam,
      },
      now,
    );
  } catch {
    shown = false;
  }

  try {
    const picture = await (options.frame ?? videoThumbnail)(mediaUrl(stop.name));
    const thumbnail = picture === null ? null : await writeThumbnail(record.id, picture);
    if (thumbnail) await patchRecording(record.id, { thumbnail });
    else await patchRecording(record.id, { thumbnailFailed: true, thumbnailAttempt: 2 });
  } catch {
    // the studio makes the thumbnail later
  }
  return { status: "saved", shown, record };
}
