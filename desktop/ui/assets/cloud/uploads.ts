// Uploads into the drives' fixed folders, share links of the kind the person chose, listings, and the
// opening of links that came back from a provider.
import { kv } from "../runtime/kv";
import { notify } from "../runtime/os";
import { shellOp } from "../runtime/transport";
import { accountState, isSessionExpired } from "./accounts";
import type { DriveClient, Listing } from "./client";
import { googleDrive } from "./drive";
import { dropbox } from "./dropbox";
import { onedrive } from "./onedrive";
import { PROVIDERS, isOwnLink, keys, providerInfo, type Category, type LinkType, type ProviderId } from "./providers";
import { blobSource, isUploadSource, savedFileSource, type UploadSource } from "./source";

export const CLIENTS: Record<ProviderId, DriveClient> = { "google-drive": googleDrive, dropbox, onedrive };

export interface UploadResult {
  fileId: string;
  fileName: string;
  shareableUrl: string | null;
  uploadedAt: number;
}

/** A data URL becomes a blob of its type (PNG when it names none); other text is plain text. */
export function contentBlob(content: Blob | string): Blob {
  if (content instanceof Blob) return content;
  const match = /^data:([^;,]*)((?:;[^;,]*)*),(.*)$/s.exec(content);
  if (!match) return new Blob([content], { type: "text/plain" });
  const type = match[1] || "image/png";
  const isBase64 = match[2].split(";").includes("base64");
  if (!isBase64) return new Blob([decodeURIComponent(match[3])], { type });
  const binary = atob(match[3]);
  const bytes = new Uint8Array(binary.length);
  for (let i = 0; i < binary.length; i++) bytes[i] = binary.charCodeAt(i);
  return new Blob([bytes], { type });
}

/** Videos when asked, or by the name's ending or the content's type; everything else is a photo. */
export function categoryOf(name: string, type: string, asked?: Category | null): Category {
  if (asked === "videos" || asked === "photos") return asked;
  if (/\.(mp4|webm|gif)$/i.test(name) || type.startsWith("video/")) return "videos";
  return "photos";
}

/** What an upload takes: a blob, a data URL or other text, or a source read piece by piece. */
export type UploadContent = Blob | string | UploadSource;

export async function upload(
  p: ProviderId,
  content: UploadContent,
  fileName: string,
  linkType: LinkType,
  category?: Category | null,
  itemId?: string | null,
): Promise<UploadResult> {
  const label = providerInfo(p).label;
  const state = await accountState(p);
  if (!state.connected) throw new Error(`${label} is not connected.`);
  const source = isUploadSource(content) ? content : blobSource(contentBlob(content));
  const client = CLIENTS[p];
  const file = await client.upload(source, fileName, categoryOf(fileName, source.type, category));
  let shareableUrl: string | null = null;
  let expired: unknown = null;
  if (linkType !== "none") {
    try {
      shareableUrl = await client.shareLink(file, linkType);
    } catch (error) {
      // The file is up: a link that cannot be made never fails the upload, but a lost session is told.
      if (isSessionExpired(error)) expired = error;
      else console.warn(`${label} link could not be made; the file is uploaded:`, error);
    }
  }
  const result: UploadResult = { fileId: file.fileId, fileName: file.fileName, shareableUrl, uploadedAt: Date.now() };
  await record(p, result, itemId ?? null, categoryOf(fileName, source.type, category));
  if (expired) throw expired;
  return result;
}

async function record(p: ProviderId, result: UploadResult, itemId: string | null, category: Category) {
  const k = keys(p);
  const items: Record<string, unknown> = { [k.lastUpload]: result };
  if (itemId) {
    const map = (await kv.local.get(k.syncedMap))[k.syncedMap];
    const current = typeof map === "object" && map !== null ? (map as Record<string, unknown>) : {};
    current[itemId] = {
      id: itemId,
      [providerInfo(p).fileIdField]: result.fileId,
      shareableUrl: result.shareableUrl,
      name: result.fileName,
      category,
      syncedAt: result.uploadedAt,
    };
    items[k.syncedMap] = current;
  }
  await kv.local.set(items);
}

export interface AutoUploadResult {
  primaryShareableUrl: string | null;
  google: UploadResult | null;
  dropbox: UploadResult | null;
  onedrive: UploadResult | null;
}

const RESULT_FIELD: Record<ProviderId, "google" | "dropbox" | "onedrive"> = {
  "google-drive": "google",
  dropbox: "dropbox",
  onedrive: "onedrive",
};

/** Uploads to every connected drive with auto-upload on (every connected one when forced), together. */
export async function autoUpload(
  content: UploadContent,
  fileName: string,
  category?: Category | null,
  itemId?: string | null,
  force = false,
): Promise<AutoUploadResult> {
  const result: AutoUploadResult = { primaryShareableUrl: null, google: null, dropbox: null, onedrive: null };
  const states = await Promise.all(PROVIDERS.map((p) => accountState(p.id)));
  const chosen = states.filter((s) => s.connected && (force || s.autoUpload));
  await Promise.all(
    chosen.map(async (state) => {
      try {
        const done = await upload(state.providerId, content, fileName, state.linkType, category, itemId);
        result[RESULT_FIELD[state.providerId]] = done;
        if (result.primaryShareableUrl === null && done.shareableUrl) result.primaryShareableUrl = done.shareableUrl;
      } catch (error) {
        if (force) throw error;
        const message = error instanceof Error && error.message ? error.message : "The upload did not finish.";
        await notify
          .post({
            tone: "failed",
            title: `Couldn't upload to ${providerInfo(state.providerId).label}`,
            body: message.slice(0, 240),
            target: "settings:cloud",
          })
          .catch(() => undefined);
      }
    }),
  );
  return result;
}

export async function listFiles(p: ProviderId): Promise<Listing & { totalCount: number }> {
  const state = await accountState(p);
  if (!state.connected) throw new Error(`${providerInfo(p).label} is not connected.`);
  const listing = await CLIENTS[p].list();
  const items = { ...listing, totalCount: listing.photos.length + listing.videos.length };
  await kv.local.set({ [keys(p).syncedItems]: items });
  return items;
}

/**
 * Opens a link from a provider's answer only when it is one of that provider's own https pages; any
 * other address is copied for the person to look at, never handed to the opener.
 */
export async function openProviderLink(p: ProviderId, url: string): Promise<"opened" | "copied"> {
  if (isOwnLink(p, url)) {
    await shellOp("opener:open_url", { url });
    return "opened";
  }
  await shellOp("clipboard:write_text", { text: url });
  return "copied";
}

const EXPORT_TYPES: Record<string, string> = { mp4: "video/mp4", webm: "video/webm", gif: "image/gif" };

/**
 * A video export the studio just saved, to every drive with auto-upload on, into its videos folder.
 * The file is read back through the core by ranges, wherever the person saved it; a failure is only
 * logged (each drive's own is also noticed by `autoUpload`).
 */
export function autoUploadExport(
  saved: { path: string; fileName: string; bytes: number },
  format: string,
  log: (line: string) => void,
): Promise<AutoUploadResult | null> {
  const source = savedFileSource(saved.path, saved.bytes, EXPORT_TYPES[format] ?? "video/mp4");
  return autoUpload(source, saved.fileName, "videos").catch((failure: unknown) => {
    log(`Auto-uploading the video failed: ${failure instanceof Error ? failure.message : String(failure)}`);
    return null;
  });
}
