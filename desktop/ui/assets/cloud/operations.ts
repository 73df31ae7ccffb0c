// The cloud operations that pages ask for over the request bus: each message names an operation and a
// drive, and its payload carries the operation's arguments.
import { listRecordings } from "../library/recordings";
import { readHistory } from "../library/screenshots";
import { reduceName, recordingFileName } from "../save/names";
import { media } from "../runtime/os";
import { accountState, connect, disconnect, isSessionExpired } from "./accounts";
import { isProviderId, providerInfo, type Category, type ProviderId } from "./providers";
import { mediaFileSource, type UploadSource } from "./source";
import { pushAll, pushProject } from "./sync";
import { CLIENTS, autoUpload, listFiles, upload, type UploadResult } from "./uploads";

type Payload = Record<string, unknown>;

const payloadOf = (message: Record<string, unknown>): Payload =>
  typeof message.payload === "object" && message.payload !== null ? (message.payload as Payload) : {};

const textOf = (value: unknown): string | null => (typeof value === "string" && value !== "" ? value : null);
const categoryArg = (value: unknown): Category | null => (value === "photos" || value === "videos" ? value : null);

/** A file of the captures folder, read piece by piece as it uploads. */
async function mediaFile(name: string, type: string): Promise<UploadSource> {
  const entry = (await media.list()).find((e) => e.name === name);
  if (!entry) throw new Error(`The file ${name} could not be read on this device.`);
  return mediaFileSource(name, entry.bytes, type);
}

/** Uploads one library item by id: a recording's video into videos, a screenshot's PNG into photos. */
export async function uploadItem(p: ProviderId, itemId: string): Promise<UploadResult> {
  const state = await accountState(p);
  const recording = (await listRecordings()).find((r) => r.id === itemId);
  if (recording) {
    const listed = new Set((await media.list()).map((e) => e.name));
    const mediaName = listed.has(`${itemId}.mp4`) ? `${itemId}.mp4` : `${itemId}.webm`;
    const fileName = recordingFileName(recording.label ?? "", mediaName);
    const type = mediaName.endsWith(".webm") ? "video/webm" : "video/mp4";
    return upload(p, await mediaFile(mediaName, type), fileName, state.linkType, "videos", itemId);
  }
  const shot = (await readHistory()).find((s) => s.id === itemId);
  if (shot) {
    const content = shot.file ? await mediaFile(shot.file, "image/png") : shot.url;
    const fileName = `${reduceName(shot.label) || "screenshot"}.png`;
    return upload(p, content, fileName, state.linkType, "photos", itemId);
  }
  throw new Error(`Item not found in library: ${itemId}`);
}

async function syncSelected(p: ProviderId, ids: string[]) {
  const results: Record<string, { success: true; shareableUrl: string | null } | { success: false; error: string }> =
    {};
  let syncedCount = 0;
  let failedCount = 0;
  for (const id of ids) {
    try {
      const done = await uploadItem(p, id);
      results[id] = { success: true, shareableUrl: done.shareableUrl };
      syncedCount += 1;
    } catch (error) {
      // A lost session ends the batch: every further item would fail the same way.
      if (isSessionExpired(error)) throw error;
      results[id] = { success: false, error: error instanceof Error ? error.message : String(error) };
      failedCount += 1;
    }
  }
  return { results, syncedCount, failedCount };
}

export async function runCloudOperation(op: string, providerId: string, message: Record<string, unknown>) {
  const known = [
    "connect",
    "disconnect",
    "sync_files",
    "upload_item",
    "sync_selected",
    "auto_upload",
    "project_push",
    "project_push_all",
  ];
  if (!known.includes(op)) throw new Error(`Unknown cloud operation: ${op}`);
  const payload = payloadOf(message);
  if (op === "auto_upload") {
    const content = payload.content;
    if (!(content instanceof Blob) && typeof content !== "string") throw new Error("There is nothing to upload.");
    return autoUpload(
      content,
      textOf(payload.fileName) ?? "upload",
      categoryArg(payload.category),
      textOf(payload.itemId),
      payload.force === true,
    );
  }
  if (!isProviderId(providerId)) throw new Error(`Unknown cloud provider: ${providerId}`);
  const p = providerId;
  switch (op) {
    case "connect": {
      const state = await connect(p);
      // The drive's folders are listed in the background; the panel shows them when they arrive.
      void listFiles(p).catch((error: unknown) => console.warn(`${providerInfo(p).label} listing failed:`, error));
      return state;
    }
    case "disconnect":
      return disconnect(p);
    case "sync_files":
      return listFiles(p);
    case "upload_item": {
      const id = textOf(payload.itemId) ?? textOf(payload.id);
      if (id === null) throw new Error("Item not found in library: ");
      return uploadItem(p, id);
    }
    case "sync_selected": {
      const ids = Array.isArray(payload.itemIds)
        ? payload.itemIds.filter((i): i is string => typeof i === "string")
        : [];
      return syncSelected(p, ids);
    }
    case "project_push": {
      const state = await accountState(p);
      if (!state.connected) throw new Error(`${providerInfo(p).label} is not connected.`);
      return pushProject(p, CLIENTS[p], textOf(payload.projectId) ?? "", payload.force === true);
    }
    default: {
      const state = await accountState(p);
      if (!state.connected) throw new Error(`${providerInfo(p).label} is not connected.`);
      return pushAll(p, CLIENTS[p]);
    }
  }
}
