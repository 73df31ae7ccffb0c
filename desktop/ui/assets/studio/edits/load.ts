// Loading the picture editor's frames: each frame's saved document read and checked, the shared look
// taken from the first frame that saved one. A frame whose saved edits cannot be read is named, so the
// editor can say so and leave its row as it is.
import { editsStore } from "../../library/edits";
import { kv } from "../../runtime/kv";
import { defaultLook, mergeLook, readLook, type Look } from "../document/look";
import { readPictureDocument, type Crop, type Placement, type Shape, type SubjectOutline } from "../document/picture";
import { isObject } from "../document/values";

export interface Frame {
  id?: string;
  url: string;
  filename: string;
  label?: string;
}

/** The key of a frame's marks, placement, shapes and outline: its id, else its URL, else its file name. */
export const frameKey = (frame: Frame) => (frame.id ? frame.id : frame.url || frame.filename);

export interface LoadedFrames {
  look: Look;
  marks: Map<string, Record<string, unknown>[]>;
  crops: Map<string, Crop>;
  placements: Map<string, Placement>;
  shapes: Map<string, Shape[]>;
  outlines: Map<string, SubjectOutline>;
  /** Ids whose saved edits are there but could not be read. */
  unread: string[];
}

const empty = (look: Look, unread: string[]): LoadedFrames => ({
  look,
  marks: new Map(),
  crops: new Map(),
  placements: new Map(),
  shapes: new Map(),
  outlines: new Map(),
  unread,
});

export async function loadFrames(frames: readonly Frame[], shared: Look | null): Promise<LoadedFrames> {
  const start = shared ?? defaultLook();
  const ids = [...new Set(frames.flatMap((f) => (f.id ? [f.id] : [])))];
  let found: Map<string, unknown>;
  let unread: string[];
  try {
    ({ found, unread } = await editsStore.getEach("picture", ids));
  } catch {
    return empty(start, ids);
  }
  const documents = new Map<string, Record<string, unknown>>();
  for (const [id, value] of found) {
    if (isObject(value) && isObject(value.edits)) documents.set(id, value.edits);
    else unread.push(id);
  }
  const firstLook = frames.find((f) => f.id && isObject(documents.get(f.id)?.config));
  const look = firstLook?.id ? mergeLook(documents.get(firstLook.id)!.config, start) : start;
  const loaded = empty(look, unread);
  for (const frame of frames) {
    const stored = frame.id ? documents.get(frame.id) : undefined;
    if (!stored || !frame.id) continue;
    const doc = readPictureDocument(stored, look);
    const key = frameKey(frame);
    if (doc.annotations.length > 0) loaded.marks.set(key, doc.annotations);
    if (doc.crop) loaded.crops.set(frame.id, doc.crop);
    loaded.placements.set(key, doc.transform);
    if (doc.shapes.length > 0) loaded.shapes.set(key, doc.shapes);
    if (doc.subjectOutline) loaded.outlines.set(key, doc.subjectOutline);
  }
  return loaded;
}

/** One capture's document for the assistant and exports: missing parts at their defaults. */
export async function readOneDocument(id: string) {
  const { found } = await editsStore.getEach("picture", [id]);
  const value = found.get(id);
  return readPictureDocument(isObject(value) ? value.edits : undefined);
}

/** The note naming frames whose saved edits could not be read; null when there are none. */
export function unreadText(labels: readonly string[]): string | null {
  if (labels.length === 0) return null;
  if (labels.length === 1) return `The saved edits of “${labels[0]}” could not be read, so they are left as they were.`;
  return `The saved edits of ${labels.length} frames could not be read, so they are left as they were: ${labels
    .map((l) => `“${l}”`)
    .join(", ")}.`;
}

export const SHARED_LOOK_KEY = "backdrop_studio_config";

/** The look new frames start from, checked; null when none was kept. */
export async function readSharedLook(): Promise<Look | null> {
  const stored = (await kv.local.get(SHARED_LOOK_KEY))[SHARED_LOOK_KEY];
  return isObject(stored) ? readLook(stored) : null;
}

/** Keeps the look for new frames, unless it is still the default look. */
export async function keepSharedLook(look: Look): Promise<void> {
  if (JSON.stringify(look) === JSON.stringify(defaultLook())) return;
  await kv.local.set({ [SHARED_LOOK_KEY]: look });
}
