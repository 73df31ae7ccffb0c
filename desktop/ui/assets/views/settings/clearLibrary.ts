// Clearing the library: what each choice would move, and moving it to the trash, files and all.
import { pictureKey } from "../../library/keys";
import { isValidFileStem } from "../../library/names";
import { listRecordings, trashRecordings, type RecordingRecord } from "../../library/recordings";
import { readPinned, unpin as unpinPicture } from "../../library/pins";
import { deleteScreenshots, readHistory, type ScreenshotRecord } from "../../library/screenshots";
import { kv } from "../../runtime/kv";
import { media, type MediaEntry } from "../../runtime/os";

export type ClearChoice = "screenshots" | "recordings" | "everything";

export const OLDER_THAN_MS = 30 * 86_400_000;

interface PinnedRecord {
  id: string;
  capturedAt?: number;
  pinnedAt?: number;
}

export interface LibraryItem {
  kind: "screenshot" | "recording";
  id: string;
  /** Milliseconds since 1970, or null when the item has no time. */
  at: number | null;
  bytes: number;
  inHistory: boolean;
  pinned: boolean;
}

export interface Library {
  items: LibraryItem[];
}

const positive = (value: unknown): number | null =>
  typeof value === "number" && Number.isFinite(value) && value > 0 ? value : null;

/** The library as the dialog counts it: recordings, history screenshots and pinned-only pictures. */
export function libraryItems(
  recordings: RecordingRecord[],
  history: ScreenshotRecord[],
  pinned: PinnedRecord[],
  files: MediaEntry[],
): LibraryItem[] {
  const sizes = new Map(files.map((entry) => [entry.name, entry.bytes]));
  const pinnedIds = new Set(pinned.map((record) => record.id));
  const historyIds = new Set(history.map((record) => record.id));
  const items: LibraryItem[] = [];
  for (const record of recordings) {
    if (record.pending) continue;
    const bytes = files
      .filter((entry) => entry.name.startsWith(`${record.id}.`))
      .reduce((sum, entry) => sum + entry.bytes, 0);
    items.push({
      kind: "recording",
      id: record.id,
      at: positive(record.createdAt),
      bytes,
      inHistory: false,
      pinned: false,
    });
  }
  for (const record of history)
    items.push({
      kind: "screenshot",
      id: record.id,
      at: positive(record.capturedAt),
      bytes: record.file ? (sizes.get(record.file) ?? 0) : 0,
      inHistory: true,
      pinned: pinnedIds.has(record.id),
    });
  for (const record of pinned) {
    if (historyIds.has(record.id)) continue;
    items.push({
      kind: "screenshot",
      id: record.id,
      at: positive(record.capturedAt) ?? positive(record.pinnedAt),
      bytes: 0,
      inHistory: false,
      pinned: true,
    });
  }
  return items;
}

/** The items a choice takes; with `olderOnly`, only those with a time before now − 30 days. */
export function chosenItems(items: LibraryItem[], choice: ClearChoice, olderOnly: boolean, now: number): LibraryItem[] {
  return items.filter((item) => {
    if (choice === "screenshots" && item.kind !== "screenshot") return false;
    if (choice === "recordings" && item.kind !== "recording") return false;
    if (!olderOnly) return true;
    return item.at !== null && item.at < now - OLDER_THAN_MS;
  });
}

export function nounFor(choice: ClearChoice, n: number): string {
  const one = n === 1;
  if (choice === "screenshots") return one ? "screenshot" : "screenshots";
  if (choice === "recordings") return one ? "recording" : "recordings";
  return one ? "capture" : "captures";
}

export async function loadLibrary(): Promise<LibraryItem[]> {
  const [recordings, history, pinned, files] = await Promise.all([
    listRecordings(),
    readHistory(),
    readPinned(),
    media.list().catch((): MediaEntry[] => []),
  ]);
  return libraryItems(recordings, history, pinned, files);
}

const DATA_URL = /^data:([^;,]+)?(;base64)?,(.*)$/s;

/** The bytes and file extension of a `data:` URL; null for anything else. */
export function pictureBytes(url: unknown): { bytes: Uint8Array; ext: string } | null {
  if (typeof url !== "string") return null;
  const match = DATA_URL.exec(url);
  if (!match) return null;
  const type = match[1] ?? "";
  const ext = type === "image/jpeg" ? "jpg" : type === "image/webp" ? "webp" : "png";
  try {
    const bytes = match[2]
      ? Uint8Array.from(atob(match[3]), (c) => c.charCodeAt(0))
      : new TextEncoder().encode(decodeURIComponent(match[3]));
    return { bytes, ext };
  } catch {
    return null;
  }
}

/**
 * Unpins a screenshot. A pinned picture that is not in the history lives only in the store: its picture
 * is written to the captures folder first and that file moved to the trash, so unpinning never destroys
 * what the dialog promised to put in the trash.
 */
async function unpin(item: LibraryItem): Promise<void> {
  if (!item.inHistory) {
    const key = pictureKey(item.id);
    const picture = pictureBytes((await kv.local.get(key))[key]);
    if (picture) {
      const stem = isValidFileStem(item.id) ? item.id : `pinned-${Date.now()}`;
      const name = `${stem}.pinned.${picture.ext}`;
      await media.write(name, "create", picture.bytes);
      await media.write(name, "commit", new Uint8Array(0));
      await media.trash([name]);
    }
  }
  await unpinPicture(item.id);
}

/** Moves the chosen items to the trash: history screenshots with their files, pinned ones unpinned, recordings together. */
export async function moveToTrash(items: LibraryItem[]): Promise<void> {
  const shots = items.filter((item) => item.kind === "screenshot");
  const inHistory = shots.filter((item) => item.inHistory).map((item) => item.id);
  if (inHistory.length > 0) await deleteScreenshots(inHistory);
  for (const item of shots.filter((s) => s.pinned)) await unpin(item);
  await trashRecordings(items.filter((item) => item.kind === "recording").map((item) => item.id));
}
