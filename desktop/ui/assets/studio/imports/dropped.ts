// A dropped file as something the importers can read. This web view sometimes hands over a `File` whose
// bytes never come (the read neither answers nor fails); such a file is brought in by its path instead,
// the way picked files are.
import { files } from "../../runtime/os";
import { couldNotReadText, kindOf, neitherText } from "./kinds";
import { fromPicked, pickedFiles, type Fetcher, type Source } from "./picked";

export const READ_CHECK_MS = 3_000;

/** Whether the first byte of `file` can be read within `limitMs`. */
export async function fileReads(file: Blob, limitMs = READ_CHECK_MS): Promise<boolean> {
  if (file.size === 0) return true;
  let timer: ReturnType<typeof setTimeout> | undefined;
  const late = new Promise<false>((resolve) => (timer = setTimeout(() => resolve(false), limitMs)));
  const read = file
    .slice(0, 1)
    .arrayBuffer()
    .then((bytes) => bytes.byteLength === 1)
    .catch(() => false);
  try {
    return await Promise.race([read, late]);
  } finally {
    clearTimeout(timer);
  }
}

/** The local file addresses of a `text/uri-list` (comment lines and other schemes left out). */
export function fileUris(uriList: string): string[] {
  return uriList
    .split(/\r?\n/)
    .map((line) => line.trim())
    .filter((line) => line !== "" && !line.startsWith("#") && /^file:/i.test(line));
}

export interface DropParts {
  reads?: (file: File) => Promise<boolean>;
  /** Registers a dropped address with the core; answers it as a picked file (or nothing). */
  register?: (uri: string) => Promise<unknown>;
  fetcher?: Fetcher;
}

/** The last path segment of a `file:` address, decoded ("" when it does not decode). */
export function uriFileName(uri: string): string {
  try {
    return decodeURIComponent(
      uri
        .replace(/[?#].*$/, "")
        .split("/")
        .pop() ?? "",
    );
  } catch {
    return "";
  }
}

/**
 * The dropped file itself when it reads, else the file its address names, brought in as picked files are
 * ("{name} could not be read." when neither works). A drop of only addresses takes the first local one.
 */
export async function droppedSource(file: File | null, uriList: string, parts: DropParts = {}): Promise<Source> {
  if (file && (await (parts.reads ?? fileReads)(file))) return file;
  const uri = fileUris(uriList)[0];
  const name = file?.name ?? (uri ? uriFileName(uri) : "");
  // What is neither a video nor a picture is named as such, without asking the core for it.
  if (kindOf({ name, type: file?.type ?? "" }) === null) throw new Error(neitherText(name));
  const answer = uri ? await (parts.register ?? files.dropped)(uri).catch(() => null) : null;
  const picked = pickedFiles([answer])[0];
  if (!picked) throw new Error(couldNotReadText(name));
  return fromPicked(picked, parts.fetcher);
}

/**
 * Every file of a drop as something the importers can read, each read only when its turn comes: the
 * dropped files, each with the address in the same place of the list to fall back on, or the addresses
 * alone when the drop holds no files.
 */
export function droppedSources(
  dropped: readonly File[],
  uriList: string,
  parts: DropParts = {},
): (() => Promise<Source>)[] {
  const uris = fileUris(uriList);
  const count = Math.max(dropped.length, uris.length);
  return Array.from({ length: count }, (_, i) => () => droppedSource(dropped[i] ?? null, uris[i] ?? "", parts));
}
