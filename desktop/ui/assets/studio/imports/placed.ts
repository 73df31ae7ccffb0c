// A picture dropped onto a frame's picture becomes a placed-picture mark: its bytes are kept beside the
// frame's file as `<id>.picture-<n><ext>`, with an `n` no file of the captures folder has, so a mark that
// undo brings back never shows a picture that replaced its own.
import { pictureSize } from "../../capture/pictureUrl";
import { media } from "../../runtime/os";
import { couldNotReadText, pictureType, stemOf } from "./kinds";
import { bytesOf } from "./picked";
import { isEmptyText, NOT_SAVED, notAPictureText } from "./picture";
import { EDITOR_PICTURE_TYPES } from "./several";
import { writePieces } from "./write";

const EXTENSIONS: Readonly<Record<string, string>> = {
  "image/png": ".png",
  "image/jpeg": ".jpg",
  "image/webp": ".webp",
  "image/gif": ".gif",
};

/** The `image` field of a placed-picture mark. */
export interface PlacedImage {
  file: string;
  name: string;
  /** Width over height. */
  aspect: number;
}

/** `<id>.picture-<n><ext>` with the smallest `n` from 1 that none of `names` uses under any extension. */
export function freePictureName(id: string, extension: string, names: readonly string[]): string {
  const prefix = `${id}.picture-`;
  const used = new Set(
    names.flatMap((name) => {
      if (!name.startsWith(prefix)) return [];
      const n = /^(\d+)\./.exec(name.slice(prefix.length));
      return n ? [Number(n[1])] : [];
    }),
  );
  let n = 1;
  while (used.has(n)) n++;
  return `${prefix}${n}${extension}`;
}

export interface PlaceParts {
  /** The names in the captures folder. */
  names: () => Promise<string[]>;
  /** The picture's size, or null when the bytes are no picture. */
  size: (bytes: ArrayBuffer, type: string) => Promise<{ width: number; height: number } | null>;
  write: (name: string, bytes: ArrayBuffer) => Promise<unknown>;
}

const defaultParts = (): PlaceParts => ({
  names: async () => (await media.list()).map((entry) => entry.name),
  size: pictureSize,
  write: (name, bytes) => writePieces(name, bytes),
});

/**
 * Keeps `file` as a picture placed on the capture `id`. Fails with the import texts: not a picture the
 * editor draws, empty, unreadable, or not written into the captures folder.
 */
export async function keepPlacedPicture(
  file: File,
  id: string,
  parts: PlaceParts = defaultParts(),
): Promise<PlacedImage> {
  const type = pictureType(file);
  if (!EDITOR_PICTURE_TYPES.includes(type)) throw new Error(notAPictureText(file.name));
  if (file.size === 0) throw new Error(isEmptyText(file.name));
  const bytes = await bytesOf(file).catch(() => null);
  if (!bytes) throw new Error(couldNotReadText(file.name));
  const size = await parts.size(bytes, type).catch(() => null);
  if (!size) throw new Error(notAPictureText(file.name));
  const names = await parts.names().catch(() => null);
  if (!names) throw new Error(NOT_SAVED);
  const name = freePictureName(id, EXTENSIONS[type], names);
  try {
    await parts.write(name, bytes);
  } catch {
    throw new Error(NOT_SAVED);
  }
  const label = stemOf(file.name).trim().slice(0, 60).trim();
  return { file: name, name: label || "Picture", aspect: size.width / size.height };
}

/**
 * The placed-picture mark's box: 0.3 of the picture wide, as tall as the picture's own shape asks,
 * centred on `at` (fractions of the frame's picture, which is `frameAspect` wide over high).
 */
export function placedBox(at: { x: number; y: number }, aspect: number, frameAspect: number) {
  const width = 0.3;
  const height = (width * frameAspect) / aspect;
  return { x: at.x - width / 2, y: at.y - height / 2, width, height };
}
