// Several pictures brought into the picture editor at once (its "Add images" button, a drop, a paste):
// each picture of a type the editor draws is imported as a screenshot under a file name no open frame
// uses; anything else is skipped and named.
import type { OpenScreenshot } from "../../library/screenshots";
import { files } from "../../runtime/os";
import { droppedSources, fileUris, uriFileName, type DropParts } from "./dropped";
import { pictureType, shownName } from "./kinds";
import { slug, uniqueName } from "./open";
import { fromPicked, isHandle, pickedFiles, type Fetcher, type Source } from "./picked";
import { importPicture, type PictureParts } from "./picture";

/** The picture types the editor takes in. */
export const EDITOR_PICTURE_TYPES: readonly string[] = ["image/png", "image/jpeg", "image/webp", "image/gif"];

export const takesPicture = (file: { name: string; type: string }) => EDITOR_PICTURE_TYPES.includes(pictureType(file));

/** What was skipped, said once: null when nothing was. */
export function skippedText(names: readonly string[]): string | null {
  if (names.length === 0) return null;
  if (names.length === 1) return `Skipped ${names[0]}: not an image this editor can open.`;
  return `Skipped ${names.length} files that are not images: ${names.join(", ")}.`;
}

/** A file left out because it is not a picture the editor takes, named for the skipped text. */
export class NotTaken extends Error {}

const notTaken = (name: string) => () => Promise.reject(new NotTaken(shownName(name)));

/**
 * A drop's files for the editor: one that is not a picture of a taken type by its name (or type) is
 * skipped as it is, without being read or handed to the core.
 */
export function droppedPictures(dropped: readonly File[], uriList: string, parts?: DropParts) {
  const uris = fileUris(uriList);
  return droppedSources(dropped, uriList, parts).map((source, i) => {
    const file = dropped[i];
    const name = file?.name ?? uriFileName(uris[i] ?? "");
    return takesPicture({ name, type: file?.type ?? "" }) ? source : notTaken(name);
  });
}

/**
 * A paste the web view left empty, read from the clipboard by the core: the copied files of a taken type
 * (or the pasted picture, written out as a PNG), each read by its address when its turn comes; other
 * copied files are skipped and named. Nothing when the clipboard holds neither, or cannot be read.
 */
export async function pastedPictures(
  read: () => Promise<unknown> = files.pasted,
  fetcher?: Fetcher,
): Promise<(() => Promise<Source>)[]> {
  const answer: unknown = await read().catch(() => null);
  const record = typeof answer === "object" && answer !== null ? (answer as Record<string, unknown>) : {};
  const skipped = Array.isArray(record.skipped) ? record.skipped : [];
  return [
    ...pickedFiles(record.files).map((picked) =>
      takesPicture({ name: picked.name, type: "" }) ? () => fromPicked(picked, fetcher) : notTaken(picked.name),
    ),
    ...skipped.filter((name): name is string => typeof name === "string").map(notTaken),
  ];
}

export interface ImportedPictures {
  /** The open-set entries of the pictures brought in, in the order they came. */
  pages: OpenScreenshot[];
  /** Names of the files that are not pictures the editor takes. */
  skipped: string[];
  /** Why pictures of a taken type did not come in ("{name} is empty." and the like), one a file. */
  failures: string[];
}

/**
 * Imports the files one after another, each read only when its turn comes; `openNames` are the file
 * names the open frames use, which the new frames' names must differ from (and from one another).
 */
export async function importPictures(
  sources: readonly (() => Promise<Source>)[],
  openNames: readonly string[],
  parts?: PictureParts,
): Promise<ImportedPictures> {
  const taken = [...openNames];
  const answer: ImportedPictures = { pages: [], skipped: [], failures: [] };
  for (const next of sources) {
    let source: Source;
    try {
      source = await next();
    } catch (failure) {
      if (failure instanceof NotTaken) {
        answer.skipped.push(failure.message);
        continue;
      }
      answer.failures.push(failure instanceof Error ? failure.message : String(failure));
      continue;
    }
    if (isHandle(source) || !takesPicture(source)) {
      answer.skipped.push(shownName(source.name));
      continue;
    }
    try {
      const entry = await importPicture(source, parts);
      const filename = uniqueName(slug(entry.label), taken);
      taken.push(filename);
      answer.pages.push({ ...entry, filename });
    } catch (failure) {
      answer.failures.push(failure instanceof Error ? failure.message : String(failure));
    }
  }
  return answer;
}
