// What the export dialog, ring and banners say, and the stored export settings: plain functions of the
// project's size, the choices and the progress.
import { kv } from "../../runtime/kv";
import type { ExportProgress } from "./progress";
import { cutText } from "./progress";
import {
  EXPORT_FORMATS,
  EXPORT_QUALITIES,
  exportSizeEstimate,
  formatRow,
  gifTargetHeight,
  outputSize,
  sizeText,
  type ExportFormat,
  type ExportQuality,
  type Size,
} from "./tables";

export const EXPORT_PREFS_KEY = "vestrolux_export_prefs";

export interface ExportPrefs {
  format: ExportFormat;
  quality: ExportQuality;
  /** Lines; 0 is the composition's own height. */
  height: number;
}

export const DEFAULT_EXPORT_PREFS: ExportPrefs = { format: "mp4", quality: "high", height: 0 };

/** The stored settings: each field applied only when present and known, the height only when a number. */
export function readExportPrefs(stored: unknown): ExportPrefs {
  const prefs = { ...DEFAULT_EXPORT_PREFS };
  if (typeof stored !== "object" || stored === null) return prefs;
  const value = stored as Record<string, unknown>;
  const format = EXPORT_FORMATS.find((row) => row.id === value.format);
  if (format) prefs.format = format.id;
  const quality = EXPORT_QUALITIES.find((row) => row.id === value.quality);
  if (quality) prefs.quality = quality.id;
  if (typeof value.height === "number" && Number.isFinite(value.height) && value.height >= 0)
    prefs.height = value.height;
  return prefs;
}

export async function loadExportPrefs(): Promise<ExportPrefs> {
  try {
    return readExportPrefs((await kv.local.get(EXPORT_PREFS_KEY))[EXPORT_PREFS_KEY]);
  } catch {
    return { ...DEFAULT_EXPORT_PREFS };
  }
}

export const storeExportPrefs = (prefs: ExportPrefs) => kv.local.set({ [EXPORT_PREFS_KEY]: prefs });

export interface ResolutionChoice {
  height: number;
  label: string;
}

const HEIGHTS: readonly ResolutionChoice[] = [
  { height: 2160, label: "4K" },
  { height: 1440, label: "1440p" },
  { height: 1080, label: "1080p" },
  { height: 720, label: "720p" },
  { height: 480, label: "480p" },
];

/** The Resolution list: "Original" first, then the fixed heights; a taller one says it is upscaled. */
export function resolutionChoices(compositionHeight: number | null): ResolutionChoice[] {
  const known = compositionHeight !== null && compositionHeight > 0;
  const h = known ? Math.round(compositionHeight) : 0;
  return [
    { height: 0, label: known ? `Original (${h}p)` : "Original" },
    ...HEIGHTS.map((choice) =>
      known && choice.height > compositionHeight
        ? { ...choice, label: `${choice.label} — upscaled from ${h}p` }
        : choice,
    ),
  ];
}

/**
 * The size of the file an export at `height` (0 = the composition's) writes: the renderer's own even
 * rounding, and for a GIF its own height within the GIF's width limit.
 */
export function chosenSize(composition: Size, height: number, format: ExportFormat = "mp4"): Size {
  if (format === "gif") return outputSize(composition, gifTargetHeight(composition));
  return outputSize(composition, height > 0 ? height : composition.height);
}

/** "You will get": size and format, and the estimate unless GIF or nothing to estimate. */
export function youWillGet(composition: Size, prefs: ExportPrefs, durationMs: number, speed: number): string {
  const size = chosenSize(composition, prefs.height, prefs.format);
  const label = formatRow(prefs.format).label;
  const estimate = exportSizeEstimate(size.width, size.height, prefs.quality, durationMs / (speed || 1));
  if (prefs.format === "gif" || estimate === 0) return `${size.width}×${size.height} ${label}`;
  return `${size.width}×${size.height} ${label} · about ${sizeText(estimate)}`;
}

export interface FormatAvailability {
  format: ExportFormat;
  available: boolean;
  reason: string;
}

export const MP4_UNAVAILABLE = "This device cannot encode H.264 at this size. Try a smaller resolution.";
export const WEBM_UNAVAILABLE = "This device cannot encode VP9 or VP8 at this size.";

export async function formatAvailability(
  width: number,
  height: number,
  probes: {
    h264CodecFor(width: number, height: number): Promise<string | null>;
    webmCodec(width: number, height: number): Promise<string | null>;
  },
): Promise<FormatAvailability[]> {
  const mp4 = (await probes.h264CodecFor(width, height).catch(() => null)) !== null;
  const webm = (await probes.webmCodec(width, height).catch(() => null)) !== null;
  return [
    { format: "mp4", available: mp4, reason: mp4 ? "" : MP4_UNAVAILABLE },
    { format: "webm", available: webm, reason: webm ? "" : WEBM_UNAVAILABLE },
    { format: "gif", available: true, reason: "" },
  ];
}

export const formatOptionLabel = (format: ExportFormat, availability: readonly FormatAvailability[]) => {
  const row = availability.find((entry) => entry.format === format);
  return row && !row.available ? `${formatRow(format).label} — unavailable` : formatRow(format).label;
};

export const GIF_QUALITY_NOTE = "GIF has its own fixed palette and rate.";
export const qualityNote = (prefs: ExportPrefs) =>
  prefs.format === "gif" ? GIF_QUALITY_NOTE : (EXPORT_QUALITIES.find((q) => q.id === prefs.quality)?.description ?? "");

/** The ring's status line. */
export function ringStatus(progress: ExportProgress): string {
  if (progress.finishing) return "Finishing…";
  if (progress.etaSeconds === null) return "Estimating time remaining…";
  if (progress.etaSeconds < 60) {
    const n = Math.max(1, Math.round(progress.etaSeconds));
    return `About ${n} ${n === 1 ? "second" : "seconds"} remaining`;
  }
  const n = Math.round(progress.etaSeconds / 60);
  return `About ${n} ${n === 1 ? "minute" : "minutes"} remaining`;
}

export const ringNote = (place: string) => `Rendering on ${place}. Don't close this window until it's done.`;
export const ringPercent = (progress: ExportProgress) => Math.round(progress.ratio * 100);
export const CANCEL_REASON = "the person (Cancel on the export ring)";

export const exportedBanner = (fileName: string) => `Exported ${fileName} ·`;
export const goneBanner = (fileName: string) => `${fileName} is no longer there. It was moved or deleted.`;
export const EXPORT_FAILED = "The export failed.";

/** The notice a failed export posts. */
export const failureNotice = (message: string, recordingId: string) => ({
  tone: "failed",
  title: "Export failed",
  body: cutText(message, 240),
  target: "studio",
  query: `id=${encodeURIComponent(recordingId)}`,
});
