// Pinned screenshots: at most ten records in pinning order, each picture kept in the store under
// `vestrolux_picture:<id>`. A history record without a file keeps its picture under the same key, so
// the key (and the picture's edits) leave only when neither list still names the id.
import { kv } from "../runtime/kv";
import { pictureEdits } from "./edits";
import { HISTORY_KEY, PINNED_KEY, pictureKey } from "./keys";

export const PIN_LIMIT = 10;
export const PIN_LIMIT_TEXT = "Ten pins is the most. Unpin one first.";
export const PINNED_TEXT = "Pinned. It stays in your library.";
export const UNPINNED_TEXT = "Unpinned";

export interface PinnedRecord {
  id: string;
  url: string;
  label: string;
  filename?: string;
  thumbnail?: string;
  pinnedAt: number;
  capturedAt?: number;
}

export const hasId = (value: unknown): value is { id: string } =>
  typeof value === "object" && value !== null && typeof (value as { id?: unknown }).id === "string";

export async function readPinned(): Promise<PinnedRecord[]> {
  const stored = (await kv.local.get(PINNED_KEY))[PINNED_KEY];
  return Array.isArray(stored) ? (stored.filter(hasId) as PinnedRecord[]) : [];
}

/** The ids of both lists as stored now, read together. */
export async function referencedIds(): Promise<{ history: Set<string>; pinned: Set<string> }> {
  const stored = await kv.local.get([HISTORY_KEY, PINNED_KEY]);
  const ids = (list: unknown) => new Set(Array.isArray(list) ? list.filter(hasId).map((r) => r.id) : []);
  return { history: ids(stored[HISTORY_KEY]), pinned: ids(stored[PINNED_KEY]) };
}

export type PinOutcome = "pinned" | "already" | "full";

/** Appends the record and stores its picture; an id already pinned is left alone. */
export async function pin(record: PinnedRecord, picture: string): Promise<PinOutcome> {
  const list = await readPinned();
  if (list.some((r) => r.id === record.id)) return "already";
  if (list.length >= PIN_LIMIT) return "full";
  await kv.local.set({ [PINNED_KEY]: [...list, record], [pictureKey(record.id)]: picture });
  return "pinned";
}

/** Removes the pin; the picture key and edits go only when the history does not hold the id. */
export async function unpin(id: string): Promise<void> {
  const list = await readPinned();
  await kv.local.set({ [PINNED_KEY]: list.filter((r) => r.id !== id) });
  const { history } = await referencedIds();
  if (history.has(id)) return;
  await kv.local.remove([pictureKey(id)]);
  await pictureEdits.delete([id]);
}
