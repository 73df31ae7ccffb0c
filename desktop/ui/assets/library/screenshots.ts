// The screenshot history (oldest first) and the picture editor's open set.
import { kv } from "../runtime/kv";
import { media, thumbs } from "../runtime/os";
import { pictureEdits } from "./edits";
import { HISTORY_KEY, OPEN_SHOTS_COUNT_KEY, OPEN_SHOTS_KEY, PINNED_KEY, pictureKey } from "./keys";
import { isValidFileStem } from "./names";
import { referencedIds } from "./pins";

export interface ScreenshotRecord {
  id: string;
  url: string;
  label: string;
  filename: string;
  file?: string;
  capturedAt: number;
  note?: string;
  thumbnail?: string;
  thumbnailFailed?: boolean;
}

export interface OpenScreenshot {
  id?: string;
  url: string;
  label: string;
  dataUrl: string;
  filename: string;
}

const isShot = (value: unknown): value is ScreenshotRecord =>
  typeof value === "object" && value !== null && typeof (value as { id?: unknown }).id === "string";

/** The history as stored; anything that is not a list reads as empty. */
export async function readHistory(): Promise<ScreenshotRecord[]> {
  const stored = (await kv.local.get(HISTORY_KEY))[HISTORY_KEY];
  return Array.isArray(stored) ? stored.filter(isShot) : [];
}

export async function appendScreenshots(records: ScreenshotRecord[]): Promise<void> {
  const list = await readHistory();
  await kv.local.set({ [HISTORY_KEY]: [...list, ...records] });
}

/** Renames in the history and the pinned list; answers whether the id was found. */
export async function renameScreenshot(id: string, label: string): Promise<boolean> {
  const trimmed = label.trim();
  if (trimmed === "") return false;
  const stored = await kv.local.get([HISTORY_KEY, PINNED_KEY]);
  let found = false;
  const rename = (list: unknown) =>
    Array.isArray(list)
      ? list.map((r: unknown) => {
          if (!isShot(r) || r.id !== id) return r;
          found = true;
          return { ...r, label: trimmed, filename: trimmed };
        })
      : list;
  const history = rename(stored[HISTORY_KEY]);
  const pinned = rename(stored[PINNED_KEY]);
  if (!found) return false;
  const write: Record<string, unknown> = {};
  if (Array.isArray(history)) write[HISTORY_KEY] = history;
  if (Array.isArray(pinned)) write[PINNED_KEY] = pinned;
  await kv.local.set(write);
  return true;
}

export async function setOpenScreenshots(shots: OpenScreenshot[]): Promise<void> {
  await kv.local.set({ [OPEN_SHOTS_KEY]: shots, [OPEN_SHOTS_COUNT_KEY]: shots.length });
}

/**
 * Moves screenshots to the trash with their extra pictures; their records go. The picture key, edits
 * and thumbnail of an id that is also pinned stay: the pin still shows that picture.
 */
export async function deleteScreenshots(ids: string[]): Promise<void> {
  const history = await readHistory();
  const doomed = history.filter((r) => ids.includes(r.id));
  let listed: string[];
  try {
    listed = (await media.list()).map((entry) => entry.name);
  } catch {
    listed = [];
  }
  const names = [
    ...doomed.flatMap((r) => (r.file ? [r.file] : [])),
    ...listed.filter((name) => ids.some((id) => name.startsWith(`${id}.picture-`))),
  ];
  if (names.length > 0) await media.trash(names);
  const fresh = await readHistory();
  await kv.local.set({ [HISTORY_KEY]: fresh.filter((r) => !ids.includes(r.id)) });
  const { pinned } = await referencedIds();
  const unreferenced = ids.filter((id) => !pinned.has(id));
  await kv.local.remove(unreferenced.map(pictureKey));
  await pictureEdits.delete(unreferenced);
  const stems = unreferenced.filter(isValidFileStem).map((id) => `${id}.jpg`);
  if (stems.length > 0) await thumbs.remove(stems).catch(() => undefined);
  await removeFromOpenSet(unreferenced);
}

/** Removes ids from the open set; both keys go when it becomes empty. */
export async function removeFromOpenSet(ids: readonly string[]): Promise<void> {
  if (ids.length === 0) return;
  const open = (await kv.local.get(OPEN_SHOTS_KEY))[OPEN_SHOTS_KEY];
  if (!Array.isArray(open)) return;
  const kept = (open as OpenScreenshot[]).filter((s) => s?.id === undefined || !ids.includes(s.id));
  if (kept.length === open.length) return;
  if (kept.length === 0) await kv.local.remove([OPEN_SHOTS_KEY, OPEN_SHOTS_COUNT_KEY]);
  else await setOpenScreenshots(kept);
}
