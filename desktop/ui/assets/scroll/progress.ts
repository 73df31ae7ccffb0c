// What the scrolling-capture bar and preview make of the core's `scroll://progress` reports.

export interface ScrollProgress {
  height: number;
  limit: number;
  status: "started" | "added" | "unchanged" | "lost" | "full" | "end";
  error: string | null;
  auto: boolean;
  away: boolean;
}

const STATUSES = new Set(["started", "added", "unchanged", "lost", "full", "end"]);

/** A payload the page can trust, or null. */
export function readProgress(payload: unknown): ScrollProgress | null {
  if (typeof payload !== "object" || payload === null) return null;
  const p = payload as Record<string, unknown>;
  if (typeof p.height !== "number" || typeof p.limit !== "number") return null;
  if (typeof p.status !== "string" || !STATUSES.has(p.status)) return null;
  return {
    height: p.height,
    limit: p.limit,
    status: p.status as ScrollProgress["status"],
    error: typeof p.error === "string" ? p.error : null,
    auto: p.auto === true,
    away: p.away === true,
  };
}

export const grouped = (n: number) => Math.max(0, Math.round(n)).toLocaleString("en-US");

export const isFull = (p: ScrollProgress | null) => p !== null && (p.status === "full" || p.height >= p.limit);
