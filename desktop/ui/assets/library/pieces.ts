// Writing a file the person brought in into the captures folder, piece by piece, so that a large video
// never sits whole in the web process.
import { media } from "../runtime/os";

export const PIECE_BYTES = 8 * 1024 * 1024;

/** Thrown when the folder did not end up holding exactly the bytes that were sent. */
export class ShortWrite extends Error {}

/**
 * Writes `bytes` as `name` (create, append…, commit) and answers its length; a failed or short write removes
 * what it left, so no half file is ever listed.
 */
export async function writePieces(
  name: string,
  bytes: Blob | ArrayBuffer | Uint8Array,
  pieceBytes = PIECE_BYTES,
): Promise<number> {
  const size = bytes instanceof Blob ? bytes.size : bytes.byteLength;
  try {
    for (let at = 0; at < size || at === 0; at += pieceBytes) {
      await media.write(name, at === 0 ? "create" : "append", bytes.slice(at, at + pieceBytes));
    }
    const length = await media.write(name, "commit", new Uint8Array(0));
    if (length !== size) throw new ShortWrite(`${name}: ${String(length)} of ${size} bytes written`);
    return size;
  } catch (failure) {
    await media.delete([name]).catch(() => undefined);
    throw failure;
  }
}
