// Opening what the person brought in: a video becomes a recording and opens in the video editor; a
// picture becomes a screenshot, goes to the front of the open set and opens in the picture editor.
import { OPEN_SHOTS_KEY } from "../../library/keys";
import { setOpenScreenshots, type OpenScreenshot } from "../../library/screenshots";
import { kv } from "../../runtime/kv";
import { kindOf, neitherText } from "./kinds";
import { isHandle, type Fetcher, type Source } from "./picked";
import { importPicture, type PictureParts } from "./picture";
import { importVideo, type VideoParts } from "./video";

export const NOTHING_OPENED = "There was nothing Vestrolux could open.";

/** Where the studio goes once a file is in: a query of its own page. */
export const videoQuery = (id: string) => `?id=${encodeURIComponent(id)}`;
export const SHOTS_QUERY = "?shots=1";

export interface OpenParts {
  picture?: PictureParts;
  video?: VideoParts;
  /** Reads picked files by their address. */
  fetcher?: Fetcher;
}

/** A label as a file name: lower case, runs of other characters to "-", no edge "-", "image" when empty. */
export function slug(label: string): string {
  return (
    label
      .toLowerCase()
      .replace(/[^a-z0-9]+/g, "-")
      .replace(/^-+|-+$/g, "") || "image"
  );
}

/** `base`, or `base-2`, `base-3`… the first that no name in `taken` uses. */
export function uniqueName(base: string, taken: readonly string[]): string {
  if (!taken.includes(base)) return base;
  let n = 2;
  while (taken.includes(`${base}-${n}`)) n += 1;
  return `${base}-${n}`;
}

async function readOpenSet(): Promise<OpenScreenshot[]> {
  const stored = (await kv.local.get(OPEN_SHOTS_KEY))[OPEN_SHOTS_KEY];
  return Array.isArray(stored) ? (stored as OpenScreenshot[]) : [];
}

/** Puts an imported picture at the front of the open set, under a file name none of the others uses. */
export async function openInFront(entry: OpenScreenshot): Promise<void> {
  const open = await readOpenSet();
  const filename = uniqueName(
    slug(entry.label),
    open.map((shot) => shot.filename),
  );
  await setOpenScreenshots([{ ...entry, filename }, ...open]);
}

const kindOfSource = (source: Source) => (isHandle(source) ? "video" : kindOf(source));

/** Imports one file and answers the query to move to. */
export async function openOne(source: Source, parts: OpenParts = {}): Promise<string> {
  const kind = kindOfSource(source);
  if (kind === "video") return videoQuery(await importVideo(source, parts.video));
  if (kind === "picture" && !isHandle(source)) {
    await openInFront(await importPicture(source, parts.picture));
    return SHOTS_QUERY;
  }
  throw new Error(neitherText(source.name));
}

/**
 * Several files in order, each read only when its turn comes: the first video that imports wins (later ones are not touched; pictures before it
 * stay imported); else the picture editor when a picture was kept; else the first failure.
 */
export async function openSeveral(sources: readonly (() => Promise<Source>)[], parts: OpenParts = {}): Promise<string> {
  let pictures = 0;
  let firstFailure: unknown = null;
  for (const source of sources) {
    try {
      const query = await openOne(await source(), parts);
      if (query !== SHOTS_QUERY) return query;
      pictures += 1;
    } catch (failure) {
      console.warn("[studio] a file was not opened:", failure instanceof Error ? failure.message : failure);
      firstFailure ??= failure;
    }
  }
  if (pictures > 0) return SHOTS_QUERY;
  throw firstFailure ?? new Error(NOTHING_OPENED);
}
