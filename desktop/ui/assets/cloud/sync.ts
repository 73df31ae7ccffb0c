// Project Sync: a recording's edits, undo history and media kept in a cloud drive, so that the same
// project continues on another device. A push uploads only what changed; a pull streams every companion
// into its own unfinished file and makes them all visible only once the last one is verified.
import { editsStore } from "../library/edits";
import { projectChangeKey, projectSyncKey } from "../library/keys";
import { listRecordings, patchRecording, putRecording, type RecordingRecord } from "../library/recordings";
import { kv } from "../runtime/kv";
import { mediaUrl } from "../runtime/mediaDirectory";
import { media } from "../runtime/os";
import type { CloudFile, DriveClient } from "./client";
import { Sha256, sha256Hex } from "./digest";
import {
  DIGEST_MAX_BYTES,
  PROJECT_FORMAT,
  ProjectRefusal,
  cloudFileName,
  localFileName,
  readManifest,
  readState,
  type Companion,
  type Manifest,
  type RecordingSummary,
} from "./manifest";
import { isCloudName, providerInfo, type CompanionRole, type ProviderId } from "./providers";
import { bytesSource, mediaFileSource } from "./source";

export const MANIFEST_NAME = "project.json";
export const STATE_NAME = "state.json";
export const DEVICE_KEY = "vestrolux_sync_device";
/** Bytes handed to one `media_write` call while a companion streams in. */
export const WRITE_PIECE_BYTES = 8 * 1024 * 1024;

// ---- positions ----

export type Position = "cloud_only" | "not_uploaded" | "local_changes" | "in_step" | "conflict" | "cloud_newer";

export const POSITION_LABELS: Record<Position, string> = {
  in_step: "Synced",
  not_uploaded: "Not synced",
  local_changes: "Changed here",
  cloud_only: "In the cloud",
  cloud_newer: "Newer in cloud",
  conflict: "Changed on both",
};

export const positionDirection = (position: Position): "up" | "down" | null =>
  position === "not_uploaded" || position === "local_changes"
    ? "up"
    : position === "cloud_only" || position === "cloud_newer"
      ? "down"
      : null;

export interface SyncRecord {
  providerId: ProviderId;
  revision: number;
  at: number;
  via: "push" | "pull";
}

export interface LocalStatus {
  sync: SyncRecord | null;
  dirty: boolean;
  change: number;
}

/** Where a project stands between this device (`local`, null when it has no record) and drive `p`. */
export function projectPosition(p: ProviderId, cloudRevision: number | null, local: LocalStatus | null): Position {
  if (local === null) return "cloud_only";
  if (cloudRevision === null) return "not_uploaded";
  const localRevision = local.sync?.providerId === p ? local.sync.revision : 0;
  if (cloudRevision === localRevision) return local.dirty ? "local_changes" : "in_step";
  return local.dirty || localRevision === 0 ? "conflict" : "cloud_newer";
}

// ---- the local side ----

function readSyncRecord(value: unknown): { sync: SyncRecord | null; change: number } {
  const v = (typeof value === "object" && value !== null ? value : {}) as Record<string, unknown>;
  const s = (typeof v.sync === "object" && v.sync !== null ? v.sync : null) as Record<string, unknown> | null;
  const sync =
    s &&
    typeof s.providerId === "string" &&
    ["google-drive", "dropbox", "onedrive"].includes(s.providerId) &&
    typeof s.revision === "number" &&
    Number.isInteger(s.revision)
      ? {
          providerId: s.providerId as ProviderId,
          revision: s.revision,
          at: typeof s.at === "number" ? s.at : 0,
          via: s.via === "pull" ? ("pull" as const) : ("push" as const),
        }
      : null;
  return { sync, change: typeof v.change === "number" ? v.change : 0 };
}

export async function readLocalStatus(projectId: string): Promise<LocalStatus> {
  const stored = await kv.local.get([projectSyncKey(projectId), projectChangeKey(projectId)]);
  const { sync, change } = readSyncRecord(stored[projectSyncKey(projectId)]);
  const counter = stored[projectChangeKey(projectId)];
  const current = typeof counter === "number" && Number.isFinite(counter) ? counter : 0;
  return { sync, dirty: sync === null ? true : current !== change, change: current };
}

async function writeLocalStatus(projectId: string, sync: SyncRecord, change: number): Promise<void> {
  await kv.local.set({ [projectSyncKey(projectId)]: { sync, dirty: false, change } });
}

export async function deviceIdentity(): Promise<{ id: string; label: string }> {
  const stored = (await kv.local.get(DEVICE_KEY))[DEVICE_KEY] as { id?: unknown; label?: unknown } | undefined;
  if (typeof stored?.id === "string" && typeof stored.label === "string")
    return { id: stored.id.slice(0, 100), label: stored.label.slice(0, 80) };
  const id = crypto.randomUUID();
  const device = { id, label: `Linux computer ${id.slice(0, 4).toUpperCase()}` };
  await kv.local.set({ [DEVICE_KEY]: device });
  return device;
}

interface LocalCompanion {
  role: CompanionRole;
  ref?: string;
  name: string;
  bytes: number;
  mimeType: string;
}

const isObject = (value: unknown): value is Record<string, unknown> =>
  typeof value === "object" && value !== null && !Array.isArray(value);

/** The refs of the imports, sounds and overlay pictures that the edits or any undo or redo step name. */
export function referencedRefs(documents: readonly unknown[]): Record<"import" | "audio" | "overlay", Set<string>> {
  const refs = { import: new Set<string>(), audio: new Set<string>(), overlay: new Set<string>() };
  for (const doc of documents) {
    if (!isObject(doc)) continue;
    for (const source of Array.isArray(doc.sources) ? doc.sources : [])
      if (isObject(source) && source.kind === "import" && isCloudName(source.id)) refs.import.add(source.id);
    for (const sound of Array.isArray(doc.audioClips) ? doc.audioClips : []) {
      if (!isObject(sound)) continue;
      const file = typeof sound.fileId === "string" && sound.fileId !== "" ? sound.fileId : sound.id;
      if (isCloudName(file)) refs.audio.add(file);
    }
    for (const overlay of Array.isArray(doc.overlays) ? doc.overlays : []) {
      const image = isObject(overlay) && isObject(overlay.image) ? overlay.image : null;
      if (image && isCloudName(image.imageId)) refs.overlay.add(image.imageId);
    }
  }
  return refs;
}

const typeByEnding = (name: string) =>
  name.endsWith(".webm") ? "video/webm" : name.endsWith(".json") ? "application/json" : "video/mp4";

function localCompanions(projectId: string, listed: Map<string, number>, documents: unknown[]): LocalCompanion[] {
  const found: LocalCompanion[] = [];
  const add = (role: CompanionRole, names: string[], mimeType?: string, ref?: string) => {
    const name = names.find((n) => listed.has(n));
    if (name === undefined) return false;
    const entry: LocalCompanion = {
      role,
      name,
      bytes: listed.get(name) ?? 0,
      mimeType: mimeType ?? typeByEnding(name),
    };
    if (ref !== undefined) entry.ref = ref;
    found.push(entry);
    return true;
  };
  if (!add("recording", [`${projectId}.mp4`, `${projectId}.webm`]))
    throw new Error("The recording's file is missing on this device.");
  add("webcam", [`${projectId}.cam.mp4`, `${projectId}.cam.webm`]);
  add("telemetry", [`${projectId}.telemetry.json`], "application/json");
  const refs = referencedRefs(documents);
  for (const ref of refs.import) add("import", [`${projectId}.video-${ref}`], "application/octet-stream", ref);
  for (const ref of refs.audio) add("audio", [`${projectId}.audio-${ref}`], "audio/mp4", ref);
  for (const ref of refs.overlay) add("overlay", [`${projectId}.image-${ref}`], "application/octet-stream", ref);
  return found;
}

/** A file small enough to digest (at most 64 MiB), in memory as bytes (see `source.ts` on blobs). */
async function localBytes(name: string): Promise<Uint8Array<ArrayBuffer>> {
  const answer = await fetch(mediaUrl(name));
  if (!answer.ok) throw new Error(`The file ${name} could not be read on this device.`);
  return new Uint8Array(await answer.arrayBuffer());
}

function summaryOf(record: RecordingRecord | undefined): RecordingSummary {
  const summary: RecordingSummary = {
    label: (record?.label ?? "").slice(0, 300),
    createdAt: Math.max(0, Math.floor(record?.createdAt ?? 0)),
    durationMs: Math.max(0, record?.durationMs ?? 0),
    width: Math.min(100_000, Math.max(0, Math.floor(record?.width ?? 0))),
    height: Math.min(100_000, Math.max(0, Math.floor(record?.height ?? 0))),
    source: record?.source ?? "screen",
    hasAudio: record?.hasAudio === true,
    hasWebcam: record?.hasWebcam === true,
  };
  if (typeof record?.webcamOffsetMs === "number" && Math.abs(record.webcamOffsetMs) <= 86_400_000)
    summary.webcamOffsetMs = Math.max(0, record.webcamOffsetMs);
  if (record?.croppedToRegion === true) summary.croppedToRegion = true;
  return summary;
}

// ---- the cloud side ----

async function readCloudManifest(
  client: DriveClient,
  projectId: string,
  files: Map<string, CloudFile>,
): Promise<Manifest | null> {
  const file = files.get(MANIFEST_NAME);
  if (!file) return null;
  const answer = await client.projects.read(projectId, MANIFEST_NAME, file);
  return readManifest(new Uint8Array(await answer.arrayBuffer()), projectId);
}

export async function cloudRevision(client: DriveClient, projectId: string): Promise<number | null> {
  if (!isCloudName(projectId)) throw new ProjectRefusal("malformed");
  const manifest = await readCloudManifest(client, projectId, await client.projects.files(projectId));
  return manifest?.revision ?? null;
}

// ---- push ----

export type PushAnswer =
  | { status: "pushed"; revision: number }
  | { status: "up_to_date"; revision: number }
  | { status: "conflict"; cloud: { revision: number; deviceLabel: string; updatedAt: number } };

const running = new Map<string, Promise<unknown>>();

/** One sync at a time per project: a second call waits for the first. */
function oneAtATime<T>(projectId: string, work: () => Promise<T>): Promise<T> {
  const before = running.get(projectId) ?? Promise.resolve();
  const next = before.catch(() => undefined).then(work);
  running.set(projectId, next);
  void next
    .finally(() => {
      if (running.get(projectId) === next) running.delete(projectId);
    })
    .catch(() => undefined);
  return next;
}

export function pushProject(p: ProviderId, client: DriveClient, projectId: string, force = false): Promise<PushAnswer> {
  if (!isCloudName(projectId)) return Promise.reject(new Error("That is not a project Vestrolux made."));
  return oneAtATime(projectId, () => push(p, client, projectId, force));
}

async function push(p: ProviderId, client: DriveClient, projectId: string, force: boolean): Promise<PushAnswer> {
  const stored = (await editsStore.get("recording", [projectId])).get(projectId);
  if (!isObject(stored) || !isObject(stored.edits)) throw new Error("This recording has no edits to sync yet.");
  const history = isObject(stored.history) ? stored.history : {};
  const past: unknown[] = Array.isArray(history.past) ? (history.past as unknown[]) : [];
  const future: unknown[] = Array.isArray(history.future) ? (history.future as unknown[]) : [];
  const local = await readLocalStatus(projectId);

  const files = await client.projects.files(projectId);
  let manifest: Manifest | null = null;
  try {
    manifest = await readCloudManifest(client, projectId, files);
  } catch (error) {
    // A newer program's project is never overwritten; a damaged one only when the person insists.
    if (!(error instanceof ProjectRefusal) || error.refusal === "newer_version" || !force) throw error;
  }
  const localRevision = local.sync?.providerId === p ? local.sync.revision : 0;
  if (manifest && manifest.revision !== localRevision && !force)
    return {
      status: "conflict",
      cloud: { revision: manifest.revision, deviceLabel: manifest.deviceLabel, updatedAt: manifest.updatedAt },
    };
  if (manifest && manifest.revision === localRevision && !local.dirty && !force)
    return { status: "up_to_date", revision: manifest.revision };

  const listed = new Map((await media.list()).map((entry) => [entry.name, entry.bytes]));
  const companions: Companion[] = [];
  for (const companion of localCompanions(projectId, listed, [stored.edits, ...past, ...future])) {
    const name = cloudFileName(companion);
    const cloud = files.get(name);
    const before = manifest?.companions.find((c) => c.role === companion.role && c.ref === companion.ref);
    let sha256: string | null = null;
    let bytes: Uint8Array<ArrayBuffer> | null = null;
    if (before && before.bytes === companion.bytes && cloud?.size === companion.bytes) sha256 = before.sha256;
    else if (companion.bytes <= DIGEST_MAX_BYTES) sha256 = await sha256Hex((bytes = await localBytes(companion.name)));
    if (!cloud || cloud.size !== companion.bytes)
      await client.projects.write(
        projectId,
        name,
        // A file small enough to digest is in memory already; a larger one is read piece by piece.
        bytes
          ? bytesSource(bytes, companion.mimeType)
          : mediaFileSource(companion.name, companion.bytes, companion.mimeType),
        cloud,
      );
    const entry: Companion = { role: companion.role, bytes: companion.bytes, sha256, mimeType: companion.mimeType };
    if (companion.ref !== undefined) entry.ref = companion.ref;
    companions.push(entry);
  }

  const stateText = JSON.stringify({ edits: stored.edits, history: { past, future } });
  const stateBytes = new TextEncoder().encode(stateText);
  const stateDigest = await sha256Hex(stateBytes);
  if (manifest?.state.sha256 !== stateDigest || files.get(STATE_NAME)?.size !== stateBytes.byteLength)
    await client.projects.write(
      projectId,
      STATE_NAME,
      bytesSource(stateBytes, "application/json"),
      files.get(STATE_NAME),
    );

  const device = await deviceIdentity();
  const record = (await listRecordings()).find((r) => r.id === projectId);
  const revision = Math.max(manifest?.revision ?? 0, localRevision) + 1;
  const next: Manifest = {
    format: PROJECT_FORMAT,
    schemaVersion: 1,
    projectId,
    revision,
    updatedAt: Date.now(),
    deviceId: device.id,
    deviceLabel: device.label,
    recording: summaryOf(record),
    companions,
    state: { bytes: stateBytes.byteLength, sha256: stateDigest },
  };
  await client.projects.write(
    projectId,
    MANIFEST_NAME,
    bytesSource(new TextEncoder().encode(JSON.stringify(next)), "application/json"),
    files.get(MANIFEST_NAME),
  );
  await writeLocalStatus(projectId, { providerId: p, revision, at: Date.now(), via: "push" }, local.change);
  return { status: "pushed", revision };
}

export interface PushAllAnswer {
  pushed: number;
  upToDate: number;
  conflicts: number;
  failed: number;
}

export async function pushAll(p: ProviderId, client: DriveClient): Promise<PushAllAnswer> {
  const counts: PushAllAnswer = { pushed: 0, upToDate: 0, conflicts: 0, failed: 0 };
  const records = (await listRecordings())
    .filter((r) => r.pending !== true && isCloudName(r.id))
    .sort((a, b) => a.createdAt - b.createdAt);
  const edits = await editsStore.get(
    "recording",
    records.map((r) => r.id),
  );
  for (const record of records) {
    const stored = edits.get(record.id);
    if (!isObject(stored) || !isObject(stored.edits)) continue;
    try {
      const answer = await pushProject(p, client, record.id);
      if (answer.status === "pushed") counts.pushed += 1;
      else if (answer.status === "up_to_date") counts.upToDate += 1;
      else counts.conflicts += 1;
    } catch (error) {
      console.warn(`${providerInfo(p).label} could not sync ${record.id}:`, error);
      counts.failed += 1;
    }
  }
  return counts;
}

// ---- pull ----

export interface PullProgress {
  done: number;
  total: number;
}

/** The SHA-256 of a file of the captures folder, as a pull compares it. */
export async function localDigest(name: string, bytes: number): Promise<string> {
  if (bytes <= DIGEST_MAX_BYTES) return sha256Hex(await localBytes(name));
  const hash = new Sha256();
  const answer = await fetch(mediaUrl(name));
  const reader = answer.body?.getReader();
  if (!reader) return hash.update(new Uint8Array(await answer.arrayBuffer())).hex();
  for (;;) {
    const { done, value } = await reader.read();
    if (done) return hash.hex();
    hash.update(value);
  }
}

async function needsDownload(name: string, companion: Companion, listed: Map<string, number>): Promise<boolean> {
  if (listed.get(name) !== companion.bytes) return true;
  if (companion.sha256 === null) return false;
  return (await localDigest(name, companion.bytes)) !== companion.sha256;
}

const malformed = () => new ProjectRefusal("malformed");

/**
 * Streams one companion into `<name>.partial` without making it visible, hashing as it goes; refuses
 * a file that grows past, or ends short of, its size or whose digest differs.
 */
async function streamInto(answer: Response, name: string, companion: Companion, progress: (bytes: number) => void) {
  const hash = companion.sha256 !== null ? new Sha256() : null;
  const reader = answer.body?.getReader();
  if (!reader) throw malformed();
  let written = 0;
  // One piece of at most 8 MiB in memory at a time, whatever sizes the network hands over.
  const piece = new Uint8Array(Math.min(WRITE_PIECE_BYTES, Math.max(companion.bytes, 1)));
  let filled = 0;
  let created = false;
  const flush = async () => {
    await media.write(name, created ? "append" : "create", piece.slice(0, filled));
    created = true;
    filled = 0;
  };
  for (;;) {
    const { done, value } = await reader.read();
    if (done) break;
    written += value.byteLength;
    if (written > companion.bytes) {
      await reader.cancel().catch(() => undefined);
      throw malformed();
    }
    hash?.update(value);
    for (let at = 0; at < value.byteLength;) {
      const take = Math.min(piece.byteLength - filled, value.byteLength - at);
      piece.set(value.subarray(at, at + take), filled);
      filled += take;
      at += take;
      if (filled === piece.byteLength) await flush();
    }
    progress(value.byteLength);
  }
  if (filled > 0 || !created) await flush();
  if (written !== companion.bytes || (hash && hash.hex() !== companion.sha256)) throw malformed();
}

export function pullProject(
  p: ProviderId,
  client: DriveClient,
  projectId: string,
  onProgress: (progress: PullProgress) => void = () => undefined,
): Promise<{ revision: number; deviceLabel: string; updatedAt: number }> {
  if (!isCloudName(projectId)) return Promise.reject(new Error("That is not a project Vestrolux made."));
  return oneAtATime(projectId, () => pull(p, client, projectId, onProgress));
}

async function pull(p: ProviderId, client: DriveClient, projectId: string, onProgress: (p: PullProgress) => void) {
  const files = await client.projects.files(projectId);
  const manifest = await readCloudManifest(client, projectId, files);
  if (!manifest) throw new Error("This project is not in the cloud any more.");
  const unfinished = new Error("This project's upload is not finished. Try again once it is.");
  const stateFile = files.get(STATE_NAME);
  if (!stateFile || stateFile.size !== manifest.state.bytes) throw unfinished;
  const stateBytes = new Uint8Array(await (await client.projects.read(projectId, STATE_NAME, stateFile)).arrayBuffer());
  if (stateBytes.byteLength !== manifest.state.bytes || (await sha256Hex(stateBytes)) !== manifest.state.sha256)
    throw unfinished;
  const state = readState(stateBytes);

  const listed = new Map((await media.list()).map((entry) => [entry.name, entry.bytes]));
  const wanted: { name: string; companion: Companion; file: CloudFile }[] = [];
  for (const companion of manifest.companions) {
    const name = localFileName(projectId, companion);
    if (!(await needsDownload(name, companion, listed))) continue;
    const file = files.get(cloudFileName(companion));
    if (!file) throw malformed();
    wanted.push({ name, companion, file });
  }
  const total = wanted.reduce((sum, w) => sum + w.companion.bytes, 0);
  let done = 0;
  onProgress({ done, total });
  for (const { name, companion, file } of wanted) {
    const answer = await client.projects.read(projectId, cloudFileName(companion), file);
    await streamInto(answer, name, companion, (bytes) => {
      done += bytes;
      onProgress({ done, total });
    });
  }
  // Everything arrived and was verified: only now does any of it replace what this device had.
  for (const { name } of wanted) await media.write(name, "commit", new Uint8Array(0));
  await editsStore.put("recording", projectId, { edits: state.edits, history: state.history });
  await mergeRecord(projectId, manifest);
  const change = (await readLocalStatus(projectId)).change;
  await writeLocalStatus(
    projectId,
    { providerId: p, revision: manifest.revision, at: Date.now(), via: "pull" },
    change,
  );
  return { revision: manifest.revision, deviceLabel: manifest.deviceLabel, updatedAt: manifest.updatedAt };
}

async function mergeRecord(projectId: string, manifest: Manifest): Promise<void> {
  const existing = (await listRecordings()).find((r) => r.id === projectId);
  const summary = manifest.recording;
  const recordingBytes = manifest.companions.find((c) => c.role === "recording")?.bytes ?? 0;
  const record: RecordingRecord = {
    ...(existing ?? {}),
    id: projectId,
    createdAt: summary.createdAt,
    durationMs: summary.durationMs,
    bytes: recordingBytes,
    width: summary.width,
    height: summary.height,
    source: summary.source === "tab" ? "screen" : summary.source,
    hasAudio: summary.hasAudio,
    hasWebcam: summary.hasWebcam,
  };
  if (summary.label !== "") record.label = summary.label;
  if (summary.webcamOffsetMs !== undefined) record.webcamOffsetMs = summary.webcamOffsetMs;
  if (summary.croppedToRegion) record.croppedToRegion = true;
  if (summary.capture) record.capture = summary.capture;
  if (summary.thumbnail && !existing?.thumbnail) record.thumbnail = summary.thumbnail;
  // A record this device has keeps its place in the list; a new one goes to the front.
  if (existing) await patchRecording(projectId, record);
  else await putRecording(record);
}

export async function listCloudProjects(client: DriveClient): Promise<string[]> {
  return client.projects.list();
}
