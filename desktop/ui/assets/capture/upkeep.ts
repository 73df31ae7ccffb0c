// Keeping the library in step with the captures folder, run by home on open and on focus: thumbnails
// kept as data URLs become files, thumbnail files that went missing are made again, and capture files
// the library does not list are adopted.
import { HISTORY_KEY, PINNED_KEY, RECORDINGS_KEY, projectChangeKey, projectSyncKey } from "../library/keys";
import { defaultCaptureName } from "../library/names";
import { listRecordings, patchRecording, putRecording, type RecordingRecord } from "../library/recordings";
import { appendScreenshots, readHistory, type ScreenshotRecord } from "../library/screenshots";
import { pictureThumbnail, VIDEO_LIMIT_MS, videoThumbnail, writeThumbnail } from "../library/thumbnails";
import { kv } from "../runtime/kv";
import { mediaUrl } from "../runtime/mediaDirectory";
import { capture, media, thumbs } from "../runtime/os";

export const SETTLE_MS = 60_000;

export interface Listed {
  name: string;
  bytes?: number;
  modifiedMs?: number;
}

export interface AdoptionPlan {
  shots: { id: string; file: string; at: number }[];
  recordings: { id: string; name: string; bytes: number; at: number; hasWebcam: boolean }[];
}

const SHOT_FILE = /^(shot-(\d{10,16}))\.(png|jpg|webp)$/;
const TAKE_FILE = /^(rec-(\d{10,16}))\.(mp4|webm)$/;

/** Which files to adopt: settled for a minute, named as captures, and not listed nor being recorded. */
export function adoptionPlan(
  listing: readonly Listed[],
  historyFiles: ReadonlySet<string>,
  recordingIds: ReadonlySet<string>,
  runningId: string | null,
  now: number,
): AdoptionPlan {
  const names = new Set(listing.map((f) => f.name));
  const plan: AdoptionPlan = { shots: [], recordings: [] };
  const found = new Set<string>();
  for (const file of listing) {
    if (typeof file.modifiedMs !== "number" || now - file.modifiedMs < SETTLE_MS) continue;
    const shot = SHOT_FILE.exec(file.name);
    if (shot && !historyFiles.has(file.name)) {
      plan.shots.push({ id: shot[1], file: file.name, at: Number(shot[2]) });
      continue;
    }
    const take = TAKE_FILE.exec(file.name);
    if (!take) continue;
    const id = take[1];
    if (recordingIds.has(id) || id === runningId || found.has(id)) continue;
    found.add(id);
    plan.recordings.push({
      id,
      name: file.name,
      bytes: typeof file.bytes === "number" ? file.bytes : 0,
      at: Number(take[2]),
      hasWebcam: names.has(`${id}.cam.mp4`) || names.has(`${id}.cam.webm`),
    });
  }
  return plan;
}

export interface VideoFacts {
  durationMs: number;
  width: number;
  height: number;
  hasAudio: boolean | null;
}

/** Reads a video's length and picture size in a muted element; null without a picture size. */
export async function probeVideo(url: string): Promise<VideoFacts | null> {
  const video = document.createElement("video");
  video.muted = true;
  video.preload = "metadata";
  try {
    await new Promise<void>((resolve, reject) => {
      const timer = setTimeout(() => reject(new Error("timed out")), VIDEO_LIMIT_MS);
      video.onloadedmetadata = () => (clearTimeout(timer), resolve());
      video.onerror = () => (clearTimeout(timer), reject(new Error("unreadable")));
      video.src = url;
    });
    if (!video.videoWidth || !video.videoHeight) return null;
    const tracks = (video as HTMLVideoElement & { audioTracks?: { length: number } }).audioTracks;
    return {
      durationMs: Number.isFinite(video.duration) ? Math.round(video.duration * 1000) : 0,
      width: video.videoWidth,
      height: video.videoHeight,
      hasAudio: tracks ? tracks.length > 0 : null,
    };
  } catch {
    return null;
  } finally {
    video.removeAttribute("src");
    video.load();
  }
}

export interface UpkeepParts {
  now: () => number;
  probe: (url: string) => Promise<VideoFacts | null>;
  picture: (url: string) => Promise<string | null>;
  frame: (url: string) => Promise<string | null>;
}

const defaultParts = (): UpkeepParts => ({
  now: () => Date.now(),
  probe: probeVideo,
  picture: pictureThumbnail,
  frame: videoThumbnail,
});

async function runningTake(): Promise<string | null> {
  try {
    const status = (await capture.status()) as { state?: unknown; id?: unknown } | null;
    return status?.state !== "idle" && typeof status?.id === "string" ? status.id : null;
  } catch {
    return null;
  }
}

/** Adopts the capture files the library does not list; answers how many were added. */
export async function adoptFiles(parts: UpkeepParts = defaultParts()): Promise<number> {
  const [listing, history, recordings, running] = await Promise.all([
    media.list() as Promise<Listed[]>,
    readHistory(),
    listRecordings(),
    runningTake(),
  ]);
  const plan = adoptionPlan(
    listing,
    new Set(history.flatMap((r) => (r.file ? [r.file] : []))),
    new Set(recordings.map((r) => r.id)),
    running,
    parts.now(),
  );
  const shots: ScreenshotRecord[] = [];
  for (const shot of plan.shots) {
    const picture = await parts.picture(mediaUrl(shot.file)).catch(() => null);
    const thumbnail = picture ? await writeThumbnail(shot.id, picture) : null;
    const label = defaultCaptureName(shot.at);
    shots.push({
      id: shot.id,
      url: "",
      label,
      filename: label,
      file: shot.file,
      capturedAt: shot.at,
      ...(thumbnail ? { thumbnail } : {}),
    });
  }
  if (shots.length > 0) await appendScreenshots(shots);
  let added = shots.length;
  for (const take of plan.recordings) {
    const facts = await parts.probe(mediaUrl(take.name));
    if (!facts) continue;
    const hasAudio = await media.hasAudio(take.name).catch(() => facts.hasAudio ?? false);
    await kv.local.remove([projectChangeKey(take.id), projectSyncKey(take.id)]).catch(() => undefined);
    await putRecording({
      id: take.id,
      createdAt: take.at,
      durationMs: facts.durationMs,
      bytes: take.bytes,
      width: facts.width,
      height: facts.height,
      source: "screen",
      hasAudio: hasAudio === true,
      hasWebcam: take.hasWebcam,
      label: defaultCaptureName(take.at),
    });
    added++;
  }
  return added;
}

const thumbFileOf = (record: { id: string; thumbnail?: unknown }) => {
  if (typeof record.thumbnail !== "string" || record.thumbnail.startsWith("data:")) return null;
  let path: string;
  try {
    path = decodeURIComponent(record.thumbnail);
  } catch {
    return null;
  }
  const name = `${record.id}.jpg`;
  return path.endsWith(`/thumbs/${name}`) ? name : null;
};

type Shot = { id: string; file?: string; thumbnail?: string };

async function readList<T>(key: string): Promise<T[]> {
  const stored = (await kv.local.get(key))[key];
  return Array.isArray(stored) ? (stored as T[]) : [];
}

/** Patches records of a list by id, re-reading the list first so that records added meanwhile stay. */
async function patchList<T extends { id: string }>(key: string, patches: Map<string, (r: T) => T>): Promise<void> {
  if (patches.size === 0) return;
  const fresh = await readList<T>(key);
  await kv.local.set({ [key]: fresh.map((r) => patches.get(r.id)?.(r) ?? r) });
}

/** Thumbnails kept inside records as data URLs are written as files. */
export async function moveDataThumbnails(): Promise<number> {
  let moved = 0;
  for (const key of [HISTORY_KEY, RECORDINGS_KEY]) {
    const patches = new Map<string, (r: Shot) => Shot>();
    for (const record of await readList<Shot>(key)) {
      if (typeof record.thumbnail !== "string" || !record.thumbnail.startsWith("data:")) continue;
      const url = await writeThumbnail(record.id, record.thumbnail);
      if (url) patches.set(record.id, (r) => ({ ...r, thumbnail: url }));
    }
    await patchList(key, patches);
    moved += patches.size;
  }
  return moved;
}

/** Thumbnail files that went missing are made again; answers the records touched (0 on any failure). */
export async function repairThumbnails(parts: UpkeepParts = defaultParts()): Promise<number> {
  try {
    const recordings = await listRecordings();
    const history = await readList<Shot>(HISTORY_KEY);
    const pinned = await readList<Shot>(PINNED_KEY);
    const named = [...recordings, ...history, ...pinned].flatMap((r) => thumbFileOf(r) ?? []);
    if (named.length === 0) return 0;
    const missing = new Set(await thumbs.missing([...new Set(named)]));
    const gone = (r: { id: string; thumbnail?: unknown }) => missing.has(thumbFileOf(r) ?? "");
    let touched = 0;

    const strip = new Map<string, (r: RecordingRecord) => RecordingRecord>();
    for (const r of recordings.filter(gone)) {
      strip.set(r.id, (record) => {
        const rest = { ...record };
        delete rest.thumbnail;
        delete rest.thumbnailFailed;
        delete rest.thumbnailAttempt;
        return rest;
      });
    }
    await patchList(RECORDINGS_KEY, strip);
    touched += strip.size;
    for (const r of recordings.filter(gone)) {
      const picture = await parts.frame(mediaUrl(`${r.id}.mp4`)).catch(() => null);
      const thumbnail = picture ? await writeThumbnail(r.id, picture) : null;
      await patchRecording(r.id, thumbnail ? { thumbnail } : { thumbnailFailed: true, thumbnailAttempt: 2 });
    }

    for (const [key, list] of [
      [HISTORY_KEY, history],
      [PINNED_KEY, pinned],
    ] as const) {
      const patches = new Map<string, (r: Shot) => Shot>();
      for (const r of list.filter(gone)) {
        const picture = r.file ? await parts.picture(mediaUrl(r.file)).catch(() => null) : null;
        const thumbnail = picture ? await writeThumbnail(r.id, picture) : null;
        patches.set(r.id, (record) => {
          const rest = { ...record };
          delete rest.thumbnail;
          return thumbnail ? { ...rest, thumbnail } : rest;
        });
      }
      await patchList(key, patches);
      touched += patches.size;
    }
    return touched;
  } catch {
    return 0;
  }
}

let running: Promise<void> | null = null;

/** The whole upkeep; a call while one runs shares it. */
export function runUpkeep(parts: UpkeepParts = defaultParts()): Promise<void> {
  running ??= (async () => {
    try {
      await moveDataThumbnails().catch(() => 0);
      await repairThumbnails(parts);
      await adoptFiles(parts).catch(() => 0);
    } finally {
      running = null;
    }
  })();
  return running;
}
