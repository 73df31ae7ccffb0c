// What every drive client offers: uploads into the fixed folders, share links, listings and the files
// of synced projects. Each provider's REST API sits behind this in its own module.
import { authorisedRequest } from "./accounts";
import { providerInfo, type Category, type ProviderId } from "./providers";
import type { UploadSource } from "./source";

export interface ListedFile {
  id: string;
  name: string;
  mimeType: string;
  webViewLink: string | null;
  thumbnailLink?: string | null;
  size: string;
  createdTime: string;
  category: Category;
}

export interface Listing {
  photos: ListedFile[];
  videos: ListedFile[];
}

export interface Uploaded {
  fileId: string;
  fileName: string;
  /** Where the provider keeps it, for the links that fall back to it. */
  path?: string;
  webUrl?: string | null;
}

/** A file of a project folder: the provider's handle for it and its size. */
export interface CloudFile {
  key: string;
  size: number;
}

export interface ProjectFiles {
  /** The ids of the projects in the drive; folders of other names are skipped. */
  list(): Promise<string[]>;
  /** The files of one project's folder by name; empty when the folder is not there. */
  files(projectId: string): Promise<Map<string, CloudFile>>;
  read(projectId: string, name: string, file: CloudFile): Promise<Response>;
  write(projectId: string, name: string, body: UploadSource, existing: CloudFile | undefined): Promise<void>;
  remove(projectId: string): Promise<void>;
}

export interface DriveClient {
  upload(content: UploadSource, name: string, category: Category): Promise<Uploaded>;
  shareLink(file: Uploaded, linkType: "viewer" | "editor"): Promise<string>;
  list(): Promise<Listing>;
  projects: ProjectFiles;
}

export type FailurePhrase =
  "upload failed" | "sync failed" | "listing failed" | "download failed" | "could not delete the project";

/** The provider's error with its answer: "{provider} upload failed ({status}): {text}". */
export async function failure(p: ProviderId, phrase: FailurePhrase, response: Response): Promise<Error> {
  const body = await response.text().catch(() => "");
  return new Error(`${providerInfo(p).label} ${phrase} (${response.status}): ${body}`);
}

export const request = (p: ProviderId) => (url: string, init?: RequestInit) => authorisedRequest(p, url, init);

export async function json<T = Record<string, unknown>>(response: Response): Promise<T> {
  return (await response.json()) as T;
}

/** A text or number field of a provider's answer as text; anything else gives the fallback. */
export function field(value: unknown, fallback = ""): string {
  if (typeof value === "string") return value;
  if (typeof value === "number" && Number.isFinite(value)) return String(value);
  return fallback;
}

export function categoryOfType(mimeType: string): Category {
  return mimeType.startsWith("video/") || mimeType === "image/gif" ? "videos" : "photos";
}
