// What the studio's library view shows, worked out from the three lists without touching the page:
// the merged items and their order, which are gone, the counts, the page of cards, and every text a
// card or the heading reads.
import type { PinnedRecord } from "./pins";
import type { RecordingRecord } from "./recordings";
import type { ScreenshotRecord } from "./screenshots";

export const PAGE_SIZE = 20;

export type LibraryItem =
  | { kind: "recording"; id: string; label: string; at: number | null; record: RecordingRecord }
  | {
      kind: "screenshot";
      id: string;
      label: string;
      at: number | null;
      record: ScreenshotRecord | PinnedRecord;
      pinned: boolean;
      inHistory: boolean;
    };

export type LibraryFilter = "all" | "recordings" | "screenshots";

const timeOf = (value: unknown) => (typeof value === "number" && Number.isFinite(value) && value > 0 ? value : null);
const textOr = (value: unknown, fallback: string) => (typeof value === "string" && value !== "" ? value : fallback);
const hasId = (record: { id?: unknown }) => typeof record?.id === "string" && record.id !== "";

/** Newest first, untimed last; equal times and the untimed keep their order (the sort is stable). */
const newestFirst = (a: LibraryItem, b: LibraryItem) => {
  const x = a.at;
  const y = b.at;
  if (x === y) return 0;
  if (x === null) return 1;
  if (y === null) return -1;
  return y - x;
};

/** Recordings (not pending), the history, then pins the history lacks; newest first, untimed last. */
export function libraryItems(
  recordings: readonly RecordingRecord[],
  history: readonly ScreenshotRecord[],
  pinned: readonly PinnedRecord[],
): LibraryItem[] {
  // Built in one pass into one list and sorted in place: with thousands of captures the copies and
  // wrappers of a filter-map-spread chain cost more than the sort, each time the view opens.
  const pinnedIds = new Set<string>();
  for (const p of pinned) if (hasId(p)) pinnedIds.add(p.id);
  const merged: LibraryItem[] = [];
  for (const r of recordings) {
    if (!hasId(r) || r.pending === true) continue;
    merged.push({
      kind: "recording",
      id: r.id,
      label: textOr(r.label, "Recording"),
      at: timeOf(r.createdAt),
      record: r,
    });
  }
  const historyIds = new Set<string>();
  for (const s of history) {
    if (!hasId(s)) continue;
    if (pinnedIds.size > 0) historyIds.add(s.id);
    merged.push({
      kind: "screenshot",
      id: s.id,
      label: textOr(s.label, "Screenshot"),
      at: timeOf(s.capturedAt),
      record: s,
      pinned: pinnedIds.has(s.id),
      inHistory: true,
    });
  }
  for (const p of pinned) {
    if (!hasId(p) || historyIds.has(p.id)) continue;
    merged.push({
      kind: "screenshot",
      id: p.id,
      label: textOr(p.label, "Screenshot"),
      at: timeOf(p.capturedAt) ?? timeOf(p.pinnedAt),
      record: p,
      pinned: true,
      inHistory: false,
    });
  }
  return merged.sort(newestFirst);
}

/** Ids whose media file is not in the folder listing; nothing is gone when the listing failed (null). */
export function goneIds(
  listed: readonly string[] | null,
  recordings: readonly RecordingRecord[],
  history: readonly ScreenshotRecord[],
): Set<string> {
  const gone = new Set<string>();
  if (listed === null) return gone;
  const names = new Set(listed);
  for (const r of recordings) {
    if (hasId(r) && !names.has(`${r.id}.mp4`) && !names.has(`${r.id}.webm`)) gone.add(r.id);
  }
  for (const s of history) if (hasId(s) && typeof s.file === "string" && !names.has(s.file)) gone.add(s.id);
  return gone;
}

export const filterItems = (items: readonly LibraryItem[], filter: LibraryFilter): readonly LibraryItem[] =>
  filter === "all" ? items : items.filter((i) => (filter === "recordings") === (i.kind === "recording"));

export const capturesText = (n: number) => `${n} ${n === 1 ? "capture" : "captures"}`;

export const openSetText = (n: number) =>
  n === 1 ? "1 screenshot is open in the picture studio" : `${n} screenshots are open in the picture studio`;

const FILTER_NOUN: Record<LibraryFilter, string> = {
  all: "captures",
  recordings: "recordings",
  screenshots: "screenshots",
};

export const loadMoreText = (filter: LibraryFilter, remaining: number) =>
  `Load more ${FILTER_NOUN[filter]} · ${remaining} more`;

/** The empty text of a filter; `keys` are the display texts of the record and screen shortcuts. */
export function emptyText(
  filter: LibraryFilter,
  total: number,
  keys: { record: string | null; screenshot: string | null },
  trayPlace: string,
): string {
  if (filter === "recordings") {
    return keys.record
      ? `No recordings yet. Press ${keys.record} to record your screen.`
      : `No recordings yet. Record your screen from Vestrolux ${trayPlace}.`;
  }
  if (filter === "screenshots") {
    return keys.screenshot
      ? `No screenshots yet. Press ${keys.screenshot} to take one.`
      : `No screenshots yet. Take one from Vestrolux ${trayPlace}.`;
  }
  return total === 0
    ? "Nothing here yet. Capture a screenshot or recording, or open a file — the studio edits both."
    : "";
}

const UNITS = ["KB", "MB", "GB", "TB"];

export function sizeText(bytes: unknown): string {
  if (typeof bytes !== "number" || !Number.isFinite(bytes) || bytes <= 0) return "—";
  if (bytes < 1024) return `${Math.round(bytes)} B`;
  let value = bytes / 1024;
  let unit = 0;
  while (value >= 1024 && unit < UNITS.length - 1) {
    value /= 1024;
    unit++;
  }
  return `${value < 10 ? value.toFixed(1) : Math.round(value)} ${UNITS[unit]}`;
}

/** Minutes, a colon and two-digit seconds, from the rounded seconds. */
export function durationText(ms: unknown): string {
  const total = typeof ms === "number" && Number.isFinite(ms) && ms > 0 ? Math.round(ms / 1000) : 0;
  return `${Math.floor(total / 60)}:${String(total % 60).padStart(2, "0")}`;
}

const sameDay = (a: Date, b: Date) =>
  a.getFullYear() === b.getFullYear() && a.getMonth() === b.getMonth() && a.getDate() === b.getDate();

/** "Today, 3:05 PM", "Yesterday, 9:41 AM", else the short month and day; untimed reads as nothing. */
export function timeText(at: number | null, now: number): string {
  if (at === null) return "";
  const when = new Date(at);
  const today = new Date(now);
  const clock = new Intl.DateTimeFormat("en-US", { hour: "numeric", minute: "2-digit" }).format(when);
  if (sameDay(when, today)) return `Today, ${clock}`;
  if (sameDay(when, new Date(today.getFullYear(), today.getMonth(), today.getDate() - 1))) return `Yesterday, ${clock}`;
  return new Intl.DateTimeFormat("en-US", { month: "short", day: "numeric" }).format(when);
}

const positive = (value: unknown) => typeof value === "number" && Number.isFinite(value) && value > 0;

/** A card's detail line, its parts joined by a middle dot. */
export function detailText(item: LibraryItem, now: number): string {
  const parts: string[] = [];
  if (item.kind === "recording") {
    const r = item.record;
    if (r.source === "import") parts.push("Imported");
    else if (positive(r.width) && positive(r.height)) parts.push(`${r.width}×${r.height}`);
    if (positive(r.bytes)) parts.push(sizeText(r.bytes));
  } else {
    parts.push(item.pinned ? "Pinned" : "Screenshot");
  }
  const time = timeText(item.at, now);
  if (time) parts.push(time);
  return parts.join(" · ");
}
