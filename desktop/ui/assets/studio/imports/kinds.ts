// What a file is, by its type or its name: the media types the studio opens and the names it gives them.

const lastExtension = (name: string) => {
  const dot = name.lastIndexOf(".");
  return dot > 0 && dot < name.length - 1 ? name.slice(dot + 1).toLowerCase() : "";
};

/** The lower-case extension of a file name ("" when it has none). */
export const extensionOf = (name: string) => lastExtension(name);

/** The name without its extension. */
export function stemOf(name: string): string {
  const dot = name.lastIndexOf(".");
  return dot > 0 ? name.slice(0, dot) : name;
}

/** Media types of the files a person can pick or open, by extension. */
export const MEDIA_TYPES: Readonly<Record<string, string>> = {
  mp4: "video/mp4",
  m4v: "video/mp4",
  mov: "video/quicktime",
  webm: "video/webm",
  png: "image/png",
  jpg: "image/jpeg",
  jpeg: "image/jpeg",
  gif: "image/gif",
  webp: "image/webp",
  mp3: "audio/mpeg",
  m4a: "audio/mp4",
  aac: "audio/aac",
  wav: "audio/wav",
  ogg: "audio/ogg",
  oga: "audio/ogg",
  opus: "audio/ogg",
  flac: "audio/flac",
};

const VIDEO_EXTENSIONS = ["mp4", "webm", "mov", "m4v", "mkv"];
const PICTURE_EXTENSIONS = ["png", "jpg", "jpeg", "webp", "gif", "avif"];
const PICTURE_TYPES: Readonly<Record<string, string>> = {
  png: "image/png",
  jpg: "image/jpeg",
  jpeg: "image/jpeg",
  webp: "image/webp",
  gif: "image/gif",
  avif: "image/avif",
};

export type MediaKind = "video" | "picture";

/** A video by its type or extension first, then a picture; null for anything else. */
export function kindOf(file: { name: string; type: string }): MediaKind | null {
  const extension = extensionOf(file.name);
  if (file.type.startsWith("video/") || VIDEO_EXTENSIONS.includes(extension)) return "video";
  if (file.type.startsWith("image/") || PICTURE_EXTENSIONS.includes(extension)) return "picture";
  return null;
}

/** A picture's type: the file's own when it has one, else the one its extension names. */
export const pictureType = (file: { name: string; type: string }) =>
  file.type || PICTURE_TYPES[extensionOf(file.name)] || "";

/** Pictures of these types are kept as they are; others are redrawn as PNG. */
export const KEPT_PICTURES: Readonly<Record<string, string>> = {
  "image/png": ".png",
  "image/jpeg": ".jpg",
  "image/webp": ".webp",
};

/**
 * The extension an imported video is stored under. WebM and Matroska files keep a WebM name, so that the
 * players and the library (which looks for `<id>.mp4` or `<id>.webm`) read them as what they are.
 */
export function videoExtension(file: { name: string; type: string }): ".mp4" | ".webm" {
  const extension = extensionOf(file.name);
  const matroska = ["webm", "mkv"].includes(extension) || /^video\/(webm|x-matroska)\b/.test(file.type);
  return matroska ? ".webm" : ".mp4";
}

/** The name shown for a file in failure texts. */
export const shownName = (name: string) => name || "That file";

export const neitherText = (name: string) => `${shownName(name)} is neither a video nor a picture Vestrolux can open.`;

export const couldNotReadText = (name: string) => `${shownName(name)} could not be read.`;

/** The label of an imported capture: the name without its extension, trimmed, at most 60 characters. */
export const importLabel = (name: string) => stemOf(name).trim().slice(0, 60).trim() || "Imported";
