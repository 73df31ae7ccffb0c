// The Uploads list: which jobs show and in what order, what the ring in the studio rail says, and
// how long an upload still needs, estimated from what it did in the last minute.
import type { PublishJob, PublishState } from "./targets";

const RANK: Record<PublishState, number> = {
  failed: 0,
  uploading: 1,
  waiting_network: 1,
  queued: 2,
  processing: 3,
  done: 4,
  cancelled: 5,
};

/** Rows of the list: no cancelled jobs; failed first, then moving, queued, processing, done; newest first. */
export function listedJobs(jobs: PublishJob[]): PublishJob[] {
  return jobs
    .filter((job) => job.state !== "cancelled")
    .sort((a, b) => RANK[a.state] - RANK[b.state] || b.createdAt - a.createdAt);
}

const isFinished = (job: PublishJob) => job.state === "done" || job.state === "failed";
const isActive = (job: PublishJob) =>
  job.state === "uploading" || job.state === "waiting_network" || job.state === "queued";

export function percentOf(job: PublishJob): number {
  return job.bytesTotal > 0 ? Math.min(100, Math.floor((job.bytesDone / job.bytesTotal) * 100)) : 0;
}

export interface Ring {
  label: string;
  failed: boolean;
}

/** The ring's face: null when nothing is left to show (finished jobs seen in the open list are hidden). */
export function ringOf(jobs: PublishJob[], seen: ReadonlySet<string>): Ring | null {
  const shown = listedJobs(jobs).filter((job) => !(isFinished(job) && seen.has(job.id)));
  if (shown.length === 0) return null;
  const failed = shown.some((job) => job.state === "failed");
  const active = shown.find(isActive);
  if (active) return { label: `${percentOf(active)}%`, failed };
  if (shown.some((job) => job.state === "processing")) return { label: "Proc.", failed };
  return { label: failed ? "Failed" : "Done", failed };
}

/** The finished jobs a person has now seen in the open list. */
export function seenWhenOpen(jobs: PublishJob[], seen: ReadonlySet<string>): Set<string> {
  const next = new Set(seen);
  for (const job of jobs) if (isFinished(job)) next.add(job.id);
  return next;
}

export const SAMPLE_KEEP_MS = 70_000;
export const ESTIMATE_WINDOW_MS = 60_000;
export const ESTIMATE_SPAN_MS = 10_000;

/** Byte samples per job; an estimate needs at least 10 s of progress within the last minute. */
export class TimeLeft {
  private readonly samples = new Map<string, { at: number; bytes: number }[]>();

  record(jobs: PublishJob[], now: number): void {
    const moving = new Set<string>();
    for (const job of jobs) {
      if (job.state !== "uploading") continue;
      moving.add(job.id);
      const list = (this.samples.get(job.id) ?? []).filter(
        (s) => now - s.at <= SAMPLE_KEEP_MS && s.bytes <= job.bytesDone,
      );
      list.push({ at: now, bytes: job.bytesDone });
      this.samples.set(job.id, list);
    }
    for (const id of [...this.samples.keys()]) if (!moving.has(id)) this.samples.delete(id);
  }

  /** Milliseconds left, or null while there is too little to go on. */
  estimate(job: PublishJob, now: number): number | null {
    const list = (this.samples.get(job.id) ?? []).filter((s) => now - s.at <= ESTIMATE_WINDOW_MS);
    const first = list[0];
    const last = list[list.length - 1];
    if (!first || !last || last.at - first.at < ESTIMATE_SPAN_MS) return null;
    const rate = (last.bytes - first.bytes) / (last.at - first.at);
    if (rate <= 0) return null;
    return Math.max(0, job.bytesTotal - job.bytesDone) / rate;
  }

  text(job: PublishJob, now: number): string | null {
    const left = this.estimate(job, now);
    return left === null ? null : timeLeftText(left);
  }
}

export function timeLeftText(ms: number): string {
  return ms < 60_000 ? "under a minute left" : `${Math.ceil(ms / 60_000)} min left`;
}

/** The close guard's wording of the time a render still needs. */
export function guardTimeLeft(ms: number): string {
  if (ms < 60_000) return "less than a minute left";
  if (ms < 120_000) return "about a minute left";
  return `about ${Math.round(ms / 60_000)} minutes left`;
}

export const CLOSE_GUARD = {
  title: "Stop publishing?",
  stop: "Stop and Close",
  keep: "Keep Preparing",
  abortReason: "the person (Stop in the publish close guard)",
} as const;

export function closeGuardText(title: string, percent: number, leftMs: number | null): string {
  const left = leftMs === null ? "" : `, ${guardTimeLeft(leftMs)}`;
  return `“${title}” is being prepared for upload in this window: ${Math.floor(percent)}%${left}. Closing now stops it. Once it is prepared, the upload carries on without the window.`;
}

/** Reads the engine's list defensively: rows without an id or a known state are left out. */
export function readJobs(value: unknown): PublishJob[] {
  if (!Array.isArray(value)) return [];
  const states = new Set(Object.keys(RANK));
  const text = (v: unknown) => (typeof v === "string" ? v : null);
  const num = (v: unknown) => (typeof v === "number" && Number.isFinite(v) ? v : null);
  const out: PublishJob[] = [];
  for (const row of value) {
    if (typeof row !== "object" || row === null) continue;
    const r = row as Record<string, unknown>;
    if (typeof r.id !== "string" || typeof r.state !== "string" || !states.has(r.state)) continue;
    out.push({
      id: r.id,
      target: text(r.target) ?? "",
      accountId: text(r.accountId) ?? "",
      title: text(r.title) ?? "",
      state: r.state as PublishState,
      bytesDone: num(r.bytesDone) ?? 0,
      bytesTotal: num(r.bytesTotal) ?? 0,
      createdAt: num(r.createdAt) ?? 0,
      note: text(r.note),
      errorKind: text(r.errorKind),
      errorDetail: text(r.errorDetail),
      videoId: text(r.videoId),
      privacyStatus: text(r.privacyStatus),
      requestedPrivacy: text(r.requestedPrivacy),
      publishAt: text(r.publishAt),
      processingPercent: num(r.processingPercent),
      thumbState: text(r.thumbState),
      playlistState: text(r.playlistState),
      media: text(r.media),
    });
  }
  return out;
}
