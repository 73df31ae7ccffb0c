// What the library view shows, read from the store and the captures folder, and kept current from the
// store's change events so that captures made or deleted in other windows show at once.
import { HISTORY_KEY, OPEN_SHOTS_COUNT_KEY, OPEN_SHOTS_KEY, PINNED_KEY, RECORDINGS_KEY } from "../../library/keys";
import { hasId, readPinned, type PinnedRecord } from "../../library/pins";
import { listRecordings, type RecordingRecord } from "../../library/recordings";
import { readHistory, type ScreenshotRecord } from "../../library/screenshots";
import { goneIds } from "../../library/view";
import { kv, type StorageChanges } from "../../runtime/kv";
import { media, store } from "../../runtime/os";

export interface LibraryData {
  recordings: RecordingRecord[];
  history: ScreenshotRecord[];
  pinned: PinnedRecord[];
  /** Ids whose file is no longer in the captures folder (none when the folder could not be listed). */
  gone: ReadonlySet<string>;
  /** How many screenshots the picture editor has open. */
  openCount: number;
}

export const EMPTY_LIBRARY: LibraryData = { recordings: [], history: [], pinned: [], gone: new Set(), openCount: 0 };

/** The open set's length: 0 when the count says so, or when the set itself takes no room in the store. */
export async function openShotCount(): Promise<number> {
  const stored = (await kv.local.get(OPEN_SHOTS_COUNT_KEY))[OPEN_SHOTS_COUNT_KEY];
  const count = typeof stored === "number" && Number.isFinite(stored) ? Math.max(0, Math.floor(stored)) : 0;
  if (count === 0) return 0;
  const bytes = await store.bytesInUse([OPEN_SHOTS_KEY]).catch(() => null);
  return bytes === 0 ? 0 : count;
}

export async function loadLibraryData(): Promise<LibraryData> {
  const [recordings, history, pinned, openCount] = await Promise.all([
    listRecordings(),
    readHistory(),
    readPinned(),
    openShotCount().catch(() => 0),
  ]);
  // Without a listing nothing is marked gone.
  const listed = await media.list().then(
    (entries) => entries.map((entry) => entry.name),
    () => null,
  );
  const gone = goneIds(listed, recordings, history);
  return { recordings, history, pinned, gone, openCount };
}

/** The data after a store change: a new array value of a list replaces the view's copy of it. */
export function applyChanges(data: LibraryData, changes: StorageChanges): LibraryData {
  const list = (key: string) => {
    const value = key in changes ? changes[key]?.newValue : undefined;
    return Array.isArray(value) ? value.filter(hasId) : null;
  };
  const recordings = list(RECORDINGS_KEY) as RecordingRecord[] | null;
  const history = list(HISTORY_KEY) as ScreenshotRecord[] | null;
  const pinned = list(PINNED_KEY) as PinnedRecord[] | null;
  let openCount = data.openCount;
  if (OPEN_SHOTS_COUNT_KEY in changes) {
    const value = changes[OPEN_SHOTS_COUNT_KEY]?.newValue;
    openCount = typeof value === "number" && Number.isFinite(value) ? Math.max(0, Math.floor(value)) : 0;
  }
  if (!recordings && !history && !pinned && openCount === data.openCount) return data;
  return {
    recordings: recordings ?? data.recordings,
    history: history ?? data.history,
    pinned: pinned ?? data.pinned,
    gone: data.gone,
    openCount,
  };
}
