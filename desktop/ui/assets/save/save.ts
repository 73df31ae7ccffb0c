// Handing finished work to the person: saving into the export folder (or where a save dialog points),
// copying, sharing and showing saved files. Every page that saves, copies or shares goes through here.
import { pictureKey } from "../library/keys";
import { kv } from "../runtime/kv";
import { downloads, EXPORT_ASK_EACH_TIME_KEY, media, share, type Rect } from "../runtime/os";
import { shellOp } from "../runtime/transport";
import { lastSegment, recordingFileName, storedPictureName } from "./names";

/** The announcement words `download_save` knows. */
export type Announce = "video" | "frame" | "screenshot" | "screenshots" | "saved-screenshot" | "recording";

export interface SaveOptions {
  askWhere?: boolean;
  announce?: Announce;
}

export const SAVE_CANCELED = "Save canceled";

/** The person closed the save dialog: callers stop quietly, with no banner and no notice. */
export class SaveCanceledError extends Error {
  constructor() {
    super(SAVE_CANCELED);
    this.name = "SaveCanceledError";
  }
}

export const isSaveCanceled = (value: unknown): value is SaveCanceledError => value instanceof SaveCanceledError;

/** Whether saves open a dialog: asked for, or the person's setting. */
export async function asksWhere(askWhere = false): Promise<boolean> {
  if (askWhere) return true;
  try {
    return (await kv.local.get(EXPORT_ASK_EACH_TIME_KEY))[EXPORT_ASK_EACH_TIME_KEY] === true;
  } catch {
    return false;
  }
}

/** Saves bytes under `fileName` and answers the saved file's full path. */
export async function saveBytes(
  fileName: string,
  body: Uint8Array | ArrayBuffer | Blob,
  options: SaveOptions = {},
): Promise<string> {
  const saveAs = await asksWhere(options.askWhere);
  const path = await downloads.save(lastSegment(fileName), body, saveAs, options.announce);
  if (path === null || path === undefined) throw new SaveCanceledError();
  return typeof path === "string" ? path : JSON.stringify(path);
}

/** A save that receives its bytes as they are made. */
export interface SaveInPieces {
  /** The program's id of the open save: a writer in the program (an export's muxer) can write it. */
  id?: string;
  write(bytes: Uint8Array): Promise<void>;
  /**
   * Writes over bytes already written, from byte `at` (a muxer filling in a length it learns at the end);
   * never past what was written.
   */
  overwrite?(at: number, bytes: Uint8Array): Promise<void>;
  /** Names the file; answers its full path. */
  commit(): Promise<string>;
  /** Removes what was written. */
  abort(): Promise<void>;
}

/** Bytes are handed over in pieces of about this size, however small the muxer's writes are. */
export const SAVE_PIECE_BYTES = 4 * 1024 * 1024;

/** Opens a save written piece by piece; the save dialog, when asked for, opens now. */
export async function beginSave(fileName: string, options: SaveOptions = {}): Promise<SaveInPieces> {
  const saveAs = await asksWhere(options.askWhere);
  const id = await downloads.saveBegin(lastSegment(fileName), saveAs);
  if (typeof id !== "string") throw new SaveCanceledError();
  let pending: Uint8Array[] = [];
  let pendingBytes = 0;
  // Bytes already handed to the program; what follows them is still in `pending`.
  let sent = 0;
  const send = async () => {
    if (pendingBytes === 0) return;
    const piece = new Uint8Array(pendingBytes);
    let at = 0;
    for (const part of pending) {
      piece.set(part, at);
      at += part.byteLength;
    }
    pending = [];
    pendingBytes = 0;
    sent += piece.byteLength;
    await downloads.saveAppend(id, piece);
  };
  return {
    id,
    write: async (bytes) => {
      pending.push(bytes.slice());
      pendingBytes += bytes.byteLength;
      if (pendingBytes >= SAVE_PIECE_BYTES) await send();
    },
    overwrite: async (at, bytes) => {
      if (!(at >= 0) || at + bytes.byteLength > sent + pendingBytes) {
        throw new RangeError(`${bytes.byteLength} bytes at ${at} go past the ${sent + pendingBytes} written`);
      }
      // What is still gathered here is changed here; only what the program has is sent again.
      let partStart = sent;
      for (const part of pending) {
        const from = Math.max(at, partStart);
        const until = Math.min(at + bytes.byteLength, partStart + part.byteLength);
        if (from < until) part.set(bytes.subarray(from - at, until - at), from - partStart);
        partStart += part.byteLength;
      }
      if (at < sent) await downloads.saveOverwrite(id, at, bytes.slice(0, Math.min(bytes.byteLength, sent - at)));
    },
    commit: async () => {
      await send();
      const path = await downloads.saveCommit(id, options.announce);
      return typeof path === "string" ? path : JSON.stringify(path);
    },
    abort: async () => {
      pending = [];
      pendingBytes = 0;
      await downloads.saveAbort(id);
    },
  };
}

/** Saves what a URL serves. */
export async function saveUrl(url: string, fileName: string, options: SaveOptions = {}): Promise<string> {
  const answer = await fetch(url);
  if (!answer.ok) throw new Error(`Could not read the file to save (HTTP ${answer.status}).`);
  return saveBytes(fileName, await answer.arrayBuffer(), options);
}

/** Whether a file of that name is in the captures folder. */
export async function mediaExists(name: string): Promise<boolean> {
  try {
    return (await media.stat(name)) != null;
  } catch {
    return false;
  }
}

/** A recording's media file: its MP4, else its WebM when only that exists. */
export async function recordingFile(id: string): Promise<string> {
  const mp4 = `${id}.mp4`;
  if (await mediaExists(mp4)) return mp4;
  const webm = `${id}.webm`;
  return (await mediaExists(webm)) ? webm : mp4;
}

/** A library item as the save actions need it. */
export interface SavedItem {
  kind: "recording" | "screenshot";
  id: string;
  label: string;
  /** A screenshot's media file, when it has one. */
  file?: string;
}

/** The bytes of a base64 data URL. */
export function dataUrlBytes(url: string): Uint8Array {
  const base64 = /^data:[^,]*;base64,(.*)$/.exec(url)?.[1];
  if (base64 === undefined) throw new Error(PICTURE_MISSING);
  return Uint8Array.from(atob(base64), (char) => char.charCodeAt(0));
}

export const PICTURE_MISSING = "This picture could not be found.";

/** A media file of the captures folder, copied into the export folder under `fileName`. */
export const saveMediaFile = (name: string, fileName: string, announce: "recording" | "screenshot") =>
  downloads.saveMedia(name, fileName, announce);

/** The library's and the popup's Save: a recording or screenshot file, or a picture kept in the page store. */
export async function saveLibraryItem(item: SavedItem): Promise<unknown> {
  if (item.kind === "recording") {
    const file = await recordingFile(item.id);
    return saveMediaFile(file, recordingFileName(item.label, file), "recording");
  }
  if (item.file) {
    const dot = item.file.lastIndexOf(".");
    return saveMediaFile(
      item.file,
      `${item.label || "Screenshot"}${dot > 0 ? item.file.slice(dot) : ".png"}`,
      "screenshot",
    );
  }
  const key = pictureKey(item.id);
  const stored = (await kv.local.get(key))[key];
  if (typeof stored !== "string" || !stored.startsWith("data:image/")) throw new Error(PICTURE_MISSING);
  return saveBytes(`${storedPictureName(item.label)}.png`, dataUrlBytes(stored), { announce: "saved-screenshot" });
}

/** A media file on the clipboard as a file (recordings) or as a picture and a file (screenshots). */
export const copyMediaFile = (name: string, fileName: string) => share.copyMedia(name, fileName);
export const copyPictureFile = (name: string, fileName: string) => share.copyPicture(name, fileName);

function base64(bytes: Uint8Array): string {
  let text = "";
  for (let at = 0; at < bytes.length; at += 0x8000) text += String.fromCharCode(...bytes.subarray(at, at + 0x8000));
  return btoa(text);
}

/** PNG bytes that exist only in the page, put on the clipboard as a picture by the shell. */
export const copyPngBytes = (png: Uint8Array) =>
  shellOp("clipboard:write_image", { type: "image/png", image: base64(png) });

/** The on-page rectangle of a clicked button, for the share sheet to point at. */
export function anchorOf(element: Element): Rect {
  const r = element.getBoundingClientRect();
  return { x: Math.round(r.x), y: Math.round(r.y), width: Math.round(r.width), height: Math.round(r.height) };
}

export const shareMediaFile = (name: string, fileName: string, anchor?: Rect | null) =>
  share.media(name, fileName, anchor);
export const shareBytes = (fileName: string, body: Uint8Array | Blob, anchor?: Rect | null) =>
  share.file(lastSegment(fileName), body, anchor);

/** Shows a file the program exported; false when it is gone. */
export async function revealSaved(path: string): Promise<boolean> {
  try {
    return (await downloads.reveal(path)) !== false;
  } catch {
    return false;
  }
}

export const revealMedia = (name: string) => media.reveal(name);
