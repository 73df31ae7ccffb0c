// Google Drive over its REST API: the product folder with Photos and Videos, uploads (multipart, or
// resumable in pieces for large files), links for anyone with the address, listings, and the files of
// synced projects.
import { kv } from "../runtime/kv";
import {
  failure,
  field,
  json,
  type FailurePhrase,
  request,
  type CloudFile,
  type DriveClient,
  type ListedFile,
  type Uploaded,
} from "./client";
import { ENDPOINTS, isCloudName, type Category } from "./providers";
import { UPLOAD_PIECE_BYTES, type UploadSource } from "./source";

const API = ENDPOINTS.drive.api;
const UPLOAD = ENDPOINTS.drive.upload;
const FOLDER = "application/vnd.google-apps.folder";
const PRODUCT_FOLDER = "Vestrolux";
const FOLDER_KEYS = {
  product: "vestrolux_drive_folder_id",
  photos: "vestrolux_drive_photos_folder_id",
  videos: "vestrolux_drive_videos_folder_id",
} as const;
const LIST_FIELDS = "nextPageToken,files(id,name,mimeType,webViewLink,thumbnailLink,size,createdTime)";

const send = request("google-drive");
const quote = (text: string) => `'${text.replace(/\\/g, "\\\\").replace(/'/g, "\\'")}'`;

async function checkFolder(id: string): Promise<boolean> {
  const answer = await send(`${API}/files/${encodeURIComponent(id)}?fields=id,trashed`);
  if (answer.status === 404) return false;
  if (!answer.ok) throw await failureText("Google Drive folder check failed", answer);
  const file = await json(answer);
  return file.trashed !== true;
}

async function failureText(prefix: string, answer: Response): Promise<Error> {
  return new Error(`${prefix} (${answer.status}): ${await answer.text().catch(() => "")}`);
}

async function childrenOf(parent: string, extra: string, fields: string, pageSize: number, orderBy?: string) {
  const found: Record<string, unknown>[] = [];
  let pageToken: string | null = null;
  do {
    const query = new URLSearchParams({
      q: `${quote(parent)} in parents and trashed = false${extra}`,
      fields,
      pageSize: String(pageSize),
    });
    if (orderBy) query.set("orderBy", orderBy);
    if (pageToken) query.set("pageToken", pageToken);
    const answer = await send(`${API}/files?${query}`);
    if (!answer.ok) return { answer, found };
    const page = await json<{ files?: Record<string, unknown>[]; nextPageToken?: string }>(answer);
    found.push(...(page.files ?? []));
    pageToken = typeof page.nextPageToken === "string" ? page.nextPageToken : null;
  } while (pageToken);
  return { answer: null, found };
}

async function trashIfEmpty(id: string): Promise<void> {
  const { answer, found } = await childrenOf(id, "", "files(id)", 1);
  if (answer || found.length > 0) return;
  await send(`${API}/files/${encodeURIComponent(id)}`, {
    method: "PATCH",
    headers: { "Content-Type": "application/json" },
    body: JSON.stringify({ trashed: true }),
  });
}

async function findOrMakeFolder(name: string, parent: string | null): Promise<string> {
  const parentClause = parent === null ? " and 'root' in parents" : ` and ${quote(parent)} in parents`;
  const query = new URLSearchParams({
    q: `name = ${quote(name)} and mimeType = '${FOLDER}' and trashed = false${parentClause}`,
    orderBy: "createdTime",
    fields: "files(id,name,createdTime)",
  });
  const answer = await send(`${API}/files?${query}`);
  if (!answer.ok) throw await failureText("Google Drive folder search failed", answer);
  const files = ((await json<{ files?: { id?: unknown }[] }>(answer)).files ?? []).filter(
    (f): f is { id: string } => typeof f.id === "string",
  );
  if (files.length > 0) {
    // Two windows that once made the folder at the same time left a twin: an empty one goes.
    for (const twin of files.slice(1)) void trashIfEmpty(twin.id).catch(() => undefined);
    return files[0].id;
  }
  const made = await send(`${API}/files?fields=id`, {
    method: "POST",
    headers: { "Content-Type": "application/json" },
    body: JSON.stringify({ name, mimeType: FOLDER, parents: [parent ?? "root"] }),
  });
  if (!made.ok) throw new Error(`Failed to create ${name} folder in Drive: ${await made.text().catch(() => "")}`);
  const id = (await json(made)).id;
  if (typeof id !== "string") throw new Error(`Failed to create ${name} folder in Drive: no id`);
  return id;
}

const lookups = new Map<string, Promise<string>>();

/** One lookup per folder at a time: concurrent uploads share it. */
function shared(key: string, run: () => Promise<string>): Promise<string> {
  let running = lookups.get(key);
  if (!running) {
    running = run().finally(() => lookups.delete(key));
    lookups.set(key, running);
  }
  return running;
}

function storedFolder(storeKey: string, name: string, parent: () => Promise<string | null>): Promise<string> {
  return shared(storeKey, async () => {
    const stored = (await kv.local.get(storeKey))[storeKey];
    if (typeof stored === "string" && stored !== "" && (await checkFolder(stored))) return stored;
    const id = await findOrMakeFolder(name, await parent());
    await kv.local.set({ [storeKey]: id });
    return id;
  });
}

const productFolder = () => storedFolder(FOLDER_KEYS.product, PRODUCT_FOLDER, async () => null);
const categoryFolder = (category: Category) =>
  storedFolder(FOLDER_KEYS[category], category === "photos" ? "Photos" : "Videos", productFolder);
const projectsFolder = () =>
  shared("projects", async () => {
    const hidden = await findOrMakeFolder(".vestrolux", await productFolder());
    return findOrMakeFolder("projects", hidden);
  });

function multipart(metadata: Record<string, unknown>, content: Uint8Array, contentType: string) {
  const boundary = `vestrolux_boundary_${Math.random().toString(36).slice(2)}`;
  const encoder = new TextEncoder();
  const head = encoder.encode(
    `--${boundary}\r\nContent-Type: application/json; charset=UTF-8\r\n\r\n${JSON.stringify(metadata)}\r\n` +
      `--${boundary}\r\nContent-Type: ${contentType || "application/octet-stream"}\r\n\r\n`,
  );
  const tail = encoder.encode(`\r\n--${boundary}--`);
  const body = new Uint8Array(head.byteLength + content.byteLength + tail.byteLength);
  body.set(head, 0);
  body.set(content, head.byteLength);
  body.set(tail, head.byteLength + content.byteLength);
  return { body, type: `multipart/related; boundary=${boundary}` };
}

/** A session address Drive answered: only its own upload path, where the token may go. */
export function isDriveUploadSession(location: string | null): location is string {
  if (!location) return false;
  try {
    const url = new URL(location);
    const upload = new URL(UPLOAD);
    return url.origin === upload.origin && url.pathname.startsWith(`${upload.pathname}/files`) && !url.username;
  } catch {
    return false;
  }
}

/** The first byte Drive does not hold yet, from a 308 answer's `Range` ("bytes=0-{last}"); none held is 0. */
export function nextByteAfter(range: string | null): number {
  const last = /^bytes=0-(\d+)$/.exec(range?.trim() ?? "")?.[1];
  return last === undefined ? 0 : Number(last) + 1;
}

/**
 * Drive's resumable upload: a session is opened with the metadata, then the content goes in pieces,
 * each answered 308 with what Drive holds so far, the last with the file.
 */
async function uploadResumable(
  open: { method: "POST" | "PATCH"; url: string; metadata: Record<string, unknown> },
  content: UploadSource,
  what: FailurePhrase,
): Promise<{ id: string; name?: string }> {
  const opened = await send(open.url, {
    method: open.method,
    headers: {
      "Content-Type": "application/json; charset=UTF-8",
      "X-Upload-Content-Type": content.type || "application/octet-stream",
      "X-Upload-Content-Length": String(content.size),
    },
    body: JSON.stringify(open.metadata),
  });
  if (!opened.ok) throw await failure("google-drive", what, opened);
  const session = opened.headers.get("location");
  if (!isDriveUploadSession(session))
    throw new Error(`Google Drive ${what} (${opened.status}): no upload address came back`);
  let at = 0;
  // The next piece is read while this one goes up, so reading and sending overlap: at most two pieces
  // are held. A piece read ahead for a place Drive did not ask for next is dropped and read again.
  let ahead: { at: number; bytes: Promise<Uint8Array<ArrayBuffer>> } | null = null;
  const readAt = (from: number) => content.piece(from, Math.min(content.size, from + UPLOAD_PIECE_BYTES));
  for (;;) {
    const end = Math.min(content.size, at + UPLOAD_PIECE_BYTES);
    const range = content.size === 0 ? `bytes */0` : `bytes ${at}-${end - 1}/${content.size}`;
    const body = await (ahead?.at === at ? ahead.bytes : readAt(at));
    ahead = end < content.size ? { at: end, bytes: readAt(end) } : null;
    // A read ahead that fails is told only if that piece is sent.
    ahead?.bytes.catch(() => undefined);
    const answer = await send(session, { method: "PUT", headers: { "Content-Range": range }, body });
    if (answer.status === 308) {
      const next = nextByteAfter(answer.headers.get("range"));
      // Drive keeps what it holds; a session that stops taking bytes would loop for ever.
      if (next <= at || next > content.size)
        throw new Error(`Google Drive ${what} (308): the upload stopped at byte ${at}`);
      at = next;
      continue;
    }
    if (!answer.ok) throw await failure("google-drive", what, answer);
    return json<{ id: string; name?: string }>(answer);
  }
}

async function uploadNew(name: string, parents: string[] | null, content: UploadSource, what: FailurePhrase) {
  const metadata = parents ? { name, parents } : { name };
  if (content.size > UPLOAD_PIECE_BYTES)
    return uploadResumable(
      { method: "POST", url: `${UPLOAD}/files?uploadType=resumable&fields=id,name`, metadata },
      content,
      what,
    );
  const { body, type } = multipart(metadata, await content.piece(0, content.size), content.type);
  const answer = await send(`${UPLOAD}/files?uploadType=multipart&fields=id,name`, {
    method: "POST",
    headers: { "Content-Type": type },
    body,
  });
  if (!answer.ok) throw await failure("google-drive", what, answer);
  return json<{ id: string; name?: string }>(answer);
}

async function replaceContent(fileId: string, content: UploadSource, what: FailurePhrase): Promise<void> {
  const address = `${UPLOAD}/files/${encodeURIComponent(fileId)}`;
  if (content.size > UPLOAD_PIECE_BYTES) {
    await uploadResumable(
      { method: "PATCH", url: `${address}?uploadType=resumable&fields=id`, metadata: {} },
      content,
      what,
    );
    return;
  }
  const answer = await send(`${address}?uploadType=media&fields=id`, {
    method: "PATCH",
    headers: { "Content-Type": content.type || "application/octet-stream" },
    body: await content.piece(0, content.size),
  });
  if (!answer.ok) throw await failure("google-drive", what, answer);
}

function listed(file: Record<string, unknown>, category: Category): ListedFile {
  return {
    id: String(file.id),
    name: field(file.name),
    mimeType: field(file.mimeType),
    webViewLink: typeof file.webViewLink === "string" ? file.webViewLink : null,
    thumbnailLink: typeof file.thumbnailLink === "string" ? file.thumbnailLink : null,
    size: field(file.size, "0"),
    createdTime: field(file.createdTime),
    category,
  };
}

async function projectFolder(projectId: string, make: boolean): Promise<string | null> {
  const parent = await projectsFolder();
  if (!make) {
    const { answer, found } = await childrenOf(
      parent,
      ` and name = ${quote(projectId)} and mimeType = '${FOLDER}'`,
      "nextPageToken,files(id)",
      10,
      "createdTime",
    );
    if (answer) throw await failure("google-drive", "listing failed", answer);
    return typeof found[0]?.id === "string" ? found[0].id : null;
  }
  try {
    return await findOrMakeFolder(projectId, parent);
  } catch {
    throw new Error("Could not make the project's folder in Google Drive.");
  }
}

export const googleDrive: DriveClient = {
  async upload(content, name, category): Promise<Uploaded> {
    let parents: string[] | null = null;
    try {
      parents = [await categoryFolder(category)];
    } catch (error) {
      console.warn("Google Drive folder could not be found or made; the file goes to the drive's root:", error);
    }
    const file = await uploadNew(name, parents, content, "upload failed");
    return { fileId: file.id, fileName: file.name ?? name };
  },

  async shareLink(file, linkType) {
    const answer = await send(`${API}/files/${encodeURIComponent(file.fileId)}/permissions`, {
      method: "POST",
      headers: { "Content-Type": "application/json" },
      body: JSON.stringify({ role: linkType === "editor" ? "writer" : "reader", type: "anyone" }),
    });
    if (!answer.ok) throw await failure("google-drive", "upload failed", answer);
    return `https://drive.google.com/file/d/${encodeURIComponent(file.fileId)}/view?usp=sharing`;
  },

  async list() {
    const out = { photos: [] as ListedFile[], videos: [] as ListedFile[] };
    for (const category of ["photos", "videos"] as const) {
      const folder = await categoryFolder(category);
      const { answer, found } = await childrenOf(folder, "", LIST_FIELDS, 1000, "createdTime desc");
      if (answer) throw await failure("google-drive", "listing failed", answer);
      out[category] = found.map((f) => listed(f, category));
    }
    return out;
  },

  projects: {
    async list() {
      const { answer, found } = await childrenOf(
        await projectsFolder(),
        ` and mimeType = '${FOLDER}'`,
        "nextPageToken,files(id,name)",
        1000,
      );
      if (answer) throw await failure("google-drive", "listing failed", answer);
      return found.map((f) => f.name).filter(isCloudName);
    },

    async files(projectId) {
      const folder = await projectFolder(projectId, false);
      const files = new Map<string, CloudFile>();
      if (folder === null) return files;
      const { answer, found } = await childrenOf(folder, "", "nextPageToken,files(id,name,size)", 1000, "createdTime");
      if (answer) throw await failure("google-drive", "listing failed", answer);
      for (const f of found) {
        if (typeof f.id !== "string" || typeof f.name !== "string" || files.has(f.name)) continue;
        files.set(f.name, { key: f.id, size: Number(f.size ?? 0) });
      }
      return files;
    },

    async read(_projectId, _name, file) {
      const answer = await send(`${API}/files/${encodeURIComponent(file.key)}?alt=media`);
      if (!answer.ok) throw await failure("google-drive", "download failed", answer);
      return answer;
    },

    async write(projectId, name, body, existing) {
      if (existing) return replaceContent(existing.key, body, "sync failed");
      const folder = await projectFolder(projectId, true);
      await uploadNew(name, [folder as string], body, "sync failed");
    },

    async remove(projectId) {
      const folder = await projectFolder(projectId, false);
      if (folder === null) return;
      const answer = await send(`${API}/files/${encodeURIComponent(folder)}`, {
        method: "PATCH",
        headers: { "Content-Type": "application/json" },
        body: JSON.stringify({ trashed: true }),
      });
      if (!answer.ok) throw await failure("google-drive", "could not delete the project", answer);
    },
  },
};
