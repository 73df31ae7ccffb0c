// OneDrive through Microsoft Graph: folders under the drive's root, uploads by path (in an upload session
// when large), anonymous links, listings page by page, and the files of synced projects by path.
import { failure, field, json, request, type CloudFile, type DriveClient, type ListedFile } from "./client";
import { ENDPOINTS, isCloudName, type Category } from "./providers";
import { UPLOAD_PIECE_BYTES, pieces, type UploadSource } from "./source";

const DRIVE = `${ENDPOINTS.graph.api}/me/drive`;
const NAMES: Record<Category, string> = { photos: "Photos", videos: "Videos" };
const PROJECTS = ["Vestrolux", ".vestrolux", "projects"];

const send = request("onedrive");
const byPath = (segments: string[]) => `${DRIVE}/root:/${segments.map(encodeURIComponent).join("/")}:`;
const projectSegments = (projectId: string) => [...PROJECTS, projectId];

async function makeFolder(parent: string[], name: string): Promise<void> {
  const url = parent.length === 0 ? `${DRIVE}/root/children` : `${byPath(parent)}/children`;
  const answer = await send(url, {
    method: "POST",
    headers: { "Content-Type": "application/json" },
    body: JSON.stringify({ name, folder: {}, "@microsoft.graph.conflictBehavior": "fail" }),
  });
  // 409: the folder is there already.
  if (!answer.ok && answer.status !== 409) throw await failure("onedrive", "upload failed", answer);
}

async function makePath(segments: string[]): Promise<void> {
  for (let at = 0; at < segments.length; at++) await makeFolder(segments.slice(0, at), segments[at]);
}

/** Every child of a folder, 200 at a time; a folder that is not there (404) is empty. */
async function children(segments: string[]): Promise<Record<string, unknown>[]> {
  const found: Record<string, unknown>[] = [];
  let next: string | null = `${byPath(segments)}/children?$top=200`;
  while (next) {
    const answer = await send(next);
    if (answer.status === 404) return found;
    if (!answer.ok) throw await failure("onedrive", "listing failed", answer);
    const page = await json<{ value?: Record<string, unknown>[]; "@odata.nextLink"?: string }>(answer);
    found.push(...(page.value ?? []));
    const link = page["@odata.nextLink"];
    // Pages are followed only on Graph itself, where the token may go.
    next = typeof link === "string" && link.startsWith(`${ENDPOINTS.graph.api}/`) ? link : null;
  }
  return found;
}

function listed(item: Record<string, unknown>, category: Category): ListedFile {
  const file = (item.file ?? {}) as { mimeType?: unknown };
  return {
    id: field(item.id),
    name: field(item.name),
    mimeType: typeof file.mimeType === "string" ? file.mimeType : "",
    webViewLink: typeof item.webUrl === "string" ? item.webUrl : null,
    size: field(item.size, "0"),
    createdTime: field(item.createdDateTime),
    category,
  };
}

type ItemAnswer = { id?: string; name?: string; webUrl?: string };

/** An upload session's address: https only, since the pieces carry the file's bytes. */
export function isUploadSessionUrl(value: unknown): value is string {
  if (typeof value !== "string") return false;
  try {
    const url = new URL(value);
    return url.protocol === "https:" && !url.username && !url.password;
  } catch {
    return false;
  }
}

/**
 * Larger files go through an upload session: Graph answers an address of its own, the pieces go there
 * in order (202 until the last, which answers the item). That address is authorised by itself, so the
 * account's token is never sent to it.
 */
async function uploadSession(segments: string[], content: UploadSource, phrase: "upload failed" | "sync failed") {
  const opened = await send(`${byPath(segments)}/createUploadSession`, {
    method: "POST",
    headers: { "Content-Type": "application/json" },
    body: JSON.stringify({ item: { "@microsoft.graph.conflictBehavior": "replace" } }),
  });
  if (!opened.ok) throw await failure("onedrive", phrase, opened);
  const uploadUrl = (await json<{ uploadUrl?: unknown }>(opened)).uploadUrl;
  if (!isUploadSessionUrl(uploadUrl)) throw new Error(`OneDrive ${phrase} (${opened.status}): no upload session`);
  for (const [start, end] of pieces(content.size)) {
    const answer = await fetch(uploadUrl, {
      method: "PUT",
      headers: { "Content-Range": `bytes ${start}-${end - 1}/${content.size}` },
      body: await content.piece(start, end),
    });
    if (!answer.ok) throw await failure("onedrive", phrase, answer);
    if (answer.status !== 202) return json<ItemAnswer>(answer);
  }
  throw new Error(`OneDrive ${phrase}: the upload session did not finish`);
}

async function putContent(segments: string[], content: UploadSource, phrase: "upload failed" | "sync failed") {
  if (content.size > UPLOAD_PIECE_BYTES) return uploadSession(segments, content, phrase);
  const answer = await send(`${byPath(segments)}/content`, {
    method: "PUT",
    headers: { "Content-Type": content.type || "application/octet-stream" },
    body: await content.piece(0, content.size),
  });
  if (!answer.ok) throw await failure("onedrive", phrase, answer);
  return json<ItemAnswer>(answer);
}

export const onedrive: DriveClient = {
  async upload(content, name, category) {
    await makePath(["Vestrolux", NAMES[category]]);
    const item = await putContent(["Vestrolux", NAMES[category], name], content, "upload failed");
    return { fileId: item.id ?? "", fileName: item.name ?? name, webUrl: item.webUrl ?? null };
  },

  async shareLink(file, linkType) {
    const answer = await send(`${DRIVE}/items/${encodeURIComponent(file.fileId)}/createLink`, {
      method: "POST",
      headers: { "Content-Type": "application/json" },
      body: JSON.stringify({ type: linkType === "editor" ? "edit" : "view", scope: "anonymous" }),
    });
    if (answer.ok) {
      const url = (await json<{ link?: { webUrl?: unknown } }>(answer)).link?.webUrl;
      if (typeof url === "string") return url;
    }
    if (file.webUrl) return file.webUrl;
    throw await failure("onedrive", "upload failed", answer);
  },

  async list() {
    const out = { photos: [] as ListedFile[], videos: [] as ListedFile[] };
    for (const category of ["photos", "videos"] as const) {
      out[category] = (await children(["Vestrolux", NAMES[category]]))
        .filter((item) => item.file !== undefined)
        .map((item) => listed(item, category));
    }
    return out;
  },

  projects: {
    async list() {
      return (await children(PROJECTS))
        .filter((i) => i.folder !== undefined)
        .map((i) => i.name)
        .filter(isCloudName);
    },

    async files(projectId) {
      const files = new Map<string, CloudFile>();
      for (const item of await children(projectSegments(projectId))) {
        if (item.file === undefined || typeof item.name !== "string" || typeof item.id !== "string") continue;
        files.set(item.name, { key: item.id, size: Number(item.size ?? 0) });
      }
      return files;
    },

    async read(_projectId, _name, file) {
      const answer = await send(`${DRIVE}/items/${encodeURIComponent(file.key)}/content`);
      if (!answer.ok) throw await failure("onedrive", "download failed", answer);
      return answer;
    },

    async write(projectId, name, body) {
      await makePath(projectSegments(projectId));
      await putContent([...projectSegments(projectId), name], body, "sync failed");
    },

    async remove(projectId) {
      const answer = await send(byPath(projectSegments(projectId)).slice(0, -1), { method: "DELETE" });
      if (!answer.ok && answer.status !== 404) throw await failure("onedrive", "could not delete the project", answer);
    },
  },
};
