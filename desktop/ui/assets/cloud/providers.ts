// The cloud drives this program talks to: one table of their names, store keys, addresses and scopes,
// and the rules for what of their answers may become a local file name or an opened address.
import { shellGlobals } from "../runtime/transport";

export type ProviderId = "google-drive" | "dropbox" | "onedrive";
export type StoreStem = "drive" | "dropbox" | "onedrive";
export type LinkType = "none" | "viewer" | "editor";
export type Category = "photos" | "videos";

export interface ProviderInfo {
  id: ProviderId;
  label: string;
  stem: StoreStem;
  /** The field of a synced-map entry that holds the provider's own file id. */
  fileIdField: "driveFileId" | "dropboxFileId" | "oneDriveFileId";
  /** Whether an https host may be opened as one of this provider's own pages. */
  ownsHost: (host: string) => boolean;
}

const exactly =
  (...hosts: string[]) =>
  (host: string) =>
    hosts.includes(host);

export const PROVIDERS: readonly ProviderInfo[] = [
  {
    id: "google-drive",
    label: "Google Drive",
    stem: "drive",
    fileIdField: "driveFileId",
    ownsHost: exactly("drive.google.com", "docs.google.com"),
  },
  {
    id: "dropbox",
    label: "Dropbox",
    stem: "dropbox",
    fileIdField: "dropboxFileId",
    ownsHost: exactly("www.dropbox.com"),
  },
  {
    id: "onedrive",
    label: "OneDrive",
    stem: "onedrive",
    fileIdField: "oneDriveFileId",
    ownsHost: (host) =>
      host === "onedrive.live.com" ||
      host === "1drv.ms" ||
      (host.endsWith(".sharepoint.com") && host.length > ".sharepoint.com".length),
  },
];

export function providerInfo(id: string): ProviderInfo {
  const found = PROVIDERS.find((p) => p.id === id);
  if (!found) throw new Error(`Unknown cloud provider: ${id}`);
  return found;
}

export const isProviderId = (value: unknown): value is ProviderId => PROVIDERS.some((p) => p.id === value);

/** The addresses and scopes every client uses; nothing else in the module spells a provider's address. */
export const ENDPOINTS = {
  google: {
    authorize: "https://accounts.google.com/o/oauth2/v2/auth",
    token: "https://oauth2.googleapis.com/token",
    revoke: "https://oauth2.googleapis.com/revoke",
    userinfo: "https://openidconnect.googleapis.com/v1/userinfo",
  },
  drive: {
    api: "https://www.googleapis.com/drive/v3",
    upload: "https://www.googleapis.com/upload/drive/v3",
  },
  dropbox: {
    api: "https://api.dropboxapi.com/2",
    content: "https://content.dropboxapi.com/2",
    token: "https://api.dropboxapi.com/oauth2/token",
  },
  graph: { api: "https://graph.microsoft.com/v1.0" },
} as const;

export const SCOPES = {
  youtube: ["https://www.googleapis.com/auth/youtube.upload", "https://www.googleapis.com/auth/youtube.readonly"],
  youtubeReconsent: ["https://www.googleapis.com/auth/youtube.force-ssl"],
  drive: ["https://www.googleapis.com/auth/drive.file", "email", "openid"],
} as const;

export const DRIVE_FILE_SCOPE = SCOPES.drive[0];

// ---- store keys ----

export const keys = (p: ProviderId) => {
  const stem = providerInfo(p).stem;
  return {
    token: `vestrolux_${stem}_token`,
    refreshToken: `vestrolux_${stem}_refresh_token`,
    user: `vestrolux_${stem}_user`,
    autoUpload: `vestrolux_${stem}_auto_upload`,
    linkType: `vestrolux_${stem}_link_type`,
    lastUpload: `vestrolux_${stem}_last_upload`,
    syncedItems: `vestrolux_${stem}_synced_items`,
    syncedMap: `vestrolux_${stem}_synced_map`,
  };
};

export const DRIVE_FOLDER_KEYS = [
  "vestrolux_drive_folder_id",
  "vestrolux_drive_photos_folder_id",
  "vestrolux_drive_videos_folder_id",
] as const;

/** The keys that belong to one account and go when another account connects to the provider. */
export function accountOwnKeys(p: ProviderId): string[] {
  const k = keys(p);
  const own = [k.lastUpload, k.syncedItems, k.syncedMap];
  return p === "google-drive" ? [...own, ...DRIVE_FOLDER_KEYS] : own;
}

export const DEFAULT_PROVIDER_KEY = "vestrolux_default_cloud_provider";
export const PROJECT_PROVIDER_KEY = "vestrolux_project_provider";

// ---- client settings ----

export interface ClientSettings {
  clientId: string;
  clientSecret: string;
}

/** The Google Drive client the program was built with (empty when it was built without one). */
export function googleDriveClient(): ClientSettings {
  const shell = shellGlobals();
  return { clientId: shell?.googleDriveClientId ?? "", clientSecret: shell?.googleDriveClientSecret ?? "" };
}

export const notConfiguredText = (p: ProviderId): string => {
  const variable = { "google-drive": "GOOGLE_DRIVE", dropbox: "DROPBOX", onedrive: "ONEDRIVE" }[p];
  return `${providerInfo(p).label} is not configured. VESTROLUX_${variable}_CLIENT_ID is missing from environment variables.`;
};

// ---- links ----

/** Whether an address from a provider's answer is one of that provider's own https pages. */
export function isOwnLink(p: ProviderId, address: string): boolean {
  let url: URL;
  try {
    url = new URL(address);
  } catch {
    return false;
  }
  if (url.protocol !== "https:" || url.username !== "" || url.password !== "" || url.port !== "") return false;
  return providerInfo(p).ownsHost(url.hostname.toLowerCase());
}

// ---- names that become local file names ----

const CLOUD_NAME = /^[A-Za-z0-9_-]{1,100}$/;

/** A project id or companion ref: the only cloud texts that become part of a local file name. */
export const isCloudName = (value: unknown): value is string => typeof value === "string" && CLOUD_NAME.test(value);

export const COMPANION_ROLES = ["recording", "webcam", "telemetry", "import", "audio", "overlay"] as const;
export type CompanionRole = (typeof COMPANION_ROLES)[number];
export const REF_ROLES: readonly CompanionRole[] = ["import", "audio", "overlay"];
export const isCompanionRole = (value: unknown): value is CompanionRole =>
  (COMPANION_ROLES as readonly unknown[]).includes(value);
