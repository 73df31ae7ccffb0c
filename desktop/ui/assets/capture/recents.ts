// The newest captures as home lists them, and how their times read.
import type { RecordingRecord } from "../library/recordings";
import type { ScreenshotRecord } from "../library/screenshots";

export const RECENTS_LIMIT = 8;

export type RecentItem =
  | { kind: "recording"; id: string; label: string; at: number | null; durationMs: number; thumbnail?: string }
  | { kind: "screenshot"; id: string; label: string; at: number | null; file?: string; thumbnail?: string };

const timeOf = (value: unknown) => (typeof value === "number" && value > 0 ? value : null);

/** Recordings (not pending) and screenshots, newest first; untimed screenshots after; at most 8. */
export function recentItems(
  recordings: readonly RecordingRecord[],
  history: readonly ScreenshotRecord[],
): RecentItem[] {
  const items: RecentItem[] = [
    ...recordings
      .filter((r) => !r.pending && typeof r.id === "string" && r.id !== "")
      .map((r): RecentItem => ({
        kind: "recording",
        id: r.id,
        label: r.label || "Recording",
        at: timeOf(r.createdAt),
        durationMs: typeof r.durationMs === "number" ? r.durationMs : 0,
        thumbnail: r.thumbnail,
      })),
    ...[...history].reverse().map((s): RecentItem => ({
      kind: "screenshot",
      id: s.id,
      label: s.label || "Screenshot",
      at: timeOf(s.capturedAt),
      file: s.file,
      thumbnail: s.thumbnail,
    })),
  ];
  const timed = items.filter((i) => i.at !== null).sort((a, b) => b.at! - a.at!);
  const untimed = items.filter((i) => i.at === null && i.kind === "screenshot");
  return [...timed, ...untimed].slice(0, RECENTS_LIMIT);
}

const sameDay = (a: Date, b: Date) =>
  a.getFullYear() === b.getFullYear() && a.getMonth() === b.getMonth() && a.getDate() === b.getDate();

export function relativeTime(at: number | null, now: number): string {
  if (at === null) return "Earlier";
  const passed = now - at;
  if (passed < 60_000) return "Just now";
  if (passed < 3_600_000) return `${Math.floor(passed / 60_000)} min ago`;
  const when = new Date(at);
  const today = new Date(now);
  if (passed < 86_400_000 && sameDay(when, today)) return `${Math.floor(passed / 3_600_000)} hr ago`;
  const yesterday = new Date(today.getFullYear(), today.getMonth(), today.getDate() - 1);
  if (sameDay(when, yesterday)) return "Yesterday";
  const weekAgo = new Date(today.getFullYear(), today.getMonth(), today.getDate() - 6).getTime();
  if (at >= weekAgo) return new Intl.DateTimeFormat("en-US", { weekday: "short" }).format(when);
  return new Intl.DateTimeFormat("en-US", { month: "short", day: "numeric" }).format(when);
}

/** A recording's length on its tile: "m:ss", or "h:mm:ss" from an hour (rounded seconds). */
export function durationBadge(ms: number): string {
  const total = Math.max(0, Math.round(ms / 1000));
  const h = Math.floor(total / 3600);
  const m = Math.floor((total % 3600) / 60);
  const s = String(total % 60).padStart(2, "0");
  return h > 0 ? `${h}:${String(m).padStart(2, "0")}:${s}` : `${m}:${s}`;
}
