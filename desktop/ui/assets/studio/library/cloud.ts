// Cloud work on one library capture: its upload and its share link, run through the cloud operations
// every page asks for, and the folded state of the library's cloud section.
import { accountState, defaultProvider } from "../../cloud/accounts";
import { keys, providerInfo, type ProviderId } from "../../cloud/providers";
import { askCloud } from "../../runtime/bus";
import { kv } from "../../runtime/kv";

/** Whether the library's "Cloud Storage" section is folded; folded until the person opens it. */
export const CLOUD_COLLAPSED_KEY = "vestrolux_studio_cloud_collapsed";
export const readCollapsed = (value: unknown): boolean => value !== false;

export type CloudActKind = "upload" | "share";

export interface CloudOutcome {
  providerId: ProviderId;
  /** The drive's name as the person reads it. */
  provider: string;
  /** The share link, or null when the drive's link kind is "No link". */
  link: string | null;
}

/** The drive is not connected: the person connects it in the cloud section and tries again. */
export class NotConnected extends Error {
  constructor(readonly provider: string) {
    super(`${provider} is not connected.`);
  }
}

export interface CloudParts {
  provider: () => Promise<ProviderId>;
  connected: (p: ProviderId) => Promise<boolean>;
  /** The link of an earlier upload of this capture to the drive, or null. */
  storedLink: (p: ProviderId, itemId: string) => Promise<string | null>;
  upload: (p: ProviderId, itemId: string) => Promise<{ shareableUrl: string | null }>;
}

async function storedLink(p: ProviderId, itemId: string): Promise<string | null> {
  const key = keys(p).syncedMap;
  const map = (await kv.local.get(key))[key];
  const entry = typeof map === "object" && map !== null ? (map as Record<string, unknown>)[itemId] : undefined;
  const link = typeof entry === "object" && entry !== null ? (entry as { shareableUrl?: unknown }).shareableUrl : null;
  return typeof link === "string" && link !== "" ? link : null;
}

export const cloudParts: CloudParts = {
  provider: defaultProvider,
  connected: async (p) => (await accountState(p)).connected,
  storedLink,
  upload: async (p, itemId) => (await askCloud("upload_item", p, { itemId })) as { shareableUrl: string | null },
};

/**
 * Uploads the capture to the default drive, or, for a share, gives the link it already has there and
 * uploads only when it has none: a second share of one capture makes no second copy in the drive.
 */
export async function runCloudAct(
  kind: CloudActKind,
  itemId: string,
  parts: CloudParts = cloudParts,
  onProvider?: (provider: string) => void,
): Promise<CloudOutcome> {
  const providerId = await parts.provider();
  const provider = providerInfo(providerId).label;
  if (!(await parts.connected(providerId))) throw new NotConnected(provider);
  onProvider?.(provider);
  if (kind === "share") {
    const link = await parts.storedLink(providerId, itemId);
    if (link !== null) return { providerId, provider, link };
  }
  const done = await parts.upload(providerId, itemId);
  return { providerId, provider, link: typeof done.shareableUrl === "string" ? done.shareableUrl : null };
}

export const CLOUD_TEXTS = {
  uploadTitle: (label: string) => `Upload “${label}” to the cloud`,
  shareTitle: (label: string) => `Share “${label}”`,
  working: (provider: string) => `Uploading to ${provider}…`,
  uploaded: (provider: string) => `Uploaded to ${provider}.`,
  // Said both when the drive is set to give no link and when the link could not be made after the upload.
  noLink: (provider: string) =>
    `It is in ${provider}, but no share link came with it. Check who the link lets in under Cloud Storage, then share it again.`,
  connectFirst: "Connect it under Cloud Storage, then try again.",
  missing: (id: string) => `Item not found in library: ${id}`,
} as const;
