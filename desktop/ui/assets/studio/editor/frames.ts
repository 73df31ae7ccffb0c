// The frames as files and records: duplicating a frame (its picture copied byte for byte under a new
// id, its placed pictures too, a record in the history and its saved edits) and keeping the open set's
// order the same as the editor's.
import { pictureEdits } from "../../library/edits";
import { OPEN_SHOTS_COUNT_KEY, OPEN_SHOTS_KEY } from "../../library/keys";
import { referencedIds } from "../../library/pins";
import { appendScreenshots, readHistory, type OpenScreenshot, type ScreenshotRecord } from "../../library/screenshots";
import { pictureThumbnail, writeThumbnail } from "../../library/thumbnails";
import { kv } from "../../runtime/kv";
import { mediaUrl } from "../../runtime/mediaDirectory";
import { media } from "../../runtime/os";
import type { Look } from "../document/look";
import { storedDocument } from "../document/picture";
import { frameKey, type Frame } from "../edits/load";
import { emptyParts, type EditorState, type FrameParts } from "./state";

export const DUPLICATE_FAILED = "Could not duplicate this frame. Try again, or capture it once more.";
export const duplicatedText = (label: string) => `Duplicated as “${label}”`;

/**
 * The label of a copy: "{label} copy"; a label that already ends in " copy" (or " copy" and a number)
 * gets its base, " copy " and the first number from 2 no label uses.
 */
export function copyLabel(label: string, labels: Iterable<string>): string {
  const match = /^(.*) copy(?: (\d+))?$/.exec(label);
  if (!match) return `${label} copy`;
  const used = new Set(labels);
  for (let n = 2; ; n++) {
    const next = `${match[1]} copy ${n}`;
    if (!used.has(next)) return next;
  }
}

/** `shot-<ms>`, counting up from `now` until no record has it. */
export function freeShotId(now: number, taken: ReadonlySet<string>): { id: string; ms: number } {
  let ms = Math.floor(now);
  while (taken.has(`shot-${ms}`)) ms++;
  return { id: `shot-${ms}`, ms };
}

/** The name a frame's placed picture takes under the copy's id; null for any other file. */
export function placedPictureCopy(file: string, fromId: string, toId: string): string | null {
  const prefix = `${fromId}.picture-`;
  return file.startsWith(prefix) ? `${toId}.picture-${file.slice(prefix.length)}` : null;
}

const extensionOf = (file: string) => /\.[A-Za-z0-9]+$/.exec(file)?.[0] ?? "";

export interface DuplicateParts {
  now: () => number;
  copy: (from: string, to: string) => Promise<unknown>;
  writeEdits: (id: string, stored: Record<string, unknown>) => Promise<unknown>;
  /** A thumbnail `data:` URL of a picture, or null. */
  thumbnail: (url: string) => Promise<string | null>;
}

const defaultParts = (): DuplicateParts => ({
  now: () => Date.now(),
  copy: (from, to) => media.copy(from, to),
  writeEdits: (id, stored) => pictureEdits.write(id, stored),
  thumbnail: pictureThumbnail,
});

export interface Duplicated {
  frame: Frame;
  /** Where the copy's picture loads from. */
  src: string;
  parts: FrameParts;
  label: string;
  /** The copy's thumbnail file's URL, when one was made. */
  thumbnail: string | null;
}

/**
 * Copies a saved frame: its file (and the pictures placed on it) to a new id, its edits stored for that
 * id, a thumbnail and a record appended to the history. Throws `DUPLICATE_FAILED` when the frame has
 * no file or a copy fails; a missing thumbnail is no failure.
 */
export async function duplicateFrame(
  frame: Frame,
  parts: FrameParts,
  look: Look,
  frameLabels: readonly string[],
  deps: DuplicateParts = defaultParts(),
): Promise<Duplicated> {
  const history = await readHistory();
  const source = history.find((r) => r.id === frame.id);
  if (!frame.id || !source?.file) throw new Error(DUPLICATE_FAILED);
  const { history: inHistory, pinned } = await referencedIds();
  const { id, ms } = freeShotId(deps.now(), new Set([...inHistory, ...pinned]));
  const file = `${id}${extensionOf(source.file)}`;
  const copied = structuredClone(parts);
  try {
    await deps.copy(source.file, file);
    for (const mark of copied.annotations) {
      const image = mark.image as { file?: unknown } | undefined;
      if (typeof image?.file !== "string") continue;
      const to = placedPictureCopy(image.file, frame.id, id);
      if (!to) continue;
      await deps.copy(image.file, to);
      mark.image = { ...image, file: to };
    }
    await deps.writeEdits(id, storedDocument({ ...copied, config: look }));
  } catch {
    throw new Error(DUPLICATE_FAILED);
  }
  const label = copyLabel(frame.label || source.label, [...history.map((r) => r.label), ...frameLabels]);
  const fromThumb = source.thumbnail ? await deps.thumbnail(source.thumbnail).catch(() => null) : null;
  const picture = fromThumb ?? (await deps.thumbnail(mediaUrl(file)).catch(() => null));
  const thumbnail = picture ? await writeThumbnail(id, picture) : null;
  const record: ScreenshotRecord = { id, url: "", label, filename: label, file, capturedAt: ms };
  if (source.note) record.note = source.note;
  if (thumbnail) record.thumbnail = thumbnail;
  await appendScreenshots([record]);
  return { frame: { id, url: "", label, filename: label }, src: mediaUrl(file), parts: copied, label, thumbnail };
}

/**
 * Stores the open set in the editor's frame order; `added` entries (by frame key) join it. Entries the
 * editor does not know stay at the end, as they were, unless their key is among `removed`.
 */
export async function writeOpenSet(
  frames: readonly Frame[],
  added: ReadonlyMap<string, object> = new Map(),
  removed: ReadonlySet<string> = new Set(),
) {
  const stored = (await kv.local.get(OPEN_SHOTS_KEY))[OPEN_SHOTS_KEY];
  const list = Array.isArray(stored) ? (stored as Record<string, unknown>[]) : [];
  const keyOf = (entry: Record<string, unknown>) =>
    frameKey({
      ...(typeof entry.id === "string" ? { id: entry.id } : {}),
      url: typeof entry.url === "string" ? entry.url : "",
      filename: typeof entry.filename === "string" ? entry.filename : "",
      label: "",
    });
  const byKey = new Map(list.map((entry) => [keyOf(entry), entry]));
  const ordered: object[] = [];
  for (const frame of frames) {
    const entry = byKey.get(frameKey(frame)) ?? added.get(frameKey(frame));
    if (entry) ordered.push(entry);
    byKey.delete(frameKey(frame));
  }
  for (const key of removed) byKey.delete(key);
  const rest = [...byKey.values()];
  await kv.local.set({ [OPEN_SHOTS_KEY]: [...ordered, ...rest], [OPEN_SHOTS_COUNT_KEY]: ordered.length + rest.length });
}

/** Open-set entries as frames, added after the frames there are; the first of them becomes the one shown. */
export function appendFrames(state: EditorState, entries: readonly OpenScreenshot[]): EditorState {
  const known = new Set(state.frames.map(frameKey));
  const frames: Frame[] = entries
    .map((entry) => ({
      ...(entry.id ? { id: entry.id } : {}),
      url: entry.url,
      filename: entry.filename,
      label: entry.label,
    }))
    .filter((frame) => !known.has(frameKey(frame)));
  if (frames.length === 0) return state;
  const parts = { ...state.parts };
  for (const frame of frames) parts[frameKey(frame)] = emptyParts();
  return {
    ...state,
    frames: [...state.frames, ...frames],
    parts,
    active: state.frames.length,
    selection: [],
    tool: null,
  };
}

/** The ids of a stored history list. */
export const historyIds = (stored: unknown): Set<string> =>
  new Set(
    Array.isArray(stored)
      ? stored.flatMap((r: unknown) =>
          typeof r === "object" && r !== null && typeof (r as { id?: unknown }).id === "string"
            ? [(r as { id: string }).id]
            : [],
        )
      : [],
  );

/**
 * The keys of the frames whose capture was deleted: their id was in the history before and is not now.
 * A pinned picture stays open, as it stays in the open set.
 */
export function goneFrames(
  frames: readonly Frame[],
  before: ReadonlySet<string>,
  after: ReadonlySet<string>,
  pinned: ReadonlySet<string>,
): string[] {
  return frames.flatMap((frame) =>
    frame.id && before.has(frame.id) && !after.has(frame.id) && !pinned.has(frame.id) ? [frameKey(frame)] : [],
  );
}
