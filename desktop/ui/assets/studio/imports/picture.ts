// Bringing a picture into the library: it is checked, kept (or redrawn as PNG), written as
// `shot-<ms><ext>`, given a thumbnail and appended to the history.
import { appendScreenshots, type OpenScreenshot, type ScreenshotRecord } from "../../library/screenshots";
import { pictureThumbnail, writeThumbnail } from "../../library/thumbnails";
import { decodedPicture } from "../../capture/pictureUrl";
import { mediaUrl } from "../../runtime/mediaDirectory";
import { KEPT_PICTURES, couldNotReadText, importLabel, pictureType, shownName } from "./kinds";
import { bytesOf } from "./picked";
import { writePieces } from "./write";

export const NOT_SAVED = "The picture could not be saved in the captures folder.";
export const isEmptyText = (name: string) => `${shownName(name)} is empty.`;
export const notAPictureText = (name: string) => `${shownName(name)} is not a picture Vestrolux can open.`;

export interface PictureParts {
  now: () => number;
  /** Whether the bytes decode as a picture; with `redraw`, the picture encoded as PNG (null when it cannot be). */
  decode: (bytes: ArrayBuffer, type: string, redraw: boolean) => Promise<{ png: Uint8Array | null } | null>;
  thumbnail: (url: string) => Promise<string | null>;
}

async function decodeInPage(
  bytes: ArrayBuffer,
  type: string,
  redraw: boolean,
): Promise<{ png: Uint8Array | null } | null> {
  const image = await decodedPicture(bytes, type);
  if (!image) return null;
  if (!redraw) return { png: null };
  const canvas = document.createElement("canvas");
  canvas.width = image.naturalWidth;
  canvas.height = image.naturalHeight;
  canvas.getContext("2d")?.drawImage(image, 0, 0);
  const encoded = canvas.toDataURL("image/png");
  const match = /^data:image\/png;base64,(.*)$/.exec(encoded);
  if (!match) return { png: null };
  const text = atob(match[1]);
  const png = new Uint8Array(text.length);
  for (let i = 0; i < text.length; i++) png[i] = text.charCodeAt(i);
  return { png };
}

const defaultParts = (): PictureParts => ({ now: () => Date.now(), decode: decodeInPage, thumbnail: pictureThumbnail });

let lastShotMs = 0;

/** `shot-<ms>` with ms after the last one this page made, so two imports in one millisecond differ. */
export function nextShotMs(now: number): number {
  lastShotMs = Math.max(now, lastShotMs + 1);
  return lastShotMs;
}

/** Imports one picture; answers its open-screenshot entry (the caller picks the entry's file name). */
export async function importPicture(file: File, parts: PictureParts = defaultParts()): Promise<OpenScreenshot> {
  if (file.size === 0) throw new Error(isEmptyText(file.name));
  const keptExtension = KEPT_PICTURES[pictureType(file)];
  const original = await bytesOf(file).catch(() => null);
  if (!original) throw new Error(couldNotReadText(file.name));
  const decoded = await parts.decode(original, pictureType(file), keptExtension === undefined).catch(() => null);
  if (!decoded) throw new Error(notAPictureText(file.name));
  const bytes = keptExtension === undefined ? decoded.png : original;
  if (!bytes) throw new Error(notAPictureText(file.name));
  const extension = keptExtension ?? ".png";

  const capturedAt = nextShotMs(parts.now());
  const id = `shot-${capturedAt}`;
  const name = `${id}${extension}`;
  try {
    await writePieces(name, bytes);
  } catch {
    throw new Error(NOT_SAVED);
  }
  const url = mediaUrl(name);
  const picture = await parts.thumbnail(url).catch(() => null);
  const thumbnail = picture ? await writeThumbnail(id, picture) : null;
  const label = importLabel(file.name);
  const record: ScreenshotRecord = { id, url: "", label, filename: label, file: name, capturedAt };
  if (thumbnail) record.thumbnail = thumbnail;
  await appendScreenshots([record]);
  return { id, url: "", label, dataUrl: url, filename: label };
}
