// Media files by URL, and the captures folder shaped like the File System standard's directory handle,
// so that code written for the browser's private file system works on the captures folder.
//
// Media is served over loopback HTTP (the web view cannot play media from a custom scheme); the shell
// tells each page where, and this module is the only place that builds such addresses.
import { media } from "./os";
import { shellGlobals } from "./transport";

function mediaBase(): string {
  const origin = shellGlobals()?.mediaOrigin;
  if (!origin) throw new Error("Media files cannot be reached from this page");
  return origin.replace(/\/+$/, "");
}

/** The URL of a file in the captures folder. */
export function mediaUrl(name: string): string {
  return `${mediaBase()}/${encodeURIComponent(name)}`;
}

/** The captures folder's name of a URL `mediaUrl` made, or null for any other address. */
export function mediaNameOf(url: string): string | null {
  const origin = shellGlobals()?.mediaOrigin;
  if (!origin) return null;
  const prefix = `${origin.replace(/\/+$/, "")}/`;
  if (!url.startsWith(prefix)) return null;
  const rest = url.slice(prefix.length);
  if (rest === "" || rest.includes("/") || rest.includes("?") || rest.includes("#")) return null;
  try {
    return decodeURIComponent(rest);
  } catch {
    return null;
  }
}

export const ASSET_ORIGIN = "asset://localhost";

/** The URL of a picked file or another file in the asset scope, by its absolute path. */
export function assetUrl(path: string): string {
  const segments = path.replace(/^\/+/, "").split("/").map(encodeURIComponent);
  return `${ASSET_ORIGIN}/${segments.join("/")}`;
}

function notFound(name: string): DOMException {
  return new DOMException(`${name} was not found`, "NotFoundError");
}

export type WriteChunk =
  Blob | ArrayBuffer | ArrayBufferView | string | { data: Blob | ArrayBuffer | ArrayBufferView | string };

function chunkBody(chunk: unknown): Blob | ArrayBuffer | ArrayBufferView | string {
  if (typeof chunk === "string" || chunk instanceof Blob || chunk instanceof ArrayBuffer || ArrayBuffer.isView(chunk)) {
    return chunk;
  }
  if (typeof chunk === "object" && chunk !== null && "data" in chunk) {
    const data = chunk.data;
    if (typeof data === "string" || data instanceof Blob || data instanceof ArrayBuffer || ArrayBuffer.isView(data))
      return data;
  }
  throw new TypeError("unsupported chunk type");
}

/** Writes one file: the first write creates it, later ones append, close commits. Writes run in call order. */
export class MediaWriter {
  private queue: Promise<void> = Promise.resolve();
  private wrote = false;

  constructor(private readonly name: string) {}

  write(chunk: WriteChunk): Promise<void> {
    const step = this.queue.then(async () => {
      const body = chunkBody(chunk);
      const mode = this.wrote ? "append" : "create";
      this.wrote = true;
      await media.write(this.name, mode, body);
    });
    // A failed write fails its caller; later writes still run in order.
    this.queue = step.catch(() => undefined);
    return step;
  }

  async close(): Promise<void> {
    await this.queue;
    if (!this.wrote) await media.write(this.name, "create", new Uint8Array(0));
    this.wrote = true;
    await media.write(this.name, "commit", new Uint8Array(0));
  }

  async abort(): Promise<void> {
    await this.queue;
  }
}

export class MediaFileHandle {
  readonly kind = "file";
  constructor(readonly name: string) {}

  async getFile(): Promise<File> {
    const response = await fetch(mediaUrl(this.name));
    if (!response.ok) throw notFound(this.name);
    const blob = await response.blob();
    return new File([blob], this.name, { type: response.headers.get("content-type") ?? blob.type });
  }

  async createWritable(): Promise<MediaWriter> {
    return new MediaWriter(this.name);
  }
}

export const mediaDirectory = {
  kind: "directory" as const,
  name: "media",

  async getFileHandle(name: string, options?: { create?: boolean }): Promise<MediaFileHandle> {
    if (!options?.create && (await media.stat(name)) == null) throw notFound(name);
    return new MediaFileHandle(name);
  },

  async removeEntry(name: string): Promise<void> {
    const removed = await media.delete([name]);
    if (removed === 0) throw notFound(name);
  },

  /** The names of the media files, current folder first, each once. */
  async *keys(): AsyncGenerator<string> {
    for (const entry of await media.list()) yield entry.name;
  },

  async estimate(): Promise<{ usage: number; quota: number }> {
    const { usedBytes, availableBytes } = await media.usage();
    return { usage: usedBytes, quota: availableBytes > 0 ? usedBytes + availableBytes : 0 };
  },
};
