// The export's fixed choices and the arithmetic the dialog and the renderer share: formats, qualities,
// the GIF limits, bitrates, size estimates, output sizes and file names.
import { isDefaultCaptureName } from "../../library/names";
import { reduceName } from "../../save/names";

export type ExportFormat = "mp4" | "webm" | "gif";
export type ExportQuality = "high" | "balanced" | "small";

export interface FormatRow {
  id: ExportFormat;
  label: string;
  description: string;
  extension: string;
  mime: string;
}

export const EXPORT_FORMATS: readonly FormatRow[] = [
  {
    id: "mp4",
    label: "MP4",
    description: "Plays everywhere. The one to send to someone.",
    extension: "mp4",
    mime: "video/mp4",
  },
  {
    id: "webm",
    label: "WebM",
    description: "Smaller at the same quality, for the web. Not all editors take it.",
    extension: "webm",
    mime: "video/webm",
  },
  {
    id: "gif",
    label: "GIF",
    description: "Silent and short, for chat and issue threads.",
    extension: "gif",
    mime: "image/gif",
  },
];

export interface QualityRow {
  id: ExportQuality;
  label: string;
  description: string;
  factor: number;
}

export const EXPORT_QUALITIES: readonly QualityRow[] = [
  { id: "high", label: "High", description: "Best picture, largest file. For keeping or re-editing.", factor: 1 },
  {
    id: "balanced",
    label: "Balanced",
    description: "Good picture at about half the size. The usual choice.",
    factor: 0.5,
  },
  {
    id: "small",
    label: "Small",
    description: "Noticeably softer, smallest file. For sending over chat.",
    factor: 0.22,
  },
];

export const GIF_LIMITS = { maxWidth: 640, maxDurationMs: 30_000, frameRate: 12, colors: 256 } as const;

export const DEFAULT_FRAME_RATE = 30;
export const MIN_BITRATE = 300_000;
/** The native encoder's longest side. */
export const NATIVE_MAX_SIDE = 4096;
/** Heights tried, tallest first, when the encoder refuses the wanted one. */
export const FALLBACK_HEIGHTS = [2160, 1440, 1080, 720, 480, 360] as const;

export const formatRow = (format: string): FormatRow =>
  EXPORT_FORMATS.find((row) => row.id === format) ?? EXPORT_FORMATS[0];

export const qualityRow = (quality: string): QualityRow =>
  EXPORT_QUALITIES.find((row) => row.id === quality) ?? EXPORT_QUALITIES[0];

/** Bits per second; a quality outside the table counts as High. */
export function exportBitrate(width: number, height: number, quality: string, frameRate = DEFAULT_FRAME_RATE): number {
  return Math.max(MIN_BITRATE, Math.round(width * height * frameRate * 0.1 * qualityRow(quality).factor));
}

/** Bytes the file is expected to take; 0 when a dimension or the duration is not positive. */
export function exportSizeEstimate(
  width: number,
  height: number,
  quality: string,
  durationMs: number,
  frameRate = DEFAULT_FRAME_RATE,
): number {
  if (!(width > 0) || !(height > 0) || !(durationMs > 0)) return 0;
  return Math.round((exportBitrate(width, height, quality, frameRate) * durationMs) / 1000 / 8);
}

/** A video's file name: a default capture name as it stands, any other label reduced, else `recording`. */
export function exportFileName(label: string, format: string): string {
  const extension = formatRow(format).extension;
  const trimmed = label.trim();
  if (isDefaultCaptureName(trimmed)) return `${trimmed}.${extension}`;
  return `${reduceName(trimmed) || "recording"}.${extension}`;
}

/** A still's file name: the label (or `frame`) with runs of other characters made "-", 60 characters. */
export function stillFileName(label: string): string {
  return `${(label || "frame").replace(/[^A-Za-z0-9]+/g, "-").slice(0, 60)}.png`;
}

export interface Size {
  width: number;
  height: number;
}

const even = (value: number) => Math.round(value / 2) * 2;

/** The output size for a wanted height: both sides even and at least 2, the composition's aspect kept. */
export function outputSize(composition: Size, targetHeight: number): Size {
  const height = Math.max(2, even(targetHeight));
  const width = Math.max(2, even((composition.width * height) / composition.height));
  return { width, height };
}

/** A GIF's wanted height: the composition's, lowered so the width stays within the GIF limit. */
export const gifTargetHeight = (composition: Size) =>
  Math.round(composition.height * Math.min(1, GIF_LIMITS.maxWidth / composition.width));

/**
 * The native encoder's cap: a size whose longer side passes it is scaled down, then lowered two lines at
 * a time until both sides fit. Null when the size already fits.
 */
export function cappedForNative(composition: Size, size: Size): Size | null {
  const longer = Math.max(size.width, size.height);
  if (longer <= NATIVE_MAX_SIDE) return null;
  let capped = outputSize(composition, (size.height * NATIVE_MAX_SIDE) / longer);
  while ((capped.width > NATIVE_MAX_SIDE || capped.height > NATIVE_MAX_SIDE) && capped.height > 2) {
    capped = outputSize(composition, capped.height - 2);
  }
  return capped;
}

export const nativeCapLine = (from: Size, to: Size) =>
  `export: ${from.width}×${from.height} is over the hardware H.264 limit; encoding at ${to.width}×${to.height}`;

/** The sizes to try for an MP4, in order: the wanted one, then each lower fallback height. */
export function mp4Candidates(composition: Size, size: Size): Size[] {
  return [size, ...FALLBACK_HEIGHTS.filter((height) => height < size.height).map((h) => outputSize(composition, h))];
}

/** Byte counts as people read them: "1023 B", "1.5 KB", "12 MB"; "—" for nothing. */
export function sizeText(bytes: number): string {
  if (!(bytes > 0)) return "—";
  if (bytes < 1024) return `${Math.round(bytes)} B`;
  const units = ["KB", "MB", "GB", "TB"];
  let value = bytes / 1024;
  let unit = 0;
  while (value >= 1024 && unit < units.length - 1) {
    value /= 1024;
    unit += 1;
  }
  return `${value < 10 ? value.toFixed(1) : Math.round(value).toString()} ${units[unit]}`;
}
