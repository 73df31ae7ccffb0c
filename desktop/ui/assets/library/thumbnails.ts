// Small JPEG pictures of captures, drawn in the page and kept as files in the thumbnails folder.
import { assetUrl } from "../runtime/mediaDirectory";
import { thumbs } from "../runtime/os";
import { isValidFileStem } from "./names";

export const PICTURE_THUMB_WIDTH = 320;
export const VIDEO_THUMB_WIDTH = 480;
export const THUMB_QUALITY = 0.7;
export const DECODE_LIMIT_MS = 3_000;
export const VIDEO_LIMIT_MS = 8_000;

function within<T>(work: Promise<T>, ms: number): Promise<T> {
  return new Promise((resolve, reject) => {
    const timer = setTimeout(() => reject(new Error("timed out")), ms);
    work.then(
      (value) => (clearTimeout(timer), resolve(value)),
      (error: unknown) => (clearTimeout(timer), reject(error instanceof Error ? error : new Error(String(error)))),
    );
  });
}

function drawScaled(source: CanvasImageSource, width: number, height: number, maxWidth: number): string {
  const scale = Math.min(1, maxWidth / width);
  const canvas = document.createElement("canvas");
  canvas.width = Math.max(1, Math.round(width * scale));
  canvas.height = Math.max(1, Math.round(height * scale));
  const context = canvas.getContext("2d");
  if (!context) throw new Error("no canvas");
  context.drawImage(source, 0, 0, canvas.width, canvas.height);
  const url = canvas.toDataURL("image/jpeg", THUMB_QUALITY);
  if (!url.startsWith("data:image/jpeg")) throw new Error("no JPEG");
  return url;
}

/** A JPEG `data:` URL at most 320 pixels wide, or null when the picture cannot be drawn in time. */
export async function pictureThumbnail(url: string): Promise<string | null> {
  try {
    const image = new Image();
    image.crossOrigin = "anonymous";
    image.src = url;
    await within(image.decode(), DECODE_LIMIT_MS);
    return drawScaled(image, image.naturalWidth, image.naturalHeight, PICTURE_THUMB_WIDTH);
  } catch {
    return null;
  }
}

/** A frame of a video (at 1 s, or just before its end), at most 480 pixels wide; null on failure. */
export async function videoThumbnail(url: string): Promise<string | null> {
  const video = document.createElement("video");
  video.muted = true;
  video.preload = "auto";
  video.crossOrigin = "anonymous";
  try {
    const loaded = new Promise<void>((resolve, reject) => {
      video.onloadedmetadata = () => resolve();
      video.onerror = () => reject(new Error("the video could not be read"));
    });
    video.src = url;
    await within(loaded, VIDEO_LIMIT_MS);
    const seeked = new Promise<void>((resolve, reject) => {
      video.onseeked = () => resolve();
      video.onerror = () => reject(new Error("the video could not be read"));
    });
    video.currentTime = Math.max(0, Math.min(1, video.duration - 0.1));
    await within(seeked, VIDEO_LIMIT_MS);
    return drawScaled(video, video.videoWidth, video.videoHeight, VIDEO_THUMB_WIDTH);
  } catch {
    return null;
  } finally {
    video.removeAttribute("src");
    video.load();
  }
}

function dataUrlBytes(dataUrl: string): Uint8Array | null {
  const match = /^data:[^;,]*;base64,(.*)$/.exec(dataUrl);
  if (!match) return null;
  const text = atob(match[1]);
  const bytes = new Uint8Array(text.length);
  for (let i = 0; i < text.length; i++) bytes[i] = text.charCodeAt(i);
  return bytes;
}

/** Writes `<id>.jpg` into the thumbnails folder; answers the file's asset URL, or null. */
export async function writeThumbnail(id: string, dataUrl: string): Promise<string | null> {
  if (!isValidFileStem(id)) return null;
  const bytes = dataUrlBytes(dataUrl);
  if (!bytes) return null;
  try {
    const path = await thumbs.write(`${id}.jpg`, bytes);
    return typeof path === "string" ? assetUrl(path) : null;
  } catch {
    return null;
  }
}
