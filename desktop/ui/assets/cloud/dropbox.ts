// Dropbox over its v2 API, inside the app's own folder: uploads (in an upload session when large), public
// shared links, listings (the older `/Vestrolux/...` folders merged in) and the files of synced projects.
import { failure, field, json, request, type CloudFile, type DriveClient, type ListedFile } from "./client";
import { ENDPOINTS, isCloudName, type Category } from "./providers";
import { UPLOAD_PIECE_BYTES, pieces, type UploadSource } from "./source";

const API = ENDPOINTS.dropbox.api;
const CONTENT = ENDPOINTS.dropbox.content;
const FOLDERS: Record<Category, string> = { photos: "/Photos", videos: "/Videos" };
const LEGACY: Record<Category, string> = { photos: "/Vestrolux/Photos", videos: "/Vestrolux/Videos" };
const PROJECTS = "/.vestrolux/projects";

const send = request("dropbox");

/** The argument header must be ASCII: everything else travels as JSON escapes. */
export const apiArg = (value: unknown) =>
  JSON.stringify(value).replace(/[\u007f-\uffff]/g, (c) => `\\u${c.charCodeAt(0).toString(16).padStart(4, "0")}`);

const post = (url: string, body: unknown) =>
  send(url, { method: "POST", headers: { "Content-Type": "application/json" }, body: JSON.stringify(body) });

async function makeFolder(path: string): Promise<void> {
  const answer = await post(`${API}/files/create_folder_v2`, { path, autorename: false });
  // 409: the folder is there already.
  if (!answer.ok && answer.status !== 409) throw await failure("dropbox", "upload failed", answer);
}

type FileAnswer = { id?: string; name?: string; path_display?: string };

async function contentCall(
  endpoint: string,
  arg: unknown,
  body: Uint8Array<ArrayBuffer>,
  phrase: "upload failed" | "sync failed",
) {
  const answer = await send(`${CONTENT}/files/${endpoint}`, {
    method: "POST",
    headers: { "Content-Type": "application/octet-stream", "Dropbox-API-Arg": apiArg(arg) },
    body,
  });
  if (!answer.ok) throw await failure("dropbox", phrase, answer);
  return answer;
}

async function uploadTo(
  path: string,
  content: UploadSource,
  mode: "add" | "overwrite",
  phrase: "upload failed" | "sync failed",
): Promise<FileAnswer> {
  const commit =
    mode === "add" ? { path, mode, autorename: true, mute: false } : { path, mode, autorename: false, mute: true };
  if (content.size <= UPLOAD_PIECE_BYTES)
    return json<FileAnswer>(await contentCall("upload", commit, await content.piece(0, content.size), phrase));
  // Larger files go through an upload session: the first piece opens it, the middle ones are appended
  // at their offsets and the last one finishes it with where the file goes.
  const all = pieces(content.size);
  const [firstStart, firstEnd] = all[0];
  const started = await contentCall(
    "upload_session/start",
    { close: false },
    await content.piece(firstStart, firstEnd),
    phrase,
  );
  const sessionId = (await json<{ session_id?: unknown }>(started)).session_id;
  if (typeof sessionId !== "string") throw new Error(`Dropbox ${phrase} (${started.status}): no upload session`);
  for (const [start, end] of all.slice(1, -1))
    await contentCall(
      "upload_session/append_v2",
      { cursor: { session_id: sessionId, offset: start }, close: false },
      await content.piece(start, end),
      phrase,
    );
  const [lastStart, lastEnd] = all[all.length - 1];
  const finished = await contentCall(
    "upload_session/finish",
    { cursor: { session_id: sessionId, offset: lastStart }, commit },
    await content.piece(lastStart, lastEnd),
    phrase,
  );
  return json<FileAnswer>(finished);
}

/** Every entry of a folder; a folder that is not there (409) is empty. */
async function listFolder(path: string): Promise<Record<string, unknown>[]> {
  const entries: Record<string, unknown>[] = [];
  let answer = await post(`${API}/files/list_folder`, { path });
  for (;;) {
    if (answer.status === 409) return entries;
    if (!answer.ok) throw await failure("dropbox", "listing failed", answer);
    const page = await json<{ entries?: Record<string, unknown>[]; cursor?: string; has_more?: boolean }>(answer);
    entries.push(...(page.entries ?? []));
    if (!page.has_more || typeof page.cursor !== "string") return entries;
    answer = await post(`${API}/files/list_folder/continue`, { cursor: page.cursor });
  }
}

function listed(entry: Record<string, unknown>, category: Category): ListedFile {
  return {
    id: field(entry.id),
    name: field(entry.name),
    mimeType: "",
    webViewLink: null,
    size: field(entry.size, "0"),
    createdTime: field(entry.client_modified ?? entry.server_modified),
    category,
  };
}

const projectPath = (projectId: string) => `${PROJECTS}/${projectId}`;

export const dropbox: DriveClient = {
  async upload(content, name, category) {
    await makeFolder(FOLDERS[category]);
    const file = await uploadTo(`${FOLDERS[category]}/${name}`, content, "add", "upload failed");
    return {
      fileId: file.id ?? "",
      fileName: file.name ?? name,
      path: file.path_display ?? `${FOLDERS[category]}/${name}`,
    };
  },

  async shareLink(file) {
    const path = file.path ?? file.fileId;
    const made = await post(`${API}/sharing/create_shared_link_with_settings`, {
      path,
      settings: { requested_visibility: "public" },
    });
    if (made.ok) {
      const url = (await json(made)).url;
      if (typeof url === "string") return url;
    }
    const known = await post(`${API}/sharing/list_shared_links`, { path, direct_only: true });
    if (known.ok) {
      const links = (await json<{ links?: { url?: unknown }[] }>(known)).links ?? [];
      if (typeof links[0]?.url === "string") return links[0].url;
    }
    return `https://www.dropbox.com/home/Apps/Vestrolux${path.split("/").map(encodeURIComponent).join("/")}`;
  },

  async list() {
    const out = { photos: [] as ListedFile[], videos: [] as ListedFile[] };
    for (const category of ["photos", "videos"] as const) {
      const seen = new Set<string>();
      for (const folder of [FOLDERS[category], LEGACY[category]]) {
        for (const entry of await listFolder(folder)) {
          if (entry[".tag"] !== "file" || seen.has(String(entry.id))) continue;
          seen.add(String(entry.id));
          out[category].push(listed(entry, category));
        }
      }
    }
    return out;
  },

  projects: {
    async list() {
      const entries = await listFolder(PROJECTS);
      return entries
        .filter((e) => e[".tag"] === "folder")
        .map((e) => e.name)
        .filter(isCloudName);
    },

    async files(projectId) {
      const files = new Map<string, CloudFile>();
      for (const entry of await listFolder(projectPath(projectId))) {
        if (entry[".tag"] !== "file" || typeof entry.name !== "string") continue;
        files.set(entry.name, { key: `${projectPath(projectId)}/${entry.name}`, size: Number(entry.size ?? 0) });
      }
      return files;
    },

    async read(_projectId, _name, file) {
      const answer = await send(`${CONTENT}/files/download`, {
        method: "POST",
        headers: { "Dropbox-API-Arg": apiArg({ path: file.key }) },
      });
      if (!answer.ok) throw await failure("dropbox", "download failed", answer);
      return answer;
    },

    async write(projectId, name, body) {
      await uploadTo(`${projectPath(projectId)}/${name}`, body, "overwrite", "sync failed");
    },

    async remove(projectId) {
      const answer = await post(`${API}/files/delete_v2`, { path: projectPath(projectId) });
      if (!answer.ok && answer.status !== 409) throw await failure("dropbox", "could not delete the project", answer);
    },
  },
};
