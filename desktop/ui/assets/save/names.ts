// The names files are saved under.
import { isDefaultCaptureName } from "../library/names";

/** A label reduced for a file name: runs of other characters to "-", no edge "-", 60 characters, lower case. */
export function reduceName(label: string): string {
  return label
    .replace(/[^A-Za-z0-9]+/g, "-")
    .replace(/^-+|-+$/g, "")
    .slice(0, 60)
    .replace(/-+$/, "")
    .toLowerCase();
}

/** A recording's saved name: a default capture name stays; any other label is reduced. */
export function recordingFileName(label: string, mediaName: string): string {
  const dot = mediaName.lastIndexOf(".");
  const ext = dot > 0 ? mediaName.slice(dot) : ".mp4";
  if (isDefaultCaptureName(label)) return `${label}${ext}`;
  return `${reduceName(label || "vestrolux-recording") || "vestrolux-recording"}${ext}`;
}

/** A styled picture's saved name: "-backdrop" marks it, except on a default capture name. */
export function pictureFileName(name: string, extension: string): string {
  const stem = name || "screenshot";
  return `${stem}${isDefaultCaptureName(stem) ? "" : "-backdrop"}.${extension}`;
}

/** The name a picture kept only in the page store is saved under (before its ".png"). */
export function storedPictureName(label: string): string {
  if (isDefaultCaptureName(label)) return label;
  return reduceName(label) || "screenshot";
}

/** The last "/" segment of a name; `vestrolux-export` when nothing is left. */
export function lastSegment(name: string): string {
  return name.split("/").pop() || "vestrolux-export";
}
