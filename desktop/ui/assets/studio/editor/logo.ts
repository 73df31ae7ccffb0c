// The watermark's logo: a picture the person picks with the file dialog, checked for size and for
// whether it decodes, and kept in the look as a data: URL (edits never store it). The editor's canvas
// draws it from a decoded picture kept by URL for the page's life.
import { useEffect, useState } from "preact/hooks";

import type { Picture } from "../../picture/backdrop";
import { assetUrl } from "../../runtime/mediaDirectory";
import { files } from "../../runtime/os";
import { extensionOf, MEDIA_TYPES } from "../imports/kinds";
import { pickedFiles } from "../imports/picked";

export const LOGO_MOST_BYTES = 524_288;
export const LOGO_TOO_LARGE = "That image is over 512KB. Try a smaller one.";
export const LOGO_UNDECODABLE = "That image could not be read. The watermark is unchanged.";
export const LOGO_UNREAD = "The file could not be read.";

export interface LogoDeps {
  /** The file dialog for pictures: `file_pick` answers. */
  pick: () => Promise<unknown>;
  /** A picked file's bytes by its path. */
  read: (path: string) => Promise<ArrayBuffer>;
  /** Whether a data: URL decodes as a picture. */
  decodes: (url: string) => Promise<boolean>;
}

/** What picking a logo came to: a data: URL to put in the look, a note for the person, or nothing (cancelled). */
export type LogoPick = { url: string } | { note: string } | null;

function base64(bytes: Uint8Array): string {
  let text = "";
  // In pieces: one call with every byte as an argument overflows the stack for large files.
  for (let at = 0; at < bytes.length; at += 0x8000) text += String.fromCharCode(...bytes.subarray(at, at + 0x8000));
  return btoa(text);
}

/**
 * Lets the person pick a logo: at most 512 KB (the size the dialog reports, then the bytes read, in case
 * the file grew), of a picture type, and it must decode. A refusal leaves the watermark as it was.
 */
export async function pickLogo(deps: LogoDeps): Promise<LogoPick> {
  let answer: unknown;
  try {
    answer = await deps.pick();
  } catch {
    return { note: LOGO_UNREAD };
  }
  const [file] = pickedFiles(answer);
  if (!file) return null;
  if (file.bytes > LOGO_MOST_BYTES) return { note: LOGO_TOO_LARGE };
  const type = MEDIA_TYPES[extensionOf(file.name)] ?? "";
  if (!type.startsWith("image/")) return { note: LOGO_UNDECODABLE };
  let bytes: ArrayBuffer;
  try {
    bytes = await deps.read(file.path);
  } catch {
    return { note: LOGO_UNREAD };
  }
  if (bytes.byteLength > LOGO_MOST_BYTES) return { note: LOGO_TOO_LARGE };
  const url = `data:${type};base64,${base64(new Uint8Array(bytes))}`;
  const decodes = await deps.decodes(url).catch(() => false);
  return decodes ? { url } : { note: LOGO_UNDECODABLE };
}

const decoded = new Map<string, Promise<Picture>>();

/** A logo's picture, decoded once per URL. */
export function logoPicture(url: string): Promise<Picture> {
  let loading = decoded.get(url);
  if (!loading) {
    loading = new Promise<Picture>((resolve, reject) => {
      const image = new Image();
      image.onload = () => (image.naturalWidth > 0 ? resolve(image) : reject(new Error("empty")));
      image.onerror = () => reject(new Error("not a picture"));
      image.src = url;
    });
    loading.catch(() => decoded.delete(url));
    decoded.set(url, loading);
  }
  return loading;
}

export const pageLogoDeps: LogoDeps = {
  pick: () => files.pick("image"),
  read: async (path) => {
    const response = await fetch(assetUrl(path));
    if (!response.ok) throw new Error(`status ${response.status}`);
    return response.arrayBuffer();
  },
  decodes: (url) =>
    logoPicture(url).then(
      () => true,
      () => false,
    ),
};

/** The decoded logo of a look's `watermarkImage`, or null until it is ready (or when there is none). */
export function useLogo(url: unknown): Picture | null {
  const [logo, setLogo] = useState<{ url: string; picture: Picture } | null>(null);
  useEffect(() => {
    if (typeof url !== "string") return;
    let live = true;
    logoPicture(url).then(
      (picture) => live && setLogo({ url, picture }),
      () => undefined,
    );
    return () => {
      live = false;
    };
  }, [url]);
  return logo && logo.url === url ? logo.picture : null;
}
