// A fake Google Drive (and scripted answers for any other provider address) behind the fake core: the
// page's `fetch` reaches the core, the media server or these fakes by address.
import { vi } from "vitest";

import { APP_ORIGIN } from "../../assets/runtime/identity";
import { installFakeCore, type FakeCore } from "../capture/fakeCore";
import { installFakeMedia, type FakeMedia } from "../studio/fakeMedia";

export const MEDIA_ORIGIN = "http://127.0.0.1:4321/s3cr3t";
const FOLDER = "application/vnd.google-apps.folder";

export interface SentToProvider {
  method: string;
  url: URL;
  headers: Headers;
  body: Uint8Array;
  /** Whether the page handed the body over as a blob (which WebKit may fail to read back when large). */
  blobBody: boolean;
  text(): string;
}

export type ProviderRoute = (request: SentToProvider) => Response | Promise<Response> | undefined;

export interface DriveFile {
  id: string;
  name: string;
  mimeType: string;
  parents: string[];
  trashed: boolean;
  bytes: Uint8Array;
  createdTime: string;
}

export interface FakeDrive {
  files: Map<string, DriveFile>;
  /** The tokens the fake accepts; any other gets 401. */
  tokens: Set<string>;
  permissions: { fileId: string; body: unknown }[];
  /** Names of files whose content was written (uploads and replacements), in order. */
  written: string[];
  /** Every piece of a resumable upload as its `Content-Range`, in order. */
  pieces: string[];
  /** Fails reading the content of the file with this name (after the given number of reads succeed). */
  failReadsAfter(count: number): void;
  byPath(...names: string[]): DriveFile | undefined;
}

export interface FakeCloud {
  core: FakeCore;
  media: FakeMedia;
  drive: FakeDrive;
  /** Every request that went to a provider, in order. */
  sent: SentToProvider[];
  /** Answers provider requests before the fake Drive does (return undefined to pass on). */
  route(route: ProviderRoute): void;
  /** Every read of the media folder: the file's name and the `Range` asked ("whole" for none). */
  mediaReads: { name: string; range: string }[];
  /** Makes the media folder answer every read with the whole file, as a server without ranges would. */
  ignoreRanges(): void;
  /** Every edits row, stored as the page put it. */
  edits: Map<string, unknown>;
}

const json = (value: unknown, status = 200) =>
  new Response(JSON.stringify(value), { status, headers: { "content-type": "application/json" } });

function splitMultipart(
  body: Uint8Array,
  contentType: string,
): { metadata: Record<string, unknown>; data: Uint8Array } {
  const boundary = /boundary=([^;]+)/.exec(contentType)?.[1] ?? "";
  const text = new TextDecoder("latin1").decode(body);
  const first = text.indexOf("\r\n\r\n") + 4;
  const metaEnd = text.indexOf(`\r\n--${boundary}`, first);
  const metadata = JSON.parse(text.slice(first, metaEnd)) as Record<string, unknown>;
  const dataStart = text.indexOf("\r\n\r\n", metaEnd + 2) + 4;
  const dataEnd = text.lastIndexOf(`\r\n--${boundary}--`);
  return { metadata, data: body.slice(dataStart, dataEnd) };
}

function fakeDrive(): FakeDrive & { handle(request: SentToProvider): Response | undefined } {
  const files = new Map<string, DriveFile>();
  const tokens = new Set<string>();
  const permissions: { fileId: string; body: unknown }[] = [];
  const written: string[] = [];
  const pieces: string[] = [];
  // Open resumable sessions by upload id: the file they fill (or the metadata of a new one) and what has come.
  const sessions = new Map<
    string,
    { fileId: string | null; metadata: Record<string, unknown>; total: number; got: Uint8Array[] }
  >();
  let next = 1;
  let readsLeft = Infinity;
  const make = (name: string, mimeType: string, parents: string[], bytes: Uint8Array = new Uint8Array(0)) => {
    const file: DriveFile = {
      id: `f${next}`,
      name,
      mimeType,
      parents,
      trashed: false,
      bytes,
      createdTime: `2026-12-18T10:00:${String(next).padStart(2, "0")}Z`,
    };
    next += 1;
    files.set(file.id, file);
    return file;
  };
  const children = (parent: string) => [...files.values()].filter((f) => f.parents.includes(parent) && !f.trashed);
  const byPath = (...names: string[]) => {
    let parent = "root";
    let found: DriveFile | undefined;
    for (const name of names) {
      found = children(parent).find((f) => f.name === name);
      if (!found) return undefined;
      parent = found.id;
    }
    return found;
  };
  const meta = (f: DriveFile) => ({
    id: f.id,
    name: f.name,
    mimeType: f.mimeType,
    size: String(f.bytes.length),
    createdTime: f.createdTime,
    webViewLink: `https://drive.google.com/file/d/${f.id}/view`,
  });

  const handle = (request: SentToProvider): Response | undefined => {
    const { url, method } = request;
    if (url.host !== "www.googleapis.com") return undefined;
    const auth = request.headers.get("authorization") ?? "";
    if (!tokens.has(auth.replace(/^Bearer /, ""))) return json({ error: "unauthorized" }, 401);
    const path = url.pathname;
    const resumable = /^\/upload\/drive\/v3\/files(?:\/([^/]+))?$/.exec(path);
    if (resumable && url.searchParams.get("uploadType") === "resumable" && method !== "PUT") {
      if (resumable[1] !== undefined && !files.has(resumable[1])) return json({}, 404);
      const id = `u${sessions.size + 1}`;
      sessions.set(id, {
        fileId: resumable[1] ?? null,
        metadata: JSON.parse(request.text() || "{}") as Record<string, unknown>,
        total: Number(request.headers.get("x-upload-content-length")),
        got: [],
      });
      return new Response(null, {
        status: 200,
        headers: { location: `https://www.googleapis.com/upload/drive/v3/files?uploadType=resumable&upload_id=${id}` },
      });
    }
    const session = sessions.get(url.searchParams.get("upload_id") ?? "");
    if (path === "/upload/drive/v3/files" && method === "PUT" && session) {
      const range = request.headers.get("content-range") ?? "";
      pieces.push(range);
      const held = session.got.reduce((sum, piece) => sum + piece.length, 0);
      const at = /^bytes (\d+)-\d+\/\d+$/.exec(range);
      if (at && Number(at[1]) !== held) return json({ error: "out of order" }, 400);
      session.got.push(request.body);
      const now = held + request.body.length;
      if (now < session.total) return new Response(null, { status: 308, headers: { range: `bytes=0-${now - 1}` } });
      const bytes = new Uint8Array(now);
      let offset = 0;
      for (const piece of session.got) {
        bytes.set(piece, offset);
        offset += piece.length;
      }
      const existing = session.fileId === null ? undefined : files.get(session.fileId);
      const metadata = session.metadata;
      const parents = Array.isArray(metadata.parents) ? (metadata.parents as string[]) : ["root"];
      const file = existing ?? make(String(metadata.name), "application/octet-stream", parents);
      file.bytes = bytes;
      written.push(file.name);
      return json({ id: file.id, name: file.name });
    }
    if (path === "/upload/drive/v3/files" && method === "POST") {
      const { metadata, data } = splitMultipart(request.body, request.headers.get("content-type") ?? "");
      const parents = Array.isArray(metadata.parents) ? (metadata.parents as string[]) : ["root"];
      const file = make(String(metadata.name), "application/octet-stream", parents, data);
      written.push(file.name);
      return json({ id: file.id, name: file.name });
    }
    const upload = /^\/upload\/drive\/v3\/files\/([^/]+)$/.exec(path);
    if (upload && method === "PATCH") {
      const file = files.get(upload[1]);
      if (!file) return json({}, 404);
      file.bytes = request.body;
      written.push(file.name);
      return json({ id: file.id });
    }
    if (path === "/drive/v3/files" && method === "GET") {
      const q = url.searchParams.get("q") ?? "";
      const parent = /'([^']+)' in parents/.exec(q)?.[1] ?? "root";
      const name = /name = '([^']+)'/.exec(q)?.[1];
      let found = children(parent);
      if (name !== undefined) found = found.filter((f) => f.name === name);
      if (q.includes(`mimeType = '${FOLDER}'`)) found = found.filter((f) => f.mimeType === FOLDER);
      return json({ files: found.map(meta) });
    }
    if (path === "/drive/v3/files" && method === "POST") {
      const body = JSON.parse(request.text()) as { name: string; mimeType: string; parents: string[] };
      return json({ id: make(body.name, body.mimeType, body.parents).id });
    }
    const permission = /^\/drive\/v3\/files\/([^/]+)\/permissions$/.exec(path);
    if (permission && method === "POST") {
      permissions.push({ fileId: permission[1], body: JSON.parse(request.text()) });
      return json({ id: "p1" });
    }
    const one = /^\/drive\/v3\/files\/([^/]+)$/.exec(path);
    if (one) {
      const file = files.get(one[1]);
      if (!file) return json({ error: "not found" }, 404);
      if (method === "PATCH") {
        Object.assign(file, JSON.parse(request.text()) as Partial<DriveFile>);
        return json({ id: file.id });
      }
      if (url.searchParams.get("alt") === "media") {
        if (readsLeft <= 0) return json({ error: "backend" }, 503);
        readsLeft -= 1;
        return new Response(file.bytes.slice() as BodyInit, { status: 200 });
      }
      return json({ id: file.id, trashed: file.trashed });
    }
    return json({ error: `no route ${method} ${path}` }, 404);
  };

  return {
    files,
    tokens,
    permissions,
    written,
    pieces,
    failReadsAfter: (count) => void (readsLeft = count),
    byPath,
    handle,
  };
}

/** Installs the fake core, the media folder, the edits rows and the fake Drive, with `initial` in the store. */
export function installFakeCloud(
  initial: Record<string, unknown> = {},
  label = "settings",
  sharedDrive?: FakeDrive,
): FakeCloud {
  const core = installFakeCore(label, initial);
  const media = installFakeMedia(core);
  const edits = new Map<string, unknown>();
  core.on("edits_get", (args) => {
    const answer: Record<string, unknown> = {};
    for (const id of args.ids as string[]) if (edits.has(id)) answer[id] = edits.get(id);
    return new TextEncoder().encode(JSON.stringify(answer));
  });
  core.on("edits_put", (_args, request) => {
    edits.set(request.headers["x-edits-id"], JSON.parse(request.text()));
    return null;
  });
  // A second device reaches the same drive.
  const drive = (sharedDrive as ReturnType<typeof fakeDrive> | undefined) ?? fakeDrive();
  const sent: SentToProvider[] = [];
  let route: ProviderRoute = () => undefined;
  const mediaReads: { name: string; range: string }[] = [];
  let rangesHonoured = true;
  const shellFetch = globalThis.fetch;
  vi.stubGlobal("fetch", async (input: string, init: RequestInit = {}) => {
    if (input.startsWith(`${APP_ORIGIN}/`)) return shellFetch(input, init);
    if (input.startsWith(`${MEDIA_ORIGIN}/`)) {
      const name = decodeURIComponent(input.slice(MEDIA_ORIGIN.length + 1));
      const range = new Headers(init.headers).get("range");
      mediaReads.push({ name, range: range ?? "whole" });
      const bytes = media.files.get(name);
      if (!bytes) return new Response("", { status: 404 });
      const asked = /^bytes=(\d+)-(\d+)$/.exec(range ?? "");
      if (!asked || !rangesHonoured) return new Response(bytes.slice() as BodyInit);
      const [start, end] = [Number(asked[1]), Math.min(Number(asked[2]), bytes.length - 1)];
      if (start >= bytes.length) return new Response("", { status: 416 });
      return new Response(bytes.slice(start, end + 1) as BodyInit, {
        status: 206,
        headers: { "content-range": `bytes ${start}-${end}/${bytes.length}` },
      });
    }
    const body = new Uint8Array(await new Response(init.body ?? null).arrayBuffer());
    const request: SentToProvider = {
      method: init.method ?? "GET",
      url: new URL(input),
      headers: new Headers(init.headers),
      body,
      blobBody: init.body instanceof Blob,
      text: () => new TextDecoder().decode(body),
    };
    sent.push(request);
    const answer = (await route(request)) ?? drive.handle(request);
    if (!answer) throw new TypeError(`Load failed: ${input}`);
    return answer;
  });
  return {
    core,
    media,
    drive,
    sent,
    route: (next) => void (route = next),
    mediaReads,
    ignoreRanges: () => void (rangesHonoured = false),
    edits,
  };
}
