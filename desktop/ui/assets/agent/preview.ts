// The preview an assistant sees of a picture: a JPEG of at most 409,600 bytes, as large as fits (its
// longest edge at most 1280 pixels), drawn over white.
import { AI_REPLY_MAX_PREVIEW_BYTES } from "../runtime/os";
import { fail } from "./failure";

export const PREVIEW_MAX_EDGE = 1280;
export const PREVIEW_QUALITIES = [0.85, 0.65, 0.45] as const;
export const PREVIEW_SHRINK = 0.75;

export interface Picture {
  width: number;
  height: number;
  source: CanvasImageSource;
}

/** Draws the picture at that size and encodes it as JPEG at that quality. */
export type EncodeJpeg = (width: number, height: number, quality: number) => Promise<Uint8Array>;

/** The picture's size with its longest edge `edge`, each side at least one pixel. */
export function scaledSize(width: number, height: number, edge: number): { width: number; height: number } {
  const scale = edge / Math.max(width, height);
  return { width: Math.max(1, Math.round(width * scale)), height: Math.max(1, Math.round(height * scale)) };
}

/** Tries each quality at each size, smaller by a quarter each round, until one encoding fits. */
export async function shrinkToFit(width: number, height: number, encode: EncodeJpeg): Promise<Uint8Array> {
  let edge = Math.min(PREVIEW_MAX_EDGE, Math.max(width, height));
  for (;;) {
    const size = scaledSize(width, height, edge);
    for (const quality of PREVIEW_QUALITIES) {
      const bytes = await encode(size.width, size.height, quality);
      if (bytes.byteLength <= AI_REPLY_MAX_PREVIEW_BYTES) return bytes;
    }
    if (edge === 1) fail("failed");
    edge = Math.max(1, Math.floor(edge * PREVIEW_SHRINK));
  }
}

function canvasJpeg(picture: Picture): EncodeJpeg {
  return async (width, height, quality) => {
    const canvas = document.createElement("canvas");
    canvas.width = width;
    canvas.height = height;
    const context = canvas.getContext("2d");
    if (!context) throw new Error("no canvas to draw the preview");
    context.fillStyle = "#ffffff";
    context.fillRect(0, 0, width, height);
    context.drawImage(picture.source, 0, 0, width, height);
    // A data URL, not a blob: the web view cannot read back the blobs a canvas makes here.
    const url = canvas.toDataURL("image/jpeg", quality);
    const base64 = /^data:image\/jpeg;base64,(.*)$/.exec(url)?.[1];
    if (base64 === undefined) throw new Error("the preview could not be encoded");
    return Uint8Array.from(atob(base64), (char) => char.charCodeAt(0));
  };
}

export const previewJpeg = (picture: Picture): Promise<Uint8Array> =>
  shrinkToFit(picture.width, picture.height, canvasJpeg(picture));

/** Decodes a picture served from the captures folder. */
export async function loadPicture(url: string): Promise<Picture> {
  const image = new Image();
  image.crossOrigin = "anonymous";
  image.src = url;
  await image.decode();
  return { width: image.naturalWidth, height: image.naturalHeight, source: image };
}
