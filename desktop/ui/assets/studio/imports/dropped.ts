// A dropped file as something the importers can read. This web view sometimes hands over a `File` whose
// bytes never come (the read neither answers nor fails); such a file is brought in by its path instead,
// the way picked files are.
import { files } from "../../runtime/os";
import { couldNotReadText } from "./kinds";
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

/** The dropped file itself when it reads, else the same file by its address ("{name} could not be read." when neither). */
export async function droppedSource(file: File, uriList: string, parts: DropParts = {}): Promise<Source> {
  if (await (parts.reads ?? fileReads)(file)) return file;
  const uri = fileUris(uriList)[0];
  const answer = uri ? await (parts.register ?? files.dropped)(uri).catch(() => null) : null;
  const picked = pickedFiles([answer])[0];
  if (!picked) throw new Error(couldNotReadText(file.name));
  return fromPicked(picked, parts.fetcher);
}
