// Pictures rendered for saving: the picture export settings, the canvas turned into a file at a scale and
// format, the size popover's texts, and the ZIP of every frame.
import { zipSync } from "fflate";

import { kv } from "../runtime/kv";

export const SHOT_EXPORT_KEY = "vestrolux_shot_export";

export type PictureFormat = "png" | "jpeg" | "webp";
export type PictureQuality = "high" | "balanced" | "small";

export interface ShotExport {
  scale: number;
  format: PictureFormat;
  quality: PictureQuality;
}

export const SCALES = [1, 0.75, 0.5, 0.25] as const;
export const DEFAULT_SHOT_EXPORT: ShotExport = { scale: 1, format: "png", quality: "high" };
export const ENCODER_QUALITY: Record<PictureQuality, number> = { high: 0.92, balanced: 0.82, small: 0.7 };

export const PICTURE_FORMATS: readonly { id: PictureFormat; label: string; note: string }[] = [
  { id: "png", label: "PNG", note: "Sharpest, and keeps transparent corners. The largest file." },
  { id: "jpeg", label: "JPEG", note: "Smallest for backdrops and photos. No transparency." },
  { id: "webp", label: "WebP", note: "Small and sharp, and keeps transparent corners." },
];

export const pictureExtension = (format: PictureFormat) => (format === "jpeg" ? "jpg" : format);

/** The stored settings, each field that is out of its set taken from the defaults. */
export function readShotExport(stored: unknown): ShotExport {
  const value = typeof stored === "object" && stored !== null ? (stored as Record<string, unknown>) : {};
  const scale = SCALES.find((s) => s === value.scale) ?? DEFAULT_SHOT_EXPORT.scale;
  const format = PICTURE_FORMATS.find((f) => f.id === value.format)?.id ?? DEFAULT_SHOT_EXPORT.format;
  const quality =
    (["high", "balanced", "small"] as const).find((q) => q === value.quality) ?? DEFAULT_SHOT_EXPORT.quality;
  return { scale, format, quality };
}

export async function loadShotExport(): Promise<ShotExport> {
  try {
    return readShotExport((await kv.local.get(SHOT_EXPORT_KEY))[SHOT_EXPORT_KEY]);
  } catch {
    return { ...DEFAULT_SHOT_EXPORT };
  }
}

export const storeShotExport = (settings: ShotExport) => kv.local.set({ [SHOT_EXPORT_KEY]: settings });

export const scaledSize = (width: number, height: number, scale: number) => ({
  width: Math.max(1, Math.round(width * scale)),
  height: Math.max(1, Math.round(height * scale)),
});

/** What the canvas needs of a page canvas: drawing and a data URL. */
export interface PictureCanvas {
  width: number;
  height: number;
  getContext(kind: "2d"): CanvasRenderingContext2D | null;
  toDataURL(type?: string, quality?: number): string;
}

export interface PictureOutput {
  /** A new canvas of the page's, of this size. */
  makeCanvas(width: number, height: number): PictureCanvas;
  /** The backdrop's solid colour when the backdrop is on and solid; JPEG fills with it, else white. */
  solidBackdrop: string | null;
}

export const NOT_RENDERED = "The picture could not be rendered.";

function dataUrlBytes(url: string, type: string): Uint8Array {
  const match = /^data:([^;,]*)(;base64)?,(.*)$/.exec(url);
  if (!match || match[3] === "") throw new Error(NOT_RENDERED);
  if (match[1] !== type) throw new Error(`${match[1] || "That picture type"} could not be made.`);
  return Uint8Array.from(atob(match[3]), (char) => char.charCodeAt(0));
}

/**
 * The rendered frame as a file: scaled with smoothing and, for JPEG, laid on the solid backdrop or white
 * first, so transparent corners never turn black.
 */
export function encodePicture(frame: PictureCanvas, settings: ShotExport, output: PictureOutput): Uint8Array {
  const size = scaledSize(frame.width, frame.height, settings.scale);
  let canvas = frame;
  if (settings.scale < 1 || settings.format === "jpeg") {
    canvas = output.makeCanvas(size.width, size.height);
    const context = canvas.getContext("2d");
    if (context === null) throw new Error(NOT_RENDERED);
    if (settings.format === "jpeg") {
      context.fillStyle = output.solidBackdrop ?? "#ffffff";
      context.fillRect(0, 0, size.width, size.height);
    }
    context.imageSmoothingEnabled = true;
    context.imageSmoothingQuality = "high";
    context.drawImage(frame as unknown as CanvasImageSource, 0, 0, size.width, size.height);
  }
  const type = `image/${settings.format}`;
  const url =
    settings.format === "png" ? canvas.toDataURL(type) : canvas.toDataURL(type, ENCODER_QUALITY[settings.quality]);
  return dataUrlBytes(url, type);
}

/** Whether the page can make WebP: a 2×2 canvas is asked once. */
let webpAnswer: boolean | null = null;
export function canEncodeWebp(makeCanvas: (width: number, height: number) => PictureCanvas): boolean {
  if (webpAnswer === null) {
    try {
      webpAnswer = makeCanvas(2, 2).toDataURL("image/webp").startsWith("data:image/webp");
    } catch {
      webpAnswer = false;
    }
  }
  return webpAnswer;
}

export const LARGE_FILE_BYTES = 8_000_000;

/** The popover's advice for a file over 8,000,000 bytes, or null. */
export function largeFileNote(bytes: number, format: PictureFormat): string | null {
  if (!(bytes > LARGE_FILE_BYTES)) return null;
  return format === "jpeg"
    ? "A large file. A smaller scale or lower quality makes it lighter."
    : "A large file. JPEG or a smaller scale makes it lighter.";
}

const QUALITY_LABELS: Record<PictureQuality, string> = { high: "High", balanced: "Balanced", small: "Small" };
const formatLabel = (format: PictureFormat) => PICTURE_FORMATS.find((f) => f.id === format)?.label ?? "PNG";

/** The Save button's tooltip: format, quality unless PNG, scale, then the size (and what it becomes). */
export function settingsSummary(settings: ShotExport, width: number, height: number): string {
  const parts = [formatLabel(settings.format)];
  if (settings.format !== "png") parts.push(QUALITY_LABELS[settings.quality]);
  parts.push(`${Math.round(settings.scale * 100)} %`);
  const scaled = scaledSize(width, height, settings.scale);
  const size =
    settings.scale === 1 ? `${width} × ${height}` : `${width} × ${height} → ${scaled.width} × ${scaled.height}`;
  return `${parts.join(", ")} — ${size}`;
}

export const saveLabel = (format: PictureFormat) => `Save ${formatLabel(format)}`;

/** "You get": size and format, then the measured size, "working out size…" or "size unknown". */
export function youGetText(
  settings: ShotExport,
  width: number,
  height: number,
  measured: number | "measuring" | null,
  sizeText: (bytes: number) => string,
): string {
  const scaled = scaledSize(width, height, settings.scale);
  const head = `${scaled.width} × ${scaled.height} ${formatLabel(settings.format)}`;
  if (measured === "measuring") return `${head} · working out size…`;
  if (measured === null) return `${head} · size unknown`;
  return `${head} · about ${sizeText(measured)}`;
}

export const NO_SCREENSHOTS = "There are no captured screenshots to package.";

/** The ZIP's file name for a day: `vestrolux-backdrops-YYYY-MM-DD.zip` in local time. */
export function zipFileName(now: Date): string {
  const two = (n: number) => String(n).padStart(2, "0");
  return `vestrolux-backdrops-${now.getFullYear()}-${two(now.getMonth() + 1)}-${two(now.getDate())}.zip`;
}

/** One ZIP of the files, each named with its position from 01 in front. */
export function zipPictures(files: readonly { name: string; bytes: Uint8Array }[]): Uint8Array {
  if (files.length === 0) throw new Error(NO_SCREENSHOTS);
  const entries: Record<string, Uint8Array> = {};
  files.forEach((file, index) => {
    entries[`${String(index + 1).padStart(2, "0")}-${file.name}`] = file.bytes;
  });
  return zipSync(entries, { level: 0 });
}
