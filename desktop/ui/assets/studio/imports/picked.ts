// Files the person picked in the system dialog or opened the program with. Videos stay where they are
// until imported (the core copies them by token); anything else is read into a `File` by its address.
import { assetUrl } from "../../runtime/mediaDirectory";
import { files } from "../../runtime/os";
import { MEDIA_TYPES, couldNotReadText, extensionOf } from "./kinds";

/** One file as `file_pick`, `file_take_opened` and the drop fallback answer it. */
export interface PickedFile {
  name: string;
  bytes: number;
  path: string;
  token: string;
}

/** A picked video: imported by copying it into the captures folder under a name of the importer's. */
export interface VideoHandle {
  handle: true;
  name: string;
  type: string;
  bytes: number;
  url: string;
  import: (name: string) => Promise<unknown>;
}

export type Source = File | VideoHandle;

export const isHandle = (source: Source): source is VideoHandle => "handle" in source && source.handle === true;

/** Only well-formed records pass; the rest of an answer is dropped. */
export function pickedFiles(answer: unknown): PickedFile[] {
  if (!Array.isArray(answer)) return [];
  return answer.filter((entry: unknown): entry is PickedFile => {
    if (typeof entry !== "object" || entry === null) return false;
    const file = entry as Record<string, unknown>;
    return (
      typeof file.name === "string" &&
      typeof file.path === "string" &&
      typeof file.token === "string" &&
      typeof file.bytes === "number"
    );
  });
}

/** What `file_take_opened` says of the files named that could not be opened, one sentence each. */
export function refusedFiles(answer: unknown): string[] {
  if (!Array.isArray(answer)) return [];
  return answer.flatMap((entry: unknown) => {
    const refused = typeof entry === "object" && entry !== null ? (entry as { refused?: unknown }).refused : undefined;
    return typeof refused === "string" && refused !== "" ? [refused] : [];
  });
}

// The bytes of files this page made from bytes it already held: this web view refuses to read some
// Blobs back, so they are kept beside the File rather than read out of it again.
const heldBytes = new WeakMap<Blob, ArrayBuffer>();

/** A file's bytes: the ones it was made from when this page made it, else read from it. */
export const bytesOf = (file: Blob): Promise<ArrayBuffer> => Promise.resolve(heldBytes.get(file) ?? file.arrayBuffer());

export type Fetcher = (url: string) => Promise<Response>;

/** A picked file as something the importers take; "{name} could not be read." when its bytes do not come. */
export async function fromPicked(file: PickedFile, fetcher: Fetcher = (url) => fetch(url)): Promise<Source> {
  const type = MEDIA_TYPES[extensionOf(file.name)] ?? "";
  const url = assetUrl(file.path);
  if (type.startsWith("video/")) {
    return {
      handle: true,
      name: file.name,
      type,
      bytes: file.bytes,
      url,
      import: (name: string) => files.import(file.token, name),
    };
  }
  const couldNotRead = new Error(couldNotReadText(file.name));
  const response = await fetcher(url).catch(() => null);
  if (!response?.ok) throw couldNotRead;
  const bytes = await response.arrayBuffer().catch(() => null);
  if (!bytes) throw couldNotRead;
  const made = new File([bytes], file.name, { type });
  heldBytes.set(made, bytes);
  return made;
}
