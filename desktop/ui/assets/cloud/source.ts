// What an upload sends, read one piece at a time: a file of the captures folder is read by byte ranges,
// so a recording of several GiB never sits in the page's memory whole. Pieces are bytes, not blobs:
// WebKit keeps a large blob in a file of its own that it can fail to read back ("The I/O read
// operation failed").
import { mediaUrl } from "../runtime/mediaDirectory";
import { downloads } from "../runtime/os";

/**
 * Bytes per request of a piecewise upload. A multiple of 256 KiB (Drive's resumable uploads) and of
 * 320 KiB (OneDrive's upload sessions); content no larger than this goes in one request.
 */
export const UPLOAD_PIECE_BYTES = 10 * 1024 * 1024;

export interface UploadSource {
  readonly size: number;
  readonly type: string;
  /** The bytes from `start` up to, not including, `end`. */
  piece(start: number, end: number): Promise<Uint8Array<ArrayBuffer>>;
}

export function blobSource(blob: Blob): UploadSource {
  return {
    size: blob.size,
    type: blob.type,
    piece: async (start, end) => new Uint8Array(await blob.slice(start, end).arrayBuffer()),
  };
}

export function bytesSource(bytes: Uint8Array<ArrayBuffer>, type: string): UploadSource {
  return { size: bytes.byteLength, type, piece: async (start, end) => bytes.subarray(start, end) };
}

export const isUploadSource = (value: unknown): value is UploadSource =>
  typeof value === "object" &&
  value !== null &&
  !(value instanceof Blob) &&
  typeof (value as UploadSource).size === "number" &&
  typeof (value as UploadSource).piece === "function";

/** A file of the captures folder of `size` bytes, read by range requests to the media server. */
export function mediaFileSource(name: string, size: number, type: string): UploadSource {
  const unreadable = () => new Error(`The file ${name} could not be read on this device.`);
  return {
    size,
    type,
    async piece(start, end) {
      if (end <= start) return new Uint8Array(0);
      const answer = await fetch(mediaUrl(name), { headers: { Range: `bytes=${start}-${end - 1}` } });
      // A whole-file answer to a range request would be read whole: only the asked range is taken.
      if (answer.status !== 206) {
        await answer.body?.cancel().catch(() => undefined);
        throw unreadable();
      }
      const bytes = await answer.arrayBuffer();
      if (bytes.byteLength !== end - start) throw unreadable();
      return new Uint8Array(bytes);
    },
  };
}

/**
 * A file this run exported of `size` bytes, wherever it was saved, read back through the core by
 * ranges (the page can read no file outside the captures folder by itself).
 */
export function savedFileSource(path: string, size: number, type: string): UploadSource {
  const name = path.slice(path.lastIndexOf("/") + 1);
  return {
    size,
    type,
    async piece(start, end) {
      if (end <= start) return new Uint8Array(0);
      const bytes = await downloads.read(path, start, end);
      if (bytes.byteLength !== end - start) throw new Error(`The file ${name} could not be read on this device.`);
      return new Uint8Array(bytes);
    },
  };
}

/** The pieces of a source as [start, end) pairs; an empty source is one empty piece. */
export function pieces(size: number, pieceBytes = UPLOAD_PIECE_BYTES): [number, number][] {
  const out: [number, number][] = [];
  for (let start = 0; start < size; start += pieceBytes) out.push([start, Math.min(size, start + pieceBytes)]);
  return out.length > 0 ? out : [[0, 0]];
}
