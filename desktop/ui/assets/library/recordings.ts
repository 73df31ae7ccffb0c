// The recordings list: newest first. Every operation reads the list right before it writes it back, so
// records other windows added meanwhile are kept.
import { kv } from "../runtime/kv";
import { media, publish, thumbs } from "../runtime/os";
import { editsStore } from "./edits";
import { RECORDINGS_KEY, projectChangeKey, projectSyncKey } from "./keys";
import { isValidFileStem, recordingFiles } from "./names";

export interface RecordingRecord {
  id: string;
  createdAt: number;
  durationMs: number;
  bytes: number;
  width: number;
  height: number;
  source: "screen" | "camera" | "import";
  hasAudio: boolean;
  hasWebcam: boolean;
  webcamOffsetMs?: number;
  webcamWidth?: number;
  webcamHeight?: number;
  webcamError?: string;
  label?: string;
  capture?: Record<string, unknown>;
  croppedToRegion?: boolean;
  interrupted?: boolean;
  pending?: boolean;
  thumbnail?: string;
  thumbnailFailed?: boolean;
  thumbnailAttempt?: number;
}

const isRecord = (value: unknown): value is RecordingRecord =>
  typeof value === "object" && value !== null && typeof (value as { id?: unknown }).id === "string";

export async function listRecordings(): Promise<RecordingRecord[]> {
  const stored = (await kv.local.get(RECORDINGS_KEY))[RECORDINGS_KEY];
  return Array.isArray(stored) ? stored.filter(isRecord) : [];
}

async function writeRecordings(list: RecordingRecord[]): Promise<void> {
  await kv.local.set({ [RECORDINGS_KEY]: list });
}

/** Puts the record at the front, replacing one with the same id. */
export async function putRecording(record: RecordingRecord): Promise<void> {
  const list = await listRecordings();
  await writeRecordings([record, ...list.filter((r) => r.id !== record.id)]);
}

/** Changes fields of one record; nothing happens when it is gone. */
export async function patchRecording(id: string, patch: Partial<RecordingRecord>): Promise<boolean> {
  const list = await listRecordings();
  const at = list.findIndex((r) => r.id === id);
  if (at < 0) return false;
  list[at] = { ...list[at], ...patch };
  await writeRecordings(list);
  return true;
}

export async function renameRecording(id: string, label: string): Promise<boolean> {
  const trimmed = label.trim();
  if (trimmed === "") return false;
  return patchRecording(id, { label: trimmed });
}

/** Forgets what other parts keep about a recording: its edits, cloud-sync keys and publish history. */
export async function forgetRecordingSideData(ids: string[]): Promise<void> {
  if (ids.length > 0) await editsStore.remove("recording", ids).catch(() => undefined);
  await kv.local.remove(ids.flatMap((id) => [projectChangeKey(id), projectSyncKey(id)]));
  const sources = ids.filter(isValidFileStem);
  for (let at = 0; at < sources.length; at += 1000) {
    try {
      await publish.historyForget(sources.slice(at, at + 1000));
    } catch {
      console.warn("[publish] records not forgotten");
    }
  }
}

/** Drops the records of recordings whose files went to the trash, with their thumbnails and side data. */
async function forgetTrashed(ids: string[]): Promise<void> {
  if (ids.length === 0) return;
  const list = await listRecordings();
  await writeRecordings(list.filter((r) => !ids.includes(r.id)));
  const thumbnails = ids.filter(isValidFileStem).map((id) => `${id}.jpg`);
  if (thumbnails.length > 0) await thumbs.remove(thumbnails).catch(() => undefined);
  await forgetRecordingSideData(ids).catch(() => undefined);
}

/**
 * Moves recordings' files to the trash one recording at a time. At the first failure the loop stops:
 * the recordings already moved leave the library (their files are gone from the captures folder), the
 * rest stay listed, and the failure is raised.
 */
export async function trashRecordings(ids: readonly string[]): Promise<void> {
  let listed: string[] | null;
  try {
    listed = (await media.list()).map((entry) => entry.name);
  } catch {
    listed = null;
  }
  const moved: string[] = [];
  let failed: { reason: unknown } | null = null;
  for (const id of ids) {
    const names = listed === null ? [`${id}.mp4`] : recordingFiles(id, listed);
    try {
      if (names.length > 0) await media.trash(names);
    } catch (reason) {
      failed = { reason };
      break;
    }
    moved.push(id);
  }
  await forgetTrashed(moved);
  if (failed) throw failed.reason;
}

/** Moves a recording's files to the trash, then drops its record, thumbnail and side data. */
export const trashRecording = (id: string): Promise<void> => trashRecordings([id]);
